/*
 * Parses the repr format language into tokens and appends field values in the plain, Debug-quoted
 * and character-based forms that render_value dispatches to. split_repr cuts a format from left to
 * right into literal runs. Each run is followed by at most one placeholder, whose leading word or
 * trailing ":?" picks the operation. The tokens are views into the format, so the format must
 * outlive them.
 */
#include "repr_format.h"

#include <utility>

#include "error/error.h"
#include "text/text.h"
#include "unicode/utf8.h"

namespace zelvor::py {

namespace {

// The operation a placeholder names, and the field path after its word.
ReprOp read_op(std::string_view& placeholder) {
    // Each word includes its space, and the words are tried before ":?". So "{len}" is a plain
    // path "len", and "{len a:?}" gives Len with the path "a:?".
    constexpr std::pair<std::string_view, ReprOp> kWords[] = {
        {"len ", ReprOp::Len}, {"bytes ", ReprOp::Bytes}, {"chars ", ReprOp::Chars}, {"first10 ", ReprOp::First10}};
    for (const auto& [word, op] : kWords) {
        if (placeholder.starts_with(word)) {
            placeholder.remove_prefix(word.size());
            return op;
        }
    }
    if (placeholder.ends_with(":?")) {
        placeholder.remove_suffix(2);
        return ReprOp::Debug;
    }
    return ReprOp::Plain;
}

}  // namespace

void bad_repr(const char* class_name, const char* problem) {
    ZELVOR_INTERNAL_FAILURE(std::string("the repr of ") + class_name + " " + problem);
}

std::vector<ReprToken> split_repr(const char* class_name, std::string_view format) {
    std::vector<ReprToken> tokens;
    while (!format.empty()) {
        ReprToken token;
        const std::size_t open = format.find('{');
        token.literal = format.substr(0, open);
        if (open == std::string_view::npos) {
            format = {};
        } else {
            // The first '}' closes the placeholder, with no nesting: "{a{b}" yields the path
            // "a{b".
            const std::size_t close = format.find('}', open);
            if (close == std::string_view::npos) bad_repr(class_name, "is not closed");
            std::string_view placeholder = format.substr(open + 1, close - open - 1);
            token.placeholder = true;
            token.op = read_op(placeholder);
            token.path = placeholder;
            // For "x={a:?}!" this gives the literal "x=", Debug and the path "a". The next pass
            // turns "!" into a last token with no placeholder.
            format.remove_prefix(close + 1);
        }
        tokens.push_back(token);
    }
    return tokens;
}

void append_plain(std::string& out, std::string_view s) { out.append(s); }
void append_plain(std::string& out, std::int64_t v) { out += std::to_string(v); }
void append_plain(std::string& out, std::uint64_t v) { out += std::to_string(v); }
void append_plain(std::string& out, bool v) { out += v ? "true" : "false"; }

void append_debug(std::string& out, std::string_view s) { text::append_debug_quoted(out, s); }

void append_debug(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        text::append_debug_quoted(out, items[i]);
    }
    out += ']';
}

void append_first_chars(std::string& out, std::string_view s, std::size_t count) {
    std::size_t end = 0;
    // Counts whole code points, so a multi-byte character is never cut. A text shorter than count
    // is appended whole.
    for (std::size_t n = 0; n < count && end < s.size(); ++n) unicode::next_code_point(s, end);
    out.append(s.substr(0, end));
}

std::size_t char_count(std::string_view s) { return text::count_code_points(s); }

}  // namespace zelvor::py
