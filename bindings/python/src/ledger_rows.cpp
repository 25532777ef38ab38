/*
 * Exposes the chain row parsers to Python. Each function converts its argument into a JSON
 * document through the bridge and passes the root to the matching chain parser. Byte fields and
 * the active memory id come back unchanged. Memory and rollback rows are turned into Records by
 * the local helpers, which pass a parser's error through as it stands.
 */
#include "ledger_rows.h"

#include "chain_memory_parse/byte_array_field.h"
#include "chain_memory_parse/memory_rows.h"
#include "chain_memory_parse/row_lists.h"
#include "json_bridge.h"

namespace zelvor::py::ledger_rows {

namespace {

// The row is taken by value, so its strings can be moved into the record; numbers and flags are
// copied.
Record to_record(chain::RawMemoryRow row) {
    return record(rec::RawMemoryRow{.id = row.id,
                                    .file_path = std::move(row.file_path),
                                    .content_cipher = std::move(row.content_cipher),
                                    .nonce = std::move(row.nonce),
                                    .score = row.score,
                                    .is_active = row.is_active,
                                    .created_at = row.created_at,
                                    .updated_at = row.updated_at});
}

Record to_record(chain::RawRollbackRow row) {
    return record(rec::RawRollbackRow{.from_id = row.from_id,
                                      .to_id = row.to_id,
                                      .file_path = std::move(row.file_path),
                                      .reason = std::move(row.reason),
                                      .signer = std::move(row.signer),
                                      .created_at = row.created_at});
}

// A failed parse returns only its error, never a partial list. Reserving the parsed row count
// means the loop never reallocates.
template <class Row>
Result<std::vector<Record>> to_records(Result<std::vector<Row>> rows) {
    if (!rows) return fail(std::move(rows.error()));
    std::vector<Record> out;
    out.reserve(rows->size());
    for (auto& row : *rows) out.push_back(to_record(std::move(row)));
    return out;
}

// Dereferencing the successful result gives a plain row, so the inner call picks one of the row
// overloads above.
template <class Row>
Result<Record> to_record(Result<Row> row) {
    if (!row) return fail(std::move(row.error()));
    return to_record(std::move(*row));
}

}  // namespace

// The document from from_py is a temporary that lives until the end of the full expression, so its
// root stays valid for the whole parser call.
Result<Bytes> parse_byte_array_field(AnyArg value) { return chain::parse_byte_array_field(from_py(value.obj).root()); }

Result<Record> parse_memory_row(AnyArg value) { return to_record(chain::parse_memory_row(from_py(value.obj).root())); }

Result<std::vector<Record>> parse_memory_rows(AnyArg value) {
    return to_records(chain::parse_memory_rows(from_py(value.obj).root()));
}

Result<Record> parse_rollback_row(AnyArg value) { return to_record(chain::parse_rollback_row(from_py(value.obj).root())); }

Result<std::vector<Record>> parse_rollback_rows(AnyArg value) {
    return to_records(chain::parse_rollback_rows(from_py(value.obj).root()));
}

Result<std::optional<std::int64_t>> parse_active_memory_id(AnyArg value) {
    return chain::parse_active_memory_id(from_py(value.obj).root());
}

}  // namespace zelvor::py::ledger_rows
