#include "json/json_value.h"

#include <cmath>

#include "json/number_text.h"

namespace zelvor::json {

JsonValue JsonValue::integer(std::int64_t v) { return number(integer_text(static_cast<__int128>(v))); }

JsonValue JsonValue::floating(double v) {
    if (!std::isfinite(v)) return null();
    return number(float_text(v));
}

const std::string* JsonValue::if_number() const {
    const auto* n = std::get_if<Number>(&value_);
    return n ? &n->text : nullptr;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const auto* members = if_object();
    if (members == nullptr) return nullptr;
    auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

}  // namespace zelvor::json
