#pragma once
#include <string>
#include <string_view>

namespace zelvor::regex {

struct RewrittenSource {
    std::string source;
    bool needs_budget = false;  // the expression holds a word boundary or a look-around
    bool portable = true;       // RE2 reads the rewritten source with the same meaning
};

// The engine whose syntax the rewritten source is written for. RE2 has no White_Space,
// Alphabetic or Join_Control property and ASCII-only \s, \d and \w, so for it these are spelled
// with general categories and explicit ranges.
enum class Dialect { Pcre2, Re2 };

// Whether a PCRE2 source gets a callout "(?C)" at every point where a backtracking search takes a
// step: after each quantifier that can give back or take more, after each group that holds
// alternation, and inside each repeated group. A search counts these calls to keep one budget
// across all its start positions, which the engine's own limit does not.
enum class Steps { Uncounted, Counted };

// PCRE2 10.42's UCP word characters are letters, numbers and the underscore, and its \s takes in
// U+180E. This spells \b, \B, \w and \W out with the Unicode word characters (alphabetic, marks,
// decimal digits, connector punctuation, joiners) and \s, \S with White_Space, and tells whether
// the expression needs the backtracking budget. A \W inside a bracketed class keeps the engine's
// meaning (a class cannot hold the complement of a union).
RewrittenSource rewrite_source(std::string_view source, Dialect dialect = Dialect::Pcre2,
                               Steps steps = Steps::Uncounted);

}  // namespace zelvor::regex
