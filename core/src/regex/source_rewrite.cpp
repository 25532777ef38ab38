/*
 * Reads an expression once into tokens and renders them for either engine. Reader scans left to
 * right, refuses constructs outside the accepted syntax at the offset where they begin, and notes
 * whether a word boundary or look-around makes the expression need a step budget. pcre2() and
 * re2() turn the same tokens into each engine's syntax: they expand \s, \w and \d into explicit
 * sets and write \b and \B as look-around for PCRE2. When steps are counted, they place callout
 * marks after unfixed quantifiers and alternation groups.
 */
#include "regex/source_rewrite.h"

#include <algorithm>
#include <optional>

#include "text/text.h"

namespace zelvor::regex {
namespace {

using Kind = Source::Token::Kind;

// The class body of a word character on PCRE2, used both for \w and inside the look-arounds
// standing for \b and \B, so the two agree.
constexpr std::string_view kWord = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control})";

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

// An unnumbered callout: each time the PCRE2 matcher passes it, count_step in regex.cpp spends one
// step of the budget.
constexpr std::string_view kStep = "(?C)";

// `construct` is cut before its first byte beyond ASCII, which needs no quoting rules for a source
// that is not UTF-8.
PatternCompileError refused(std::string_view construct, std::size_t offset) {
    // A refused opening "(?é" is reported as "(?", cut at the first byte with its top bit set.
    construct = construct.substr(0, std::ranges::find_if(construct, [](char c) { return (c & 0x80) != 0; }) - construct.begin());
    const std::string message = "unsupported syntax " + text::debug_quote(construct);
    return {message + " at offset " + std::to_string(offset),
            "CompileError { offset: " + std::to_string(offset) + ", message: " + text::debug_quote(message) + " }"};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// The length of a counted repetition "{n}", "{n,}" or "{n,m}" at s[i] == '{' (0 when the brace is
// a literal, as both engines read it), and whether its count is fixed.
std::size_t counted_length(std::string_view s, std::size_t i, bool& fixed) {
    auto digits_end = [&](std::size_t k) {
        while (k < s.size() && is_digit(s[k])) ++k;
        return k;
    };
    // At "{2,5}", low_end stops on ',' and high_end on '}', giving length 5 and not fixed. "{3}"
    // gives 3 and fixed. The counts are compared as text, so "{2,2}" is fixed but "{2,}" and
    // "{02,2}" are not.
    const std::size_t low_end = digits_end(i + 1);
    // No digits after the brace, as in "{,5}", or text ending inside the count makes the brace a
    // literal.
    if (low_end == i + 1 || low_end >= s.size()) return 0;
    fixed = s[low_end] == '}';
    if (fixed) return low_end + 1 - i;
    if (s[low_end] != ',') return 0;
    const std::size_t high_end = digits_end(low_end + 1);
    if (high_end >= s.size() || s[high_end] != '}') return 0;
    fixed = s.substr(i + 1, low_end - i - 1) == s.substr(low_end + 1, high_end - low_end - 1);
    return high_end + 1 - i;
}

// \b holds where exactly one side of the position is a word character; the negated form, \B, holds
// where both sides are or neither is.
std::string word_boundary(bool negated) {
    const std::string w = "[" + std::string(kWord) + "]";
    if (negated) return "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
    return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

// A set of characters: `body` as the inside of a class, bracketed (and negated) outside one.
std::string set(std::string_view body, bool in_class, bool negated = false) {
    if (in_class) return std::string(body);
    return (negated ? "[^" : "[") + std::string(body) + "]";
}

std::string pcre2_set(char letter, bool in_class) {
    switch (letter) {
        case 's': return R"(\p{White_Space})";
        case 'S': return R"(\P{White_Space})";
        case 'w': return set(kWord, in_class);
        // Always bracketed and negated, because escape refuses \W inside a class.
        case 'W': return set(kWord, false, true);
        default: return {'\\', letter};  // \d and \D are Nd in UCP mode
    }
}

std::string re2_set(char letter, bool in_class) {
    switch (letter) {
        case 's': return set(kRe2Space, in_class);
        // A bracketed negation cannot sit inside another class body, so inside one \S uses the
        // complement written out as ranges.
        case 'S': return in_class ? std::string(kRe2NotSpace) : set(kRe2Space, false, true);
        case 'd': return R"(\p{Nd})";
        case 'D': return R"(\P{Nd})";
        case 'w': return set(kRe2Word, in_class);
        default: return set(kRe2Word, false, true);
    }
}

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    // Stops at the first refusal; needs_budget is written only when every construct was read.
    std::expected<std::vector<Source::Token>, PatternCompileError> run(bool& needs_budget) {
        while (i_ < s_.size() && !error_) {
            const char c = s_[i_];
            if (c == '\\') escape(false);
            else if (c == '[') bracketed_class();
            else if (c == '(') group_opening();
            else if (c == '*' || c == '+' || c == '?' || c == '{') quantifier();
            else if (c == ')') push(Kind::GroupClose, ")", 1);
            else if (c == '|') push(Kind::Bar, "|", 1);
            else if (c == ']' || c == '}') push_text({'\\', c}, 1);  // literal in both engines, said plainly
            else push_text(std::string(1, c), 1);
        }
        if (error_) return std::unexpected(std::move(*error_));
        needs_budget = needs_budget_;
        return std::move(tokens_);
    }

private:
    void push(Kind kind, std::string text, std::size_t consumed, bool fixed = false) {
        tokens_.push_back({kind, std::move(text), fixed});
        i_ += consumed;
    }
    // Literal text joins the previous Text token, so "ab\.c" becomes a single token.
    void push_text(std::string text, std::size_t consumed) {
        if (!tokens_.empty() && tokens_.back().kind == Kind::Text) tokens_.back().text += text;
        else tokens_.push_back({Kind::Text, std::move(text)});
        i_ += consumed;
    }
    void refuse(std::string_view construct) { error_ = refused(construct, i_); }

    // At s[i] == '\\'.
    void escape(bool in_class) {
        if (i_ + 1 >= s_.size()) return push_text("\\", 1);  // the engine reports the lone backslash
        const char e = s_[i_ + 1];
        switch (e) {
            case 'W':
                if (in_class) return refuse("\\W inside a class");  // the complement of a union
                [[fallthrough]];
            // Kept as the bare letter; pcre2() and re2() each expand it for their own engine.
            case 's': case 'S': case 'd': case 'D': case 'w': return push(Kind::Set, {e}, 2);
            case 'b':
                if (in_class) return push_text("\\x{8}", 2);  // a backspace
                [[fallthrough]];
            case 'B':
                if (in_class) return refuse("\\B");
                // Rendered as look-around on PCRE2, which is why a boundary needs the budget.
                needs_budget_ = true;
                return push(Kind::Boundary, {e}, 2);
            case 'n': case 'r': case 't': case 'f': return push_text({'\\', e}, 2);
            default:
                if (is_ascii_punctuation(e)) return push_text({'\\', e}, 2);
                // Any other letter or digit escape, such as \p or \1, is refused with its two
                // characters as the construct.
                return refuse(s_.substr(i_, 2));
        }
    }

    // At s[i] == '['.
    void bracketed_class() {
        std::string open = "[";
        std::size_t k = i_ + 1;
        // A leading ^ becomes part of ClassOpen, so "[^]a]" reads as "[^", text "\]a", then "]".
        if (k < s_.size() && s_[k] == '^') open.push_back(s_[k++]);
        push(Kind::ClassOpen, open, k - i_);
        if (i_ < s_.size() && s_[i_] == ']') push_text("\\]", 1);  // a leading ] is literal
        while (i_ < s_.size() && s_[i_] != ']' && !error_) {
            const char c = s_[i_];
            if (c == '\\') {
                escape(true);
            } else if (c == '[') {
                if (i_ + 1 < s_.size() && (s_[i_ + 1] == ':' || s_[i_ + 1] == '.' || s_[i_ + 1] == '='))
                    return refuse(s_.substr(i_, 2));  // POSIX classes
                push_text("\\[", 1);
            } else {
                push_text(std::string(1, c), 1);
            }
        }
        // An unterminated class gets no ClassClose, so both renderers keep in_class set to the
        // end.
        if (i_ < s_.size() && !error_) push(Kind::ClassClose, "]", 1);  // else the engine reports it
    }

    // At s[i] == '('.
    void group_opening() {
        const std::string_view rest = s_.substr(i_);
        if (!rest.starts_with("(?")) {
            // Openings that begin "(*" are refused; a plain "(" opens a capturing group.
            if (rest.starts_with("(*")) return refuse("(*");
            return push(Kind::GroupOpen, "(", 1);
        }
        for (std::string_view open : {"(?:", "(?=", "(?!", "(?<=", "(?<!"}) {
            if (!rest.starts_with(open)) continue;
            // Once set, the flag stays set: any look-ahead or look-behind needs the budget, while
            // a non-capturing group alone does not.
            needs_budget_ = needs_budget_ || open != "(?:";
            return push(Kind::GroupOpen, std::string(open), open.size());
        }
        std::size_t k = 2;
        while (k < rest.size() && (rest[k] == 'i' || rest[k] == 's' || rest[k] == '-')) ++k;
        // Only i, s and '-' are taken as flag letters. "(?i)" stays as text, "(?s-i:" opens a
        // group, and "(?<name>" is refused as "(?<".
        if (k > 2 && k < rest.size() && rest[k] == ')') return push_text(std::string(rest.substr(0, k + 1)), k + 1);
        if (k > 2 && k < rest.size() && rest[k] == ':') return push(Kind::GroupOpen, std::string(rest.substr(0, k + 1)), k + 1);
        refuse(rest.substr(0, k < rest.size() ? k + 1 : k));
    }

    // At s[i] == '*', '+', '?' or '{'.
    void quantifier() {
        bool fixed = false;
        std::size_t length = 1;
        if (s_[i_] == '{') {
            length = counted_length(s_, i_, fixed);
            if (length == 0) return push_text("\\{", 1);
        }
        std::string text(s_.substr(i_, length));
        // Possessive forms such as "*+" or "{2}+" are refused.
        if (i_ + length < s_.size() && s_[i_ + length] == '+') return refuse(text + "+");
        // A lazy '?' is consumed with the quantifier: "{2,5}?" becomes one token of length 6.
        if (i_ + length < s_.size() && s_[i_ + length] == '?') text.push_back(s_[i_ + length++]);
        push(Kind::Quantifier, std::move(text), length, fixed);
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<Source::Token> tokens_;
    bool needs_budget_ = false;
    std::optional<PatternCompileError> error_;
};

}  // namespace

std::expected<Source, PatternCompileError> Source::read(std::string_view source) {
    Source r;
    auto tokens = Reader(source).run(r.needs_budget_);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    r.tokens_ = std::move(*tokens);
    return r;
}

std::string Source::pcre2(Steps steps) const {
    const bool counting = steps == Steps::Counted;
    struct Group {
        std::size_t out_at;  // where the group's opening starts in the output
        bool alternation;
    };
    // Groups still open, innermost last, each with where it began in the output and whether a '|'
    // was seen at its own level.
    std::vector<Group> open;
    std::string out;
    bool in_class = false;
    for (std::size_t k = 0; k < tokens_.size(); ++k) {
        const Token& t = tokens_[k];
        switch (t.kind) {
            case Kind::Set: out += pcre2_set(t.text[0], in_class); break;
            case Kind::Boundary: out += word_boundary(t.text[0] == 'B'); break;
            case Kind::GroupOpen:
                open.push_back({out.size(), false});
                out += t.text;
                break;
            case Kind::Bar:
                // A '|' outside every group marks nothing, so top-level alternation gets no step
                // mark.
                if (!open.empty()) open.back().alternation = true;
                out += t.text;
                break;
            case Kind::Quantifier:
                out += t.text;
                // "a+" becomes "a+(?C)" and "a+?" becomes "a+?(?C)", while "a{3}" and "a{2,2}"
                // stay unmarked.
                if (counting && !t.fixed) out += kStep;
                break;
            case Kind::GroupClose: {
                out += t.text;
                if (open.empty()) break;  // unbalanced: the engine rejects the source
                const Group group = open.back();
                open.pop_back();
                if (!counting) break;
                // A group with alternation is marked after its close (each way through it, also
                // after backtracking into it); a repeated group also inside, as (?:group(?C)), so
                // that every pass counts. A failed branch is not marked: its work is bounded by
                // the expression, not by the text.
                const bool quantified = k + 1 < tokens_.size() && tokens_[k + 1].kind == Kind::Quantifier;
                // "(ab)+" renders as "(?:(ab)(?C))+(?C)": the inner mark counts each pass, and the
                // outer one comes from the quantifier's own token on the next turn. Inserting at
                // out_at shifts only later text, and every group still on the stack began earlier,
                // so their offsets stay valid.
                if (quantified && !tokens_[k + 1].fixed) {
                    out.insert(group.out_at, "(?:");
                    out.append(kStep).push_back(')');
                } else if (group.alternation) {
                    // A fixed quantifier is written before the mark and skipped by advancing k, so
                    // "(a|b){2}" becomes "(a|b){2}(?C)".
                    if (quantified) out += tokens_[++k].text;
                    out += kStep;
                }
                break;
            }
            default:
                // Text leaves in_class as it is, while ClassOpen sets it and ClassClose clears it,
                // so a set token knows whether it sits inside brackets.
                if (t.kind != Kind::Text) in_class = t.kind == Kind::ClassOpen;
                out += t.text;
        }
    }
    return out;
}

// Sets are expanded by re2_set, and every other token passes through as read. Brackets are tracked
// only so the \s and \S expansions know whether they sit inside a class.
std::string Source::re2() const {
    std::string out;
    bool in_class = false;
    for (const Token& t : tokens_) {
        if (t.kind == Kind::Set) {
            out += re2_set(t.text[0], in_class);
            continue;
        }
        if (t.kind == Kind::ClassOpen || t.kind == Kind::ClassClose) in_class = t.kind == Kind::ClassOpen;
        out += t.text;  // Boundary and look-around tokens never reach here
    }
    return out;
}

}  // namespace zelvor::regex
