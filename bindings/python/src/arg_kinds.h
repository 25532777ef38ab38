#pragma once
// The argument kinds: how each parameter of a core function is read from its Python argument,
// with the exact conversion texts. ArgKind picks the kind from the core parameter's type.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "crypto/plaintext.h"
#include "crypto/private_key_text.h"
#include "crypto/secret.h"
#include "crypto/secret_text.h"
#include "enum_names.h"
#include "py.h"
#include "raising.h"

namespace zelvor::py {

// A str read without copying its UTF-8 out of the encoded bytes object; `object` is the argument.
struct TextArg {
    Ref encoded;
    std::string_view view;
    PyObject* object;
    operator std::string_view() const { return view; }  // NOLINT: handed to the core as a view
};
// A plaintext to be encrypted, or any other secret text: its UTF-8 copy is wiped when the argument
// goes away. An ASCII str is read as TextArg reads it; any other is encoded into `wide_text` (the
// interpreter's encoder would leave pieces of the text on its stack and in the buffers it frees).
struct PlaintextArg {
    Ref encoded;
    crypto::Secret<> wide_text;
    std::string_view view;
    PlaintextArg(Ref e, crypto::Secret<> w, std::string_view v)
        : encoded(std::move(e)), wide_text(std::move(w)), view(v) {}
    PlaintextArg(PlaintextArg&&) noexcept = default;
    PlaintextArg& operator=(PlaintextArg&&) = delete;
    ~PlaintextArg();
    operator crypto::Plaintext() const { return view; }   // NOLINT: handed to the core as a view
    operator crypto::SecretText() const { return view; }  // NOLINT
};
// A private key's text, read as a plaintext is (the caller's own str is beyond reach); a str
// without UTF-8 form raises an error that carries no part of it.
struct PrivateKeyArg {
    PlaintextArg text;
    operator crypto::PrivateKeyText() const { return text.view; }  // NOLINT: handed to the core as a view
};
// `bytes` only (subclasses included), read in place: the object is held for the call.
struct BytesArg {
    Ref held;
    std::span<const std::uint8_t> data;
    operator std::span<const std::uint8_t>() const { return data; }  // NOLINT
};
// Secret key bytes, read as BytesArg reads them.
struct SecretBytesArg {
    static SecretBytesArg from(PyObject* o);
    BytesArg bytes;
    operator crypto::SecretBytes() const { return bytes.data; }  // NOLINT
};
// bytes, bytearray, or any sequence of integers 0..255; never str.
struct ByteSeqArg {
    std::vector<std::uint8_t> data;
    operator std::vector<std::uint8_t>() && { return std::move(data); }  // NOLINT: the core owns the copy
};
// None or a sequence of str (never a bare str).
using OptTextList = std::optional<std::vector<std::string>>;
// The UTF-8 bytes of a str, kept alive by `holder`; nothing, with the interpreter's exception set,
// when the str has no UTF-8 form (a lone surrogate).
std::optional<std::string_view> utf8_view(PyObject* str, Ref& holder);
// The UTF-8 text of a str within a caller's value, kept alive by `holder`: anything but a str raises
// "unexpected type", a str without UTF-8 form the interpreter's exception replaced
// (replace_with_value_error).
std::string_view read_str(PyObject* o, Ref& holder);

// 1 when the str `s` has a UTF-8 form (holds no lone surrogate), 0 when it has none, -1 with the
// exception set when reading it fails. An ASCII str is known by its flag; any other is read in
// pieces, which costs a fraction of what the interpreter's encoder costs for text beyond ASCII.
int has_utf8_form(PyObject* s);

// The UTF-8 text of the str `s` in a string of its exact size, encoded piece by piece: the
// interpreter's encoder would hold a whole copy of its own beside it. Nothing, with the exception
// set, when reading fails; for a str without UTF-8 form that is the error the interpreter's
// encoder raises for the whole str.
std::optional<std::string> utf8_copy(PyObject* s);

std::string to_text(PyObject* o);
TextArg to_text_arg(PyObject* o);
PrivateKeyArg to_private_key(PyObject* o);
PlaintextArg to_plaintext(PyObject* o);
std::optional<std::string> to_opt_text(PyObject* o);
std::optional<TextArg> to_opt_text_arg(PyObject* o);
BytesArg to_bytes(PyObject* o);
ByteSeqArg to_byte_seq(PyObject* o);
OptTextList to_opt_text_list(PyObject* o);
std::int64_t to_i64(PyObject* o);
std::uint64_t to_u64(PyObject* o);
double to_f64(PyObject* o);
bool to_bool(PyObject* o);

// A text naming one value of the enumeration E. The name is read when the body runs, after every
// argument is converted: an unknown one raises ValueError "unknown {what}: {name:?} (expected
// {names})" without the parameter's note.
template <class E>
struct NamedArg {
    static NamedArg from(PyObject* o) { return {to_text_arg(o)}; }
    TextArg text;
    E read() const {
        if (auto value = Names<E>::parse(text.view)) return *value;
        raise_unknown_name(Names<E>::what, text.view, Names<E>::expected);
    }
};
// A caller's value handed to a reader (from_py, the memory readers) when the body runs, so that the
// reader's failure carries no parameter note and comes after every other argument's.
template <auto Read>
struct ReaderArg {
    static ReaderArg from(PyObject* o) { return {o}; }
    PyObject* obj;  // borrowed: the call's arguments hold it
    auto read() const { return Read(obj); }
};

template <class T>
T convert(PyObject* o) {
    if constexpr (std::is_same_v<T, std::string>) return to_text(o);
    else if constexpr (std::is_same_v<T, TextArg>) return to_text_arg(o);
    else if constexpr (std::is_same_v<T, PrivateKeyArg>) return to_private_key(o);
    else if constexpr (std::is_same_v<T, PlaintextArg>) return to_plaintext(o);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return to_opt_text(o);
    else if constexpr (std::is_same_v<T, std::optional<TextArg>>) return to_opt_text_arg(o);
    else if constexpr (std::is_same_v<T, BytesArg>) return to_bytes(o);
    else if constexpr (std::is_same_v<T, ByteSeqArg>) return to_byte_seq(o);
    else if constexpr (std::is_same_v<T, OptTextList>) return to_opt_text_list(o);
    else if constexpr (std::is_same_v<T, std::int64_t>) return to_i64(o);
    else if constexpr (std::is_same_v<T, std::uint64_t>) return to_u64(o);
    else if constexpr (std::is_same_v<T, double>) return to_f64(o);
    else if constexpr (std::is_same_v<T, bool>) return to_bool(o);
    else return T::from(o);  // a kind of its own: a named value, or a reader of a caller's value
}

// The argument kind a core parameter type is converted with: a view gets the kind that holds the
// converted data for the call, a private key's text, a plaintext and a secret text the kinds that
// wipe their copy, secret key bytes the kind that marks them secret, an owned byte vector the kind
// that takes any byte sequence, an enumeration the kind that reads its name. The readers of
// callers' values add their own (json_bridge.h, memory_records.h).
template <class P>
struct ArgKind {
    using type = P;
};
template <class K>
struct KindIs {
    using type = K;
};
template <>
struct ArgKind<std::string_view> : KindIs<TextArg> {};
template <>
struct ArgKind<std::optional<std::string_view>> : KindIs<std::optional<TextArg>> {};
template <>
struct ArgKind<std::span<const std::uint8_t>> : KindIs<BytesArg> {};
template <>
struct ArgKind<crypto::PrivateKeyText> : KindIs<PrivateKeyArg> {};
template <>
struct ArgKind<crypto::Plaintext> : KindIs<PlaintextArg> {};
template <>
struct ArgKind<crypto::SecretText> : KindIs<PlaintextArg> {};
template <>
struct ArgKind<crypto::SecretBytes> : KindIs<SecretBytesArg> {};
template <>
struct ArgKind<std::vector<std::uint8_t>> : KindIs<ByteSeqArg> {};
template <class E>
    requires std::is_enum_v<E>
struct ArgKind<E> : KindIs<NamedArg<E>> {};

// The kinds a caller's secret comes in by: a call with a parameter of one of them handles a secret.
template <class K>
inline constexpr bool is_secret_kind = false;
template <>
inline constexpr bool is_secret_kind<PrivateKeyArg> = true;
template <>
inline constexpr bool is_secret_kind<PlaintextArg> = true;
template <>
inline constexpr bool is_secret_kind<SecretBytesArg> = true;

}  // namespace zelvor::py
