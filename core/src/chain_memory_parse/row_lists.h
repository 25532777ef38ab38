#pragma once
// Lists of ledger rows and the active memory id.
#include <cstdint>
#include <optional>
#include <vector>

#include "chain_memory_parse/memory_rows.h"
#include "error/error.h"
#include "json/json_value.h"

namespace zelvor::chain_memory_parse {

// Each element by the single-row reader, in order; the first failing element's error unchanged.
Result<std::vector<RawMemoryRow>> parse_memory_rows(json::JsonValue value);
Result<std::vector<RawRollbackRow>> parse_rollback_rows(json::JsonValue value);

// null gives nullopt; a strict integer its value.
Result<std::optional<std::int64_t>> parse_active_memory_id(json::JsonValue value);

}  // namespace zelvor::chain_memory_parse
