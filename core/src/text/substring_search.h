#pragma once
// Substring search in time linear in the text and the pattern, whatever either holds.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvor::text {

// Knuth-Morris-Pratt of our own: the standard library's searches may cost the text's length times
// the pattern's, and both come from callers.
class SubstringSearcher {
public:
    explicit SubstringSearcher(std::string_view pattern);

    // The first occurrence that starts at or after `from`, or npos; reads the text from `from` to
    // the end of that occurrence once.
    std::size_t find(std::string_view text, std::size_t from = 0) const;

    static constexpr std::size_t npos = std::string_view::npos;

private:
    std::string pattern_;
    std::vector<std::size_t> border_;  // border_[i]: length of the longest proper border of pattern_[0, i]
};

}  // namespace zelvor::text
