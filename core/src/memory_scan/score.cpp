#include "data/lazy_table.h"
#include "memory_scan/memory_scan.h"
#include "unicode/properties.h"
#include "unicode/utf8.h"

namespace zelvor::memory_scan {
namespace {

constexpr std::string_view kScorePrefix = "(?is)^\\s*SCORE:\\s*(\\d{1,2})\\s*(?:[\u2014\\-.:]\\s*)?(.*)$";
// Under (?s), "(.*)$" takes whatever follows the head, so the head alone decides whether and how the
// whole expression matches; group 2 is the rest of the text.
constexpr std::string_view kWholeRest = "(.*)$";
static_assert(kScorePrefix.ends_with(kWholeRest));
constexpr std::string_view kScoreHead = kScorePrefix.substr(0, kScorePrefix.size() - kWholeRest.size());

const regex::Regex& compiled(LazyTable<regex::Regex>& cell, std::string_view source) {
    return cell.get([source] {
        auto re = regex::Regex::compile(source);
        if (!re) ZELVOR_INTERNAL_FAILURE("score prefix expression: compile failed: " + re.error().debug);
        return std::move(*re);
    });
}

}  // namespace

const regex::Regex& score_prefix_re() {
    static LazyTable<regex::Regex> cell;
    return compiled(cell, kScorePrefix);
}

std::optional<ScoreHead> find_score_head(std::string_view reason) {
    static LazyTable<regex::Regex> cell;
    // Anchored at the start, the search ends where the head does: the rest of the text is not read.
    auto m = compiled(cell, kScoreHead).find_at(reason, 0);
    if (!m || !*m) return std::nullopt;
    const auto digits = *(*m)->group(1);
    return ScoreHead{reason.substr(digits.start, digits.end - digits.start), (*m)->end()};
}

std::size_t score_head_reach(std::string_view text) {
    // The head is white space, "SCORE:" (six characters: a case-folded letter is one code point too),
    // white space, one or two digits, white space, an optional separator and white space. No letter,
    // digit or separator is white space, so each run of white space is taken whole; the head can go
    // no further than the place found by taking every run whole and the most characters elsewhere.
    std::size_t at = 0;
    auto skip_space = [&] {
        for (std::size_t next = at; at < text.size(); at = next)
            if (!unicode::is_white_space(unicode::next_code_point(text, next))) break;
    };
    auto skip_characters = [&](int count) {
        for (; count > 0 && at < text.size(); --count) unicode::next_code_point(text, at);
    };
    skip_space();
    skip_characters(6);
    skip_space();
    skip_characters(2);
    skip_space();
    skip_characters(1);
    skip_space();
    return at;
}

}  // namespace zelvor::memory_scan
