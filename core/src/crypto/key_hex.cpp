#include "crypto/key_hex.h"

#include <cstdint>

#include "text/text.h"

namespace zelvor::crypto {

namespace {

// All-ones when lo <= v <= hi, else zero (v, lo and hi are small, so nothing overflows; the shift
// of a negative value is arithmetic).
std::int32_t in_range_mask(std::int32_t v, std::int32_t lo, std::int32_t hi) { return ~(((v - lo) | (hi - v)) >> 31); }

// The digit's value; `bad` gains a set bit when the byte is not a digit.
std::uint8_t digit_value(char ch, std::int32_t& bad) {
    const std::int32_t c = static_cast<std::uint8_t>(ch);
    const std::int32_t folded = c | 0x20;  // "A"-"F" become "a"-"f"; no other byte becomes a letter digit
    const std::int32_t number = in_range_mask(c, '0', '9');
    const std::int32_t letter = in_range_mask(folded, 'a', 'f');
    bad |= ~(number | letter);
    return static_cast<std::uint8_t>(((c - '0') & number) | ((folded - 'a' + 10) & letter));
}

char digit_char(std::uint8_t nibble) {
    const std::int32_t n = nibble;
    return static_cast<char>(n + '0' + (((9 - n) >> 31) & ('a' - '0' - 10)));
}

text::HexError explain_failure(std::string_view hex) {
    for (std::size_t i = 0; i < hex.size(); ++i)
        if (!text::is_hex_digit(hex[i]))
            return text::HexError{text::HexError::Kind::InvalidCharacter, static_cast<std::uint8_t>(hex[i]), i};
    return text::HexError{text::HexError::Kind::InvalidLength};
}

}  // namespace

std::expected<SecretKey, text::HexError> decode_private_key(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::unexpected(text::HexError{text::HexError::Kind::OddLength});
    SecretKey key;
    std::int32_t bad = 0;
    if (hex.size() == kPrivateKeyHexLen) {
        for (std::size_t i = 0; i < key.size(); ++i)
            key.data()[i] = static_cast<std::uint8_t>(digit_value(hex[2 * i], bad) << 4 | digit_value(hex[2 * i + 1], bad));
    }
    if (hex.size() != kPrivateKeyHexLen || bad != 0) return std::unexpected(explain_failure(hex));
    return key;
}

bool is_private_key_text(std::string_view hex) { return decode_private_key(hex).has_value(); }

Secret<kPrivateKeyHexLen> encode_private_key(const SecretKey& key) {
    Secret<kPrivateKeyHexLen> out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        out.data()[2 * i] = static_cast<std::uint8_t>(digit_char(key.data()[i] >> 4));
        out.data()[2 * i + 1] = static_cast<std::uint8_t>(digit_char(key.data()[i] & 0xF));
    }
    return out;
}

}  // namespace zelvor::crypto
