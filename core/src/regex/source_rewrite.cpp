#include "regex/source_rewrite.h"

#include <array>
#include <cctype>
#include <vector>

namespace zelvor::regex {
namespace {

constexpr std::string_view kWord = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control})";
constexpr std::string_view kSpace = R"(\p{White_Space})";
constexpr std::string_view kNotSpace = R"(\P{White_Space})";

// White_Space and its complement as ranges, and the word characters (Alphabetic is the letters,
// Nl, the marks and a few So letters) by general category.
constexpr std::string_view kRe2Space =
    R"(\x{9}-\x{D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
constexpr std::string_view kRe2NotSpace =
    R"(\x{0}-\x{8}\x{E}-\x{1F}\x{21}-\x{84}\x{86}-\x{9F}\x{A1}-\x{167F}\x{1681}-\x{1FFF}\x{200B}-\x{2027})"
    R"(\x{202A}-\x{202E}\x{2030}-\x{205E}\x{2060}-\x{2FFF}\x{3001}-\x{10FFFF})";
constexpr std::string_view kRe2Word =
    R"(\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}\x{24B6}-\x{24E9}\x{1F130}-\x{1F149}\x{1F150}-\x{1F169})"
    R"(\x{1F170}-\x{1F189})";

void append_set(std::string& out, std::string_view body, bool in_class, bool negated) {
    if (in_class) {
        out.append(body);
        return;
    }
    out.append(negated ? "[^" : "[").append(body).push_back(']');
}

// The RE2 spelling of an escape whose meaning differs between the engines; false when the escape
// is not one of them (it is copied) or cannot be spelled (the source is then not portable).
bool append_re2_escape(std::string& out, char e, bool in_class, bool& portable) {
    switch (e) {
        case 's': append_set(out, kRe2Space, in_class, false); return true;
        case 'S':
            if (in_class) out.append(kRe2NotSpace);
            else append_set(out, kRe2Space, false, true);
            return true;
        case 'd': out.append(R"(\p{Nd})"); return true;
        case 'D': out.append(R"(\P{Nd})"); return true;
        case 'w': append_set(out, kRe2Word, in_class, false); return true;
        case 'W':
            if (in_class) portable = false;  // a class cannot hold the complement of a union
            else append_set(out, kRe2Word, false, true);
            return !in_class;
        case 'v': portable = false; return false;  // vertical white space here, a vertical tab in RE2
        default: return false;
    }
}

std::string word_boundary(bool negated) {
    const std::string w = "[" + std::string(kWord) + "]";
    if (negated) return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
    return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

bool starts_with_at(std::string_view s, std::size_t i, std::string_view prefix) {
    return s.substr(i, prefix.size()) == prefix;
}

// PCRE2's verb spellings of the look-around groups, as in "(*pla:...)".
bool is_lookaround_verb(std::string_view name) {
    constexpr std::array<std::string_view, 12> names = {
        "pla", "plb", "nla", "nlb", "napla", "naplb", "positive_lookahead", "positive_lookbehind",
        "negative_lookahead", "negative_lookbehind", "non_atomic_positive_lookahead",
        "non_atomic_positive_lookbehind"};
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// Copies a \Q...\E literal run starting at s[i] == '\\', s[i+1] == 'Q'; returns the index after it.
std::size_t copy_quoted(std::string_view s, std::size_t i, std::string& out) {
    std::size_t end = s.find("\\E", i + 2);
    std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
    out.append(s.substr(i, stop - i));
    return stop;
}

constexpr std::string_view kStep = "(?C)";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view s, std::size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}

struct Quantifier {
    std::size_t length = 0;  // 0: no quantifier here
    bool fixed = false;      // {n}: nothing to give back or take
};

// The quantifier at s[i] as PCRE2 10.42 reads it ("{" not followed by n}, n,} or n,m} is literal),
// without a lazy or possessive suffix.
Quantifier quantifier_at(std::string_view s, std::size_t i) {
    if (s[i] == '*' || s[i] == '+' || s[i] == '?') return {1, false};
    if (s[i] != '{') return {};
    const std::size_t low_end = skip_digits(s, i + 1);
    if (low_end == i + 1 || low_end >= s.size()) return {};
    if (s[low_end] == '}') return {low_end + 1 - i, true};
    if (s[low_end] != ',') return {};
    const std::size_t high_end = skip_digits(s, low_end + 1);
    if (high_end >= s.size() || s[high_end] != '}') return {};
    const bool fixed = s.substr(i + 1, low_end - i - 1) == s.substr(low_end + 1, high_end - low_end - 1);
    return {high_end + 1 - i, fixed};
}

// Copies s[i..] through the first `close` (or to the end); returns the index after it.
std::size_t copy_through(std::string_view s, std::size_t i, char close, std::string& out) {
    std::size_t end = s.find(close, i);
    std::size_t stop = end == std::string_view::npos ? s.size() : end + 1;
    out.append(s.substr(i, stop - i));
    return stop;
}

// The verbs that open a group whose body is a pattern, as in "(*atomic:...)".
bool is_group_verb(std::string_view name) {
    return is_lookaround_verb(name) || name == "atomic" || name == "sr" || name == "script_run" ||
           name == "asr" || name == "atomic_script_run";
}

struct GroupOpening {
    std::size_t next = 0;   // where the group's body starts
    bool has_body = false;  // false for verbs and callouts, which close where they open
};

// Copies the opening of a group at s[i] == '(' up to where its body starts, so that the "?" of
// "(?", the "*" of "(*" and "(?*", the "|" of "(?|" and the "+" of "(?+1)" are not read as
// quantifiers or alternation; verbs and callouts without a body are copied whole.
GroupOpening copy_group_opening(std::string_view s, std::size_t i, std::string& out) {
    if (starts_with_at(s, i, "(?C")) return {copy_through(s, i, ')', out), false};
    if (starts_with_at(s, i, "(?<*")) {
        out.append("(?<*");
        return {i + 4, true};
    }
    if (starts_with_at(s, i, "(?")) {
        out.append("(?");
        i += 2;
        if (i < s.size() && (s[i] == '|' || s[i] == '*' || s[i] == '+')) out.push_back(s[i++]);
        return {i, true};
    }
    if (starts_with_at(s, i, "(*")) {
        std::size_t name_end = i + 2;
        while (name_end < s.size() && (std::isalpha(static_cast<unsigned char>(s[name_end])) || s[name_end] == '_'))
            ++name_end;
        if (name_end < s.size() && s[name_end] == ':' && is_group_verb(s.substr(i + 2, name_end - i - 2))) {
            out.append(s.substr(i, name_end + 1 - i));
            return {name_end + 1, true};
        }
        return {copy_through(s, i, ')', out), false};
    }
    out.push_back('(');
    return {i + 1, true};
}

// Copies the quantifier q at s[i] with its lazy or possessive suffix, and marks a step after it
// when it can give back or take more.
std::size_t copy_quantifier(std::string_view s, std::size_t i, Quantifier q, std::string& out) {
    out.append(s.substr(i, q.length));
    i += q.length;
    bool possessive = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '?')) {
        possessive = s[i] == '+';
        out.push_back(s[i++]);
    }
    if (!q.fixed && !possessive) out.append(kStep);
    return i;
}

// The step marks of Steps::Counted for the groups of a source as it is copied. A group with
// alternation is marked after its close (each way through it, also after backtracking into it);
// a repeated group also inside, as (?:group(?C)), so that every pass counts. A failed branch is
// not marked: its work is bounded by the expression, not by the text.
class GroupMarks {
public:
    // At s[i] == '('.
    std::size_t open(std::string_view s, std::size_t i, std::string& out) {
        const std::size_t at = out.size();
        GroupOpening opening = copy_group_opening(s, i, out);
        if (opening.has_body) open_.push_back({at, false});
        return opening.next;
    }
    void bar() {
        if (!open_.empty()) open_.back().alternation = true;
    }
    // At s[i] == ')'.
    std::size_t close(std::string_view s, std::size_t i, std::string& out) {
        out.push_back(')');
        ++i;
        if (open_.empty()) return i;  // unbalanced: the engine rejects the source
        const Group group = open_.back();
        open_.pop_back();
        const Quantifier q = i < s.size() ? quantifier_at(s, i) : Quantifier{};
        if (q.length != 0 && !q.fixed) {
            out.insert(group.out_at, "(?:");
            out.append(kStep).push_back(')');
            return copy_quantifier(s, i, q, out);
        }
        if (q.length != 0) i = copy_quantifier(s, i, q, out);
        if (group.alternation) out.append(kStep);
        return i;
    }

private:
    struct Group {
        std::size_t out_at = 0;  // where the group's opening starts in the output
        bool alternation = false;
    };
    std::vector<Group> open_;
};

}  // namespace

RewrittenSource rewrite_source(std::string_view s, Dialect dialect, Steps steps) {
    const bool counting = steps == Steps::Counted && dialect == Dialect::Pcre2;
    RewrittenSource r;
    std::string& out = r.source;
    out.reserve(s.size());
    bool in_class = false;
    GroupMarks groups;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            char e = s[i + 1];
            if (e == 'Q') {
                i = copy_quoted(s, i, out);
                continue;
            }
            // Escapes whose operand may hold "{", "+", "?" or "*": \x{..}, \p{..}, \N{U+..}, \g+1, \c?
            // (\N{2} is a repeated \N).
            const bool braced = i + 2 < s.size() && s[i + 2] == '{';
            if (e == 'N' ? starts_with_at(s, i + 2, "{U+") : braced && std::string_view("xopPgk").find(e) != s.npos) {
                i = copy_through(s, i, '}', out);
                continue;
            }
            if (i + 2 < s.size() && (e == 'c' || (e == 'g' && (s[i + 2] == '+' || s[i + 2] == '-')))) {
                out.append(s.substr(i, 3));
                i += 3;
                continue;
            }
            i += 2;
            if (dialect == Dialect::Re2 && append_re2_escape(out, e, in_class, r.portable)) continue;
            switch (e) {
                case 's': out.append(kSpace); continue;
                case 'S': out.append(kNotSpace); continue;
                case 'w':
                    if (in_class) out.append(kWord);
                    else out.append("[").append(kWord).append("]");
                    continue;
                case 'W':
                    if (in_class) break;
                    out.append("[^").append(kWord).append("]");
                    continue;
                case 'b':
                case 'B':
                    if (in_class) break;  // [\b] is a backspace
                    r.needs_budget = true;
                    out.append(word_boundary(e == 'B'));
                    continue;
                default: break;
            }
            out.push_back('\\');
            out.push_back(e);
            continue;
        }
        if (in_class) {
            if (c == '[' && i + 1 < s.size() && (s[i + 1] == ':' || s[i + 1] == '.' || s[i + 1] == '=')) {
                std::size_t close = s.find(std::string{s[i + 1], ']'}, i + 2);
                if (close != std::string_view::npos) {
                    if (s[i + 1] == ':') r.portable = false;  // Unicode in UCP mode, ASCII in RE2
                    out.append(s.substr(i, close + 2 - i));
                    i = close + 2;
                    continue;
                }
            }
            if (c == ']') in_class = false;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '[') {
            in_class = true;
            out.push_back(c);
            ++i;
            if (i < s.size() && s[i] == '^') out.push_back(s[i++]);
            if (i < s.size() && s[i] == ']') out.push_back(s[i++]);  // a leading ] is literal
            continue;
        }
        if (c == '(') {
            if (starts_with_at(s, i, "(?#")) {
                std::size_t close = s.find(')', i);
                std::size_t stop = close == std::string_view::npos ? s.size() : close + 1;
                out.append(s.substr(i, stop - i));
                i = stop;
                continue;
            }
            if (starts_with_at(s, i, "(?=") || starts_with_at(s, i, "(?!") || starts_with_at(s, i, "(?<=") ||
                starts_with_at(s, i, "(?<!") || starts_with_at(s, i, "(?*") || starts_with_at(s, i, "(?<*")) {
                r.needs_budget = true;
            } else if (starts_with_at(s, i, "(*")) {
                std::size_t colon = s.find(':', i + 2);
                if (colon != std::string_view::npos && is_lookaround_verb(s.substr(i + 2, colon - i - 2)))
                    r.needs_budget = true;
            }
            if (counting) {
                i = groups.open(s, i, out);
                continue;
            }
        }
        if (counting) {
            if (c == ')') {
                i = groups.close(s, i, out);
                continue;
            }
            if (c == '|') groups.bar();
            if (Quantifier q = quantifier_at(s, i); q.length != 0) {
                i = copy_quantifier(s, i, q, out);
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return r;
}

}  // namespace zelvor::regex
