/*
 * These tests pin the exact display and debug texts of the Error type, which callers see as error
 * messages. hex_decode failures are checked to name the first stray byte, its position and its
 * escaped form, even in long inputs. clean_hex is checked across its three prefix modes, including
 * what is trimmed and what is left. clean_hex_lower is required to equal clean_hex followed by
 * lower-casing.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "error/error.h"
#include "text/text.h"

using zelvor::Error;
using zelvor::text::HexError;
using zelvor::Secp256k1Error;

namespace {
// Call this only with text that fails to decode. It wraps the HexError in Error::hex_decode to get
// the full message.
std::string hex_failure(std::string_view s) { return Error::hex_decode(zelvor::text::hex_decode(s).error()).display(); }
}  // namespace

TEST(Error, DisplayTexts) {
    EXPECT_EQ(Error::invalid_private_key().display(), "invalid private key: must be 64 hex characters (secp256k1)");
    EXPECT_EQ(Error::invalid_blockchain_rid().display(), "invalid blockchain RID: must be 64 hex characters");
    EXPECT_EQ(Error::chain_schema("score must be an integer in [1, 10], got 0").display(),
              "chain schema error: score must be an integer in [1, 10], got 0");
    EXPECT_EQ(Error::signing_failed("x").display(), "signing failed: x");
    EXPECT_EQ(Error::signature_verification("x").display(), "signature verification failed: x");
    EXPECT_EQ(Error::memory_crypto("x").display(), "memory-crypto error: x");
    EXPECT_EQ(Error::ecies("x").display(), "ecies error: x");
    EXPECT_EQ(Error::secp256k1(Secp256k1Error::InvalidPublicKey).display(),
              "secp256k1 operation failed: malformed public key");
    // The display text uses the first part of the pattern error, and the debug form uses the
    // second.
    EXPECT_EQ(Error::redaction_pattern("aws", {"missing )", "Syntax(\"missing )\")"}).display(),
              "redaction regex compile failed for kind aws: missing )");
}

TEST(Error, DebugForms) {
    EXPECT_EQ(Error::invalid_private_key().debug(), "InvalidPrivateKey");
    // The debug form quotes the message and escapes the quotes inside it.
    EXPECT_EQ(Error::chain_schema("a\"b").debug(), "ChainSchema(\"a\\\"b\")");
    EXPECT_EQ(Error::redaction_pattern("aws", {"missing )", "E"}).debug(), "RedactionPattern { kind: \"aws\", source: E }");
}

TEST(Hex, DecodeFailures) {
    EXPECT_EQ(hex_failure("0g"), "hex decode failed: Invalid character 'g' at position 1");
    EXPECT_EQ(hex_failure("abc"), "hex decode failed: Odd number of digits");
    EXPECT_EQ(hex_failure("zz"), "hex decode failed: Invalid character 'z' at position 0");
    // The first byte is reported on its own, printed as the character with that code point. So
    // 0xC3 appears in its two-byte UTF-8 form.
    EXPECT_EQ(hex_failure("\xC3\xA9"), "hex decode failed: Invalid character '\xC3\x83' at position 0");
    // Control characters and the quote are escaped in the message.
    EXPECT_EQ(hex_failure("0\n"), "hex decode failed: Invalid character '\\n' at position 1");
    EXPECT_EQ(hex_failure("0'"), "hex decode failed: Invalid character '\\'' at position 1");
    // Four digits decode to 2 bytes, not the 3 required, so the length is reported instead of a
    // character.
    auto wrong_size = zelvor::text::hex_decode_exact("abcd", 3);
    EXPECT_EQ(Error::hex_decode(wrong_size.error()).display(), "hex decode failed: Invalid string length");
}

TEST(Hex, RoundTrip) {
    auto bytes = zelvor::text::hex_decode("00FFaB10");
    ASSERT_TRUE(bytes);
    // Encoding always produces lower-case digits, whatever case was decoded.
    EXPECT_EQ(zelvor::text::hex_encode(*bytes), "00ffab10");
}

TEST(Hex, LongTextsDecodeAndFailAtTheFirstStrayByte) {
    // Long enough for the block decoder and its tail: every byte value, digits of both cases.
    std::vector<std::uint8_t> bytes(4099);
    // 4099 bytes make 8198 digits, so the last position tried (8196) and its follower both fall
    // inside the text.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    std::string digits = zelvor::text::hex_encode(bytes);
    // Every third digit is upper-cased, so both cases mix within each block.
    for (std::size_t i = 0; i < digits.size(); i += 3) digits[i] = static_cast<char>(std::toupper(digits[i]));
    EXPECT_EQ(zelvor::text::hex_decode(digits).value(), bytes);
    // A stray byte anywhere, in a block or the tail, high or low digit: the first one is reported.
    const char strays[] = {'g', 'G', '/', ':', '@', '`', ' ', '\x80', '\xff', '\0'};
    // These positions cover the first digit, block edges around 16 and 32, the middle, and the
    // tail, with both high and low digits.
    for (std::size_t at : {0UL, 1UL, 15UL, 16UL, 17UL, 31UL, 4000UL, 8190UL, 8196UL}) {
        for (char stray : strays) {
            std::string text = digits;
            text[at] = stray;
            text[at + 1] = 'z';  // a later stray byte is not the one reported
            auto r = zelvor::text::hex_decode(text);
            ASSERT_FALSE(r) << at;
            EXPECT_EQ(r.error().kind, HexError::Kind::InvalidCharacter);
            EXPECT_EQ(r.error().position, at);
            // The raw byte is stored, including NUL and bytes above 0x7f.
            EXPECT_EQ(r.error().byte, static_cast<std::uint8_t>(stray));
        }
    }
}

TEST(Hex, CleanKeyText) {
    using zelvor::text::HexPrefix;
    struct Case {
        std::string in;
        HexPrefix prefix;
        std::string out;
    };
    // Once strips a single 0x or 0X after trimming whitespace. RepeatedLower strips any run of
    // lower-case 0x but no 0X. RepeatedLowerThenUpper strips a lower-case run and then an
    // upper-case run, so a 0x after the 0X survives. Trimming happens only before the prefix,
    // which is why "0x 0xab" keeps its space.
    for (const auto& c : std::vector<Case>{
             {"0xABcd", HexPrefix::Once, "ABcd"},
             {"0XAB", HexPrefix::Once, "AB"},
             {" \n0x0xab\t", HexPrefix::Once, "0xab"},
             {"0", HexPrefix::Once, "0"},
             {"0x", HexPrefix::Once, ""},
             {"\xe3\x80\x80" "AB" "\xc2\xa0", HexPrefix::Once, "AB"},
             {"x0AB", HexPrefix::Once, "x0AB"},
             {"0x 0xab", HexPrefix::Once, " 0xab"},
             {" 0x0xAB ", HexPrefix::RepeatedLower, "AB"},
             {"0X0xab", HexPrefix::RepeatedLower, "0X0xab"},
             {"0x0X0Xab", HexPrefix::RepeatedLowerThenUpper, "ab"},
             {"0X0xab", HexPrefix::RepeatedLowerThenUpper, "0xab"},
             {"0x0X0xab", HexPrefix::RepeatedLowerThenUpper, "0xab"},
         }) {
        EXPECT_EQ(zelvor::text::clean_hex(c.in, c.prefix), c.out) << c.in;
        std::string lower = c.out;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // clean_hex_lower must equal clean_hex lower-cased.
        EXPECT_EQ(zelvor::text::clean_hex_lower(c.in, c.prefix), lower) << c.in;
    }
}
