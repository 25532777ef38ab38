#pragma once
#include <string>
#include <string_view>

namespace zelvor::regex {

struct RewrittenSource {
    std::string source;
    bool needs_budget = false;  // the expression holds a word boundary or a look-around
};

// PCRE2 10.42's UCP word characters are letters, numbers and the underscore, and its \s takes in
// U+180E. This spells \b, \B, \w and \W out with the Unicode word characters (alphabetic, marks,
// decimal digits, connector punctuation, joiners) and \s, \S with White_Space, and tells whether
// the expression needs the backtracking budget. A \W inside a bracketed class keeps the engine's
// meaning (a class cannot hold the complement of a union).
RewrittenSource rewrite_source(std::string_view source);

}  // namespace zelvor::regex
