#include "regex/linear_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "regex/regex.h"

using zelvor::regex::is_valid_utf8;
using zelvor::regex::Regex;
using zelvor::regex::Span;

namespace {

std::optional<Span> first(std::string_view source, std::string_view text) {
    auto re = Regex::compile(source);
    EXPECT_TRUE(re.has_value()) << source;
    if (!re) return std::nullopt;
    auto m = re->find(text);
    EXPECT_TRUE(m.has_value()) << source;
    if (!m || !*m) return std::nullopt;
    return (*m)->whole();
}

}  // namespace

// Expressions without boundaries or look-around take the same Unicode classes as the others, inside
// and outside brackets.
TEST(LinearEngine, UnicodeClassesInsideAndOutsideBrackets) {
    struct Case {
        const char* source;
        const char* text;
        std::optional<Span> expected;
    };
    const Case cases[] = {
        {R"([\S]+)", "\u3000\u180Ex", Span{3, 7}},
        {R"([^\s]+)", "\u2028ab\u00A0", Span{3, 5}},
        {R"(x[\s\S]y)", "x\ny", Span{0, 3}},
        {R"(x[\s\S]y)", "x\U0001F600y", Span{0, 6}},
        {R"(\S+)", " \v\u0085\u205Fz", Span{7, 8}},
        {R"([\d]+)", "n=\u0661\u0662", Span{2, 6}},
        {R"(\D)", "\u0661a", Span{2, 3}},
        {R"(\w+)", "x\u20D2\u203F\u24B6", Span{0, 10}},
        {R"(\W)", "a\u200Db-", Span{5, 6}},
        {R"((?i)[a-z]+)", "\u212A", Span{0, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(first(c.source, c.text), c.expected) << c.source;
}

TEST(LinearEngine, RepetitionCountsAboveAThousand) {
    EXPECT_EQ(first("a{1001}", std::string(1002, 'a')), (Span{0, 1001}));
    EXPECT_EQ(first("a{1001}", std::string(1000, 'a')), std::nullopt);
    // Without a boundary or look-around, no budget: a long search that fails still gives an answer.
    auto m = Regex::compile("(?:a{1001})*b")->is_match(std::string(200000, 'a'));
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_FALSE(*m);
}

TEST(LinearEngine, GroupsAndOffsets) {
    auto re = Regex::compile(R"((x)?(y*)(z)?)");
    ASSERT_TRUE(re.has_value());
    auto m = re->find_at("ab\u00E9yy", 4);
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->whole(), (Span{4, 6}));
    EXPECT_EQ((*m)->group(1), std::nullopt);
    EXPECT_EQ((*m)->group(2), (Span{4, 6}));
    EXPECT_EQ((*m)->group(3), std::nullopt);
    // An empty group at the very start is a group, not an absent one.
    auto e = Regex::compile("(y*)a")->find("a");
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->group(1), (Span{0, 0}));
    // ^ is the start of the text, not of the search.
    EXPECT_FALSE(*Regex::compile("^b")->find_at("ab", 1));
}

TEST(LinearEngine, Utf8Check) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("a\u00E9\u20AC\U0010FFFF"));
    for (const char* bad : {"\x80", "\xC0\xAF", "\xC3", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xF8\x88\x80\x80\x80", "a\xE2\x82"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
    auto m = Regex::compile("a")->find("\xFF" "a");
    ASSERT_FALSE(m.has_value());
    EXPECT_FALSE(m.error().budget_exhausted());
    EXPECT_FALSE(Regex::compile("a")->is_match("a\xFF").has_value());
}
