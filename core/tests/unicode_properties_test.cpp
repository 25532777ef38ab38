/*
 * Checks the Unicode property lookups and three text helpers against fixed expectations.
 * general_category is compared, code point by code point, with a table built from UnicodeData.txt
 * under ZELVOR_UNICODE_DIR, then spot-checked at range edges and past U+10FFFF. is_white_space is
 * scanned over the whole range and must return exactly the listed set. debug_quote, char_quote and
 * trim are tested on escapes, pass-through and White_Space at both ends, with ASCII trimming
 * compared byte by byte against the table.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/text.h"
#include "unicode/properties.h"
#include "unicode/utf8.h"

namespace {

using zelvor::unicode::GeneralCategory;
using zelvor::unicode::general_category;
using zelvor::unicode::is_grapheme_extend;
using zelvor::unicode::is_white_space;

// Encodes one code point as UTF-8.
std::string utf8(char32_t cp) {
    std::string s;
    zelvor::unicode::append_utf8(s, cp);
    return s;
}

// Ordered like the GeneralCategory enumerators, since category_name indexes this array by the
// enum's integer value.
const char* const kCategoryNames[] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn",
};

std::string category_name(char32_t cp) { return kCategoryNames[static_cast<int>(general_category(cp))]; }

// Every code point against UnicodeData.txt, read here line by line: listed code points carry their
// category, the <..., First>/<..., Last> pairs cover their ranges, everything else is Cn.
TEST(UnicodeProperties, GeneralCategoryMatchesUnicodeData) {
    std::ifstream in(std::string(ZELVOR_UNICODE_DIR) + "/UnicodeData.txt");
    ASSERT_TRUE(in) << "UnicodeData.txt not found";
    // One entry per code point up to U+10FFFF; any code point the file does not list stays Cn.
    std::vector<std::string> expected(0x110000, "Cn");
    std::string line;
    // Holds the start of a First/Last pair until its Last line arrives.
    char32_t range_start = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, ';');) fields.push_back(f);
        auto cp = static_cast<char32_t>(std::stoul(fields[0], nullptr, 16));
        // A First line assigns nothing itself; the following Last line fills from range_start to
        // its own code point, e.g. 3400 to 4DBF all Lo.
        if (fields[1].ends_with(", First>")) {
            range_start = cp;
            continue;
        }
        // An ordinary line gives from == cp, so the loop assigns one code point.
        char32_t from = fields[1].ends_with(", Last>") ? range_start : cp;
        for (char32_t c = from; c <= cp; ++c) expected[c] = fields[2];
    }
    int mismatches = 0;
    // Stops after ten mismatches to bound the output.
    for (char32_t cp = 0; cp < 0x110000 && mismatches < 10; ++cp) {
        if (category_name(cp) != expected[cp]) {
            ++mismatches;
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(cp) << ": " << category_name(cp)
                          << " != " << expected[cp];
        }
    }
}

TEST(UnicodeProperties, CategoriesAtRangeEdgesAndBeyond) {
    struct Case {
        char32_t cp;
        const char* category;
    };
    // Past U+10FFFF, up to 0xFFFFFFFF, the category must still be Cn.
    const Case cases[] = {
        {0x0378, "Cn"},  {0x3400, "Lo"},   {0x4DBF, "Lo"},   {0x4DC0, "So"},    {0xAC00, "Lo"},
        {0xD7A3, "Lo"},  {0xD7A4, "Cn"},   {0xD800, "Cs"},   {0xDFFF, "Cs"},    {0xE000, "Co"},
        {0xF8FF, "Co"},  {0xA7F1, "Lm"},   {0xE0001, "Cf"},  {0xF0000, "Co"},   {0x10FFFD, "Co"},
        {0x10FFFE, "Cn"}, {0x10FFFF, "Cn"}, {0x110000, "Cn"}, {0xFFFFFFFF, "Cn"},
    };
    for (const auto& c : cases) EXPECT_EQ(category_name(c.cp), c.category) << std::hex << static_cast<unsigned>(c.cp);
}

TEST(UnicodeProperties, GraphemeExtendIsMarksPlusOtherGraphemeExtend) {
    for (char32_t cp : {0x0301, 0x20DD, 0x200C, 0x0CC2, 0xFF9E, 0xE0100})
        EXPECT_TRUE(is_grapheme_extend(cp)) << std::hex << static_cast<unsigned>(cp);
    for (char32_t cp : {0x61, 0x0903, 0x200B, 0x200D, 0x0CC3, 0x110000})
        EXPECT_FALSE(is_grapheme_extend(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(UnicodeProperties, WhiteSpaceIsExactlyTheListedCharacters) {
    const std::vector<char32_t> listed = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                          0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                          0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                          0x2029, 0x202F, 0x205F, 0x3000};
    std::vector<char32_t> found;
    // Scans one past U+10FFFF; comparing vectors means order and count must match too, 25 entries.
    for (char32_t cp = 0; cp <= 0x110000; ++cp)
        if (is_white_space(cp)) found.push_back(cp);
    EXPECT_EQ(found, listed);
}

TEST(DebugQuote, EscapesAndPassThrough) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\"b", R"("a\"b")"},
        {"back\\slash", R"("back\\slash")"},
        {std::string("\0\t\r\n", 4), R"("\0\t\r\n")"},
        {"it's", R"("it's")"},
        {"e" + utf8(0x301), R"("e\u{301}")"},
        {"a" + utf8(0x200B) + "b", R"("a\u{200b}b")"},
        {utf8(0xA0), R"("\u{a0}")"},
        {utf8(0x7F) + utf8(0x1B), R"("\u{7f}\u{1b}")"},
        {utf8(0x2028) + utf8(0xE000) + utf8(0x0378) + utf8(0x10FFFF), R"("\u{2028}\u{e000}\u{378}\u{10ffff}")"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(zelvor::text::debug_quote(c.in), c.out);
}

TEST(CharQuote, QuotesOneCharacter) {
    EXPECT_EQ(zelvor::text::char_quote(0x67), "'g'");
    // The argument is a code point, so 0xC3 comes back as its two-byte UTF-8 encoding.
    EXPECT_EQ(zelvor::text::char_quote(0xC3), "'\xC3\x83'");
    // Inside single quotes the single quote is escaped and the double quote is not.
    EXPECT_EQ(zelvor::text::char_quote(U'\''), R"('\'')");
    EXPECT_EQ(zelvor::text::char_quote(U'"'), "'\"'");
    EXPECT_EQ(zelvor::text::char_quote(U'\\'), R"('\\')");
    EXPECT_EQ(zelvor::text::char_quote(0), R"('\0')");
    EXPECT_EQ(zelvor::text::char_quote(0x301), R"('\u{301}')");
    EXPECT_EQ(zelvor::text::char_quote(0x85), R"('\u{85}')");
}

TEST(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
    const std::string ws = utf8(0x3000) + utf8(0x85) + "\t " + utf8(0x2029);
    // Inner spaces and the no-break space survive; only the ends are trimmed.
    EXPECT_EQ(zelvor::text::trim(ws + "a " + utf8(0xA0) + " b" + ws), "a " + utf8(0xA0) + " b");
    EXPECT_EQ(zelvor::text::trim(ws), "");
    EXPECT_EQ(zelvor::text::trim(""), "");
    // Zero-width and format characters are not White_Space.
    const std::string zw = utf8(0x200B) + "x" + utf8(0xFEFF) + utf8(0x180E);
    // None of these are White_Space, so nothing is removed.
    EXPECT_EQ(zelvor::text::trim(zw), zw);
    EXPECT_EQ(zelvor::text::trim(" " + utf8(0xE9) + " "), utf8(0xE9));
}

// ASCII bytes are trimmed by arithmetic, not by the table: both must agree on every one of them,
// at either end and beside a key's digits.
TEST(Trim, AsciiWhiteSpaceAgreesWithTheTable) {
    // For instance 0x1C is not White_Space, so "\x1C0a\x1C" must come back unchanged.
    for (char32_t cp = 0; cp < 0x80; ++cp) {
        const std::string c(1, static_cast<char>(cp));
        const std::string expected = is_white_space(cp) ? "0a" : c + "0a" + c;
        EXPECT_EQ(zelvor::text::trim(c + "0a" + c), expected) << static_cast<unsigned>(cp);
    }
}

}  // namespace
