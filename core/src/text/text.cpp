/*
 * Measures and trims UTF-8 text, quotes it for debug output, and encodes, decodes and cleans
 * hexadecimal. Both quoting forms send each decoded code point through one shared escaping
 * routine, and hexadecimal errors reuse the character quote in their message. Hex decoding takes
 * 16 digits at a time with SSE2 where it is available and uses a lookup table for the rest, and it
 * searches for the offending byte only after a failure has been seen. clean_hex trims whitespace
 * before it strips prefixes.
 */
#include "text/text.h"

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "unicode/properties.h"
#include "unicode/utf8.h"

namespace zelvor::text {

std::size_t count_code_points(std::string_view s) {
    std::size_t n = 0;
    // Counts each byte that is not a continuation byte (10xxxxxx); "é" (C3 A9) gives 1. Malformed
    // bytes are counted by the same rule, not rejected.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::size_t count_utf16_units(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        // Leads from F0 up start code points above U+FFFF, which need a surrogate pair in UTF-16,
        // so they count 2.
        if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
    }
    return n;
}

namespace {

// U+0009-U+000D and U+0020, the ASCII White_Space characters, by arithmetic: no table lookup and
// no comparison chain on the byte (a private key's first and last digits pass through here).
bool is_ascii_white_space(unsigned char b) {
    // The subtraction is done in int, so a byte below 0x09 wraps to a huge unsigned value: 0x0D
    // gives 4 and passes, 0x08 fails.
    return (static_cast<unsigned>(b - 0x09) < 5u) | (b == 0x20);
}

}  // namespace

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto b = static_cast<unsigned char>(s[begin]);
        std::size_t i = begin + 1;
        // An ASCII byte advances by one; otherwise i is reset to begin and next_code_point moves
        // it past the whole multi-byte sequence.
        if (b < 0x80 ? !is_ascii_white_space(b) : !unicode::is_white_space(unicode::next_code_point(s, i = begin)))
            break;
        begin = i;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        auto b = static_cast<unsigned char>(s[start]);
        if (b < 0x80) {
            if (!is_ascii_white_space(b)) break;
        } else {
            while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
            std::size_t i = start;
            if (!unicode::is_white_space(unicode::next_code_point(s, i))) break;
        }
        end = start;
    }
    // end never drops below begin, so empty or all-whitespace input yields an empty view into s.
    return s.substr(begin, end - begin);
}

namespace {

bool needs_unicode_escape(char32_t cp) {
    using unicode::GeneralCategory;
    // Space is the only Zs character shown as itself; other separators, control, format,
    // surrogate, private-use and unassigned code points are escaped, as are grapheme-extending
    // marks.
    if (cp == U' ') return false;
    if (unicode::is_grapheme_extend(cp)) return true;
    switch (unicode::general_category(cp)) {
        case GeneralCategory::Cc:
        case GeneralCategory::Cf:
        case GeneralCategory::Cs:
        case GeneralCategory::Co:
        case GeneralCategory::Cn:
        case GeneralCategory::Zl:
        case GeneralCategory::Zp:
        case GeneralCategory::Zs:
            return true;
        default:
            return false;
    }
}

void append_hex_escape(std::string& out, char32_t cp) {
    char buf[8];
    int n = 0;
    do {
        buf[n++] = kHexDigits[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    out += "\\u{";
    while (n > 0) out.push_back(buf[--n]);
    out.push_back('}');
}

// Appends one character with the escapes shared by Debug and character quoting; `quote` is the
// delimiter that gets a backslash.
void append_escaped(std::string& out, char32_t cp, char quote) {
    switch (cp) {
        case U'\\': out += "\\\\"; return;
        case U'\0': out += "\\0"; return;
        case U'\t': out += "\\t"; return;
        case U'\r': out += "\\r"; return;
        case U'\n': out += "\\n"; return;
        default: break;
    }
    // The delimiter test runs before the printable range because both quote characters are
    // printable ASCII; the other quote is left unescaped.
    if (cp == static_cast<char32_t>(quote)) {
        out.push_back('\\');
        out.push_back(quote);
    } else if (cp >= 0x20 && cp < 0x7F) {
        out.push_back(static_cast<char>(cp));
    } else if (needs_unicode_escape(cp)) {
        append_hex_escape(out, cp);
    } else {
        unicode::append_utf8(out, cp);
    }
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view s) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) append_escaped(out, unicode::next_code_point(s, i), '"');
    out.push_back('"');
}

std::string debug_quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_debug_quoted(out, s);
    return out;
}

std::string char_quote(char32_t cp) {
    std::string out = "'";
    append_escaped(out, cp, '\'');
    out.push_back('\'');
    return out;
}

std::string HexError::display() const {
    switch (kind) {
        case Kind::OddLength:
            return "Odd number of digits";
        case Kind::InvalidCharacter:
            return "Invalid character " + text::char_quote(static_cast<char32_t>(byte)) + " at position " +
                   std::to_string(position);
        case Kind::InvalidLength:
            return "Invalid string length";
    }
    // Reached only for a kind outside the enumerators.
    return {};
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_hex(out, bytes);
    return out;
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    // Grows the string once and writes in place; byte 0xA7 becomes 'a' then '7'.
    out.resize(start + 2 * bytes.size());
    char* to = out.data() + start;
    for (auto b : bytes) {
        *to++ = kHexDigits[b >> 4];
        *to++ = kHexDigits[b & 0xF];
    }
}

bool is_hex_digit(char c) { return hex_value(c) >= 0; }

namespace {
constexpr std::uint8_t hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    // 0x80 marks a non-digit. Its top bit lets callers OR many lookups together and then test once
    // for a value of 16 or more.
    return 0x80;
}
}  // namespace

int hex_value(char c) {
    const std::uint8_t v = hex_digit_value(c);
    return v < 16 ? v : -1;
}

namespace {
// Every byte's value as a hexadecimal digit of either case, with the top bit set for any other byte.
constexpr auto kHexValues = [] {
    std::array<std::uint8_t, 256> values{};
    for (int b = 0; b < 256; ++b) values[b] = hex_digit_value(static_cast<char>(b));
    return values;
}();

// The first byte of `s` that is not a hexadecimal digit (`s` holds one).
[[gnu::cold]] HexError first_invalid_character(std::string_view s) {
    std::size_t i = 0;
    while (kHexValues[static_cast<unsigned char>(s[i])] < 16) ++i;
    return HexError{HexError::Kind::InvalidCharacter, static_cast<std::uint8_t>(s[i]), i};
}

#ifdef __SSE2__
// Decodes 16 digits into 8 bytes; false when one of the 16 is no hexadecimal digit.
bool decode_16_digits(const unsigned char* in, std::uint8_t* out) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Wrap-around makes the range test a single comparison: min(digit, 9) == digit holds only for
    // 0-9, because bytes below '0' wrap high.
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    // OR 0x20 folds 'A'-'F' onto 'a'-'f' before the same test for 0-5.
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    if (_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) != 0xFFFF) return false;
    const __m128i value = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                       _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each 16-bit lane holds a pair: the high digit in its low byte.
    const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0xFF)), 4),
                                       _mm_srli_epi16(value, 8));
    // Every pair is at most 0xFF, so packing never saturates; "a7" gives 0xA7.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
    return true;
}
#endif

}  // namespace

std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view s) {
    // Length is checked first, so "abc" reports OddLength even though its digits are valid.
    if (s.size() % 2 != 0) return std::unexpected(HexError{HexError::Kind::OddLength});
    std::vector<std::uint8_t> out(s.size() / 2);
    // Decoded without a branch per digit; a stray byte is looked for once the decoding sees one.
    const auto* in = reinterpret_cast<const unsigned char*>(s.data());
    std::uint8_t* to = out.data();
    std::size_t i = 0;
#ifdef __SSE2__
    // Each pass writes 8 output bytes; fewer than 8 remaining go to the scalar loop.
    for (; i + 8 <= out.size(); i += 8)
        if (!decode_16_digits(in + 2 * i, to + i)) return std::unexpected(first_invalid_character(s));
#endif
    unsigned flags = 0;
    for (; i < out.size(); ++i) {
        const unsigned hi = kHexValues[in[2 * i]];
        const unsigned lo = kHexValues[in[2 * i + 1]];
        // A bad digit still writes garbage, and the flags decide afterwards: for "0g", lo is 0x80
        // and the error names 'g' at position 1.
        flags |= hi | lo;
        to[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    if (flags >= 16) return std::unexpected(first_invalid_character(s));
    return out;
}

std::expected<std::vector<std::uint8_t>, HexError> hex_decode_exact(std::string_view s, std::size_t size) {
    if (s.size() % 2 != 0) return std::unexpected(HexError{HexError::Kind::OddLength});
    // OddLength takes precedence: with size 32, 63 characters give OddLength and 62 give
    // InvalidLength.
    if (s.size() / 2 != size) return std::unexpected(HexError{HexError::Kind::InvalidLength});
    return hex_decode(s);
}

namespace {
// Whether `s` starts with "0" and then `x` (or, with `either_case`, "x" or "X"), tested by
// arithmetic on both bytes at once rather than by comparing the first digit of a key with "0".
bool starts_with_prefix(std::string_view s, char x, bool either_case) {
    if (s.size() < 2) return false;
    // With either_case, only 'X' and 'x' map to 0x78 under OR 0x20.
    const unsigned fold = either_case ? 0x20u : 0u;
    const unsigned first = static_cast<unsigned char>(s[0]) ^ static_cast<unsigned char>('0');
    const unsigned second = (static_cast<unsigned char>(s[1]) | fold) ^ (static_cast<unsigned char>(x) | fold);
    return (first | second) == 0;
}

void strip_repeated(std::string_view& s, char x) {
    while (starts_with_prefix(s, x, false)) s.remove_prefix(2);
}
}  // namespace

std::string_view clean_hex(std::string_view s, HexPrefix prefix) {
    // Trimming first means " 0xab" loses its prefix, while "0x ab" keeps its inner space.
    s = trim(s);
    switch (prefix) {
        case HexPrefix::Once:
            if (starts_with_prefix(s, 'x', true)) s.remove_prefix(2);
            break;
        case HexPrefix::RepeatedLower:
            strip_repeated(s, 'x');
            break;
        case HexPrefix::RepeatedLowerThenUpper:
            strip_repeated(s, 'x');
            // "0x0Xab" becomes "ab", but "0X0xab" keeps "0xab" because upper-case prefixes are
            // stripped only after every lower-case one.
            strip_repeated(s, 'X');
            break;
    }
    return s;
}

std::string clean_hex_lower(std::string_view s, HexPrefix prefix) {
    std::string out(clean_hex(s, prefix));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace zelvor::text
