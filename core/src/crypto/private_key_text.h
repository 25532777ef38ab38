#pragma once
// The text of a private key as a caller handed it in. A parameter of this type tells the binding
// layer that the text is a secret: it keeps its own copy of the text in storage it wipes.
#include <concepts>
#include <string_view>

namespace zelvor::crypto {

struct PrivateKeyText {
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    PrivateKeyText(const S& s) : text(s) {}  // NOLINT: written wherever a key's text is passed
    operator std::string_view() const { return text; }  // NOLINT: read as the text it is

    std::string_view text;
};

}  // namespace zelvor::crypto
