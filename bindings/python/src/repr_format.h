#pragma once
// The small language of the result classes' repr formats: literal text with placeholders that
// each name a field of the class and how to show it:
//   {a}          the plain form: a text as is, an integer in decimal, a boolean as true or false,
//                an enumeration by its name
//   {a:?}        the Debug quoting: a text quoted, a list of texts as ["x", "y"], an optional value
//                as None or Some(...), an integer or boolean as its plain form
//   {len a}      the number of items of a list
//   {bytes a}    the length of a byte string in bytes
//   {chars a}    the length of a text in characters (code points)
//   {first10 a}  the first 10 characters of a text
// In place of a field, a.b names the field b of the result that the field a holds
// ({len redaction.found}). The class machinery reads each class's format once, checks every
// placeholder against the field it names (class_info.h) and renders fields with render_value below.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "enum_names.h"

namespace zelvor::py {

enum class ReprOp : std::uint8_t { Plain, Debug, Len, Bytes, Chars, First10 };
constexpr unsigned bit(ReprOp op) { return 1U << static_cast<unsigned>(op); }

// A format split into literal text, each followed by the placeholder after it (if any): its
// operation and the field path it names ("a", or "a.b").
struct ReprToken {
    std::string_view literal;
    bool placeholder = false;
    ReprOp op = ReprOp::Plain;
    std::string_view path;
};
std::vector<ReprToken> split_repr(const char* class_name, std::string_view format);
// A format that does not check out is an internal failure: "the repr of {class} {problem}".
[[noreturn]] void bad_repr(const char* class_name, const char* problem);

void append_plain(std::string& out, std::string_view s);
void append_plain(std::string& out, std::int64_t v);
void append_plain(std::string& out, std::uint64_t v);
void append_plain(std::string& out, bool v);
void append_debug(std::string& out, std::string_view s);
void append_debug(std::string& out, const std::vector<std::string>& items);
void append_first_chars(std::string& out, std::string_view s, std::size_t count);
std::size_t char_count(std::string_view s);

namespace repr_detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::vector<T>> : std::bool_constant<!std::is_same_v<T, std::uint8_t>> {};

template <class M>
constexpr bool plain_scalar = std::is_same_v<M, std::string> || std::is_same_v<M, std::int64_t> ||
                              std::is_same_v<M, std::uint64_t> || std::is_same_v<M, bool>;
template <class M>
constexpr bool debug_scalar = plain_scalar<M> || std::is_same_v<M, std::vector<std::string>>;
template <class M>
constexpr bool debug_optional = false;
template <class T>
constexpr bool debug_optional<std::optional<T>> = plain_scalar<T>;
}  // namespace repr_detail

// The placeholders a member of type M can fill.
template <class M>
constexpr unsigned repr_ops() {
    using namespace repr_detail;
    unsigned ops = 0;
    if constexpr (plain_scalar<M> || std::is_enum_v<M>) ops |= bit(ReprOp::Plain);
    if constexpr (debug_scalar<M> || debug_optional<M>) ops |= bit(ReprOp::Debug);
    if constexpr (is_list<M>::value) ops |= bit(ReprOp::Len);
    if constexpr (std::is_same_v<M, std::vector<std::uint8_t>>) ops |= bit(ReprOp::Bytes);
    if constexpr (std::is_same_v<M, std::string>) ops |= bit(ReprOp::Chars) | bit(ReprOp::First10);
    return ops;
}

// Renders a member by one of its placeholders (repr_ops<M>() holds the op).
template <class M>
void render_value(std::string& out, const M& m, ReprOp op) {
    using namespace repr_detail;
    switch (op) {
        case ReprOp::Plain:
            if constexpr (plain_scalar<M>) append_plain(out, m);
            else if constexpr (std::is_enum_v<M>) append_plain(out, Names<M>::name(m));
            break;
        case ReprOp::Debug:
            if constexpr (debug_optional<M>) {
                if (!m) {
                    out += "None";
                    return;
                }
                out += "Some(";
                render_value(out, *m, ReprOp::Debug);
                out += ')';
            } else if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::vector<std::string>>) {
                append_debug(out, m);
            } else if constexpr (plain_scalar<M>) {
                append_plain(out, m);
            }
            break;
        case ReprOp::Len:
            if constexpr (is_list<M>::value) out += std::to_string(m.size());
            break;
        case ReprOp::Bytes:
            if constexpr (std::is_same_v<M, std::vector<std::uint8_t>>) out += std::to_string(m.size());
            break;
        case ReprOp::Chars:
            if constexpr (std::is_same_v<M, std::string>) out += std::to_string(char_count(m));
            break;
        case ReprOp::First10:
            if constexpr (std::is_same_v<M, std::string>) append_first_chars(out, m, 10);
            break;
    }
}

}  // namespace zelvor::py
