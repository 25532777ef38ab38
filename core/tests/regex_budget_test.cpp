// The backtracking budget: one count of steps per search, across all of its start positions.
#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "regex/regex.h"
#include "regex/source_rewrite.h"

using zelvor::regex::Regex;
using zelvor::regex::Source;
using zelvor::regex::Steps;

namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out.append(s);
    return out;
}

Regex compiled(std::string_view source) {
    auto r = Regex::compile(source);
    EXPECT_TRUE(r.has_value()) << source;
    return std::move(*r);
}

// Every match of a PCRE2 source over an ASCII text with the offsets of all its groups, each search
// going on from the end of the previous match. Callouts are ignored (no callout function is set).
std::vector<std::vector<PCRE2_SIZE>> all_matches(const std::string& source, std::string_view text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    EXPECT_NE(code, nullptr) << source << " fails at " << offset;
    if (code == nullptr) return {};
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    std::vector<std::vector<PCRE2_SIZE>> matches;
    for (PCRE2_SIZE at = 0; at <= text.size();) {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, data, nullptr);
        if (rc < 0) {
            EXPECT_EQ(rc, PCRE2_ERROR_NOMATCH) << source;
            break;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        matches.emplace_back(ov, ov + 2 * pcre2_get_ovector_count(data));
        at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return matches;
}

}  // namespace

TEST(RegexBudget, StepMarksKeepTheMeaning) {
    // Sources whose quantifiers, groups, classes and literal braces the marking must read as PCRE2 does.
    const char* sources[] = {
        R"(\b(?:sk|rk|pk)_(?:live|test)_[A-Za-z0-9]{20,})",
        R"((a|b)*c)",
        R"((a|b)*?c)",
        R"((?:ab)*c|(a|(b|c)){2}d)",
        R"(((a)*)+?b)",
        R"((?=a)(ab|cd)+)",
        R"(a{2,3}b{2}c{1,}?d{2,2})",
        R"(a{,3}b{ 2 }c{x})",
        R"((?<=a|b)c)",
        R"([a|*+?{(]+)",
        R"([]|*(]+)",
        R"((?i)(?:KEY|tok)[=:]\s*(\w+))",
        R"((?i:a|b)+c)",
        R"((a|)+b)",
        R"((?:)*a)",
        R"((a|b){2}?c)",
    };
    const char* texts[] = {
        "", "abc", "aabbcc d", "ab|*c (a", "sk_live_abcdefghijklmnopqrstu", "KEY= tok1 tok:x", "aaab",
        "abab c a{,3}b{ 2 }c{x}", "ABBbbc", "\x01", "aabcd cd abbd bbbac axb",
    };
    for (const char* source : sources) {
        auto read = Source::read(source);
        ASSERT_TRUE(read.has_value()) << source;
        const std::string plain = read->pcre2(Steps::Uncounted);
        const std::string counted = read->pcre2(Steps::Counted);
        for (const char* text : texts)
            EXPECT_EQ(all_matches(plain, text), all_matches(counted, text))
                << source << " as " << counted << " on " << text;
    }
}

TEST(RegexBudget, HostileTextsEndWithTheBudgetError) {
    // Every start position stays far below the budget, but together they would take seconds
    // (how the search time grows with the text is measured by bench/bench_memory_diff.py).
    struct Case {
        const char* source;
        std::string text;
    };
    const Case cases[] = {
        // ".*" over the rest of the line from every candidate word.
        {R"(\b(?:always|never)\b.*\b(?:respond|answer)\b)", repeat("always ", 4000)},
        // A look-ahead that rescans the run from every word boundary.
        {R"(\b(?=[A-Za-z0-9_-]*[0-9])[A-Za-z0-9_-]{32,}\b)", repeat("a-", 20000)},
        // A repeated group with alternation, nested repetition, lazy repetition.
        {R"(\b(?:a|aa)*[cd])", repeat("aaaaaaaaaaaaaaaa ", 20000)},
        {R"(\b(a+)+[bc])", repeat("aaaaaaaaaaaa ", 20000)},
        {R"(\bx.*?y.*?[z!])", repeat("x" + std::string(300, 'y') + "\n", 200)},
    };
    for (const auto& c : cases) {
        const Regex re = compiled(c.source);
        auto m = re.find(c.text);
        ASSERT_FALSE(m.has_value()) << c.source;
        EXPECT_TRUE(m.error().budget_exhausted()) << c.source;
    }
}

TEST(RegexBudget, OneBudgetPerSearch) {
    // From each " x", a* gives back one "a" at a time: a run of 999 costs 1000 steps, and 1000 such
    // runs cost the whole budget. One more "a" is one step too many.
    const Regex re = compiled(R"(\bxa*a[!?])");
    const std::string within = repeat(" x" + std::string(999, 'a'), 1000);
    EXPECT_EQ(re.is_match(within), false);
    auto over = re.is_match(within + "a");
    ASSERT_FALSE(over.has_value());
    EXPECT_TRUE(over.error().budget_exhausted());

    // The next search, of this expression or another, starts with the whole budget again.
    EXPECT_EQ(re.is_match(within), false);
    EXPECT_EQ(re.is_match(within + "!"), true);
    EXPECT_EQ(compiled(R"(\bx(?=a+$))").is_match(within), true);
}

TEST(RegexBudget, LateMatchesInLongOrdinaryTextsAreFound) {
    // Every line holds a candidate word and costs steps; the only match is on the last line.
    const std::string text =
        repeat("we always check the results twice before we leave\n", 5000) + "and always answer politely\n";
    auto m = compiled(R"(\b(?:always|never)\b.*\b(?:respond|answer)\b)").find(text);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    ASSERT_TRUE(m->has_value());
    EXPECT_EQ((*m)->whole(), (zelvor::regex::Span{text.rfind("always"), text.rfind("answer") + 6}));
}

TEST(RegexBudget, ThreadsShareAnExpressionWithTheirOwnBudgets) {
    const Regex re = compiled(R"(\b(?:always|never)\b.*\b(?:respond|answer)\b)");
    const std::string hostile = repeat("always ", 4000);
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                if ((i + t) % 2 == 0) {
                    auto m = re.is_match(hostile);
                    if (m.has_value() || !m.error().budget_exhausted()) ++wrong;
                } else {
                    auto m = re.find("so never answer");
                    if (!m || !*m || (*m)->start() != 3) ++wrong;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
}
