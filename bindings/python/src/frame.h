#pragma once
// The call road shared by every Python function: binding, conversion, result and error mapping.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/private_key_text.h"
#include "error/error.h"
#include "py.h"
#include "results.h"

namespace zelvor::py {

// ---- argument kinds -------------------------------------------------------------------------

[[noreturn]] void raise_unknown_name(const char* what, std::string_view name, const char* expected);

// A str read without copying its UTF-8 out of the encoded bytes object; `object` is the argument.
struct TextArg {
    Ref encoded;
    std::string_view view;
    PyObject* object;
    operator std::string_view() const { return view; }  // NOLINT: handed to the core as a view
};
// A private key's text: a str read as TextArg reads it, whose UTF-8 copy is wiped when the
// argument goes away (the caller's own str is beyond reach).
struct PrivateKeyArg {
    Ref encoded;
    std::string_view view;
    PrivateKeyArg(Ref e, std::string_view v) : encoded(std::move(e)), view(v) {}
    PrivateKeyArg(PrivateKeyArg&&) noexcept = default;
    PrivateKeyArg& operator=(PrivateKeyArg&&) = delete;
    ~PrivateKeyArg();
    operator crypto::PrivateKeyText() const { return view; }  // NOLINT: handed to the core as a view
};
// `bytes` only (subclasses included), read in place: the object is held for the call.
struct BytesArg {
    Ref held;
    std::span<const std::uint8_t> data;
    operator std::span<const std::uint8_t>() const { return data; }  // NOLINT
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

std::string to_text(PyObject* o);
TextArg to_text_arg(PyObject* o);
PrivateKeyArg to_private_key(PyObject* o);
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
// {names})" without the parameter's note. Names<E> (named_kinds.h) gives what, names and parse.
template <class E>
struct Names;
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

// ---- raising --------------------------------------------------------------------------------

// `prefix` then "'{type}' object is not an instance of '{target}'" (or "'None' is not ..."), as a
// new str; NULL with the exception set when the name of o's type cannot be read.
Ref not_instance_text(PyObject* o, const char* target, const char* prefix = "");
// The text above without prefix, as TypeError.
[[noreturn]] void raise_not_instance(PyObject* o, const char* target);
// The text above after "unexpected type: ", as the ValueError of the readers of callers' values
// (an exception raised while the type's name is read is replaced as replace_with_value_error does).
[[noreturn, gnu::cold]] void raise_unexpected_type(PyObject* o, const char* target);
[[noreturn]] void raise_value_error(const std::string& message);
// Replaces the exception the interpreter raised while a reader read a caller's value with the
// ValueError "{exception type}: {exception text}" (or "...: <exception str() failed>").
[[noreturn]] void replace_with_value_error();
// The UTF-8 text of a str within a caller's value: anything but a str raises "unexpected type", a
// str without UTF-8 form the interpreter's exception replaced as above.
std::string read_str(PyObject* o);
// `o` as an owned reference; a NULL from the interpreter is replaced as above.
inline Ref read_checked(PyObject* o) {
    if (o == nullptr) replace_with_value_error();
    return Ref(o);
}
// Adds "while processing '{param}'" to the current exception where the interpreter has notes.
void add_processing_note(const char* param);
// Sets the internal panic exception (a BaseException subclass created once per process) and
// writes the failure report to standard error.
void raise_panic(const std::string& message, const char* file, int line);


// ---- function rows --------------------------------------------------------------------------

struct Param {
    Param(const char* n) : name(n) {}  // NOLINT: a bare name is a required parameter
    Param(const char* n, bool o, const char* d) : name(n), optional(o), default_text(d) {}
    const char* name;
    bool optional = false;
    const char* default_text = nullptr;  // an optional parameter defaults to None unless this is set
};
inline Param opt(const char* name, const char* default_text = nullptr) { return {name, true, default_text}; }

using Body = std::function<PyObject*(std::span<PyObject* const>)>;

struct FunctionRow {
    const char* name;
    std::vector<Param> params;
    Body body;
    bool no_args = false;
    std::string doc;  // the text signature, as the interpreter reads it from the doc string
};

namespace detail {
template <class F>
struct signature : signature<decltype(&F::operator())> {};
template <class R, class... A>
struct signature<R (*)(A...)> {
    using args = std::tuple<std::decay_t<A>...>;
};
template <class R, class... A>
struct signature<R (*)(A...) noexcept> : signature<R (*)(A...)> {};
template <class R, class... A>
struct signature<R(A...)> : signature<R (*)(A...)> {};
template <class R, class... A>
struct signature<R(A...) noexcept> : signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct signature<R (C::*)(A...) const> : signature<R (*)(A...)> {};

}  // namespace detail

// The argument kind a core parameter type is converted with: a view gets the kind that holds the
// converted data for the call, a private key's text the kind that wipes its copy, an owned byte
// vector the kind that takes any byte sequence, an enumeration the kind that reads its name. The
// readers of callers' values add their own (json_bridge.h, memory_records.h).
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
struct ArgKind<std::vector<std::uint8_t>> : KindIs<ByteSeqArg> {};
template <class E>
    requires std::is_enum_v<E>
struct ArgKind<E> : KindIs<NamedArg<E>> {};

namespace detail {
template <class Params>
struct kinds_of;
template <class... P>
struct kinds_of<std::tuple<P...>> {
    using type = std::tuple<typename ArgKind<P>::type...>;
};

template <class T>
T convert_param(PyObject* o, const char* name) {
    try {
        return convert<T>(o);
    } catch (const ErrorAlreadySet&) {
        add_processing_note(name);
        throw;
    }
}

// A kind with read() reads the caller's value when the body runs: after every argument is
// converted, and without the parameter's note. The others are handed on as they are.
template <class K>
decltype(auto) resolve(K& kind) {
    if constexpr (requires { kind.read(); }) return kind.read();
    else return std::move(kind);
}

template <class F, class Args, std::size_t... I>
PyObject* invoke(const F& f, [[maybe_unused]] std::span<PyObject* const> bound, const std::vector<Param>& params,
                 std::index_sequence<I...>) {
    // Braced initialisation converts, then reads, the parameters in order; the first failure stops
    // the call.
    Args args{convert_param<std::tuple_element_t<I, Args>>(bound[I], params[I].name)...};
    using Values = std::tuple<decltype(resolve(std::declval<std::tuple_element_t<I, Args>&>()))...>;
    Values values{resolve(std::get<I>(args))...};
    return to_py(std::apply(f, std::move(values)));
}
}  // namespace detail

// One row per Python function: its name, parameters and a typed body, most often a core function
// itself. The body's parameter types pick the argument kinds (ArgKind).
template <class F>
FunctionRow fn(const char* name, std::vector<Param> params, F f) {
    using Args = typename detail::kinds_of<typename detail::signature<std::remove_pointer_t<F>>::args>::type;
    constexpr std::size_t n = std::tuple_size_v<Args>;
    FunctionRow row{name, std::move(params), nullptr, n == 0, {}};
    if (row.params.size() != n) ZELVOR_INTERNAL_FAILURE("function row and body disagree on parameters");
    row.body = [f, params = row.params](std::span<PyObject* const> bound) -> PyObject* {
        return detail::invoke<F, Args>(f, bound, params, std::make_index_sequence<n>{});
    };
    return row;
}

// The entry every function goes through: binds, converts, runs the body, maps failures.
PyObject* call(const FunctionRow& row, PyObject* args, PyObject* kwargs);

std::string text_signature(const FunctionRow& row);

}  // namespace zelvor::py
