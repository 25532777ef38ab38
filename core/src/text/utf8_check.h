#pragma once
// Validation of byte strings as UTF-8, with the position and shape of the first bad sequence.
#include <cstddef>
#include <cstdint>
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

// Nothing when `bytes` is valid UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
std::optional<Utf8Error> check_utf8(std::span<const std::uint8_t> bytes);

}  // namespace zelvor::text
