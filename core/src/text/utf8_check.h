#pragma once
// Validation of byte strings as UTF-8, with the position and shape of the first bad sequence.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace zelvor::text {

struct Utf8Error {
    std::size_t valid_up_to = 0;              // length of the valid prefix
    std::optional<std::size_t> error_len;     // bytes of the bad sequence; none when cut off at the end
    // "invalid utf-8 sequence of {n} bytes from index {i}" or
    // "incomplete utf-8 byte sequence from index {i}".
    std::string display() const;
};

// The range that holds every code point of a text, as narrow as the text allows.
enum class CodePointRange : std::uint8_t {
    Ascii,   // below U+0080
    Latin1,  // below U+0100
    Wider,   // anything up to U+10FFFF
};

// What building a str from a valid UTF-8 text needs to know beforehand.
struct Utf8Shape {
    std::size_t code_points = 0;
    CodePointRange range = CodePointRange::Ascii;
};

// The shape of `bytes` when they are valid UTF-8 (no surrogates, no overlong forms, nothing above
// U+10FFFF), else the first bad sequence; one pass over the bytes.
std::expected<Utf8Shape, Utf8Error> measure_utf8(std::span<const std::uint8_t> bytes);

// Nothing when `bytes` is valid UTF-8.
std::optional<Utf8Error> check_utf8(std::span<const std::uint8_t> bytes);

}  // namespace zelvor::text
