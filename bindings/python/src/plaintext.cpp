#include "plaintext.h"

#include <cwchar>

#include "unicode/utf8.h"

namespace zelvor::py {

static_assert(sizeof(wchar_t) == 4, "the wide characters are UCS-4");

Ref text_from_secret(const crypto::Secret<>& utf8) {
    std::string_view text = utf8.text();
    bool ascii = true;
    for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
    // An ASCII text is decoded into the one object the interpreter allocates. Decoding other UTF-8
    // would grow the object through wider buffers that are freed unwiped, so those texts go as
    // code points, from which the interpreter sizes the str before it copies a character.
    if (ascii) return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    crypto::Secret<> wide(text.size() * sizeof(wchar_t));
    auto* out = reinterpret_cast<wchar_t*>(wide.data());
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) out[n++] = static_cast<wchar_t>(unicode::next_code_point(text, i));
    return check(PyUnicode_FromWideChar(out, static_cast<Py_ssize_t>(n)));
}

}  // namespace zelvor::py
