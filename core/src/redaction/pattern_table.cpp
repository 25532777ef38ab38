#include <stdexcept>

#include <nlohmann/json.hpp>

#include "data/embedded.h"
#include "data/lazy_table.h"
#include "redaction/redaction.h"

namespace zelvor::redaction {
namespace {

using nlohmann::json;

constexpr std::string_view kTableName = "redaction_patterns.json";

// A row is an object with the four fields (other keys ignored) or an array of exactly the four
// values in field order.
RawPattern read_row(const json& row) {
    RawPattern p;
    if (row.is_array()) {
        if (row.size() != 4) throw std::invalid_argument("a pattern row array must hold exactly 4 values");
        p.kind = row[0].get<std::string>();
        p.pattern = row[1].get<std::string>();
        p.flags = row[2].get<std::string>();
        p.group_only = row[3].get<bool>();
        return p;
    }
    if (!row.is_object()) throw std::invalid_argument("a pattern row must be an object or an array");
    p.kind = row.at("kind").get<std::string>();
    p.pattern = row.at("pattern").get<std::string>();
    p.flags = row.at("flags").get<std::string>();
    p.group_only = row.at("group_only").get<bool>();
    return p;
}

std::vector<RawPattern> read_table(std::string_view text) {
    std::vector<RawPattern> rows;
    try {
        json doc = json::parse(text.begin(), text.end());
        if (!doc.is_object()) throw std::invalid_argument("the document must be an object");
        const json& list = doc.at("patterns");
        if (!list.is_array()) throw std::invalid_argument("patterns must be a list");
        for (const json& row : list) rows.push_back(read_row(row));
    } catch (const json::exception& e) {
        ZELVOR_INTERNAL_FAILURE(std::string(kTableName) + ": parse failed: " + e.what());
    } catch (const std::invalid_argument& e) {
        ZELVOR_INTERNAL_FAILURE(std::string(kTableName) + ": parse failed: " + e.what());
    }
    return rows;
}

std::vector<CompiledPattern> load_table() {
    auto compiled = build_patterns(read_table(embedded_data(kTableName)));
    if (!compiled) ZELVOR_INTERNAL_FAILURE(std::string(kTableName) + ": compile failed: " + compiled.error().debug());
    return std::move(*compiled);
}

}  // namespace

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
