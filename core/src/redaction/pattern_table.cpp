/*
 * Parses the JSON table embedded under kTableName into RawPattern rows, compiles each row's
 * pattern with its flags, and keeps the compiled list behind patterns(). Control runs patterns() →
 * LazyTable → load_table → read_rows → build_patterns. A parse or compile failure of the shipped
 * table is reported as an internal failure naming the table, never returned to the caller.
 */
#include <array>

#include "data/embedded.h"
#include "data/lazy_table.h"
#include "json/table_reader.h"
#include "redaction/redaction.h"

namespace zelvor::redaction {
namespace {

using json::TableFailure;
using json::TableNode;

constexpr std::string_view kTableName = "redaction_patterns.json";

TableFailure read_row(const TableNode& n, RawPattern& p) {
    // The record's values are routed by their index in this array: index 3 fills the boolean
    // group_only, and the first three are text.
    static constexpr std::array<std::string_view, 4> names = {"kind", "pattern", "flags", "group_only"};
    return n.read_record("RawPattern", names, [&](std::size_t i, const TableNode& v) -> TableFailure {
        switch (i) {
            case 0: return v.read_text(p.kind);
            case 1: return v.read_text(p.pattern);
            case 2: return v.read_text(p.flags);
            default: return v.read_bool(p.group_only);
        }
    });
}

std::vector<RawPattern> read_rows(std::string_view text) {
    static constexpr std::array<std::string_view, 1> names = {"patterns"};
    std::vector<RawPattern> rows;
    TableFailure f = json::read_table(text, [&](const TableNode& root) {
        return root.read_record("RawPatternsFile", names, [&](std::size_t, const TableNode& list) {
            // Each row gets its slot by emplace_back before it is read, so rows keep the table's
            // order, which later becomes the order of redaction passes.
            return list.read_list([&](const TableNode& row) { return read_row(row, rows.emplace_back()); });
        });
    });
    if (f) ZELVOR_INTERNAL_FAILURE(std::string(kTableName) + ": parse failed: " + *f);
    return rows;
}

std::vector<CompiledPattern> load_table() {
    auto compiled = build_patterns(read_rows(embedded_data(kTableName)));
    if (!compiled) ZELVOR_INTERNAL_FAILURE(std::string(kTableName) + ": compile failed: " + compiled.error().debug());
    return std::move(*compiled);
}

}  // namespace

// Output order follows the rows. The first pattern that fails to compile ends the build with that
// row's kind and the regex error.
Result<std::vector<CompiledPattern>> build_patterns(const std::vector<RawPattern>& rows) {
    std::vector<CompiledPattern> out;
    out.reserve(rows.size());
    for (const RawPattern& row : rows) {
        auto re = regex::compile_with_flags(row.pattern, row.flags);
        if (!re) return fail(Error::redaction_pattern(row.kind, re.error()));
        out.push_back(CompiledPattern{row.kind, std::move(*re), row.group_only});
    }
    return out;
}

const std::vector<CompiledPattern>& patterns() {
    static LazyTable<std::vector<CompiledPattern>> cell;
    return cell.get(load_table);
}

}  // namespace zelvor::redaction
