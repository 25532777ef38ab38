#pragma once
// Parameters that a caller's secret comes in by. A parameter of one of these types tells the
// binding layer that the call handles a secret: it keeps its own copy of the argument in storage
// it wipes, wipes what the module frees during the call, and clears the registers and the stack
// before the call returns.
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

namespace zelvor::crypto {

// A text that is secret as a whole (a tool call's texts, a text that may hold a credential).
struct SecretText {
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    SecretText(const S& s) : text(s) {}  // NOLINT: written wherever such a text is passed
    operator std::string_view() const { return text; }  // NOLINT: read as the text it is

    std::string_view text;
};

// Key bytes that the caller holds (a memory key).
struct SecretBytes {
    SecretBytes(std::span<const std::uint8_t> b) : bytes(b) {}  // NOLINT: written wherever key bytes are passed
    operator std::span<const std::uint8_t>() const { return bytes; }  // NOLINT: read as the bytes they are

    std::span<const std::uint8_t> bytes;
};

}  // namespace zelvor::crypto
