/*
 * Loads the embedded normalize_data.json into the lookup tables the normalizer uses.
 * parse_raw_data reads the four lists as plain texts through the table reader; build_tables turns
 * each hex text into a code point, checks it and fills the sets, maps and range lists. tables()
 * does both once on first use behind a LazyTable. A malformed document or a bad entry ends in
 * ZELVOR_INTERNAL_FAILURE rather than in an error value.
 */
#include "normalize/tables.h"

#include <array>

#include "data/embedded.h"
#include "data/lazy_table.h"
#include "error/error.h"
#include "json/table_reader.h"
#include "text/text.h"
#include "unicode/utf8.h"

namespace zelvor::normalize {

namespace {

using json::TableFailure;
using json::TableNode;

bool is_scalar_value(std::uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// A record whose fields are all texts, read into `fields` in declaration order.
template <std::size_t N>
TableFailure read_text_record(const TableNode& n, std::string_view record, const std::array<std::string_view, N>& names,
                              const std::array<std::string*, N>& fields) {
    // names fixes the field order, and the reader's index i selects the output string at the same
    // position in fields.
    return n.read_record(record, names, [&](std::size_t i, const TableNode& v) { return v.read_text(*fields[i]); });
}

TableFailure read_data(const TableNode& root, RawData& raw) {
    static constexpr std::array<std::string_view, 4> lists = {"invisible_singletons", "invisible_ranges",
                                                              "confusables", "fullwidth_ranges"};
    static constexpr std::array<std::string_view, 2> confusable = {"from", "to"};
    static constexpr std::array<std::string_view, 3> fullwidth = {"from_start", "from_end", "to_start"};
    // The index i follows the order of the lists array: 0 singletons, 1 ranges, 2 confusables, and
    // anything else fullwidth ranges, so reordering that array changes which reader each list
    // gets.
    return root.read_record("RawData", lists, [&](std::size_t i, const TableNode& list) {
        return list.read_list([&](const TableNode& n) -> TableFailure {
            switch (i) {
                case 0: return n.read_text(raw.invisible_singletons.emplace_back());
                case 1: {
                    auto& range = raw.invisible_ranges.emplace_back();
                    // Each invisible range is a two-element tuple, low then high.
                    return n.read_tuple(2, [&](std::size_t k, const TableNode& v) { return v.read_text(range[k]); });
                }
                case 2: {
                    RawConfusable& row = raw.confusables.emplace_back();
                    return read_text_record<2>(n, "RawConfusable", confusable, {&row.from, &row.to});
                }
                default: {
                    RawFullwidth& row = raw.fullwidth_ranges.emplace_back();
                    return read_text_record<3>(n, "RawFullwidth", fullwidth, {&row.from_start, &row.from_end, &row.to_start});
                }
            }
        });
    });
}

}  // namespace

std::uint32_t parse_codepoint(std::string_view text) {
    // A leading "+" is ignored, so "+200B" and "200B" both give 0x200B.
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    auto fail = [&](const char* why) {
        ZELVOR_INTERNAL_FAILURE("normalize_data.json: invalid hex codepoint: " + std::string(why) + " in " +
                                text::debug_quote(text));
    };
    if (digits.empty()) fail("no digits");
    std::uint64_t value = 0;
    for (char c : digits) {
        const int d = text::hex_value(c);
        if (d < 0) fail("invalid digit");
        value = value << 4 | static_cast<std::uint64_t>(d);
        // Checked after every digit, so the shift never drops bits; leading zeros are allowed, but
        // a ninth significant digit fails.
        if (value > 0xFFFFFFFF) fail("value above 32 bits");
    }
    return static_cast<std::uint32_t>(value);
}

RawData parse_raw_data(std::string_view document) {
    RawData raw;
    if (TableFailure f = json::read_table(document, [&](const TableNode& root) { return read_data(root, raw); }))
        ZELVOR_INTERNAL_FAILURE("normalize_data.json: parse failed: " + *f);
    return raw;
}

Tables build_tables(const RawData& raw) {
    Tables t;
    // Singletons and confusable sources must be scalar values. Fullwidth results are instead
    // checked per character in append_mapped, and a range whose low is above its high matches
    // nothing.
    for (const auto& s : raw.invisible_singletons) {
        std::uint32_t cp = parse_codepoint(s);
        if (!is_scalar_value(cp)) ZELVOR_INTERNAL_FAILURE("invalid singleton codepoint");
        t.invisible_singletons.insert(cp);
    }
    for (const auto& r : raw.invisible_ranges) {
        std::uint32_t low = parse_codepoint(r[0]);
        t.invisible_ranges.emplace_back(low, parse_codepoint(r[1]));
    }
    for (const auto& c : raw.confusables) {
        std::uint32_t from = parse_codepoint(c.from);
        if (!is_scalar_value(from)) ZELVOR_INTERNAL_FAILURE("bad confusable.from");
        // The target must be exactly one code point, because it is stored as a single char32_t.
        if (text::count_code_points(c.to) != 1)
            ZELVOR_INTERNAL_FAILURE("confusable.to must be a single char (got " + text::debug_quote(c.to) + ")");
        std::size_t i = 0;
        // A repeated source keeps the later entry's target.
        t.confusables[from] = unicode::next_code_point(c.to, i);
    }
    for (const auto& f : raw.fullwidth_ranges) {
        std::uint32_t from_start = parse_codepoint(f.from_start);
        std::uint32_t from_end = parse_codepoint(f.from_end);
        t.fullwidth_ranges.push_back({from_start, from_end, parse_codepoint(f.to_start)});
    }
    // Run after every list is loaded: ascii_untouched stays true only if covers rejects all 128
    // ASCII code points, which lets the normalizer copy ASCII bytes without lookups.
    for (char32_t c = 0; c < 0x80; ++c) t.ascii_untouched = t.ascii_untouched && !t.covers(c);
    return t;
}

// Asks only whether some list names the character, in the same order append_mapped applies; both
// range lists are searched linearly.
bool Tables::covers(char32_t c) const {
    if (invisible_singletons.contains(c) || confusables.contains(c)) return true;
    for (const auto& [low, high] : invisible_ranges)
        if (low <= c && c <= high) return true;
    for (const auto& f : fullwidth_ranges)
        if (f.from_start <= c && c <= f.from_end) return true;
    return false;
}

const Tables& tables() {
    static LazyTable<Tables> cell;
    return cell.get([] { return build_tables(parse_raw_data(embedded_data("normalize_data.json"))); });
}

}  // namespace zelvor::normalize
