/*
 * Tests the Regex wrapper: what classes, anchors and case folding match, byte offsets of matches
 * and groups, continued searches with find_at, and the step budget. It also covers compile-time
 * refusal of syntax outside the supported set, flag letters, and one compiled expression shared
 * between threads. A search returns a Result holding an optional match, so each check keeps an
 * engine error apart from a plain no-match.
 */
#include "regex/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using zelvor::regex::compile_with_flags;
using zelvor::regex::Regex;
using zelvor::regex::source_with_flags;
using zelvor::regex::Span;

namespace {

// Flags a compile failure as a test failure tagged with the source.
Regex compiled(std::string_view source) {
    auto r = Regex::compile(source);
    EXPECT_TRUE(r.has_value()) << source;
    return std::move(*r);
}

// Returns the whole span of the first match. An engine error and no match both give nullopt, and
// the error is also flagged.
std::optional<Span> first(std::string_view source, std::string_view text) {
    auto m = compiled(source).find(text);
    EXPECT_TRUE(m.has_value()) << source;
    if (!m || !*m) return std::nullopt;
    return (*m)->whole();
}

}  // namespace

TEST(Regex, EngineSemantics) {
    struct Case {
        const char* source;
        const char* text;
        std::optional<Span> expected;
    };
    // Spans are byte offsets into UTF-8: in "un café." the match runs from 3 to 8 because é takes
    // two bytes.
    const Case cases[] = {
        // Word characters include marks and connector punctuation, not only letters and digits.
        {R"(a\b)", "a\u20D2", std::nullopt},
        {R"(a\b)", "a\u203F", std::nullopt},
        {R"(a\b)", "a\u20DD", std::nullopt},
        {R"(a\b)", "a b", Span{0, 1}},
        {R"(x\B)", "x\u20D2", Span{0, 1}},
        {R"(\bcafé\b)", "un café.", Span{3, 8}},
        {R"(\bsecurity\b)", "security_policy", std::nullopt},
        {R"(\bsecurity\b)", "security-policy", Span{0, 8}},
        {R"(\w)", "\u20D2", Span{0, 3}},
        {R"(x[\w]y)", "x\u203Fy", Span{0, 5}},
        {R"([\b])", "\b", Span{0, 1}},
        // \s is White_Space: U+3000 and U+0085 are, U+180E is not.
        {R"(\s)", "\u180E", std::nullopt},
        {R"(a\sb)", "a\u3000b", Span{0, 5}},
        {R"([\s]b)", "\u0085b", Span{0, 3}},
        {R"(\S)", "\u180E", Span{0, 3}},
        {R"(\d)", "x\u0664", Span{1, 3}},
        // (?i) is simple case folding.
        {R"((?i)k)", "\u212A", Span{0, 3}},
        {R"((?i)σ)", "ς", Span{0, 2}},
        {R"((?i)straße)", "STRASSE", std::nullopt},
        {R"((?i)dan)", "DAN", Span{0, 3}},
        // $ is the end of the text only; . stops at a line feed unless (?s).
        {R"(a$)", "a\n", std::nullopt},
        {R"(a$)", "ba", Span{1, 2}},
        {R"(a.b)", "a\nb", std::nullopt},
        {R"((?s)a.b)", "a\nb", Span{0, 3}},
        {R"(^b)", "a\nb", std::nullopt},
        // Leftmost-first alternation, lazy repetition, one-character look-behind.
        {R"(a|ab)", "ab", Span{0, 1}},
        {R"(a.*?b)", "aXbYb", Span{0, 3}},
        {R"((?<![A-Za-z])x)", "ax x", Span{3, 4}},
        {R"(\bfoo(?=bar))", "foobaz foobar", Span{7, 10}},
    };
    for (const auto& c : cases) EXPECT_EQ(first(c.source, c.text), c.expected) << c.source << " on " << c.text;
}

TEST(Regex, BudgetOnlyForBoundariesAndLookaround) {
    // Runs of "a" that "(?:a|aa)*" splits in exponentially many ways before it fails at the blank,
    // and a late match at the very end. A search under the budget gives up before it gets there;
    // every other search runs to the end and finds it (or rightly does not).
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "aaaaaaaaaaaaaaaa ";
    text += "c";
    const char* kHostile = "(?:a|aa)*[cd]";
    struct Case {
        const char* before;  // put in front of the hostile part
        const char* after;   // put behind it
        std::optional<bool> expected;  // none: the budget runs out
    };
    // Only a real boundary or look-around, the (?i:) form included, makes the search run out of
    // budget. An escaped backslash before b, [\b] (a backspace in a class) and "(?=" inside a
    // class are plain characters. None of them occurs before a run, so those searches end false.
    // \s and \w or \d pieces also finish and find the c.
    const Case cases[] = {
        {R"(\b)", "", std::nullopt},       {"", R"(\B)", std::nullopt},  {"(?=a)", "", std::nullopt},
        {"(?!b)", "", std::nullopt},       {"(?<=a)", "", std::nullopt}, {"(?<!b)", "", std::nullopt},
        {R"((?i:\b))", "", std::nullopt},
        {"", "", true},                    {R"([\b])", "", false},       {R"(\\b)", "", false},
        {"[(?=]", "", false},              {R"(\s)", "", true},          {R"(\s\w?\d?)", "", true},
    };
    for (const auto& c : cases) {
        const std::string source = std::string(c.before) + kHostile + c.after;
        auto m = compiled(source).is_match(text);
        if (c.expected) {
            ASSERT_TRUE(m.has_value()) << source;
            EXPECT_EQ(*m, *c.expected) << source;
        } else {
            ASSERT_FALSE(m.has_value()) << source;
            EXPECT_TRUE(m.error().budget_exhausted()) << source;
        }
    }
}

TEST(Regex, GroupsAndByteOffsets) {
    Regex re = compiled(R"((\w+)=(\d+)?(x)?)");
    // é is two bytes, so "é=" spans 0 to 3 and group 1 ends at 2. Unmatched optional groups and a
    // group number past the count (9) both give nullopt.
    auto m = re.find("é=");
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->whole(), (Span{0, 3}));
    EXPECT_EQ((*m)->group(1), (Span{0, 2}));
    EXPECT_EQ((*m)->group(2), std::nullopt);
    EXPECT_EQ((*m)->group(3), std::nullopt);
    EXPECT_EQ((*m)->group(9), std::nullopt);

    // No match is a success holding an empty optional, not an error.
    auto none = re.find("= =");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

TEST(Regex, FindAtContinuesWhereThePreviousMatchEnded) {
    Regex re = compiled(R"(\d+)");
    // The text is "a1b22", then é at bytes 5 and 6, then "333" from 7 to 10.
    const std::string text = "a1b22\u00E9333";
    std::vector<Span> spans;
    std::size_t at = 0;
    while (true) {
        auto m = re.find_at(text, at);
        ASSERT_TRUE(m.has_value());
        if (!*m) break;
        spans.push_back((*m)->whole());
        // Restarting at the previous end cannot stall, because \d+ never matches empty.
        at = (*m)->end();
    }
    EXPECT_EQ(spans, (std::vector<Span>{{1, 2}, {3, 5}, {7, 10}}));
    // Look-behind sees the text before the start offset.
    auto m = compiled(R"((?<!b)\d)").find_at(text, 3);
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->whole(), (Span{4, 5}));
}

TEST(Regex, BudgetExhaustionIsAnEngineError) {
    std::string line;
    // Every x or y is a whole word, so each start retries the two .* gaps to the end. The final
    // "xz" never gives \bz\b, so the search runs out of budget instead of ending without a match.
    for (int i = 0; i < 20000; ++i) line += "x y ";
    line += "xz";  // holds a z, but never as a whole word
    Regex re = compiled(R"(\b(?:x|y)\b.*\b(?:x|y)\b.*\bz\b)");
    auto m = re.find(line);
    ASSERT_FALSE(m.has_value());
    EXPECT_TRUE(m.error().budget_exhausted());
    // is_match reports the same budget failure rather than returning false.
    EXPECT_FALSE(re.is_match(line).has_value());
    // The same search on a short line is within budget.
    EXPECT_EQ(re.is_match("x y x y z"), true);
}

TEST(Regex, LongTextsNeverSilentlyFailToMatch) {
    // Deep backtracking state outgrows a small JIT stack.
    std::string text;
    // 600000 bytes of "ab" then "e": the match must cover the whole text despite deep backtracking
    // state.
    for (int i = 0; i < 300000; ++i) text += "ab";
    text += "e";
    auto m = compiled(R"((?:ab|cd)*e)").find(text);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    ASSERT_TRUE(m->has_value());
    EXPECT_EQ((*m)->whole(), (Span{0, text.size()}));

    std::string words;
    // A boundary search across 100000 words still reaches the last word within budget.
    for (int i = 0; i < 100000; ++i) words += "word ";
    words += "secret";
    EXPECT_EQ(compiled(R"(\bsecret\b)").is_match(words), true);
}

TEST(Regex, InvalidUtf8IsAnEngineErrorNotABudgetError) {
    auto m = compiled("a").find("\xFF" "a");
    ASSERT_FALSE(m.has_value());
    // An invalid byte in the subject text fails the search, but its budget flag stays false.
    EXPECT_FALSE(m.error().budget_exhausted());
}

TEST(Regex, CompileErrorsCarryTheEngineDescription) {
    auto e = Regex::compile("(abc");
    ASSERT_FALSE(e.has_value());
    // display holds the engine message and offset; debug also holds the numeric engine code.
    EXPECT_EQ(e.error().display, "missing closing parenthesis at offset 4");
    EXPECT_EQ(e.error().debug, R"(CompileError { code: 114, offset: 4, message: "missing closing parenthesis" })");
    // Offsets refer to the source as written, also when boundaries were spelled out.
    auto b = Regex::compile(R"(\b\s(abc)");
    ASSERT_FALSE(b.has_value());
    // The source is eight characters long, and the unclosed group is reported at its end, offset
    // 8.
    EXPECT_EQ(b.error().display, "missing closing parenthesis at offset 8");
}

TEST(Regex, SyntaxBeyondTheTablesIsRefused) {
    struct Case {
        const char* source;
        const char* display;
    };
    // Refused constructs are reported with their opening token and the offset where it starts.
    // This includes inline flags other than i, back references, named, atomic and branch-reset
    // groups, possessive quantifiers and unsupported escapes. A backslash before a non-ASCII
    // character and an invalid byte after "(?" are refused too.
    const Case cases[] = {
        {R"(x\Q\b\Ex)", R"(unsupported syntax "\\Q" at offset 1)"},
        {R"((*pla:x))", R"(unsupported syntax "(*" at offset 0)"},
        {R"((?#(?=)x)", R"(unsupported syntax "(?#" at offset 0)"},
        {R"((?|(a)|(b)))", R"(unsupported syntax "(?|" at offset 0)"},
        {R"((?<name>x))", R"(unsupported syntax "(?<" at offset 0)"},
        {R"((?>a+)b)", R"(unsupported syntax "(?>" at offset 0)"},
        {R"((a)?(?(1)b|c))", R"(unsupported syntax "(?(" at offset 4)"},
        {R"((?C1)a)", R"(unsupported syntax "(?C" at offset 0)"},
        {R"((a|b(?1)*)c)", R"(unsupported syntax "(?1" at offset 4)"},
        {R"((?m)^a)", R"(unsupported syntax "(?m" at offset 0)"},
        {R"((?i)(?x)a)", R"(unsupported syntax "(?x" at offset 4)"},
        {R"((a)\1)", R"(unsupported syntax "\\1" at offset 3)"},
        {R"((a)\g-1)", R"(unsupported syntax "\\g" at offset 3)"},
        {R"((?:a)\k<n>)", R"(unsupported syntax "\\k" at offset 5)"},
        {R"(a\N{U+62})", R"(unsupported syntax "\\N" at offset 1)"},
        {R"(\p{L}\x{61})", R"(unsupported syntax "\\p" at offset 0)"},
        {R"(a\v)", R"(unsupported syntax "\\v" at offset 1)"},
        {R"([[:alpha:]])", R"(unsupported syntax "[:" at offset 1)"},
        {R"(x[a\W])", R"(unsupported syntax "\\W inside a class" at offset 3)"},
        {R"(a*+b)", R"(unsupported syntax "*+" at offset 1)"},
        {R"(a{2,3}+b)", R"(unsupported syntax "{2,3}+" at offset 1)"},
        {"a\\\u00E9", R"(unsupported syntax "\\" at offset 1)"},
        {"a(?\xFF)", R"(unsupported syntax "(?" at offset 1)"},
    };
    for (const auto& c : cases) {
        auto e = Regex::compile(c.source);
        ASSERT_FALSE(e.has_value()) << c.source;
        EXPECT_EQ(e.error().display, c.display) << c.source;
    }
    auto e = Regex::compile(R"((a)\1)");
    // A syntax refusal's debug form has no engine code, and its message escapes the quotes and
    // backslashes of the display text.
    EXPECT_EQ(e.error().debug, R"(CompileError { offset: 3, message: "unsupported syntax \"\\\\1\"" })");
}

TEST(Regex, FlagLetters) {
    EXPECT_EQ(source_with_flags("p", "i"), "(?i)p");
    EXPECT_EQ(source_with_flags("p", "gi"), "(?i)p");
    EXPECT_EQ(source_with_flags("p", ""), "p");
    EXPECT_EQ(source_with_flags("p", "I"), "p");
    EXPECT_EQ(source_with_flags("p", "g"), "p");
    auto re = compile_with_flags("abc", "gi");
    ASSERT_TRUE(re.has_value());
    EXPECT_EQ(re->is_match("xABCx"), true);
}

TEST(Regex, SharedAcrossThreads) {
    Regex re = compiled(R"(\b(\d+)\b)");
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string text = "n " + std::to_string(1000 + t) + " m";
            for (int i = 0; i < 2000; ++i) {
                auto m = re.find(text);
                // Each thread searches its own text with the shared expression, and all 2000 finds
                // must put group 1 at bytes 2 to 6, the four-digit number.
                if (m && *m && (*m)->group(1) == Span{2, 6}) ++ok[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 2000);
}
