// Signature checks. The key, body and signature were made with Python's
// `cryptography`: d = c9afa9d8...0f6721, ECDSA(SHA-256) over kBody, s in its lower half; kHighS is
// the same signature with s replaced by n - s, kDer its DER encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signing/verify.h"

namespace zelvor::signing {
namespace {

const std::string kBodyText = R"({"verdict":"safe","score":2})";
// Compact form: 128 hex digits, an r half then an s half of 64 digits each.
const std::string kSig =
    "7af5d9e259cdb90fe7478cbea742a5c3c0f620ebbfc053aadf091cb98ee1d558"
    "20ef9e2405f133eb4ed4d923a2c10b838a491af0454bcfe0c03c201c7cf37e39";
// DER encoding of the same signature; both forms verify, and length picks the parser, as the error
// cases show.
const std::string kDer =
    "304402207af5d9e259cdb90fe7478cbea742a5c3c0f620ebbfc053aadf091cb98ee1d558"
    "022020ef9e2405f133eb4ed4d923a2c10b838a491af0454bcfe0c03c201c7cf37e39";
// Well formed, but verify_signature returns false for it rather than an error.
const std::string kHighS =
    "7af5d9e259cdb90fe7478cbea742a5c3c0f620ebbfc053aadf091cb98ee1d558"
    "df1061dbfa0ecc14b12b26dc5d3ef47b3065c1f669fcd05aff963e705342c308";
// Compressed key, 66 digits; kPubUncompressed carries the same key in 130 digits.
const std::string kPub = "032c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645";
const std::string kPubUncompressed =
    "042c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645"
    "64b95e4fdb6948c0386e189b006a29f686769b011704275e4459822dc3328085";
// A well-formed compressed key that is not the signer's, so verification returns false rather than
// an error.
const std::string kG = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
// Used as the r half of an otherwise valid compact signature, which the compact parser rejects as
// malformed.
const std::string kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

// Returns bytes of the given text, by default the signed body.
std::vector<std::uint8_t> body(std::string_view s = kBodyText) { return {s.begin(), s.end()}; }

// The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values, which
// is undefined.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Each of the nine signature spellings is paired with each of the five key spellings, 45 calls.
// Case, surrounding white space and the listed prefixes must all be ignored.
TEST(VerifySignature, AcceptedSpellingsVerify) {
    for (const std::string& sig : {kSig, upper(kSig), "0x" + kSig, "0X" + kSig, "0x0X" + kSig, "0x0x" + kSig,
                                   " \n" + kSig + "\t", kDer, "0x" + upper(kDer)})
        for (const std::string& key : {kPub, upper(kPub), kPubUncompressed, "0x" + kPub, " " + kPub + "\n"})
            EXPECT_TRUE(verify_signature(body(), sig, key).value()) << sig << " / " << key;
}

// Each case parses fully and reaches verification, so the result holds false rather than an error.
TEST(VerifySignature, WellFormedButWrongIsFalse) {
    EXPECT_FALSE(verify_signature(body(), kHighS, kPub).value());
    EXPECT_FALSE(verify_signature(body(kBodyText + " "), kSig, kPub).value());
    EXPECT_FALSE(verify_signature(body(), kSig, kG).value());
}

// Each case must fail with exactly the first error in check order.
TEST(VerifySignature, ErrorsInCheckOrder) {
    struct Case {
        std::string sig, key, display;
    };
    const std::string not_hex = "signature verification failed: signature is not hex";
    const std::string length = "signature verification failed: signature length out of range";
    // Signature checks run before key checks: hex digits, then length (62 and 258 digits fail, 65
    // passes on to the odd-count error), then parsing. 128 digits go to the compact parser, 70 and
    // 256 to DER. A key accepts only a lowercase 0x prefix.
    std::vector<Case> cases = {
        {"0X0x" + kSig, kPub, not_hex},
        {"zz", kPub, not_hex},  // the digit test comes before the length test
        {kSig.substr(0, 127) + "\xc3\xa9", kPub, not_hex},
        {std::string(62, 'a'), kPub, length},
        {std::string(258, 'a'), kPub, length},
        {"", kPub, length},
        {" ", kPub, length},
        {"0x", kPub, length},
        {std::string(65, 'a'), kPub, "hex decode failed: Odd number of digits"},
        {kOrder + kSig.substr(64), kPub, "signature verification failed: compact sig: malformed signature"},
        {std::string(70, '0'), kPub, "signature verification failed: der sig: malformed signature"},
        {std::string(256, '0'), kPub, "signature verification failed: der sig: malformed signature"},
        {"zz", "0Xbad", not_hex},  // the signature's error wins
        {kSig, "0X" + kPub, "hex decode failed: Invalid character 'X' at position 1"},
        {kSig, kPub.substr(1), "hex decode failed: Odd number of digits"},
        {kSig, "0x0x" + kPub.substr(0, 64) + "zz", "hex decode failed: Invalid character 'z' at position 64"},
        {kSig, kPub.substr(0, 64), "signature verification failed: pubkey: malformed public key"},
        {kSig, "02" + std::string(64, '0'), "signature verification failed: pubkey: malformed public key"},
        {kSig, kPubUncompressed + "00", "signature verification failed: pubkey: malformed public key"},
    };
    // ASSERT_FALSE ends the test before error() is read from a result that holds a value.
    for (const auto& c : cases) {
        auto r = verify_signature(body(), c.sig, c.key);
        ASSERT_FALSE(r) << c.sig << " / " << c.key;
        EXPECT_EQ(r.error().display(), c.display) << c.sig << " / " << c.key;
    }
}

}  // namespace
}  // namespace zelvor::signing
