#pragma once
// The checks and records of the ledger's memory operations and of the memory-by-id query that the
// Python functions alone use (the key and path checks they share are core operations).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace zelvor::py::ledger_args {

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

struct MemoryByIdQuery {
    std::string agent_pubkey_hex;  // 66 lower-case hex digits, no prefix
    std::int64_t id = 0;
};

// Checks the key, the score, the nonce, the cipher (not empty) and the path, in that order.
Result<AddAgentMemoryArgs> build_add_agent_memory_args(std::string_view agent_pubkey_hex,
                                                       std::vector<std::uint8_t> content_cipher,
                                                       std::vector<std::uint8_t> nonce, std::int64_t score,
                                                       std::string_view file_path);
// Checks the key, the target id and the reason, in that order.
Result<RollbackAgentMemoryArgs> build_rollback_agent_memory_args(std::string_view agent_pubkey_hex,
                                                                 std::int64_t to_id, std::string_view reason);
// The id is checked first, then the key.
Result<MemoryByIdQuery> build_get_agent_memory_by_id_query(std::string_view agent_pubkey_hex, std::int64_t id);

}  // namespace zelvor::py::ledger_args
