#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zelvor::crypto {

// The length of the Base64 text of `size` bytes.
constexpr std::size_t base64_size(std::size_t size) { return 4 * ((size + 2) / 3); }

// Writes the base64_size(data.size()) characters of the text to `out` (no terminating NUL).
void base64_encode_into(std::span<const std::uint8_t> data, char* out);

// Turns the first `size` bytes at `buffer` into their Base64 text, which fills the first
// base64_size(size) bytes of it: the bytes and their text need no second buffer of their size.
void base64_encode_in_place(std::uint8_t* buffer, std::size_t size);

std::string base64_encode(std::span<const std::uint8_t> data);

}  // namespace zelvor::crypto
