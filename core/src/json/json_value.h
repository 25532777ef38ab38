#pragma once
// The JSON data tree that structured inputs are read into.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvor::json {

// A number is held as its decimal text, never as a double, in one of these forms:
// - an integer: an optional "-" and decimal digits without leading zeros ("0", "-12",
//   "1267650600228229401496703205376"); integer_text() in number_text.h writes it;
// - a floating value from Python: the shortest text that reads back to the same double, as
//   float_text() in number_text.h writes it ("1.0", "0.00001", "1e16", "1.5e-7", "-0.0");
// - a number read from JSON text: the text as written, with the two rewrites of read_json().
class JsonValue {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };
    using Array = std::vector<JsonValue>;
    // std::string orders by unsigned bytes, which is the UTF-8 byte order the keys need.
    using Object = std::map<std::string, JsonValue, std::less<>>;

    JsonValue() = default;  // null

    static JsonValue null() { return JsonValue(); }
    static JsonValue boolean(bool b) { return JsonValue(Storage(b)); }
    // `text` must be a number text of one of the forms above; it is not checked.
    static JsonValue number(std::string text) { return JsonValue(Storage(Number{std::move(text)})); }
    static JsonValue integer(std::int64_t v);
    // A float_text() number, or null for a NaN or an infinity.
    static JsonValue floating(double v);
    static JsonValue string(std::string s) { return JsonValue(Storage(std::move(s))); }
    static JsonValue array(Array items = {}) { return JsonValue(Storage(std::move(items))); }
    // Later members of a key win when building an Object with insert_or_assign.
    static JsonValue object(Object members = {}) { return JsonValue(Storage(std::move(members))); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool is_null() const { return kind() == Kind::Null; }

    // Each accessor returns nullptr when the value is of another kind.
    const bool* if_boolean() const { return std::get_if<bool>(&value_); }
    const std::string* if_number() const;  // the number's text
    const std::string* if_string() const { return std::get_if<std::string>(&value_); }
    const Array* if_array() const { return std::get_if<Array>(&value_); }
    Array* if_array() { return std::get_if<Array>(&value_); }
    const Object* if_object() const { return std::get_if<Object>(&value_); }
    Object* if_object() { return std::get_if<Object>(&value_); }

    // The member `key` of an object, or nullptr when this is not an object or has no such key.
    const JsonValue* find(std::string_view key) const;

    bool operator==(const JsonValue&) const = default;

private:
    struct Number {
        std::string text;
        bool operator==(const Number&) const = default;
    };
    // The alternatives' order is that of Kind.
    using Storage = std::variant<std::monostate, bool, Number, std::string, Array, Object>;

    explicit JsonValue(Storage v) : value_(std::move(v)) {}

    Storage value_;
};

}  // namespace zelvor::json
