/*
 * Reads integer and flag fields of ledger rows from JSON numbers, either strictly by their text
 * or, for required integers, also through the nearest double.
 */
#include "chain_memory_parse/field_rules.h"

#include <cmath>

#include "json/number_text.h"

namespace zelvor::chain_memory_parse {

std::optional<std::int64_t> strict_integer(json::JsonValue value) {
    auto text = value.if_number();
    if (!text) return std::nullopt;
    return json::integer_text_value(*text);
}

std::optional<std::int64_t> required_integer(json::JsonValue value) {
    auto text = value.if_number();
    if (!text) return std::nullopt;
    if (auto exact = json::integer_text_value(*text)) return exact;
    constexpr double max_exact = 9007199254740992.0;  // 2^53
    const double d = json::nearest_double(*text);
    // For example, 3.0 gives 3, while 2.5 fails the trunc test and 1e20 exceeds 2^53. Every
    // integral double within 2^53 is exact, so the cast keeps the value.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > max_exact) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> field_i64(const json::JsonObject& row, std::string_view key) {
    auto value = row.find(key);
    if (!value) return std::nullopt;
    return required_integer(*value);
}

bool field_bool_default_true(const json::JsonObject& row, std::string_view key) {
    auto value = row.find(key);
    if (!value) return true;
    if (auto b = value->if_boolean()) return *b;
    // A number that is not a required integer, such as 0.5, compares unequal to 0 and so reads as
    // true.
    if (value->if_number()) return required_integer(*value) != 0;
    return true;
}

}  // namespace zelvor::chain_memory_parse
