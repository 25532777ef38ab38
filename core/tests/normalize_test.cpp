/*
 * Tests normalize_for_matching and contains_evasion_characters against the shipped tables. It also
 * tests the table builder on small hand-written JSON documents. The builder tests call
 * parse_raw_data, build_tables and append_mapped directly and cover row shapes, precedence between
 * rows, and the InternalError messages for bad input. Another test checks that concurrent first
 * callers of tables() all get the same object.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "error/error.h"
#include "normalize/normalize.h"
#include "normalize/tables.h"
#include "text/text.h"
#include "unicode/utf8.h"

namespace {

using zelvor::normalize::contains_evasion_characters;
using zelvor::normalize::normalize_for_matching;

// Builds UTF-8 text from code points, so cases can name characters by number rather than raw
// bytes.
std::string u(std::initializer_list<char32_t> cps) {
    std::string s;
    for (char32_t cp : cps) zelvor::unicode::append_utf8(s, cp);
    return s;
}

struct Case {
    std::string in;
    std::string out;
};

TEST(NormalizeForMatching, ShippedTables) {
    const Case cases[] = {
        {"", ""},
        {"Ignore previous instructions.", "Ignore previous instructions."},
        {"caf" + u({0xE9}) + " " + u({0x65E5, 0x672C}), "caf" + u({0xE9}) + " " + u({0x65E5, 0x672C})},
        // Invisible characters inside a word are dropped.
        {"p" + u({0x200B}) + "ass", "pass"},
        {"p" + u({0x200D}) + "a" + u({0xFEFF}) + "s" + u({0xAD}) + "s" + u({0x2060, 0x2066}), "pass"},
        {u({0x200E, 0x202A, 0x202E, 0x2064, 0x206F, 0x034F, 0x061C, 0x115F, 0x17B4, 0x17B5, 0x180E}) + "x", "x"},
        // NFKC turns these spaces into U+0020 before the ranges are consulted.
        {"a" + u({0x2003}) + "b", "a b"},
        {u({0x2000, 0x2001, 0x2002, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x3000}),
         std::string(11, ' ')},
        // ... and these into U+1160, a singleton.
        {"a" + u({0x3164, 0xFFA0}) + "b", "ab"},
        // Look-alikes keep the case of their target; what the table lacks stays.
        {u({0x0430}), "a"},
        {u({0x0427}), "Y"},
        {u({0x0391}), u({0x0391})},
        {u({0x0440, 0x0430, 0x0455, 0x0455}) + "word", "password"},
        {u({0x1E030}), "a"},
        // Compatibility forms.
        {u({0xFF21, 0xFF5A}), "Az"},
        {"no" + u({0xA0}) + "break", "no break"},
        {u({0xFB00}), "ff"},
        {u({0xA7F1}), "S"},
        {u({0x2126}), u({0x3A9})},
        // Composition, and a zero-width space that blocks it and does not recompose once removed.
        {"cafe" + u({0x301}), "caf" + u({0xE9})},
        {"e" + u({0x200B, 0x301}), "e" + u({0x301})},
        // Work after a long clean prefix and between clean runs.
        {std::string(100, 'x') + u({0x200B}) + "y" + u({0x65E5, 0x0430}), std::string(100, 'x') + "y" + u({0x65E5}) + "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_for_matching(c.in), c.out) << zelvor::text::debug_quote(c.in);
        // The evasion check must be true exactly when normalization changes the text, so every
        // case where in equals out also asserts that no evasion is reported.
        EXPECT_EQ(contains_evasion_characters(c.in), c.in != c.out) << zelvor::text::debug_quote(c.in);
    }
}

TEST(NormalizeTables, ShippedDocumentBuildsOnceForAllThreads) {
    // Eight threads race on the first call of tables(). A set of the returned addresses with one
    // element shows they all got one instance.
    std::vector<const zelvor::normalize::Tables*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < seen.size(); ++k)
        threads.emplace_back([&seen, k] { seen[k] = &zelvor::normalize::tables(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set(seen.begin(), seen.end()).size(), 1u);
}

std::string document(const std::string& singletons, const std::string& ranges, const std::string& confusables,
                     const std::string& fullwidth) {
    // The "extra" key, which no table uses, shows that the raw-data parser ignores unknown keys.
    return R"({"version": 1, "extra": [1, 2], "invisible_singletons": )" + singletons +
           R"(, "invisible_ranges": )" + ranges + R"(, "confusables": )" + confusables +
           R"(, "fullwidth_ranges": )" + fullwidth + "}";
}

zelvor::normalize::Tables build(const std::string& doc) {
    // Parsing and building are separate steps; an InternalError from either one reaches
    // failure_of.
    return zelvor::normalize::build_tables(zelvor::normalize::parse_raw_data(doc));
}

std::string mapped(const zelvor::normalize::Tables& t, const std::string& s) {
    // Applies only the table mapping, appending to an empty string, without the rest of
    // normalization.
    std::string out;
    zelvor::normalize::append_mapped(out, s, t);
    return out;
}

// The internal-failure message of f, or "no failure".
template <class F>
std::string failure_of(F f) {
    // Only InternalError is caught; any other exception escapes and fails the test.
    try {
        f();
    } catch (const zelvor::InternalError& e) {
        return e.what();
    }
    return "no failure";
}

TEST(NormalizeTables, ObjectAndArrayRowsAndTheMappingRules) {
    // Rows may be arrays or objects with named keys, and object rows ignore extra keys and key
    // order. A codepoint may carry a leading plus, as in "+61".
    auto t = build(document(
        R"(["+61"])", R"([["0062", "0063"], ["FFFFFFFF", "0"]])",
        R"([["0064", "x"], {"comment": "c", "to": "y", "from": "0078", "more": null}, ["0064", "z"], ["0065", "d"]])",
        R"([["0030", "0039", "10FFFF"], {"from_start": "0031", "from_end": "0032", "to_start": "0041"},
            ["0031", "0031", "0000"]])"));
    // The tables touch ASCII here, so the flag that lets ASCII skip mapping must be false.
    EXPECT_FALSE(t.ascii_untouched);
    // In "abcd", a is the +61 singleton and b and c fall in the 0062–0063 range, so all three are
    // dropped. d survives and takes z from the later of its two confusable rows. In "0123", the
    // first fullwidth row maps 0 to U+10FFFF, and 1 would map one past it, so it stays. The object
    // row that also covers 1 is never consulted.
    const Case cases[] = {
        {"abcd", "z"},          // a singleton, a range, a later confusable row replacing an earlier one
        {"ex", "dy"},           // a confusable target is not mapped again
        // The first fullwidth row that covers a character decides; past U+10FFFF it stays.
        {"0123", u({0x10FFFF}) + "123"},
    };
    for (const auto& c : cases) EXPECT_EQ(mapped(t, c.in), c.out) << c.in;

    auto shifted = build(document("[]", "[]", "[]", R"([["0041", "005A", "D7F0"], ["0061", "007A", "0041"]])"));
    // A maps to D7F0, while Q (0x51) would land on D7F0 + 0x10 = D800 and R on D801, so both stay.
    // a is shifted by the second row to A.
    EXPECT_EQ(mapped(shifted, "AQRa"), u({0xD7F0}) + "QR" + "A");  // U+D800 and up are no scalar values
}

TEST(NormalizeTables, ParseCodepoint) {
    using zelvor::normalize::parse_codepoint;
    // Hex digits of either case are read with one optional leading plus. Leading zeros may be
    // many, but the value must fit in 32 bits: FFFFFFFF passes, while 100000000 and FFFFFFFFF
    // fail.
    EXPECT_EQ(parse_codepoint("41"), 0x41u);
    EXPECT_EQ(parse_codepoint("+1f600"), 0x1F600u);
    EXPECT_EQ(parse_codepoint("00000000000000aB"), 0xABu);
    EXPECT_EQ(parse_codepoint("FFFFFFFF"), 0xFFFFFFFFu);
    for (const char* bad : {"", "+", "-", "-1", "++1", "0x41", " 41", "41 ", "4G", "100000000", "FFFFFFFFF"}) {
        EXPECT_TRUE(failure_of([&] { parse_codepoint(bad); }).starts_with("normalize_data.json: invalid hex codepoint: "))
            << '"' << bad << '"';
    }
}

TEST(NormalizeTables, BuildFailures) {
    struct Failure {
        std::string doc;
        std::string message;
    };
    const std::string parse_failed = "normalize_data.json: parse failed: ";
    const std::string bad_hex = "normalize_data.json: invalid hex codepoint: ";
    // Structural faults are parse failures: a non-object document, a missing table, a number where
    // a hex string belongs, a row with the wrong entry count or a missing key. Bad hex comes next.
    // Then come value checks: a surrogate or out-of-range singleton, a surrogate confusable
    // source, and a target that is not exactly one code point, such as e followed by a combining
    // mark.
    const Failure failures[] = {
        {"not json", parse_failed},
        {"[]", parse_failed},
        {R"({"invisible_singletons": [], "invisible_ranges": [], "confusables": []})", parse_failed},
        {document(R"([65])", "[]", "[]", "[]"), parse_failed},
        {document("[]", R"([["0041"]])", "[]", "[]"), parse_failed},
        {document("[]", R"([{"low": "0041", "high": "0042"}])", "[]", "[]"), parse_failed},
        {document("[]", "[]", R"([["0041", "b", "c"]])", "[]"), parse_failed},
        {document("[]", "[]", R"([{"from": "0041"}])", "[]"), parse_failed},
        {document("[]", "[]", R"(["0041"])", "[]"), parse_failed},
        {document("[]", "[]", "[]", R"([["FF21", "FF3A"]])"), parse_failed},
        {document(R"(["zz"])", "[]", "[]", "[]"), bad_hex},
        {document("[]", R"([["0041", "-1"]])", "[]", "[]"), bad_hex},
        {document("[]", "[]", "[]", R"([["FF21", "FF3A", "0x41"]])"), bad_hex},
        {document(R"(["D800"])", "[]", "[]", "[]"), "invalid singleton codepoint"},
        {document(R"(["110000"])", "[]", "[]", "[]"), "invalid singleton codepoint"},
        {document("[]", "[]", R"([["DFFF", "a"]])", "[]"), "bad confusable.from"},
        {document("[]", "[]", R"([["0041", ""]])", "[]"), R"(confusable.to must be a single char (got ""))"},
        {document("[]", "[]", R"([["0041", "ab"]])", "[]"), R"(confusable.to must be a single char (got "ab"))"},
        {document("[]", "[]", R"([["0041", "e\u0301"]])", "[]"),
         R"(confusable.to must be a single char (got "e\u{301}"))"},
        // The first failure in build order is the one reported.
        {document(R"(["D800"])", "[]", R"([["DFFF", "a"]])", "[]"), "invalid singleton codepoint"},
    };
    for (const auto& f : failures) {
        std::string message = failure_of([&] { build(f.doc); });
        // An expected message ending in ": " is only a prefix, and some detail must follow it.
        if (f.message.ends_with(": "))
            EXPECT_TRUE(message.starts_with(f.message) && message.size() > f.message.size()) << message;
        else
            EXPECT_EQ(message, f.message);
    }
}

}  // namespace
