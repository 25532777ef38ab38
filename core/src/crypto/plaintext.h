#pragma once
// A text that a caller hands in to be encrypted. A parameter of this type tells the binding layer
// that the text is a secret: it keeps its own copy of the text in storage it wipes.
#include <concepts>
#include <string_view>

namespace zelvor::crypto {

struct Plaintext {
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    Plaintext(const S& s) : text(s) {}  // NOLINT: written wherever a plaintext is passed
    operator std::string_view() const { return text; }  // NOLINT: read as the text it is

    std::string_view text;
};

}  // namespace zelvor::crypto
