#pragma once
// Code points and their UTF-8 form.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelvor::unicode {

// Reads the code point at s[i] and advances i. The text must be valid UTF-8 (every text that
// reaches the core from Python is).
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);
// The UTF-8 length of a code point, and its bytes written at `out` (returns the end).
std::size_t utf8_length(char32_t cp);
char* write_utf8(char* out, char32_t cp);

// Whole texts, in the forms a str is built from and read into: valid UTF-8 to code points (`out`
// has room for every one), and UTF-8 whose code points are all below U+0100 to Latin-1 in the same
// buffer (returns the number of bytes written). Both go word by word through ASCII.
void decode_utf8(std::string_view valid, char32_t* out);
std::size_t utf8_to_latin1_in_place(std::span<std::uint8_t> text);

// What encoding code points needs to know first, found in one pass: their UTF-8 size (when none is
// a surrogate), every bit set in any of them (below 0x100, 0x800 or 0x10000 exactly when all of them
// are), and whether a surrogate (U+D800 to U+DFFF, which UTF-8 cannot hold) is among them.
struct CodePointsMeasure {
    std::size_t utf8_size = 0;
    char32_t any_bits = 0;
    bool surrogate = false;
};
CodePointsMeasure measure_code_points(std::span<const char32_t> cps);
// The UTF-8 bytes of code points without a surrogate, `any_bits` as measured, written at `out`,
// which has room for exactly their UTF-8 size.
void encode_utf8(std::span<const char32_t> cps, char32_t any_bits, char* out);

}  // namespace zelvor::unicode
