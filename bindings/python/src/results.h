#pragma once
// The one set of result converters: each core value type becomes a new Python object. A result
// class's converter (result_classes.h) makes an instance holding the value.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/secret.h"
#include "enum_names.h"
#include "error/error.h"
#include "plaintext.h"
#include "py.h"
#include "raising.h"

namespace zelvor::py {

// Convert<T>::make(value) returns a new reference, or throws ErrorAlreadySet.
template <class T>
struct Convert;

// Results that hold a secret (a key, a decrypted text): a call that returns one handles a secret.
// The result classes that hold one add themselves (result_classes.h).
template <class R>
inline constexpr bool holds_secret = false;
template <std::size_t N>
inline constexpr bool holds_secret<crypto::Secret<N>> = true;
template <>
inline constexpr bool holds_secret<crypto::DecryptedText> = true;
template <class T>
inline constexpr bool holds_secret<Result<T>> = holds_secret<T>;

template <class V>
PyObject* to_py(V&& value) {
    return Convert<std::remove_cvref_t<V>>::make(std::forward<V>(value));
}

PyObject* text_to_py(std::string_view s);
PyObject* bytes_to_py(std::span<const std::uint8_t> b);

template <>
struct Convert<std::string> {
    static PyObject* make(const std::string& s) { return text_to_py(s); }
};
template <>
struct Convert<std::string_view> {
    static PyObject* make(std::string_view s) { return text_to_py(s); }
};
template <>
struct Convert<std::vector<std::uint8_t>> {
    static PyObject* make(const std::vector<std::uint8_t>& b) { return bytes_to_py(b); }
};
// A key's bytes go straight into the caller's bytes object, the one copy left.
template <std::size_t N>
struct Convert<crypto::Secret<N>> {
    static PyObject* make(const crypto::Secret<N>& s) { return bytes_to_py(s.span()); }
};
// A decrypted plaintext: a str built from it with no unwiped copy on the way.
template <>
struct Convert<crypto::DecryptedText> {
    static PyObject* make(crypto::DecryptedText text) { return text_from_decrypted(std::move(text)).release(); }
};
template <>
struct Convert<bool> {
    static PyObject* make(bool v) { return PyBool_FromLong(v); }
};
template <>
struct Convert<std::int64_t> {
    static PyObject* make(std::int64_t v) { return check(PyLong_FromLongLong(v)).release(); }
};
template <>
struct Convert<std::uint64_t> {
    static PyObject* make(std::uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)).release(); }
};
template <>
struct Convert<std::monostate> {
    static PyObject* make(std::monostate) { Py_RETURN_NONE; }
};
template <>
struct Convert<Ref> {
    static PyObject* make(Ref r) { return r.release(); }
};

// Enumerations are returned as their names.
template <class E>
    requires std::is_enum_v<E>
struct Convert<E> {
    static PyObject* make(E e) { return text_to_py(Names<E>::name(e)); }
};

template <class T>
struct Convert<std::optional<T>> {
    template <class O>
    static PyObject* make(O&& v) {
        if (!v) Py_RETURN_NONE;
        return to_py(*std::forward<O>(v));
    }
};

// A new list of new objects (a result's items are moved into them).
template <class T>
struct Convert<std::vector<T>> {
    template <class L>
    static PyObject* make(L&& items) {
        Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
        for (std::size_t i = 0; i < items.size(); ++i) {
            PyObject* item;
            if constexpr (std::is_rvalue_reference_v<L&&>) item = to_py(std::move(items[i]));
            else item = to_py(items[i]);
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
        }
        return list.release();
    }
};

template <class T>
struct Convert<Result<T>> {
    static PyObject* make(Result<T>&& r) {
        if (!r) raise_core_error(r.error());
        if constexpr (std::is_void_v<T>) Py_RETURN_NONE;
        else return to_py(std::move(*r));
    }
};

}  // namespace zelvor::py
