#include "json/json_writer.h"

namespace zelvor::json {

void append_json_string(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet written
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b != '"' && b != '\\') continue;
        out.append(s, run, i - run);
        run = i + 1;
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out.push_back(hex[b >> 4]);
                out.push_back(hex[b & 0xF]);
        }
    }
    out.append(s, run, s.size() - run);
    out.push_back('"');
}

void append_compact(std::string& out, const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null:
            out += "null";
            return;
        case JsonValue::Kind::Boolean:
            out += *value.if_boolean() ? "true" : "false";
            return;
        case JsonValue::Kind::Number:
            out += *value.if_number();
            return;
        case JsonValue::Kind::String:
            append_json_string(out, *value.if_string());
            return;
        case JsonValue::Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : *value.if_array()) {
                if (!first) out.push_back(',');
                first = false;
                append_compact(out, item);
            }
            out.push_back(']');
            return;
        }
        case JsonValue::Kind::Object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : *value.if_object()) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, key);
                out.push_back(':');
                append_compact(out, member);
            }
            out.push_back('}');
            return;
        }
    }
}

std::string to_compact(const JsonValue& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

}  // namespace zelvor::json
