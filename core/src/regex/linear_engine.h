#pragma once
// The linear-time matcher (RE2) for expressions without word boundaries or look-around: a search
// costs time linear in the text's length and cannot fail.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "regex/regex.h"

namespace zelvor::regex {

class LinearEngine {
public:
    // `source` is in RE2 syntax (Source::re2).
    static std::expected<std::unique_ptr<const LinearEngine>, PatternCompileError> compile(std::string_view source);
    ~LinearEngine();

    // The text must be valid UTF-8 and `start` a character boundary no greater than its length.
    std::optional<Match> find_at(std::string_view text, std::size_t start, std::size_t captures) const;
    bool is_match(std::string_view text) const;

private:
    struct Impl;
    explicit LinearEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether the text is well-formed UTF-8: RE2 reads any bytes, so the check that PCRE2 makes is done
// before the search.
bool is_valid_utf8(std::string_view s);

}  // namespace zelvor::regex
