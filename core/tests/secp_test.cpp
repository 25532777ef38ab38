// RAII layer over libsecp256k1. Expected keys and signatures were computed with Python's
// `cryptography` (derive_private_key, X962 point encodings, deterministic ECDSA with the s value
// brought to its lower half).
#include <gtest/gtest.h>

#include <algorithm>
#include <secp256k1_ecdh.h>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "secp/secp.h"
#include "text/text.h"

namespace zelvor::secp {
namespace {

// Turns a hex literal into bytes through hex_decode, calling value() on the result rather than
// checking it, so every literal in this file is expected to be valid hex.
std::vector<std::uint8_t> unhex(std::string_view s) { return text::hex_decode(s).value(); }
// Copies the decoded bytes to the front of a default SecretKey. The 64-digit literals used here
// fill all 32 bytes.
SecretKey secret(std::string_view hex) {
    SecretKey k;
    auto b = unhex(hex);
    std::copy(b.begin(), b.end(), k.data());
    return k;
}
// Builds a big-endian scalar with only the lowest byte set, so scalar(2) is the number 2. The
// other bytes are left as a default SecretKey holds them, and scalar(0) being rejected as a key
// relies on that default reading as zero.
SecretKey scalar(std::uint8_t v) {
    SecretKey k;
    k.data()[31] = v;
    return k;
}

// The group order n, big-endian. As a key it is the first value out of range. Its last digit is 1,
// so replacing that digit with 0 gives n - 1, the largest valid scalar.
const std::string kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const std::string kG = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string kGUncompressed =
    "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
    "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
// Dropping the two-digit prefix of this compressed point leaves its 64-digit x coordinate, which
// ecdh_x must return for G times 2.
const std::string k2G = "02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5";
const std::string kD = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// The compressed public key for kD. The pubkey_create check and the verify step in the signing
// test both match against it.
const std::string kDPub = "032c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645";

// The accepted range is 1 to n - 1. The checks cover both rejected neighbours, 0 and n, and both
// accepted ends.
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
    // ecdh_x returns only the x coordinate of the product, with no hashing step, so G times 2 must
    // equal the bare x of 2G.
    auto x = ctx.ecdh_x(*g, scalar(2));
    ASSERT_TRUE(x);
    EXPECT_EQ(text::hex_encode(*x), k2G.substr(2));
    EXPECT_EQ(ctx.ecdh_x(*g, scalar(0)).error(), Secp256k1Error::InvalidSecretKey);
    EXPECT_EQ(ctx.ecdh_x(*g, secret(kOrder)).error(), Secp256k1Error::InvalidSecretKey);

    // Each input must fail to parse: an uncompressed prefix on a 33-byte input, a compressed point
    // whose x is all zeros, and a compressed key cut to 32 bytes.
    for (std::string bad : {"04" + kG.substr(2), "02" + std::string(64, '0'), kG.substr(0, 64)})
        EXPECT_EQ(parse_pubkey(unhex(bad)).error(), Secp256k1Error::InvalidPublicKey) << bad;
}

TEST(Secp, SignsDeterministicallyAndVerifies) {
    auto digest = crypto::sha256(std::string_view("ledger transaction"));
    BlindedContext ctx;
    // The nonce comes from the key and digest, so the compact signature is fixed and is compared
    // byte for byte.
    auto sig = ctx.sign(digest, secret(kD));
    ASSERT_TRUE(sig);
    EXPECT_EQ(text::hex_encode(serialize_signature_compact(*sig)),
              "6026edd29c6a76f874a7050ed6d6714174d4f45991aa9d087ea79e68a77faab7"
              "5fbb57395e8dbdc513c738011e144ab1de792692e0b4dd3e2acbdfbadcc5724a");
    auto key = parse_pubkey(unhex(kDPub));
    EXPECT_TRUE(BlindedContext().verify(*sig, digest, *key));
    // Flipping one bit of the digest must make the same signature fail against the same key.
    digest[0] ^= 1;
    EXPECT_FALSE(BlindedContext().verify(*sig, digest, *key));
    EXPECT_EQ(ctx.sign(digest, secret(kOrder)).error(), Secp256k1Error::InvalidSecretKey);
}

TEST(Secp, SignatureParsing) {
    std::array<std::uint8_t, 64> compact{};
    auto n = unhex(kOrder);
    // A compact signature is r in bytes 0 to 31 and s in bytes 32 to 63. Here r = n is out of
    // range while s = 1 is valid.
    std::copy(n.begin(), n.end(), compact.begin());  // r = n
    compact[63] = 1;
    EXPECT_EQ(parse_signature_compact(compact).error(), Secp256k1Error::InvalidSignature);
    // Byte 31 is the last byte of r. The last byte of n is 0x41, so writing 0x40 there lowers r by
    // exactly one.
    compact[31] = 0x40;  // r = n - 1
    EXPECT_TRUE(parse_signature_compact(compact));
    // DER of r = 1, s = 1 parses; a truncated one does not.
    EXPECT_TRUE(parse_signature_der(unhex("3006020101020101")));
    EXPECT_EQ(parse_signature_der(unhex("30060201010201")).error(), Secp256k1Error::InvalidSignature);
}

// How deep the library writes below its caller: the stack is painted, the call made from the same
// frame, and the lowest byte that lost the paint found. The clear after every secret-taking call
// must reach well past the deepest call.
constexpr std::size_t kProbe = 64 * 1024;
// The fill byte that marks stack bytes the call under test has not touched.
constexpr unsigned char kPaint = 0xA5;

// Paints a little further down than stack_left_below reads, whose frame may sit a few bytes lower.
[[gnu::noinline, gnu::no_sanitize_address]] void paint_stack() {
    // 1024 bytes larger than the read buffer, so the whole region stack_left_below reads is
    // painted even if its frame sits lower. volatile keeps the stores from being dropped.
    volatile unsigned char below[kProbe + 1024];
    for (std::size_t i = 0; i < sizeof below; ++i) below[i] = kPaint;
}

// Reads what earlier calls left in the same place as paint_stack's buffer.
[[gnu::noinline, gnu::no_sanitize_address]] std::vector<std::uint8_t> stack_left_below() {
    // Deliberately uninitialised. volatile forces every byte to be read from memory, so the copy
    // shows what deeper calls left behind.
    volatile unsigned char below[kProbe];
    std::vector<std::uint8_t> out(kProbe);
    for (std::size_t i = 0; i < kProbe; ++i) out[i] = below[i];
    return out;
}

// Index 0 is the lowest address, the part deepest below the caller, so leading paint is stack
// never reached. For example, 65536 bytes read with the first 61440 still painted gives a depth of
// 4096.
std::size_t depth_written(const std::vector<std::uint8_t>& left) {
    std::size_t i = 0;
    while (i < left.size() && left[i] == kPaint) ++i;
    return left.size() - i;
}

TEST(Secp, ClearReachesPastTheLibrarysDeepestFrame) {
    auto key = secret(kD);
    std::array<std::uint8_t, 32> digest{1}, seed{2}, x{};
    // A raw library context with no wrapper, so the figures describe the library's own stack use.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    secp256k1_pubkey pub;
    ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &pub, key.data()), 1);
    // An ECDH hash callback that returns the x coordinate as-is and reports success.
    auto copy_x = [](unsigned char* out, const unsigned char* x32, const unsigned char*, void*) {
        std::copy(x32, x32 + 32, out);
        return 1;
    };
    secp256k1_ecdsa_signature sig;
    std::vector<std::pair<const char*, std::size_t>> depths;
    // Paints, makes the call and reads back, all from this lambda's frame, so the painted and read
    // regions line up beneath the call.
    auto measure = [&](const char* name, auto call) {
        paint_stack();
        int ok = call();
        depths.emplace_back(name, depth_written(stack_left_below()));
        EXPECT_EQ(ok, 1) << name;
    };
    // Only the second round's figures are kept, because the clear at the start of round 1 drops
    // the first round's.
    for (int round = 0; round < 2; ++round) {  // the first round binds the entries
        if (round == 1) depths.clear();
        measure("randomize", [&] { return secp256k1_context_randomize(ctx, seed.data()); });
        measure("seckey_verify", [&] { return secp256k1_ec_seckey_verify(static_context(), key.data()); });
        measure("pubkey_create", [&] { return secp256k1_ec_pubkey_create(ctx, &pub, key.data()); });
        measure("ecdh", [&] { return secp256k1_ecdh(ctx, x.data(), &pub, key.data(), copy_x, nullptr); });
        measure("ecdsa_sign", [&] {
            return secp256k1_ecdsa_sign(ctx, &sig, digest.data(), key.data(), secp256k1_nonce_function_rfc6979,
                                        nullptr);
        });
    }
    secp256k1_context_destroy(ctx);
    for (const auto& [name, depth] : depths) {
        // A depth of zero would mean the painted region was not where the call ran, so the
        // measurement would prove nothing.
        EXPECT_GT(depth, 0u) << name << ": the probe saw nothing";
        // seckey_verify is compared with its own clear size, and every other call with the general
        // one.
        std::size_t clear = std::string_view(name) == "seckey_verify" ? key_check_stack_clear_size()
                                                                        : library_stack_clear_size();
        // The clear must cover at least twice the measured depth. For example, 3000 bytes written
        // needs a clear of 6000 or more.
        EXPECT_LE(depth * 2, clear) << name << " writes " << depth << " bytes deep";
    }
}

// Each wrapper call must leave no 16-byte half of the key, in either byte order, anywhere in the
// stack region below the caller. Halves are searched so that a partial copy also fails.
TEST(Secp, NoCopyOfTheKeyStaysBelowTheCaller) {
    auto key = secret(kD);
    std::array<std::uint8_t, 32> limbs;  // the library's scalar: the key's bytes in reverse order
    std::reverse_copy(key.data(), key.data() + 32, limbs.begin());
    auto digest = crypto::sha256(std::string_view("message"));
    auto g = parse_pubkey(unhex(kGUncompressed));
    ASSERT_TRUE(g);
    auto leftovers = [&](const char* name, auto call) {
        paint_stack();
        call();
        auto left = stack_left_below();
        for (std::span<const std::uint8_t> needle :
             {std::span<const std::uint8_t>(key.data(), 16), std::span<const std::uint8_t>(key.data() + 16, 16),
              std::span<const std::uint8_t>(limbs.data(), 16), std::span<const std::uint8_t>(limbs.data() + 16, 16)})
            EXPECT_EQ(std::search(left.begin(), left.end(), needle.begin(), needle.end()), left.end()) << name;
    };
    leftovers("seckey_verify", [&] { EXPECT_TRUE(seckey_verify(key)); });
    leftovers("pubkey_create", [&] { EXPECT_TRUE(BlindedContext().pubkey_create(key)); });
    leftovers("ecdh_x", [&] { EXPECT_TRUE(BlindedContext().ecdh_x(*g, key)); });
    leftovers("sign", [&] { EXPECT_TRUE(BlindedContext().sign(digest, key)); });
}

}  // namespace
}  // namespace zelvor::secp
