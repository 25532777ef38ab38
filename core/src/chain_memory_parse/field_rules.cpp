#include "chain_memory_parse/field_rules.h"

#include <cmath>

#include "json/number_text.h"

namespace zelvor::chain {

std::optional<std::int64_t> strict_integer(const json::JsonValue& value) {
    const std::string* text = value.if_number();
    if (text == nullptr) return std::nullopt;
    return json::integer_text_value(*text);
}

std::optional<std::int64_t> required_integer(const json::JsonValue& value) {
    const std::string* text = value.if_number();
    if (text == nullptr) return std::nullopt;
    if (auto exact = json::integer_text_value(*text)) return exact;
    constexpr double max_exact = 9007199254740992.0;  // 2^53
    const double d = json::nearest_double(*text);
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > max_exact) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> field_i64(const json::JsonValue::Object& row, std::string_view key) {
    auto it = row.find(key);
    if (it == row.end()) return std::nullopt;
    return required_integer(it->second);
}

bool field_bool_default_true(const json::JsonValue::Object& row, std::string_view key) {
    auto it = row.find(key);
    if (it == row.end()) return true;
    if (const bool* b = it->second.if_boolean()) return *b;
    if (it->second.if_number() != nullptr) return required_integer(it->second) != 0;
    return true;
}

}  // namespace zelvor::chain
