#pragma once
// Memory rows and rollback rows as the ledger returns them.
#include <cstdint>
#include <string>
#include <vector>

#include "error/error.h"
#include "json/json_value.h"

namespace zelvor::chain_memory_parse {

struct RawMemoryRow {
    std::int64_t id = 0;
    std::string file_path;
    std::vector<std::uint8_t> content_cipher;
    std::vector<std::uint8_t> nonce;
    std::int64_t score = 0;
    bool is_active = true;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
};

struct RawRollbackRow {
    std::int64_t from_id = 0;
    std::int64_t to_id = 0;
    std::string file_path;
    std::string reason;
    std::vector<std::uint8_t> signer;
    std::int64_t created_at = 0;
};

// Fields are checked in the order of the record; the first failure is reported.
Result<RawMemoryRow> parse_memory_row(json::JsonValue value);
Result<RawRollbackRow> parse_rollback_row(json::JsonValue value);

}  // namespace zelvor::chain_memory_parse
