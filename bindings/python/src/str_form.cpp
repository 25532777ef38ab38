#include "str_form.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "module_state.h"

namespace zelvor::py {

namespace {

constexpr Py_ssize_t kPiece = 4096;  // code points

struct Utf8Size {
    std::size_t bytes = 0;
    bool surrogate = false;
};

// The UTF-8 size of the str's `length` code points (when `count` is set), and whether one of them is
// a surrogate; nothing, with the exception set, when reading fails.
std::optional<Utf8Size> utf8_size(PyObject* s, Py_ssize_t length, bool count) {
    // wchar_t holds a code point here (the interpreter's own wide characters on Linux).
    static_assert(sizeof(wchar_t) == 4);
    auto code_points = std::make_unique_for_overwrite<wchar_t[]>(kPiece);
    Utf8Size size;
    for (Py_ssize_t start = 0; start < length; start += kPiece) {
        PyObject* piece = PyUnicode_Substring(s, start, std::min(length, start + kPiece));
        if (piece == nullptr) return std::nullopt;
        const Py_ssize_t n = PyUnicode_AsWideChar(piece, code_points.get(), kPiece);
        Py_DECREF(piece);  // an exact str: letting go of it runs no code
        if (n < 0) return std::nullopt;
        // U+D800 to U+DFFF are the code points whose bits above the eleventh spell 0x1B.
        // Kept apart, each of the two loops runs on vectors.
        const auto* cps = reinterpret_cast<const std::uint32_t*>(code_points.get());
        std::uint32_t surrogates = 0;
        for (Py_ssize_t i = 0; i < n; ++i) surrogates |= static_cast<std::uint32_t>((cps[i] >> 11) == 0x1B);
        if (count) {
            std::uint32_t bytes = 0;  // at most four for each of kPiece code points
            for (Py_ssize_t i = 0; i < n; ++i) {
                const std::uint32_t cp = cps[i];
                bytes += 1 + static_cast<std::uint32_t>(cp >= 0x80) + static_cast<std::uint32_t>(cp >= 0x800) +
                         static_cast<std::uint32_t>(cp >= 0x10000);
            }
            size.bytes += bytes;
        }
        if (surrogates != 0) {
            size.surrogate = true;
            break;
        }
    }
    return size;
}

bool append_utf8(std::string& out, PyObject* s) {
    Ref encoded(PyUnicode_AsUTF8String(s));
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (!encoded || PyBytes_AsStringAndSize(encoded.get(), &data, &size) < 0) return false;
    out.append(data, static_cast<std::size_t>(size));
    return true;
}

}  // namespace

int has_utf8_form(PyObject* s) {
    const int ascii = is_ascii_str(s);
    if (ascii != 0) return ascii;
    const Py_ssize_t length = PyUnicode_GetLength(s);
    if (length < 0) return -1;
    const auto size = utf8_size(s, length, false);
    if (!size) return -1;
    return size->surrogate ? 0 : 1;
}

std::optional<std::string> utf8_copy(PyObject* s) {
    const Py_ssize_t length = PyUnicode_GetLength(s);
    if (length < 0) return std::nullopt;
    std::string out;
    if (length <= kPiece) {
        if (!append_utf8(out, s)) return std::nullopt;
        return out;
    }
    const int ascii = is_ascii_str(s);
    if (ascii < 0) return std::nullopt;
    std::size_t bytes = static_cast<std::size_t>(length);
    if (ascii == 0) {
        const auto size = utf8_size(s, length, true);
        if (!size) return std::nullopt;
        if (size->surrogate) {
            append_utf8(out, s);  // fails, with the interpreter's own error for the whole str
            return std::nullopt;
        }
        bytes = size->bytes;
    }
    out.reserve(bytes);
    for (Py_ssize_t start = 0; start < length; start += kPiece) {
        Ref piece(PyUnicode_Substring(s, start, std::min(length, start + kPiece)));
        if (!piece || !append_utf8(out, piece.get())) return std::nullopt;
        piece.reset();
    }
    return out;
}

}  // namespace zelvor::py
