// UTF-8 validation. Expected positions and lengths come from Python's UnicodeDecodeError
// (start, end - start, and "unexpected end of data" for the incomplete kind).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text.h"
#include "text/utf8_check.h"

namespace zelvor::text {
namespace {

TEST(Utf8Check, FirstBadSequenceAndItsShape) {
    struct Case {
        std::string hex;
        std::string display;  // empty when valid
    };
    std::vector<Case> cases = {
        {"", ""},
        {"c280", ""},
        {"e0a080", ""},
        {"ed9fbf", ""},
        {"f0908080", ""},
        {"f48fbfbf", ""},
        {"e2829f41", ""},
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
        {"61c3", "incomplete utf-8 byte sequence from index 1"},
        {"e0a0", "incomplete utf-8 byte sequence from index 0"},
        {"f09f", "incomplete utf-8 byte sequence from index 0"},
        {"f09f98", "incomplete utf-8 byte sequence from index 0"},
        {"61e29c93c3", "incomplete utf-8 byte sequence from index 4"},
    };
    for (const auto& c : cases) {
        auto err = check_utf8(hex_decode(c.hex).value());
        EXPECT_EQ(err ? err->display() : std::string(), c.display) << c.hex;
    }
}

}  // namespace
}  // namespace zelvor::text
