#pragma once
// Checks of the arguments of the ledger's memory operations.
#include <cstddef>
#include <cstdint>
#include <span>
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

Result<void> validate_score(std::int64_t score);
Result<void> validate_memory_id(std::int64_t id);
// Not white space alone.
Result<void> validate_rollback_reason(std::string_view reason);
Result<void> validate_memory_nonce(std::span<const std::uint8_t> nonce);

// The checked arguments of "add_agent_memory".
struct AddAgentMemoryArgs {
    std::vector<std::uint8_t> agent_pubkey;
    std::vector<std::uint8_t> content_cipher;
    std::vector<std::uint8_t> nonce;
    std::int64_t score = 0;
    std::string file_path;  // trimmed
};

// The checked arguments of "rollback_agent_memory".
struct RollbackAgentMemoryArgs {
    std::vector<std::uint8_t> agent_pubkey;
    std::int64_t to_id = 0;
    std::string reason;  // as given
};

// Checks the key, the score, the nonce, the cipher (not empty) and the path, in that order.
Result<AddAgentMemoryArgs> build_add_agent_memory_args(std::string_view agent_pubkey_hex,
                                                       std::vector<std::uint8_t> content_cipher,
                                                       std::vector<std::uint8_t> nonce, std::int64_t score,
                                                       std::string_view file_path);
// Checks the key, the target id and the reason, in that order.
Result<RollbackAgentMemoryArgs> build_rollback_agent_memory_args(std::string_view agent_pubkey_hex,
                                                                 std::int64_t to_id, std::string_view reason);

}  // namespace zelvor::chain_memory_ops
