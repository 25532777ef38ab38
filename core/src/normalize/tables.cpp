#include "normalize/tables.h"

#include <nlohmann/json.hpp>

#include "data/embedded.h"
#include "data/lazy_table.h"
#include "error/error.h"
#include "text/text.h"

namespace zelvor::normalize {

namespace {

using nlohmann::json;

bool is_scalar_value(std::uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

[[noreturn]] void parse_failed(const std::string& what) {
    ZELVOR_INTERNAL_FAILURE("normalize_data.json: parse failed: " + what);
}

const json& member(const json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) parse_failed(where + "missing key \"" + key + "\"");
    return *it;
}

std::string text(const json& value, const std::string& where) {
    if (!value.is_string()) parse_failed(where + ": expected a string");
    return value.get<std::string>();
}

const json& array(const json& value, const std::string& where) {
    if (!value.is_array()) parse_failed(where + ": expected an array");
    return value;
}

// A row given either as an object with these keys (others ignored) or as an array of exactly
// these fields in order.
template <std::size_t N>
std::array<std::string, N> row(const json& value, const std::array<const char*, N>& keys, const std::string& where) {
    std::array<std::string, N> fields;
    if (value.is_object()) {
        for (std::size_t k = 0; k < N; ++k) fields[k] = text(member(value, keys[k], where + ": "), where + "." + keys[k]);
    } else if (value.is_array()) {
        if (value.size() != N) parse_failed(where + ": expected " + std::to_string(N) + " items");
        for (std::size_t k = 0; k < N; ++k) fields[k] = text(value[k], where + "[" + std::to_string(k) + "]");
    } else {
        parse_failed(where + ": expected an object or an array");
    }
    return fields;
}

std::string item(const char* list, std::size_t index) { return std::string(list) + "[" + std::to_string(index) + "]"; }

}  // namespace

std::uint32_t parse_codepoint(std::string_view text) {
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    auto fail = [&](const char* why) {
        ZELVOR_INTERNAL_FAILURE("normalize_data.json: invalid hex codepoint: " + std::string(why) + " in " +
                                text::debug_quote(text));
    };
    if (digits.empty()) fail("no digits");
    std::uint64_t value = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) fail("invalid digit");
        value = value << 4 | static_cast<std::uint64_t>(d);
        if (value > 0xFFFFFFFF) fail("value above 32 bits");
    }
    return static_cast<std::uint32_t>(value);
}

RawData parse_raw_data(std::string_view document) {
    json root;
    try {
        root = json::parse(document);
    } catch (const json::exception& e) {
        parse_failed(e.what());
    }
    if (!root.is_object()) parse_failed("expected an object");
    RawData raw;
    const json& singletons = array(member(root, "invisible_singletons", ""), "invisible_singletons");
    for (std::size_t i = 0; i < singletons.size(); ++i)
        raw.invisible_singletons.push_back(text(singletons[i], item("invisible_singletons", i)));
    const json& ranges = array(member(root, "invisible_ranges", ""), "invisible_ranges");
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::string where = item("invisible_ranges", i);
        const json& r = array(ranges[i], where);
        if (r.size() != 2) parse_failed(where + ": expected 2 items");
        raw.invisible_ranges.push_back({text(r[0], where + "[0]"), text(r[1], where + "[1]")});
    }
    const json& confusables = array(member(root, "confusables", ""), "confusables");
    for (std::size_t i = 0; i < confusables.size(); ++i) {
        auto f = row<2>(confusables[i], {"from", "to"}, item("confusables", i));
        raw.confusables.push_back({std::move(f[0]), std::move(f[1])});
    }
    const json& fullwidth = array(member(root, "fullwidth_ranges", ""), "fullwidth_ranges");
    for (std::size_t i = 0; i < fullwidth.size(); ++i) {
        auto f = row<3>(fullwidth[i], {"from_start", "from_end", "to_start"}, item("fullwidth_ranges", i));
        raw.fullwidth_ranges.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2])});
    }
    return raw;
}

Tables build_tables(const RawData& raw) {
    Tables t;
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
        if (text::count_code_points(c.to) != 1)
            ZELVOR_INTERNAL_FAILURE("confusable.to must be a single char (got " + text::debug_quote(c.to) + ")");
        std::size_t i = 0;
        t.confusables[from] = text::next_code_point(c.to, i);
    }
    for (const auto& f : raw.fullwidth_ranges) {
        std::uint32_t from_start = parse_codepoint(f.from_start);
        std::uint32_t from_end = parse_codepoint(f.from_end);
        t.fullwidth_ranges.push_back({from_start, from_end, parse_codepoint(f.to_start)});
    }
    for (char32_t c = 0; c < 0x80; ++c) t.ascii_untouched = t.ascii_untouched && !t.covers(c);
    return t;
}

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
