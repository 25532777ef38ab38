/*
 * Reads table documents for caller code through TableNode. read_table parses the JSON and hands on
 * the root object. Each read_* method checks one value's kind and either stores the value or calls
 * back for each item, building the child's place from its own. Reading stops at the first failure
 * and returns its message, which invalid_type builds from describe and which failure ends with the
 * place.
 */
#include "json/table_reader.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "json/json_reader.h"

namespace zelvor::json {
namespace {

template <class T>
bool parses_as(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only a parse that uses up the whole text counts, so "1.0" and "1e3" are not integers and
    // describe calls them floating point.
    return ec == std::errc() && end == text.data() + text.size();
}

// A number text that fits a 64-bit integer, the way a table reads it: an unsigned one when it has
// no sign.
bool is_unsigned(std::string_view number) { return !number.starts_with('-') && parses_as<std::uint64_t>(number); }
// "18446744073709551615" is an integer through the unsigned parse, and "-1" through the signed
// one.
bool is_integer(std::string_view number) { return is_unsigned(number) || parses_as<std::int64_t>(number); }

std::string describe(JsonValue v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: return "null";
        case JsonValue::Kind::Boolean: return std::string("boolean `") + (*v.if_boolean() ? "true" : "false") + "`";
        case JsonValue::Kind::Number: {
            const std::string_view n = *v.if_number();
            return (is_integer(n) ? "integer `" : "floating point `") + std::string(n) + "`";
        }
        case JsonValue::Kind::String: return "string \"" + std::string(*v.if_string()) + "\"";
        case JsonValue::Kind::Array: return "sequence";
        case JsonValue::Kind::Object: return "map";
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

std::string member_place(const std::string& place, std::string_view name) {
    return place.empty() ? std::string(name) : place + "." + std::string(name);
}

}  // namespace

std::string TableNode::failure(std::string message) const {
    if (!place_.empty()) message += " at " + place_;
    return message;
}

TableFailure TableNode::invalid_type(std::string_view expected) const {
    return failure("invalid type: " + describe(value_) + ", expected " + std::string(expected));
}

TableFailure TableNode::read_text(std::string& out) const {
    auto s = value_.if_string();
    if (!s) return invalid_type("a string");
    out = *s;
    return std::nullopt;
}

TableFailure TableNode::read_u64(std::uint64_t& out) const {
    auto n = value_.if_number();
    if (!n || !is_unsigned(*n)) return invalid_type("u64");
    // is_unsigned has already parsed the whole text, so this result needs no check.
    std::from_chars(n->data(), n->data() + n->size(), out);
    return std::nullopt;
}

TableFailure TableNode::read_bool(bool& out) const {
    auto b = value_.if_boolean();
    if (!b) return invalid_type("a boolean");
    out = *b;
    return std::nullopt;
}

TableFailure TableNode::read_list(const ReadItem& item) const {
    auto items = value_.if_array();
    if (!items) return invalid_type("a sequence");
    std::size_t i = 0;
    for (JsonValue v : *items)
        if (auto f = item(TableNode(v, place_ + "[" + std::to_string(i++) + "]"))) return f;
    return std::nullopt;
}

TableFailure TableNode::read_items(const JsonArray& items, std::size_t size, std::string_view expected,
                                   std::span<const std::string_view> names, const ReadField& item) const {
    // The length is checked before any item is read.
    if (items.size() != size)
        return failure("invalid length " + std::to_string(items.size()) + ", expected " + std::string(expected));
    std::size_t i = 0;
    for (JsonValue v : items) {
        // read_record passes as many names as `size`, so names[i] is in range, and the place uses
        // the field name; tuples pass none and use the index.
        std::string place = names.empty() ? place_ + "[" + std::to_string(i) + "]" : member_place(place_, names[i]);
        if (auto f = item(i, TableNode(v, std::move(place)))) return f;
        ++i;
    }
    return std::nullopt;
}

TableFailure TableNode::read_tuple(std::size_t size, const ReadField& item) const {
    auto items = value_.if_array();
    if (!items) return invalid_type("a sequence");
    return read_items(*items, size, "a tuple of size " + std::to_string(size), {}, item);
}

TableFailure TableNode::read_record(std::string_view record, std::span<const std::string_view> fields,
                                    const ReadField& field) const {
    const std::string what = "struct " + std::string(record);
    if (auto items = value_.if_array())
        return read_items(*items, fields.size(), what + " with " + std::to_string(fields.size()) + " elements", fields, field);
    auto members = value_.if_object();
    if (!members) return invalid_type(what);
    // Fields are looked up by name, so keys that are not among them are never read.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto member = members->member(fields[i]);
        if (!member) continue;
        if (member->repeated) return failure("duplicate field `" + std::string(fields[i]) + "`");
        if (auto f = field(i, TableNode(member->value, member_place(place_, fields[i])))) return f;
    }
    // Missing fields are checked only after every present field has been read, so a failure inside
    // a present field is reported first.
    for (std::string_view name : fields)
        if (!members->member(name)) return failure("missing field `" + std::string(name) + "`");
    return std::nullopt;
}

TableFailure read_table(std::string_view text, const TableNode::ReadItem& read) {
    auto document = read_json(text);
    if (!document) return document.error().describe();
    const TableNode root(document->root(), "");
    // The root's place is empty, so this reads "invalid type: sequence, expected a map" with no "
    // at ".
    if (!document->root().if_object()) return root.invalid_type("a map");
    return read(root);
}

}  // namespace zelvor::json
