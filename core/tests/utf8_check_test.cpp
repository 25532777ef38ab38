// UTF-8 validation. Expected positions and lengths come from Python's UnicodeDecodeError
// (start, end - start, and "unexpected end of data" for the incomplete kind).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text.h"
#include "text/utf8_check.h"

namespace zelvor::text {
namespace {

struct Case {
    std::string hex;
    std::string display;  // empty when valid
    std::size_t code_points = 0;
    CodePointRange range = CodePointRange::Ascii;
};

const std::vector<Case>& cases() {
    using enum CodePointRange;
    static const std::vector<Case> all = {
        {"", "", 0, Ascii},
        {"61007f", "", 3, Ascii},
        {"c280", "", 1, Latin1},
        {"c3bf41", "", 2, Latin1},
        {"c480", "", 1, Wider},  // U+0100
        {"dfbf", "", 1, Wider},
        {"e0a080", "", 1, Wider},
        {"ed9fbf", "", 1, Wider},
        {"f0908080", "", 1, Wider},
        {"f48fbfbf", "", 1, Wider},
        {"e2829f41", "", 2, Wider},
        {"c3a9f09f9880c3a9", "", 3, Wider},
        {"ff", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"fffe", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"c0af", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"f5", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"e080", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"eda080", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"f0808080", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"f4908080", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"f09f9841", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"e29c41", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"c3a9c341", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"61c3", "incomplete utf-8 byte sequence from index 1"},
        {"e0a0", "incomplete utf-8 byte sequence from index 0"},
        {"f09f", "incomplete utf-8 byte sequence from index 0"},
        {"f09f98", "incomplete utf-8 byte sequence from index 0"},
        {"61e29c93c3", "incomplete utf-8 byte sequence from index 4"},
    };
    return all;
}

TEST(Utf8Check, FirstBadSequenceAndItsShape) {
    for (const auto& c : cases()) {
        auto err = check_utf8(hex_decode(c.hex).value());
        EXPECT_EQ(err ? err->display() : std::string(), c.display) << c.hex;
    }
}

TEST(Utf8Check, ValidTextsCountTheirCodePointsAndNameTheirRange) {
    for (const auto& c : cases()) {
        if (!c.display.empty()) continue;
        auto shape = measure_utf8(hex_decode(c.hex).value());
        ASSERT_TRUE(shape) << c.hex;
        EXPECT_EQ(shape->code_points, c.code_points) << c.hex;
        EXPECT_EQ(shape->range, c.range) << c.hex;
    }
}

// ASCII is skipped a word and four words at a time: every case, moved to every offset within and
// across those blocks and followed by ASCII, must read as it does alone, its index moved along.
TEST(Utf8Check, AsciiAroundASequenceMovesOnlyItsIndex) {
    for (const auto& c : cases()) {
        const auto bytes = hex_decode(c.hex).value();
        for (std::size_t before = 0; before <= 70; ++before) {
            for (std::size_t after : {0, 1, 7, 8, 33}) {
                std::vector<std::uint8_t> text(before, 'a');
                text.insert(text.end(), bytes.begin(), bytes.end());
                text.insert(text.end(), after, 'z');
                auto shape = measure_utf8(text);
                const std::string where = c.hex + " after " + std::to_string(before) + " before " + std::to_string(after);
                if (c.display.empty()) {
                    ASSERT_TRUE(shape) << where;
                    EXPECT_EQ(shape->code_points, before + c.code_points + after) << where;
                    EXPECT_EQ(shape->range, c.range) << where;
                    continue;
                }
                ASSERT_FALSE(shape) << where;
                auto alone = measure_utf8(bytes).error();
                EXPECT_EQ(shape.error().valid_up_to, before + alone.valid_up_to) << where;
                // A sequence cut off at the end of the text is a bad one once ASCII follows it.
                if (alone.error_len || after == 0) EXPECT_EQ(shape.error().error_len, alone.error_len) << where;
                else EXPECT_TRUE(shape.error().error_len) << where;
            }
        }
    }
}

// Every pair of bytes, and every triple after the leads whose second byte has a range of its own,
// read alone (byte by byte) and inside longer text at each place in a chunk of sixteen bytes,
// between ASCII and between characters below U+0100 (which are checked a word at a time).
TEST(Utf8Check, ShortSequencesReadTheSameInsideLongText) {
    auto same_inside = [](const std::vector<std::uint8_t>& seq) {
        const auto alone = measure_utf8(seq);
        for (const std::string& fill : {std::string("a"), std::string("\xC3\xA9")}) {
            for (std::size_t before : {0, 5, 14, 15, 16, 17}) {
                std::vector<std::uint8_t> text;
                while (text.size() < before) text.insert(text.end(), fill.begin(), fill.end());
                const std::size_t start = text.size();
                const std::size_t fill_points = fill.size() == 1 ? start : start / 2;
                text.insert(text.end(), seq.begin(), seq.end());
                text.insert(text.end(), 24, 'z');
                const auto inside = measure_utf8(text);
                ASSERT_EQ(inside.has_value(), alone.has_value()) << text::hex_encode(seq) << " at " << start;
                if (alone) {
                    EXPECT_EQ(inside->code_points, fill_points + alone->code_points + 24);
                } else {
                    // A sequence cut off at the end is a bad one once text follows it.
                    EXPECT_EQ(inside.error().valid_up_to, start + alone.error().valid_up_to) << text::hex_encode(seq);
                    if (alone.error().error_len)
                        EXPECT_EQ(inside.error().error_len, alone.error().error_len) << text::hex_encode(seq);
                }
            }
        }
    };
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) same_inside({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)});
    for (int x : {0xC2, 0xC3, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4})
        for (int y = 0x80; y < 0xC0; ++y)
            for (int z = 0; z < 256; ++z)
                same_inside({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(z)});
}

}  // namespace
}  // namespace zelvor::text
