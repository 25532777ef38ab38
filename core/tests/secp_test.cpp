// RAII layer over libsecp256k1. Expected keys and signatures were computed with Python's
// `cryptography` (derive_private_key, X962 point encodings, deterministic ECDSA with the s value
// brought to its lower half).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "secp/secp.h"
#include "text/text.h"

namespace zelvor::secp {
namespace {

std::vector<std::uint8_t> unhex(std::string_view s) { return text::hex_decode(s).value(); }
SecretKey secret(std::string_view hex) {
    SecretKey k;
    auto b = unhex(hex);
    std::copy(b.begin(), b.end(), k.data());
    return k;
}
SecretKey scalar(std::uint8_t v) {
    SecretKey k;
    k.data()[31] = v;
    return k;
}

const std::string kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const std::string kG = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string kGUncompressed =
    "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
    "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
const std::string k2G = "02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5";
const std::string kD = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const std::string kDPub = "032c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645";

TEST(Secp, SecretKeyRange) {
    EXPECT_FALSE(seckey_verify(scalar(0)));
    EXPECT_TRUE(seckey_verify(scalar(1)));
    EXPECT_FALSE(seckey_verify(secret(kOrder)));
    EXPECT_TRUE(seckey_verify(secret(kOrder.substr(0, 63) + "0")));  // n - 1
}

TEST(Secp, PublicKeysAndPointMultiplication) {
    BlindedContext ctx;
    EXPECT_EQ(text::hex_encode(serialize_compressed(*ctx.pubkey_create(scalar(1)))), kG);
    EXPECT_EQ(text::hex_encode(serialize_compressed(*ctx.pubkey_create(secret(kD)))), kDPub);
    EXPECT_EQ(ctx.pubkey_create(scalar(0)).error(), Secp256k1Error::InvalidSecretKey);

    auto g = parse_pubkey(unhex(kGUncompressed));
    ASSERT_TRUE(g);
    EXPECT_EQ(text::hex_encode(serialize_compressed(*g)), kG);
    auto x = ctx.ecdh_x(*g, scalar(2));
    ASSERT_TRUE(x);
    EXPECT_EQ(text::hex_encode(*x), k2G.substr(2));
    EXPECT_EQ(ctx.ecdh_x(*g, scalar(0)).error(), Secp256k1Error::InvalidSecretKey);
    EXPECT_EQ(ctx.ecdh_x(*g, secret(kOrder)).error(), Secp256k1Error::InvalidSecretKey);

    for (std::string bad : {"04" + kG.substr(2), "02" + std::string(64, '0'), kG.substr(0, 64)})
        EXPECT_EQ(parse_pubkey(unhex(bad)).error(), Secp256k1Error::InvalidPublicKey) << bad;
}

TEST(Secp, SignsDeterministicallyAndVerifies) {
    auto digest = crypto::sha256(std::string_view("ledger transaction"));
    BlindedContext ctx;
    auto sig = ctx.sign(digest, secret(kD));
    ASSERT_TRUE(sig);
    EXPECT_EQ(text::hex_encode(serialize_signature_compact(*sig)),
              "6026edd29c6a76f874a7050ed6d6714174d4f45991aa9d087ea79e68a77faab7"
              "5fbb57395e8dbdc513c738011e144ab1de792692e0b4dd3e2acbdfbadcc5724a");
    auto key = parse_pubkey(unhex(kDPub));
    EXPECT_TRUE(BlindedContext().verify(*sig, digest, *key));
    digest[0] ^= 1;
    EXPECT_FALSE(BlindedContext().verify(*sig, digest, *key));
    EXPECT_EQ(ctx.sign(digest, secret(kOrder)).error(), Secp256k1Error::InvalidSecretKey);
}

TEST(Secp, SignatureParsing) {
    std::array<std::uint8_t, 64> compact{};
    auto n = unhex(kOrder);
    std::copy(n.begin(), n.end(), compact.begin());  // r = n
    compact[63] = 1;
    EXPECT_EQ(parse_signature_compact(compact).error(), Secp256k1Error::InvalidSignature);
    compact[31] = 0x40;  // r = n - 1
    EXPECT_TRUE(parse_signature_compact(compact));
    // DER of r = 1, s = 1 parses; a truncated one does not.
    EXPECT_TRUE(parse_signature_der(unhex("3006020101020101")));
    EXPECT_EQ(parse_signature_der(unhex("30060201010201")).error(), Secp256k1Error::InvalidSignature);
}

}  // namespace
}  // namespace zelvor::secp
