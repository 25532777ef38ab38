/*
 * Knuth-Morris-Pratt: the constructor builds the border table once. find walks the text keeping k,
 * the matched prefix length, and falls back through border_ on each mismatch.
 */
#include "text/substring_search.h"

namespace zelvor::text {

SubstringSearcher::SubstringSearcher(std::string_view pattern) : pattern_(pattern), border_(pattern.size(), 0) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < pattern_.size(); ++i) {
        while (k > 0 && pattern_[i] != pattern_[k]) k = border_[k - 1];
        if (pattern_[i] == pattern_[k]) ++k;
        border_[i] = k;
    }
}

std::size_t SubstringSearcher::find(std::string_view text, std::size_t from) const {
    const std::size_t m = pattern_.size();
    if (from > text.size()) return npos;
    // An empty pattern matches at `from` itself.
    if (m == 0) return from;
    std::size_t k = 0;  // pattern characters matched so far
    for (std::size_t i = from; i < text.size(); ++i) {
        while (k > 0 && text[i] != pattern_[k]) k = border_[k - 1];
        if (text[i] == pattern_[k]) ++k;
        // The match ends at i; for example, "ab" ending at index 5 starts at 4.
        if (k == m) return i + 1 - m;
    }
    return npos;
}

}  // namespace zelvor::text
