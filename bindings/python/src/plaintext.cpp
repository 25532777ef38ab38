#include "plaintext.h"

#include <cwchar>

#include "unicode/utf8.h"

namespace zelvor::py {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char32_t), "the wide characters are UCS-4");
static_assert(sizeof(Py_UCS4) == sizeof(char32_t));

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// What the interpreter's UTF-8 encoder raises for the first run of surrogates.
[[noreturn]] void raise_surrogates(PyObject* str, std::span<const char32_t> cps) {
    std::size_t start = 0;
    while (!is_surrogate(cps[start])) ++start;
    std::size_t end = start + 1;
    while (end < cps.size() && is_surrogate(cps[end])) ++end;
    Ref error = check(PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", "utf-8", str,
                                            static_cast<Py_ssize_t>(start), static_cast<Py_ssize_t>(end),
                                            "surrogates not allowed"));
    PyErr_SetObject(PyExc_UnicodeEncodeError, error.get());
    throw ErrorAlreadySet{};
}

}  // namespace

Ref text_from_decrypted(crypto::DecryptedText text) {
    const std::size_t size = text.utf8.size();
    const char* utf8 = size == 0 ? "" : reinterpret_cast<const char*>(text.utf8.data());
    switch (text.shape.range) {
        case text::CodePointRange::Ascii:
            // Decoded into the one object the interpreter allocates.
            return check(PyUnicode_FromStringAndSize(utf8, static_cast<Py_ssize_t>(size)));
        case text::CodePointRange::Latin1: {
            // Decoding other UTF-8 would grow the object through wider buffers that are freed unwiped;
            // Latin-1 is copied into an object sized from its widest character.
            const std::size_t count = unicode::utf8_to_latin1_in_place(text.utf8.span());
            return check(PyUnicode_DecodeLatin1(utf8, static_cast<Py_ssize_t>(count), nullptr));
        }
        case text::CodePointRange::Wider:
            break;
    }
    // Wider texts go as code points, from which the interpreter sizes the str before it copies a
    // character. The UTF-8 is wiped and freed first, so that only two copies are ever held.
    const std::size_t count = text.shape.code_points;
    crypto::Secret<> wide(count * sizeof(wchar_t), crypto::for_overwrite);
    unicode::decode_utf8(text.text(), reinterpret_cast<char32_t*>(wide.data()));
    text.utf8 = crypto::Secret<>();
    return check(PyUnicode_FromWideChar(reinterpret_cast<const wchar_t*>(wide.data()), static_cast<Py_ssize_t>(count)));
}

crypto::Secret<> secret_utf8(PyObject* str) {
    const Py_ssize_t length = PyUnicode_GetLength(str);
    if (length < 0) throw ErrorAlreadySet{};
    crypto::Secret<> code_points(static_cast<std::size_t>(length) * sizeof(Py_UCS4), crypto::for_overwrite);
    if (length > 0 && PyUnicode_AsUCS4(str, reinterpret_cast<Py_UCS4*>(code_points.data()), length, 0) == nullptr)
        throw ErrorAlreadySet{};
    const std::span<const char32_t> cps(reinterpret_cast<const char32_t*>(code_points.data()),
                                        static_cast<std::size_t>(length));
    const unicode::CodePointsMeasure measure = unicode::measure_code_points(cps);
    if (measure.surrogate) raise_surrogates(str, cps);
    crypto::Secret<> utf8(measure.utf8_size, crypto::for_overwrite);
    unicode::encode_utf8(cps, measure.any_bits, reinterpret_cast<char*>(utf8.data()));
    return utf8;
}

}  // namespace zelvor::py
