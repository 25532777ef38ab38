#pragma once
// Regular expressions with Unicode classes and $ as the end of the whole text only. An expression
// that holds a word boundary or any look-around searches on PCRE2 (UTF + UCP) with a budget of
// 1,000,000 backtracking steps per search, shared by all its start positions (a step: one more
// try after a quantifier, through a group with alternation, or of a repeated group's body); every
// other expression searches on RE2, in time linear in the text's length and without failing (what
// RE2 does not take, such as a repetition count above 1000, stays on PCRE2 without a limit). The
// syntax is the one Source::read takes (source_rewrite.h); anything beyond it is a compile error. A
// compiled expression is immutable and may be shared by any number of threads.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace zelvor::regex {

// Byte offsets into the searched text.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Span&) const = default;
};

class Match {
public:
    explicit Match(std::vector<std::optional<Span>> groups) : groups_(std::move(groups)) {}
    Span whole() const { return *groups_[0]; }
    std::size_t start() const { return groups_[0]->start; }
    std::size_t end() const { return groups_[0]->end; }
    // Capture group i (0 is the whole match); no value when the group took no part in the match
    // or the expression has fewer groups.
    std::optional<Span> group(std::size_t i) const { return i < groups_.size() ? groups_[i] : std::nullopt; }

private:
    std::vector<std::optional<Span>> groups_;
};

// A search that the engine gave up: the backtracking budget ran out, or another engine failure.
struct EngineError {
    int code = 0;
    bool budget_exhausted() const;
    std::string message() const;
};

template <class T>
using SearchResult = std::expected<T, EngineError>;

class Regex {
public:
    static std::expected<Regex, PatternCompileError> compile(std::string_view source);

    // First match in the text. The text is checked to be valid UTF-8 (a search of invalid text is
    // an engine error).
    SearchResult<std::optional<Match>> find(std::string_view text) const;
    // First match that starts at or after byte offset `start`, for loops that continue where the
    // previous match ended. The text must be valid UTF-8 and `start` a character boundary no
    // greater than its length; unlike find, this is not checked, so a loop costs one pass.
    SearchResult<std::optional<Match>> find_at(std::string_view text, std::size_t start) const;
    // Whether the expression matches anywhere in the text (checked as find does).
    SearchResult<bool> is_match(std::string_view text) const;

private:
    struct Code;
    Regex(std::shared_ptr<const Code> code, bool budget, std::size_t captures)
        : code_(std::move(code)), budget_(budget), captures_(captures) {}
    SearchResult<std::optional<Match>> search(std::string_view text, std::size_t start, bool check_utf) const;

    std::shared_ptr<const Code> code_;
    bool budget_ = false;
    std::size_t captures_ = 0;
};

// The source of an expression given as a pattern and its flag letters: "(?i)" in front when the
// letters hold a lower-case "i"; every other letter is ignored.
std::string source_with_flags(std::string_view pattern, std::string_view flags);

// Same as Regex::compile(source_with_flags(pattern, flags)).
std::expected<Regex, PatternCompileError> compile_with_flags(std::string_view pattern, std::string_view flags);

}  // namespace zelvor::regex
