/*
 * Reads a byte field of a ledger row from any of its JSON shapes into a byte vector. Text goes to
 * the hex decoder. An array, whether bare or under "data", goes element by element through
 * u8_value. Null, booleans and bare numbers are refused.
 */
#include "chain_memory_parse/byte_array_field.h"

#include <optional>
#include <string_view>

#include "text/text.h"

namespace zelvor::chain_memory_parse {

namespace {

// Reads the number's text digit by digit instead of as a double, so 1.0, 1e2 and -0 are refused
// while 007 gives 7.
std::optional<std::uint8_t> u8_value(json::JsonValue item) {
    auto text = item.if_number();
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so a long digit string stops at the first step past 255 and
        // value never overflows.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

Result<std::vector<std::uint8_t>> decode_hex_text(std::string_view s) {
    auto bytes = text::hex_decode(text::clean_hex(s, text::HexPrefix::Once));
    if (!bytes) return fail(Error::chain_schema("byte_array hex decode: " + bytes.error().display()));
    return std::move(*bytes);
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_num_array(const json::JsonArray& items) {
    std::vector<std::uint8_t> out;
    // An empty array gives an empty vector, not an error.
    out.reserve(items.size());
    for (json::JsonValue item : items) {
        auto byte = u8_value(item);
        if (!byte) return fail(Error::chain_schema("byte_array element is not a u8"));
        out.push_back(*byte);
    }
    return out;
}

Result<std::vector<std::uint8_t>> parse_byte_array_field(json::JsonValue value) {
    switch (value.kind()) {
        case json::JsonValue::Kind::Null:
            return fail(Error::chain_schema("byte_array field is null"));
        case json::JsonValue::Kind::String:
            return decode_hex_text(*value.if_string());
        case json::JsonValue::Kind::Array:
            return decode_num_array(*value.if_array());
        case json::JsonValue::Kind::Object: {
            auto data = value.find("data");
            // An object whose "data" is missing or is not an array fails with the same message.
            auto items = data ? data->if_array() : std::nullopt;
            if (!items) return fail(Error::chain_schema("byte_array object shape: expected {data: [...]} with an array"));
            return decode_num_array(*items);
        }
        case json::JsonValue::Kind::Boolean:
        case json::JsonValue::Kind::Number:
            break;
    }
    return fail(Error::chain_schema("byte_array field: unsupported shape"));
}

}  // namespace zelvor::chain_memory_parse
