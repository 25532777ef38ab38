#pragma once
// The call road shared by every Python function: one row per function (name, parameters, typed
// body), the binding of the caller's arguments, and the call that converts them, runs the body
// and maps its result or failure.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "arg_kinds.h"
#include "crypto/wiped_frees.h"
#include "error/error.h"
#include "py.h"
#include "raising.h"
#include "results.h"

namespace zelvor::py {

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
    // A parameter of a secret kind, or a result that holds a secret: what the body frees is wiped,
    // and the vector registers and the stack the call used are cleared before it returns.
    bool handles_secrets = false;
};

namespace detail {
template <class F>
struct signature : signature<decltype(&F::operator())> {};
template <class R, class... A>
struct signature<R (*)(A...)> {
    using args = std::tuple<std::decay_t<A>...>;
    using result = std::remove_cvref_t<R>;
};
template <class R, class... A>
struct signature<R (*)(A...) noexcept> : signature<R (*)(A...)> {};
template <class R, class... A>
struct signature<R(A...)> : signature<R (*)(A...)> {};
template <class R, class... A>
struct signature<R(A...) noexcept> : signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct signature<R (C::*)(A...) const> : signature<R (*)(A...)> {};

template <class Params>
struct kinds_of;
template <class... P>
struct kinds_of<std::tuple<P...>> {
    using type = std::tuple<typename ArgKind<P>::type...>;
};

template <class Kinds>
struct any_secret_kind;
template <class... K>
struct any_secret_kind<std::tuple<K...>> : std::bool_constant<(is_secret_kind<K> || ...)> {};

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

template <class F, class Args, bool Secret, std::size_t... I>
PyObject* invoke(const F& f, [[maybe_unused]] std::span<PyObject* const> bound, const std::vector<Param>& params,
                 std::index_sequence<I...>) {
    // Braced initialisation converts, then reads, the parameters in order; the first failure stops
    // the call.
    Args args{convert_param<std::tuple_element_t<I, Args>>(bound[I], params[I].name)...};
    using Values = std::tuple<decltype(resolve(std::declval<std::tuple_element_t<I, Args>&>()))...>;
    Values values{resolve(std::get<I>(args))...};
    // What the body frees is wiped when it handles a secret; its result, whose secrets wipe
    // themselves, is freed after the conversion without (a payload may be large).
    auto result = [&] {
        const crypto::WipeFreedBlocks wipe_frees(Secret);
        return std::apply(f, std::move(values));
    }();
    return to_py(std::move(result));
}
}  // namespace detail

// One row per Python function: its name, parameters and a typed body, most often a core function
// itself. The body's parameter types pick the argument kinds (ArgKind).
template <class F>
FunctionRow fn(const char* name, std::vector<Param> params, F f) {
    using Signature = detail::signature<std::remove_pointer_t<F>>;
    using Args = typename detail::kinds_of<typename Signature::args>::type;
    constexpr std::size_t n = std::tuple_size_v<Args>;
    static_assert(n <= kMaxParams, "raise kMaxParams");
    constexpr bool secret = detail::any_secret_kind<Args>::value || holds_secret<typename Signature::result>;
    FunctionRow row{name, std::move(params), nullptr, n == 0, {}, secret};
    if (row.params.size() != n) ZELVOR_INTERNAL_FAILURE("function row and body disagree on parameters");
    row.body = [f, params = row.params](std::span<PyObject* const> bound) -> PyObject* {
        return detail::invoke<F, Args, secret>(f, bound, params, std::make_index_sequence<n>{});
    };
    return row;
}

// The entry every function goes through: binds, converts, runs the body, maps failures.
PyObject* call(const FunctionRow& row, PyObject* args, PyObject* kwargs);

std::string text_signature(const FunctionRow& row);

}  // namespace zelvor::py
