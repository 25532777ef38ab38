#include "arg_kinds.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "module_state.h"
#include "plaintext.h"

namespace zelvor::py {

namespace {

[[noreturn]] void raise_type_error(const char* message) {
    PyErr_SetString(PyExc_TypeError, message);
    throw ErrorAlreadySet{};
}

std::span<const std::uint8_t> bytes_view(PyObject* o) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(o, &data, &size) < 0) throw ErrorAlreadySet{};
    return {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

std::vector<std::uint8_t> bytes_of(PyObject* o) {
    auto view = bytes_view(o);
    return {view.begin(), view.end()};
}

const char kStrNotSequence[] = "a str is not accepted as a sequence here";

// Wipes the UTF-8 copy of a secret str. Only a bytes object of our own is written to; the empty
// and one-byte ones are shared. explicit_bzero: a clear the compiler keeps, at memset's speed (a
// plaintext may be long).
void wipe_encoded(const Ref& encoded, std::string_view view) {
    if (!encoded || Py_REFCNT(encoded.get()) != 1 || view.size() < 2) return;
    explicit_bzero(const_cast<char*>(view.data()), view.size());
}

// The sequence check shared by the byte-sequence and list-of-text kinds; returns an iterator and
// the sequence's own length (a failure of either is raised).
Ref sequence_iterator(PyObject* o, Py_ssize_t& length) {
    if (PyUnicode_Check(o)) raise_type_error(kStrNotSequence);
    if (!PySequence_Check(o)) raise_not_instance(o, "Sequence");
    length = PyObject_Size(o);
    if (length < 0) throw ErrorAlreadySet{};
    return check(PyObject_GetIter(o));
}

}  // namespace

std::optional<std::string_view> utf8_view(PyObject* str, Ref& holder) {
    holder = Ref(PyUnicode_AsUTF8String(str));
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (!holder || PyBytes_AsStringAndSize(holder.get(), &data, &size) < 0) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::string_view read_str(PyObject* o, Ref& holder) {
    if (!PyUnicode_Check(o)) raise_unexpected_type(o, "str");
    auto view = utf8_view(o, holder);
    if (!view) replace_with_value_error();
    return *view;
}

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

std::string to_text(PyObject* o) { return std::string(to_text_arg(o).view); }

TextArg to_text_arg(PyObject* o) {
    if (!PyUnicode_Check(o)) raise_not_instance(o, "str");
    Ref encoded;
    auto view = utf8_view(o, encoded);
    if (!view) throw ErrorAlreadySet{};
    return TextArg{std::move(encoded), *view, o};
}

namespace {

// The interpreter's UnicodeEncodeError for a key text holds the whole text (its `object`, and so
// its args, str and repr). Raised again with the same encoding, position and reason over a text of
// as many replacement characters, it tells the caller where the text failed and carries no part
// of the key. Any other exception is left as it is.
[[noreturn]] void raise_without_key_text(PyObject* key) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw ErrorAlreadySet{};
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    Ref original(value);
    Py_XDECREF(type);
    Py_XDECREF(trace);
    Py_ssize_t start = 0, end = 0;
    if (!original || PyUnicodeEncodeError_GetStart(original.get(), &start) < 0 ||
        PyUnicodeEncodeError_GetEnd(original.get(), &end) < 0)
        throw ErrorAlreadySet{};
    Ref encoding = check(PyUnicodeEncodeError_GetEncoding(original.get()));
    Ref reason = check(PyUnicodeEncodeError_GetReason(original.get()));
    original = Ref();
    const Py_ssize_t length = PyUnicode_GetLength(key);
    if (length < 0) throw ErrorAlreadySet{};
    Ref mark = check(PyUnicode_FromOrdinal(0xFFFD));
    Ref blank = check(PySequence_Repeat(mark.get(), length));
    Ref error = check(PyObject_CallFunction(PyExc_UnicodeEncodeError, "OOnnO", encoding.get(), blank.get(), start,
                                            end, reason.get()));
    PyErr_SetObject(PyExc_UnicodeEncodeError, error.get());
    throw ErrorAlreadySet{};
}

}  // namespace

PrivateKeyArg to_private_key(PyObject* o) {
    if (!PyUnicode_Check(o)) raise_not_instance(o, "str");
    try {
        return PrivateKeyArg{to_plaintext(o)};
    } catch (const ErrorAlreadySet&) {
        raise_without_key_text(o);
    }
}

PlaintextArg::~PlaintextArg() { wipe_encoded(encoded, view); }

PlaintextArg to_plaintext(PyObject* o) {
    if (!PyUnicode_Check(o)) raise_not_instance(o, "str");
    // An ASCII str is copied out in one piece, into a bytes object of the text's size.
    const int ascii = is_ascii_str(o);
    if (ascii < 0) throw ErrorAlreadySet{};
    if (ascii == 1) {
        TextArg text = to_text_arg(o);
        return PlaintextArg(std::move(text.encoded), {}, text.view);
    }
    crypto::Secret<> utf8 = secret_utf8(o);
    const std::string_view view = utf8.text();
    return PlaintextArg(Ref(), std::move(utf8), view);
}

std::optional<std::string> to_opt_text(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    return to_text(o);
}

std::optional<TextArg> to_opt_text_arg(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    return to_text_arg(o);
}

BytesArg to_bytes(PyObject* o) {
    if (!PyBytes_Check(o)) raise_not_instance(o, "bytes");
    auto view = bytes_view(o);
    Py_INCREF(o);
    return {Ref(o), view};
}

SecretBytesArg SecretBytesArg::from(PyObject* o) { return {to_bytes(o)}; }

ByteSeqArg to_byte_seq(PyObject* o) {
    if (PyBytes_Check(o)) return {bytes_of(o)};
    if (PyByteArray_Check(o)) {
        // Copy through bytes(): the byte-array buffer API is outside the stable ABI.
        Ref copy = check(PyBytes_FromObject(o));
        return {bytes_of(copy.get())};
    }
    Py_ssize_t length = 0;
    Ref it = sequence_iterator(o, length);
    ByteSeqArg out;
    out.data.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(length, 4096)));
    while (Ref item{PyIter_Next(it.get())}) {
        Ref index = check(PyNumber_Index(item.get()));
        long long v = PyLong_AsLongLong(index.get());
        if (v == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
        if (v < 0 || v > 255) {
            PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
            throw ErrorAlreadySet{};
        }
        out.data.push_back(static_cast<std::uint8_t>(v));
        index.reset();
        item.reset();
    }
    if (PyErr_Occurred()) throw ErrorAlreadySet{};
    it.reset();
    return out;
}

OptTextList to_opt_text_list(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    Py_ssize_t length = 0;
    Ref it = sequence_iterator(o, length);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(length, 4096)));
    while (Ref item{PyIter_Next(it.get())}) {
        out.push_back(to_text(item.get()));
        item.reset();
    }
    if (PyErr_Occurred()) throw ErrorAlreadySet{};
    it.reset();
    return out;
}

std::int64_t to_i64(PyObject* o) {
    Ref index = check(PyNumber_Index(o));
    long long v = PyLong_AsLongLong(index.get());
    if (v == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
    index.reset();  // on 3.9 possibly an int subclass of the caller's
    return v;
}

std::uint64_t to_u64(PyObject* o) {
    Ref index = check(PyNumber_Index(o));
    unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw ErrorAlreadySet{};
    index.reset();
    return v;
}

double to_f64(PyObject* o) {
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
    return v;
}

namespace {
bool is_numpy_bool(PyObject* o) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
    Ref module(PyObject_GetAttrString(type, "__module__"));
    Ref name(module ? PyObject_GetAttrString(type, "__name__") : nullptr);
    if (!module || !name) {
        clear_unless_interrupt();
        return false;
    }
    if (!PyUnicode_Check(module.get()) || !PyUnicode_Check(name.get())) return false;
    return PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
           (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
            PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}
}  // namespace

bool to_bool(PyObject* o) {
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    if (is_numpy_bool(o)) {
        Ref r(PyObject_CallMethod(o, "__bool__", nullptr));
        if (!r) {
            raise_if_interrupt();
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                PyErr_SetString(PyExc_TypeError, "numpy boolean could not be read as a bool");
            }
            throw ErrorAlreadySet{};
        }
        if (r.get() == Py_True) return true;
        if (r.get() == Py_False) return false;
        raise_type_error("numpy boolean could not be read as a bool");
    }
    raise_not_instance(o, "bool");
}

}  // namespace zelvor::py
