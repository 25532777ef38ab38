#include "plaintext.h"

#include <cwchar>

#include "arg_kinds.h"
#include "module_state.h"
#include "raising.h"
#include "unicode/utf8.h"

namespace zelvor::py {

static_assert(sizeof(wchar_t) == 4, "the wide characters are UCS-4");

namespace {

bool is_surrogate(Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; }

// What the interpreter's UTF-8 encoder raises for the surrogates at [start, end).
[[noreturn]] void raise_surrogates(PyObject* str, Py_ssize_t start, Py_ssize_t end) {
    Ref error = check(PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", "utf-8", str, start, end,
                                            "surrogates not allowed"));
    PyErr_SetObject(PyExc_UnicodeEncodeError, error.get());
    throw ErrorAlreadySet{};
}

}  // namespace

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

PlaintextArg to_plaintext(PyObject* o) {
    if (!PyUnicode_Check(o)) raise_not_instance(o, "str");
    // An ASCII str is copied out in one piece, into a bytes object of the text's size.
    const int ascii = is_ascii_str(o);
    if (ascii < 0) throw ErrorAlreadySet{};
    if (ascii == 1) {
        TextArg text = to_text_arg(o);
        return PlaintextArg(std::move(text.encoded), {}, text.view);
    }
    const Py_ssize_t length = PyUnicode_GetLength(o);
    if (length < 0) throw ErrorAlreadySet{};
    crypto::Secret<> code_points(static_cast<std::size_t>(length) * sizeof(Py_UCS4));
    auto* cps = reinterpret_cast<Py_UCS4*>(code_points.data());
    if (PyUnicode_AsUCS4(o, cps, length, 0) == nullptr) throw ErrorAlreadySet{};
    std::size_t size = 0;
    for (Py_ssize_t i = 0; i < length; ++i) {
        if (is_surrogate(cps[i])) {
            Py_ssize_t end = i + 1;
            while (end < length && is_surrogate(cps[end])) ++end;
            raise_surrogates(o, i, end);
        }
        size += unicode::utf8_length(cps[i]);
    }
    crypto::Secret<> utf8(size);
    char* out = reinterpret_cast<char*>(utf8.data());
    for (Py_ssize_t i = 0; i < length; ++i) out = unicode::write_utf8(out, cps[i]);
    const std::string_view view = utf8.text();
    return PlaintextArg(Ref(), std::move(utf8), view);
}

}  // namespace zelvor::py
