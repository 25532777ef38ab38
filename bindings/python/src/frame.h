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

#include "classes.h"
#include "error/error.h"
#include "py.h"

namespace zelvor::py {

// ---- argument kinds -------------------------------------------------------------------------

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
    operator std::string_view() const { return view; }  // NOLINT: handed to the core as a view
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
    operator std::span<const std::uint8_t>() const { return data; }  // NOLINT
};
// None or a sequence of str (never a bare str).
using OptTextList = std::optional<std::vector<std::string>>;
// Any object, handed to the body unconverted (borrowed).
struct AnyArg {
    PyObject* obj;
};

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
    else if constexpr (std::is_same_v<T, AnyArg>) return AnyArg{o};
    else static_assert(sizeof(T) == 0, "no converter for this parameter type");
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
[[noreturn]] void raise_core_error(const Error& e);
// An exception that is not an `Exception` (KeyboardInterrupt, SystemExit, GeneratorExit and other
// direct BaseException subclasses) is no input error: it is never converted, noted or discarded.
// This raises the exception set unchanged when it is such an interrupt.
void raise_if_interrupt();
// Discards the exception set, unless it is an interrupt (raised unchanged).
inline void clear_unless_interrupt() {
    raise_if_interrupt();
    PyErr_Clear();
}
// Replaces the exception the interpreter raised while a reader read a caller's value with the
// ValueError "{exception type}: {exception text}" (or "...: <exception str() failed>"); an
// interrupt is raised unchanged.
[[noreturn]] void replace_with_value_error();
// `o` as an owned reference; a NULL from the interpreter is replaced as above.
inline Ref read_checked(PyObject* o) {
    if (o == nullptr) replace_with_value_error();
    return Ref(o);
}
// Adds "while processing '{param}'" to the current exception where the interpreter has notes
// (not to an interrupt).
void add_processing_note(const char* param);
// Sets the internal panic exception (a BaseException subclass created once per process) and
// writes the failure report to standard error.
void raise_panic(const std::string& message, const char* file, int line);


// ---- results --------------------------------------------------------------------------------

PyObject* to_py(const std::string& s);
PyObject* to_py(const std::vector<std::uint8_t>& b);
PyObject* to_py(bool v);
PyObject* to_py(std::int64_t v);
PyObject* to_py(std::uint64_t v);
PyObject* to_py(std::monostate);
PyObject* to_py(Record r);
PyObject* to_py(std::vector<Record> items);
inline PyObject* to_py(Ref r) { return r.release(); }
template <class T>
PyObject* to_py(std::optional<T> v) {
    if (!v) Py_RETURN_NONE;
    return to_py(std::move(*v));
}
template <class T>
PyObject* to_py(Result<T> r) {
    if (!r) raise_core_error(r.error());
    if constexpr (std::is_void_v<T>) Py_RETURN_NONE;
    else return to_py(std::move(*r));
}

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

// The most parameters a function has.
inline constexpr std::size_t kMaxParams = 8;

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

// The argument kind a core parameter type is converted with when a row names no kinds: a view
// parameter gets the kind that holds the converted data for the call.
template <class P>
struct default_kind {
    using type = P;
};
template <>
struct default_kind<std::string_view> {
    using type = TextArg;
};
template <>
struct default_kind<std::optional<std::string_view>> {
    using type = std::optional<TextArg>;
};
template <>
struct default_kind<std::span<const std::uint8_t>> {
    using type = BytesArg;
};
template <class Params>
struct default_kinds;
template <class... P>
struct default_kinds<std::tuple<P...>> {
    using type = std::tuple<typename default_kind<P>::type...>;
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

template <class F, class Args, std::size_t... I>
PyObject* invoke(const F& f, [[maybe_unused]] std::span<PyObject* const> bound, const std::vector<Param>& params,
                 std::index_sequence<I...>) {
    // Braced initialisation converts the parameters in order; the first failure stops the call.
    Args args{convert_param<std::tuple_element_t<I, Args>>(bound[I], params[I].name)...};
    return to_py(std::apply(f, std::move(args)));
}
}  // namespace detail

// One row per Python function: its name, parameters and a typed body, often a core function itself.
// The body's parameter types pick the converters (a view takes the kind that holds its data: text
// or bytes); `Kinds`, when given, name the argument kinds instead, one per parameter (for example
// PrivateKeyArg for a private key's text, ByteSeqArg where any byte sequence is taken).
template <class... Kinds, class F>
FunctionRow fn(const char* name, std::vector<Param> params, F f) {
    using Params = typename detail::signature<std::remove_pointer_t<F>>::args;
    using Args = std::conditional_t<sizeof...(Kinds) == 0, typename detail::default_kinds<Params>::type,
                                    std::tuple<Kinds...>>;
    static_assert(std::tuple_size_v<Args> == std::tuple_size_v<Params>, "one argument kind per parameter");
    constexpr std::size_t n = std::tuple_size_v<Args>;
    static_assert(n <= kMaxParams, "raise kMaxParams");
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
