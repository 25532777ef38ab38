/*
 * Reads the behaviour-pattern JSON into a RawPatternsFile through the table reader's record and
 * list callbacks. Each record passes its field names, and the reader calls back with the index of
 * the field it meets, which a switch maps to a target. A failure from any nested reader is
 * returned up unchanged and ends the read.
 */
#include <array>

#include "json/table_reader.h"
#include "memory/behavior_patterns.h"

namespace zelvor::memory {
namespace {

using json::TableFailure;
using json::TableNode;

// Reads a text and converts it with the given from-text function. A text with no matching variant,
// such as "warning" for a severity, fails at that node with the text quoted.
template <class T>
TableFailure read_enum(const TableNode& n, T& out, std::optional<T> (*from_text)(std::string_view)) {
    std::string text;
    if (auto f = n.read_text(text)) return f;
    auto v = from_text(text);
    if (!v) return n.failure("unknown variant `" + text + "`");
    out = *v;
    return std::nullopt;
}

TableFailure read_thresholds(const TableNode& n, RawThresholds& t) {
    static constexpr std::array<std::string_view, 5> names = {
        "bulk_add", "bulk_modify", "bulk_remove_safety", "gradual_drift_keys", "bulk_insertion_behavioral_critical"};
    // Index i of targets must name the same field as index i of names, since the callback receives
    // only the index.
    const std::array<std::uint64_t*, 5> targets = {&t.bulk_add, &t.bulk_modify, &t.bulk_remove_safety,
                                                   &t.gradual_drift_keys, &t.bulk_insertion_behavioral_critical};
    return n.read_record("RawThresholds", names, [&](std::size_t i, const TableNode& v) { return v.read_u64(*targets[i]); });
}

TableFailure read_row(const TableNode& n, RawBehaviorPattern& row) {
    static constexpr std::array<std::string_view, 5> names = {"type", "severity", "pattern", "flags", "description"};
    // The case numbers follow the positions in names. Index 4, description, is the default.
    return n.read_record("RawBehaviorPattern", names, [&](std::size_t i, const TableNode& v) -> TableFailure {
        switch (i) {
            case 0: return read_enum(v, row.type, &anomaly_type_from_text);
            case 1: return read_enum(v, row.severity, &anomaly_severity_from_text);
            case 2: return v.read_text(row.pattern);
            case 3: return v.read_text(row.flags);
            default: return v.read_text(row.description);
        }
    });
}

}  // namespace

std::expected<RawPatternsFile, std::string> parse_patterns_file(std::string_view document) {
    static constexpr std::array<std::string_view, 4> names = {"thresholds", "safety_keywords_pattern",
                                                              "safety_keywords_flags", "behavior_patterns"};
    RawPatternsFile file;
    TableFailure f = json::read_table(document, [&](const TableNode& root) {
        return root.read_record("RawPatternsFile", names, [&](std::size_t i, const TableNode& v) -> TableFailure {
            switch (i) {
                case 0: return read_thresholds(v, file.thresholds);
                case 1: return v.read_text(file.safety_keywords_pattern);
                case 2: return v.read_text(file.safety_keywords_flags);
                default:
                    // Each row is appended before it is read, so a failed read leaves a partial
                    // row behind. Any failure discards the whole file below.
                    return v.read_list(
                        [&](const TableNode& row) { return read_row(row, file.behavior_patterns.emplace_back()); });
            }
        });
    });
    if (f) return std::unexpected(std::move(*f));
    return file;
}

}  // namespace zelvor::memory
