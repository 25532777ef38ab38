#pragma once
// Python functions that read the rows and byte fields the ledger returns.
#include <cstdint>
#include <optional>
#include <vector>

#include "frame.h"

namespace zelvor::py::ledger_rows {

// Each reads its argument through the JSON bridge first; the bridge's failure comes before any check.
Result<Bytes> parse_byte_array_field(AnyArg value);
Result<Record> parse_memory_row(AnyArg value);
Result<std::vector<Record>> parse_memory_rows(AnyArg value);
Result<Record> parse_rollback_row(AnyArg value);
Result<std::vector<Record>> parse_rollback_rows(AnyArg value);
Result<std::optional<std::int64_t>> parse_active_memory_id(AnyArg value);

}  // namespace zelvor::py::ledger_rows
