/*
 * Reads ledger result lists by applying a single-row reader to each element, and reads the active
 * memory id, which may be null.
 */
#include "chain_memory_parse/row_lists.h"

#include "chain_memory_parse/field_rules.h"

namespace zelvor::chain_memory_parse {

namespace {

template <class Row, class Reader>
Result<std::vector<Row>> parse_rows(json::JsonValue value, const char* not_array, Reader read_row) {
    auto items = value.if_array();
    if (!items) return fail(Error::chain_schema(not_array));
    std::vector<Row> rows;
    // Reserving the array's size up front keeps the vector from reallocating as rows are moved in;
    // an empty array gives an empty list.
    rows.reserve(items->size());
    for (json::JsonValue item : *items) {
        auto row = read_row(item);
        if (!row) return fail(std::move(row.error()));
        rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace

Result<std::vector<RawMemoryRow>> parse_memory_rows(json::JsonValue value) {
    return parse_rows<RawMemoryRow>(value, "memory rows: expected array", parse_memory_row);
}

Result<std::vector<RawRollbackRow>> parse_rollback_rows(json::JsonValue value) {
    return parse_rows<RawRollbackRow>(value, "rollback rows: expected array", parse_rollback_row);
}

Result<std::optional<std::int64_t>> parse_active_memory_id(json::JsonValue value) {
    if (value.is_null()) return std::optional<std::int64_t>();
    // Only strict_integer applies here, so a float text such as 5.0 is refused even though
    // required_integer would accept it.
    if (auto id = strict_integer(value)) return std::optional<std::int64_t>(*id);
    return fail(Error::chain_schema("active memory id: expected integer or null"));
}

}  // namespace zelvor::chain_memory_parse
