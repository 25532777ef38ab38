#pragma once
// Plaintexts: a text that a caller hands in to be encrypted, and a text that decryption hands out.
#include <concepts>
#include <string_view>

#include "crypto/secret.h"
#include "text/utf8_check.h"

namespace zelvor::crypto {

// A parameter of this type tells the binding layer that the text is a secret: it keeps its own copy
// of the text in storage it wipes.
struct Plaintext {
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    Plaintext(const S& s) : text(s) {}  // NOLINT: written wherever a plaintext is passed
    operator std::string_view() const { return text; }  // NOLINT: read as the text it is

    std::string_view text;
};

// An authenticated plaintext, valid UTF-8, in a buffer that wipes itself; its shape, found while
// it was checked, lets the binding layer size the str before it converts a character.
struct DecryptedText {
    Secret<> utf8;
    text::Utf8Shape shape;
    std::string_view text() const { return utf8.text(); }
};

}  // namespace zelvor::crypto
