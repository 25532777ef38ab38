// Agent keys. Expected public keys were computed with Python's `cryptography`
// (ec.derive_private_key(d, SECP256K1()), compressed X962 encoding).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "identity/identity.h"

namespace zelvor::identity {
namespace {

const std::string kKey = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const std::string kKeyUpper = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
const std::string kPub = "032c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645";
// The secp256k1 group order. A secret key must be below it.
const std::string kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const std::string kInvalidKeyText = "invalid private key: must be 64 hex characters (secp256k1)";
const std::string kOutOfRangeText = "secp256k1 operation failed: malformed or out-of-range secret key";

TEST(Identity, DerivePublicKey) {
    EXPECT_EQ(derive_public_key(std::string(63, '0') + "1").value(),
              "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");  // G
    EXPECT_EQ(derive_public_key(kKey).value(), kPub);
    EXPECT_EQ(derive_public_key(kKeyUpper).value(), kPub);

    // derive_public_key accepts no prefix and no whitespace, only exactly 64 hex digits. Every
    // other form gives the invalid-key text.
    for (const std::string& bad : {"0x" + kKey, " " + kKey, kKey + "\n", kKey.substr(1), kKey + "0",
                                   kKey.substr(0, 63) + "g", std::string()}) {
        auto r = derive_public_key(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().display(), kInvalidKeyText) << bad;
    }
    // Well-formed text that is not a usable secret, including the order itself, fails at the curve
    // step with kind Secp256k1.
    for (const std::string& out_of_range : {std::string(64, '0'), std::string(64, 'f'), kOrder}) {
        auto r = derive_public_key(out_of_range);
        ASSERT_FALSE(r) << out_of_range;
        EXPECT_EQ(r.error().kind(), ErrorKind::Secp256k1);
        EXPECT_EQ(r.error().display(), kOutOfRangeText);
    }
}

// Only the form is checked, so values out of range still pass.
TEST(Identity, IsValidPrivateKeyTestsFormOnly) {
    EXPECT_TRUE(is_valid_private_key(kKey));
    EXPECT_TRUE(is_valid_private_key(kKeyUpper));
    EXPECT_TRUE(is_valid_private_key(std::string(64, '0')));
    EXPECT_TRUE(is_valid_private_key(std::string(64, 'F')));
    for (const std::string& bad : {"0x" + kKey, " " + kKey, kKey.substr(2), std::string(),
                                   kKey.substr(0, 62) + "\xc3\xa9"})  // 64 bytes, one non-ASCII character
        EXPECT_FALSE(is_valid_private_key(bad)) << bad;
}

TEST(Identity, LoadAgentCleansTheText) {
    // load_agent trims whitespace, including the multi-byte characters at either end. It strips
    // repeated lower-case 0x and stores the key in lower case.
    for (const std::string& accepted :
         {kKey, kKeyUpper, "0x" + kKey, "0x0x" + kKey, " \n" + kKey + "\t", "\xe3\x80\x80" + kKey + "\xc2\x85"}) {
        auto agent = load_agent(accepted);
        ASSERT_TRUE(agent) << accepted;
        EXPECT_EQ(agent->privkey.text(), kKey);
        EXPECT_EQ(agent->pubkey, kPub);
    }
    // An upper-case 0X is not stripped, and neither is whitespace after the prefix. Text that is
    // empty after cleaning is refused.
    for (const std::string& refused : {"0X" + kKey, std::string(), std::string("0x"), std::string(" \n "),
                                       "0x " + kKey, kKey.substr(1)}) {
        auto r = load_agent(refused);
        ASSERT_FALSE(r) << refused;
        EXPECT_EQ(r.error().display(), kInvalidKeyText) << refused;
    }
    // A cleaned key of the right form but out of range gets the curve error, not the form error.
    EXPECT_EQ(load_agent("0x" + std::string(64, '0')).error().display(), kOutOfRangeText);
    EXPECT_EQ(load_agent(std::string(64, 'F')).error().display(), kOutOfRangeText);
}

TEST(Identity, GeneratedKeyPairsAreConsistentAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        // Each generated pair must be lower-case hex with a 66-digit compressed public key. The
        // pair must also agree with derive_public_key and load_agent.
        KeyPair kp = generate_keypair();
        const std::string priv(kp.priv_key.text());
        EXPECT_TRUE(is_valid_private_key(priv));
        EXPECT_EQ(priv.find_first_of("ABCDEF"), std::string::npos);
        ASSERT_EQ(kp.pub_key.size(), 66u);
        EXPECT_TRUE(kp.pub_key.starts_with("02") || kp.pub_key.starts_with("03"));
        EXPECT_EQ(derive_public_key(priv).value(), kp.pub_key);
        auto agent = load_agent(priv);
        ASSERT_TRUE(agent);
        EXPECT_EQ(agent->privkey.text(), priv);
        EXPECT_EQ(agent->pubkey, kp.pub_key);
        seen.insert(priv);
    }
    // All 20 keys must differ.
    EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace zelvor::identity
