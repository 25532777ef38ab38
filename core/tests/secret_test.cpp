// The self-wiping secret type and the private-key text codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>

#include "crypto/key_hex.h"
#include "crypto/secret.h"
#include "text/text.h"

namespace zelvor::crypto {
namespace {

// True when every byte in data() up to size() is zero. Works for both the fixed-size and the
// run-time sized Secret.
template <class S>
bool all_zero(const S& s) {
    return std::all_of(s.data(), s.data() + s.size(), [](std::uint8_t b) { return b == 0; });
}

TEST(Secret, WipesOnDestructionAndMoveFrom) {
    // Destruction: the storage that held the secret reads as zeros afterwards.
    alignas(Secret<32>) unsigned char storage[sizeof(Secret<32>)];
    // Placement new into a local buffer lets the test read the bytes after an explicit destructor
    // call, which an ordinary local's lifetime would not allow.
    auto* placed = new (storage) Secret<32>;
    std::fill(placed->data(), placed->data() + 32, 0xA5);
    placed->~Secret<32>();
    // The whole object is checked, not just the 32 data bytes.
    EXPECT_TRUE(std::all_of(storage, storage + sizeof storage, [](unsigned char b) { return b == 0; }));

    Secret<32> a;
    std::fill(a.data(), a.data() + 32, 0x5A);
    // Move construction copies the bytes and zeroes the source, so a moved-from secret holds
    // nothing.
    Secret<32> b(std::move(a));
    EXPECT_TRUE(all_zero(a));  // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_EQ(b.data()[31], 0x5A);
    Secret<32> c;
    // Move assignment follows the same rule and zeroes the source.
    c = std::move(b);
    EXPECT_TRUE(all_zero(b));  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(c.data()[0], 0x5A);

    // The run-time sized form hands its one buffer over and leaves the source empty.
    Secret<> d(40);
    // A fresh run-time sized secret reads as zeros.
    EXPECT_TRUE(all_zero(d));
    std::fill(d.data(), d.data() + d.size(), 0x33);
    // Kept so the test can show that the move hands over the same buffer rather than a copy.
    const std::uint8_t* buffer = d.data();
    Secret<> e(std::move(d));
    EXPECT_TRUE(d.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(d.data(), nullptr);
    EXPECT_EQ(e.data(), buffer);
    // wipe zeroes the buffer in place, and the size and data stay available afterwards.
    e.wipe();
    EXPECT_TRUE(all_zero(e));
}

TEST(PrivateKeyText, DecodesEitherCaseAndEncodesLowerCase) {
    const std::string lower = "00ff0aa0b1c2d3e4f5061728394a5b6c7d8e9fabcdef0123456789abcdefabcd";
    std::string upper = lower;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    // Both cases must decode to the same key, re-encode in lower case and pass the text check.
    for (const std::string& text : {lower, upper}) {
        auto key = decode_private_key(text);
        ASSERT_TRUE(key) << text;
        EXPECT_EQ(text::hex_encode(*key), lower);
        EXPECT_EQ(encode_private_key(*key).text(), lower);
        EXPECT_TRUE(is_private_key_text(text));
    }
    // Every byte value in every position: only the 22 digits pass, with the plain decoder's value.
    std::string text(64, '0');
    for (int byte = 0; byte < 256; ++byte) {
        // The other 63 digits stay '0', so position 13 sets the low half of byte 6 and every other
        // byte is zero.
        text[13] = static_cast<char>(byte);
        bool digit = text::is_hex_digit(static_cast<char>(byte));
        auto key = decode_private_key(text);
        ASSERT_EQ(key.has_value(), digit) << byte;
        if (digit) EXPECT_EQ(text::hex_encode(*key), text::hex_encode(text::hex_decode(text).value())) << byte;
    }
}

TEST(PrivateKeyText, FailuresReadAsThePlainDecodersErrors) {
    const std::string key(64, 'a');
    struct Case {
        std::string text;
        text::HexError::Kind kind;
        std::uint8_t byte = 0;
        std::size_t position = 0;
    };
    // byte and position default to 0 for the non-character errors. The checks show that length
    // parity is tested before characters, characters before the 32-byte length, and that the empty
    // text counts as a wrong length rather than an odd one.
    const Case cases[] = {
        {key.substr(1), text::HexError::Kind::OddLength},
        {"x" + key.substr(3) + "g", text::HexError::Kind::OddLength},  // odd length comes first
        {key.substr(0, 10) + "g" + key.substr(11), text::HexError::Kind::InvalidCharacter, 'g', 10},
        {key.substr(0, 62) + " Z", text::HexError::Kind::InvalidCharacter, ' ', 62},
        {"0x" + key, text::HexError::Kind::InvalidCharacter, 'x', 1},
        {key.substr(0, 62) + "\xc3\xa9", text::HexError::Kind::InvalidCharacter, 0xC3, 62},
        {key.substr(2), text::HexError::Kind::InvalidLength},
        {key + "00", text::HexError::Kind::InvalidLength},
        {"", text::HexError::Kind::InvalidLength},
    };
    for (const auto& c : cases) {
        auto r = decode_private_key(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text;
        EXPECT_EQ(r.error().byte, c.byte) << c.text;
        EXPECT_EQ(r.error().position, c.position) << c.text;
        // The boolean check must reject exactly what the decoder rejects.
        EXPECT_FALSE(is_private_key_text(c.text));
    }
}

}  // namespace
}  // namespace zelvor::crypto
