#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "text/text.h"
#include "unicode/normalization.h"
#include "unicode/utf8.h"

namespace {

using zelvor::unicode::nfkc;
using zelvor::unicode::to_lowercase;

std::string utf8(std::initializer_list<char32_t> cps) {
    std::string s;
    for (char32_t cp : cps) zelvor::unicode::append_utf8(s, cp);
    return s;
}

std::string hex_field_to_utf8(const std::string& field, std::vector<char32_t>* cps = nullptr) {
    std::string s;
    std::stringstream ss(field);
    for (std::string hex; ss >> hex;) {
        auto cp = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
        zelvor::unicode::append_utf8(s, cp);
        if (cps) cps->push_back(cp);
    }
    return s;
}

// Every conformance line: c4 == NFKC(c1) == ... == NFKC(c5), alone and between stable starters
// (ASCII and CJK) so that the copied runs around a normalised segment are covered too. Every
// other code point is its own NFKC.
TEST(Nfkc, ConformanceFile) {
    std::ifstream in(std::string(ZELVOR_UNICODE_DIR) + "/NormalizationTest.txt");
    ASSERT_TRUE(in) << "NormalizationTest.txt not found";
    std::unordered_set<char32_t> part1;
    std::string part, line;
    int lines = 0, failures = 0;
    while (std::getline(in, line) && failures < 20) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            part = line.substr(0, line.find(' '));
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, ';') && fields.size() < 5;) fields.push_back(f);
        ASSERT_EQ(fields.size(), 5u) << line;
        std::vector<char32_t> c1_cps;
        std::vector<std::string> c(5);
        for (int k = 0; k < 5; ++k) c[k] = hex_field_to_utf8(fields[k], k == 0 ? &c1_cps : nullptr);
        if (part == "@Part1" && c1_cps.size() == 1) part1.insert(c1_cps[0]);
        ++lines;
        for (int k = 0; k < 5; ++k) {
            bool ok = nfkc(c[k]) == c[3] && nfkc("ab " + c[k] + "\n") == "ab " + c[3] + "\n" &&
                      nfkc("\xE6\x97\xA5" + c[k] + "\xE8\xAA\x9E") == "\xE6\x97\xA5" + c[3] + "\xE8\xAA\x9E";
            if (!ok) {
                ++failures;
                ADD_FAILURE() << "c" << (k + 1) << " of: " << line;
            }
        }
    }
    EXPECT_GT(lines, 19000);

    for (char32_t cp = 0; cp <= 0x10FFFF && failures < 40; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || part1.contains(cp) || cp == 0xA7F1) continue;
        std::string s = utf8({cp});
        if (nfkc(s) != s) {
            ++failures;
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(cp) << " changed by NFKC";
        }
    }
    EXPECT_EQ(nfkc(utf8({0xA7F1})), "S");
}

TEST(Nfkc, SegmentsBetweenUnchangedRuns) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
        {"e" + utf8({0x301}), utf8({0xE9})},
        {"x" + utf8({0xFB00, 0x2126}) + "y" + utf8({0xA0}) + "z", "xff" + utf8({0x3A9}) + "y z"},
        // Canonical ordering across a run of marks, then composition with the starter before it.
        {"a" + utf8({0x323, 0x302}) + "b", utf8({0x1EAD}) + "b"},
        {"a" + utf8({0x302, 0x323}) + "b", utf8({0x1EAD}) + "b"},
        // A blocked mark stays, a later one of a higher class still composes.
        {"a" + utf8({0x301, 0x301}), utf8({0xE1, 0x301})},
        // Hangul: L + V + T composes, a syllable decomposes and recomposes.
        {utf8({0x1100, 0x1161, 0x11A8}), utf8({0xAC01})},
        {utf8({0xAC00, 0x11A8}), utf8({0xAC01})},
        {utf8({0xAC01, 0x11A8}), utf8({0xAC01, 0x11A8})},
        // U+16121 is unchanged alone, but its decomposition starts with a character that
        // composes with the one before it.
        {utf8({0x1611E, 0x16121}) + "x", utf8({0x16121, 0x1611E}) + "x"},
        // Compatibility decompositions are fully expanded.
        {utf8({0x3316}), utf8({0x30AD, 0x30ED, 0x30E1, 0x30FC, 0x30C8, 0x30EB})},
        {utf8({0x1E9B, 0x323}), utf8({0x1E69})},
        {utf8({0xFDFA}), utf8({0x635, 0x644, 0x649, 0x20, 0x627, 0x644, 0x644, 0x647, 0x20, 0x639,
                                             0x644, 0x64A, 0x647, 0x20, 0x648, 0x633, 0x644, 0x645})},
    };
    for (const auto& c : cases) EXPECT_EQ(nfkc(c.in), c.out) << zelvor::text::debug_quote(c.in);
}

TEST(Lowercase, FullMappings) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"Hello, WORLD 123", "hello, world 123"},
        {"already lower", "already lower"},
        {"\xC3\x80\xC3\x89\xC3\x9F", "\xC3\xA0\xC3\xA9\xC3\x9F"},
        {utf8({0x130}), "i" + utf8({0x307})},
        {"I" + utf8({0x130}) + "X", "ii" + utf8({0x307}) + "x"},
        {utf8({0x2126, 0x212A, 0x1E9E, 0x1C5, 0x13A0, 0x10400}),
         utf8({0x3C9, 0x6B, 0xDF, 0x1C6, 0xAB70, 0x10428})},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lowercase(c.in), c.out) << zelvor::text::debug_quote(c.in);
}

TEST(Lowercase, FinalSigma) {
    const std::string S = utf8({0x3A3}), s = utf8({0x3C3}), fs = utf8({0x3C2});
    const std::string acute = utf8({0x301}), modifier_h = utf8({0x2B0});  // case-ignorable; ʰ is also cased
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {S + utf8({0x391}) + S, s + utf8({0x3B1}) + fs},
        {S, s},
        {"A" + S, "a" + fs},
        {S + "A", s + "a"},
        {"A" + S + " B", "a" + fs + " b"},
        {"A" + S + "B", "a" + s + "b"},
        {"1" + S, "1" + s},
        // Case-ignorable characters are skipped on both sides.
        {"A'" + acute + S, "a'" + acute + fs},
        {"A" + S + acute + ".", "a" + fs + acute + "."},
        {"A" + S + "'." + acute + "B", "a" + s + "'." + acute + "b"},
        {"A" + utf8({0x200B}) + S, "a" + utf8({0x200B}) + fs},
        {"A-" + S, "a-" + s},
        // A character that is both cased and case-ignorable counts as cased.
        {modifier_h + S, modifier_h + fs},
        {"A" + S + modifier_h, "a" + s + modifier_h},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lowercase(c.in), c.out) << zelvor::text::debug_quote(c.in);
}

}  // namespace
