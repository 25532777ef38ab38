#pragma once
// An expression's source, read once into a short list of tokens and written out for either engine.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace zelvor::regex {

// Whether the PCRE2 spelling gets a callout "(?C)" at every point where a backtracking search takes
// a step: after each quantifier that can give back or take more, after each group that holds
// alternation, and inside each repeated group. A search counts these calls to keep one budget
// across all its start positions, which the engine's own limit does not.
enum class Steps { Uncounted, Counted };

class Source {
public:
    // Reads the syntax the tables are written in: literals and escaped punctuation, \n \r \t \f,
    // ".", "^", "$", bracketed classes with ranges, \s \S \d \D \w \W (\W not inside a class) and
    // \b \B, capturing and non-capturing groups, the inline flags i and s (also as (?i:...)),
    // look-ahead and look-behind, alternation, and the quantifiers * + ? {n} {n,} {n,m}, greedy or
    // lazy. Anything else (back-references, \p, \x, \Q...\E, comments, verbs, callouts, named,
    // atomic, conditional and branch-reset groups, recursion, possessive quantifiers, POSIX
    // classes, other flags) is refused with a compile error. Mistakes within this syntax (an
    // unclosed group, a quantifier with nothing to repeat) are left to the engine to report.
    static std::expected<Source, PatternCompileError> read(std::string_view source);

    // The expression holds a word boundary or a look-around, so only the backtracking matcher
    // (PCRE2) runs it, under the budget.
    bool needs_budget() const { return needs_budget_; }

    // PCRE2 10.42's UCP word characters are letters, numbers and the underscore, and its \s takes in
    // U+180E: both spellings write \b, \B, \w and \W with the Unicode word characters (alphabetic,
    // marks, decimal digits, connector punctuation, joiners) and \s, \S with White_Space.
    std::string pcre2(Steps steps) const;
    // RE2 has no White_Space, Alphabetic or Join_Control property and ASCII-only \s, \d and \w, so
    // they are spelled with general categories and explicit ranges. Only for an expression that
    // needs no budget.
    std::string re2() const;

    struct Token {
        enum class Kind : std::uint8_t { Text, ClassOpen, ClassClose, Set, Boundary, GroupOpen, GroupClose, Bar, Quantifier };
        Kind kind;
        std::string text;    // as written for both engines; for Set and Boundary the escape letter
        bool fixed = false;  // a quantifier with a fixed count ({n}, {n,n}): nothing to give back
    };

private:
    std::vector<Token> tokens_;
    bool needs_budget_ = false;
};

}  // namespace zelvor::regex
