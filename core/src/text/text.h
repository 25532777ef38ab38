#pragma once
// Text helpers shared by every core module: UTF-8 lengths, trimming, hexadecimal, Debug quoting.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvor::text {

std::size_t count_code_points(std::string_view s);
std::size_t count_utf16_units(std::string_view s);

// Removes the characters with the Unicode White_Space property from both ends.
std::string_view trim(std::string_view s);

// Debug quoting: "text" with \" \\ \0 \t \r \n and \u{hex} for non-printable or grapheme-extending
// characters.
std::string debug_quote(std::string_view s);
void append_debug_quoted(std::string& out, std::string_view s);
// Character quoting: 'c' with the same escapes and \' for the single quote.
std::string char_quote(char32_t cp);

// A failure of the hexadecimal decoder.
struct HexError {
    enum class Kind { OddLength, InvalidCharacter, InvalidLength };
    Kind kind = Kind::OddLength;
    std::uint8_t byte = 0;     // the offending byte (InvalidCharacter)
    std::size_t position = 0;  // its zero-based byte position (InvalidCharacter)
    std::string display() const;
};

// The hexadecimal digits, lower case, indexed by their value.
inline constexpr char kHexDigits[] = "0123456789abcdef";

std::string hex_encode(std::span<const std::uint8_t> bytes);
// Appends the lower-case digits of `bytes` to `out`.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);
bool is_hex_digit(char c);
// The value of a hexadecimal digit of either case, or -1 for any other byte.
int hex_value(char c);
// Two digits per byte, either case.
std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view s);
// As hex_decode, and the decoded length must be exactly `size` bytes ("Invalid string length").
std::expected<std::vector<std::uint8_t>, HexError> hex_decode_exact(std::string_view s, std::size_t size);

// Which "0x" prefixes a key, signature or identifier text may carry before its digits.
enum class HexPrefix {
    Once,                    // one "0x" or "0X", removed once
    RepeatedLower,           // "0x" removed again and again; a "0X" stays
    RepeatedLowerThenUpper,  // "0x" removed again and again, then "0X" likewise
};

// The text with White_Space trimmed from both ends and then the allowed prefixes removed. A view
// into `s`, so private-key text goes through it without a copy and without a branch on a digit.
std::string_view clean_hex(std::string_view s, HexPrefix prefix);
// As clean_hex, with "A"-"Z" turned into "a"-"z" in a copy: for public texts only.
std::string clean_hex_lower(std::string_view s, HexPrefix prefix);

}  // namespace zelvor::text
