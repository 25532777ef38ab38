#pragma once
// Checks of the arguments of the ledger's memory operations.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/memory_content.h"
#include "error/error.h"
#include "text/text.h"

namespace zelvor::chain_memory_ops {

// The names of the ledger's memory operations.
inline constexpr std::string_view kOpAddAgentMemory = "add_agent_memory";
inline constexpr std::string_view kOpRollbackAgentMemory = "rollback_agent_memory";

inline constexpr std::int64_t kScoreMin = 1;
inline constexpr std::int64_t kScoreMax = 10;
inline constexpr std::size_t kAgentPubkeyHexLen = 66;
// An agent public key may carry one "0x" or "0X".
inline constexpr text::HexPrefix kAgentPubkeyPrefix = text::HexPrefix::Once;
using crypto::kMemoryNonceLen;
inline constexpr std::size_t kMaxFilePathSize = 512;

// The path trimmed of white space, at most 512 bytes of UTF-8 (the empty text included).
Result<std::string> validate_file_path(std::string_view path);

// White space trimmed, one "0x"/"0X" dropped, then exactly 66 hex digits: the 33 bytes they spell.
Result<std::vector<std::uint8_t>> validate_agent_pubkey_hex(std::string_view pubkey_hex);

}  // namespace zelvor::chain_memory_ops
