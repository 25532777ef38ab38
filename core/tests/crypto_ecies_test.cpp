// Encryption to an organisation key. The reference payloads were built with Python's
// `cryptography`: organisation key d = kOrgPriv, ephemeral key e = kEphemeralSecret,
// X = e.exchange(ECDH(), d.public_key()), key = HKDF(SHA256, 32, salt=ephemeral compressed key,
// info=label).derive(X), nonce = bytes(range(20, 32)), AESGCM(key).encrypt(nonce, plaintext,
// label + b"|" + aad), payload = 01 | ephemeral key | nonce | sealed.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "crypto_ecies/ecies.h"
#include "text/text.h"

namespace zelvor::crypto_ecies {
namespace {

const std::string kOrgPriv = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const std::string kOrgPub = "032c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645";
// The same point uncompressed, 04 then X and Y, which the encryption side refuses with the 65-byte
// error.
const std::string kOrgPubUncompressed =
    "042c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645"
    "64b95e4fdb6948c0386e189b006a29f686769b011704275e4459822dc3328085";
const std::string kEphemeralSecret = "1b2284607ac40ea10dd024c01144c101ec167968899c3a60d04d4435180b408d";
const std::string kEphemeralPub = "0243f8c41498980a79e07b2f93aca5fb513b29ab1ad1dd328044e16d8eb883ba42";
// The X coordinate of the shared point, reached from either side of the exchange.
const std::string kSharedX = "7d5a39e86ac83c8ae5c6f8da5f48a231bfa36129d4d101ad5fc4a7db0ef6f8db";
// The group order n of secp256k1. A scalar equal to it is out of range, while n with its last
// digit set to 0 is n − 1, the largest valid scalar.
const std::string kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// The first 46 payload bytes: version 1, the 33-byte ephemeral key and the 12-byte nonce 20 to 31.
// Each payload below adds the ciphertext and its 16-byte tag.
const std::string kPayloadHead = "01" + kEphemeralPub + "1415161718191a1b1c1d1e1f";
// "rm -rf /tmp/cache ✓", aad "call-7:action", domain toolcall
const std::string kToolcallPayload =
    kPayloadHead + "0367039d04ee1373a7fa771da26d55e4248bec2ee7ce668a82d09cae10ad34beccd3c0f56f";
// With an empty plaintext only the 16-byte tag follows the head, which is why encrypted_length(0)
// is 62.
const std::string kEmptyRawPayload = kPayloadHead + "56cd6a785104fa90a640fd9719cbdb6a";  // "", aad "", raw
// One sealed byte, FF, which passes the tag check but is not UTF-8.
const std::string kFfRawPayload = kPayloadHead + "44a4053ab817c1dbd9e6a4ad367ab06fd0";  // byte FF, aad "", raw

std::vector<std::uint8_t> unhex(std::string_view s) { return text::hex_decode(s).value(); }
template <std::size_t N>
std::array<std::uint8_t, N> unhex_array(std::string_view s) {
    std::array<std::uint8_t, N> out{};
    auto v = unhex(s);
    std::copy(v.begin(), v.end(), out.begin());
    return out;
}
// Turns a result into one comparable text, either the decrypted text marked ok or the error's
// display text, so a failed expectation shows what came back.
std::string error_text(const Result<crypto::DecryptedText>& r) {
    return r ? "<ok: " + std::string(r->text()) + ">" : r.error().display();
}
std::string error_text(const Result<std::vector<std::uint8_t>>& r) { return r ? "<ok>" : r.error().display(); }

// Encrypts to kOrgPub; each call draws a new ephemeral key, as RoundTripAndLength shows.
std::vector<std::uint8_t> seal(std::string_view plaintext, std::string_view aad = "",
                               EciesDomain domain = EciesDomain::Raw) {
    return encrypt_for_org(plaintext, kOrgPub, aad, domain).value();
}

TEST(Ecies, OpensReferencePayloads) {
    EXPECT_EQ(decrypt_for_org(unhex(kToolcallPayload), kOrgPriv, "call-7:action", EciesDomain::Toolcall).value().text(),
              "rm -rf /tmp/cache \xe2\x9c\x93");
    EXPECT_EQ(decrypt_for_org(unhex(kEmptyRawPayload), kOrgPriv, "", EciesDomain::Raw).value().text(), "");
    // A correct tag does not make the text usable: bytes that are not UTF-8 are refused after
    // decryption, and the error names the bad sequence's length and index.
    EXPECT_EQ(error_text(decrypt_for_org(unhex(kFfRawPayload), kOrgPriv, "", EciesDomain::Raw)),
              "ecies error: decrypted bytes not utf-8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(Ecies, KeyScheduleMatchesReference) {
    auto org = secp::parse_pubkey(unhex(kOrgPub)).value();
    auto ephemeral = secp::parse_pubkey(unhex(kEphemeralPub)).value();
    // Both sides of the exchange give the same X: the ephemeral secret with the organisation key,
    // and the organisation secret with the ephemeral key.
    auto x = shared_x(unhex_array<32>(kEphemeralSecret), org);
    ASSERT_TRUE(x);
    EXPECT_EQ(text::hex_encode(*x), kSharedX);
    EXPECT_EQ(text::hex_encode(shared_x(unhex_array<32>(kOrgPriv), ephemeral).value()), kSharedX);

    auto eph = unhex_array<33>(kEphemeralPub);
    // The keys differ per domain because the domain label is the HKDF info, while the ephemeral
    // key is the salt.
    EXPECT_EQ(text::hex_encode(derive_key(*x, eph, EciesDomain::Toolcall)),
              "20f48819248abe8f6f35fed8976f7903dec18ab50c8ff4a4b9b7afc9f4f451ef");
    EXPECT_EQ(text::hex_encode(derive_key(*x, eph, EciesDomain::Raw)),
              "23fefe7e10053542d97a527945f2dc20319b2d3534e424ab77fd56872247e790");

    // The two ends of the scalar range fail at different steps: n is refused when read as a
    // scalar, and zero only when multiplying.
    EXPECT_EQ(shared_x(unhex_array<32>(kOrder), org).error().display(),
              "ecies error: scalar from privkey: the value is not a member of secp256k1 field");
    EXPECT_EQ(shared_x(std::array<std::uint8_t, 32>{}, org).error().display(), "ecies error: ecdh mul_tweak: bad tweak");
}

// The constant-time shared X against the library's plain point multiplication, kept here alone
// as the reference: random scalars and points, and the scalars at the ends of the range.
TEST(Ecies, SharedXMatchesPointMultiplication) {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    // Multiplies the point by d with the library's tweak, then drops the leading 02 or 03 of the
    // compressed form in hex, which leaves X.
    auto reference_x = [&](std::span<const std::uint8_t, 32> d, secp256k1_pubkey q) {
        EXPECT_EQ(secp256k1_ec_pubkey_tweak_mul(ctx, &q, d.data()), 1);
        return text::hex_encode(secp::serialize_compressed(q)).substr(2);
    };
    // The fixed scalars 1, 2^64 − 1 and n − 1 come first, then 300 random ones.
    std::vector<std::array<std::uint8_t, 32>> scalars = {unhex_array<32>(std::string(63, '0') + "1"),
                                                         unhex_array<32>(std::string(48, '0') + "ffffffffffffffff"),
                                                         unhex_array<32>(kOrder.substr(0, 63) + "0")};
    for (int i = 0; i < 300; ++i) {
        std::array<std::uint8_t, 32> d{};
        do crypto::random_bytes(d);
        while (!secp::seckey_verify(d));
        scalars.push_back(d);
    }
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        crypto::SecretKey other;
        do crypto::random_bytes(other.span());
        while (!secp::seckey_verify(other));
        auto q = secp::BlindedContext().pubkey_create(other).value();
        auto x = shared_x(scalars[i], q);
        ASSERT_TRUE(x) << i;
        EXPECT_EQ(text::hex_encode(*x), reference_x(scalars[i], q)) << i;
    }
    secp256k1_context_destroy(ctx);
}

TEST(Ecies, DomainsLabelsAndAssociatedData) {
    struct Case {
        std::string name;
        EciesDomain domain;
        std::size_t label_length;
    };
    // Every label starts with the same 27 bytes and ends with the domain name, so its length is 27
    // plus the name's: 27 + 8 = 35 for toolcall and 27 + 3 = 30 for raw.
    for (const auto& c : std::vector<Case>{{"toolcall", EciesDomain::Toolcall, 35},
                                           {"verdict", EciesDomain::Verdict, 34},
                                           {"note", EciesDomain::Note, 31},
                                           {"policy", EciesDomain::Policy, 33},
                                           {"raw", EciesDomain::Raw, 30}}) {
        EXPECT_EQ(domain_from_name(c.name), c.domain);
        std::string_view label = domain_label(c.domain);
        EXPECT_EQ(label.size(), c.label_length);
        EXPECT_TRUE(label.ends_with(c.name));
        EXPECT_EQ(label.substr(0, 27), domain_label(EciesDomain::Raw).substr(0, 27));
        // The associated data is the label, a bar and the caller's text; the bar is kept even when
        // the text is empty.
        auto aad = aad_bytes(c.domain, "id:action");
        EXPECT_EQ(std::string(aad.begin(), aad.end()), std::string(label) + "|id:action");
        auto empty = aad_bytes(c.domain, "");
        EXPECT_EQ(std::string(empty.begin(), empty.end()), std::string(label) + "|");
    }
    // Names are read exactly, with no case folding and no trimming.
    for (std::string unknown : {"Raw", " raw", "raw ", "", "RAW", "tool_call"})
        EXPECT_FALSE(domain_from_name(unknown)) << unknown;
}

TEST(Ecies, RoundTripAndLength) {
    for (std::string text : {std::string(), std::string("x"), std::string("caf\xc3\xa9"), std::string(1000, 'q')}) {
        auto payload = seal(text, "aad", EciesDomain::Note);
        EXPECT_EQ(payload.size(), encrypted_length(text.size()).value());
        EXPECT_EQ(payload[0], 1);
        EXPECT_EQ(decrypt_for_org(payload, kOrgPriv, "aad", EciesDomain::Note).value().text(), text);
    }
    auto a = seal("same");
    auto b = seal("same");
    EXPECT_EQ(a.size(), b.size());
    EXPECT_NE(a, b);
    // Bytes 1 to 33 hold the ephemeral key, which differs between two encryptions of the same
    // text.
    EXPECT_NE(std::vector(a.begin() + 1, a.begin() + 34), std::vector(b.begin() + 1, b.begin() + 34));
    EXPECT_EQ(decrypt_for_org(b, kOrgPriv, "", EciesDomain::Raw).value().text(), "same");

    // The length is the plaintext's plus 62 bytes, with no value once the sum would pass 2^64 − 1.
    EXPECT_EQ(encrypted_length(0), 62u);
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(encrypted_length(kMax - 62), kMax);
    EXPECT_FALSE(encrypted_length(kMax - 61));
}

TEST(Ecies, OpensOnlyWithTheSameDomainAadAndKey) {
    // Each of these fails with the same AEAD error: another domain, another associated text,
    // another key, or any changed bit from the nonce on. The error does not say which one it was.
    const std::string aead = "ecies error: aes-gcm decrypt: aead::Error";
    auto payload = seal("secret plan", "", EciesDomain::Raw);
    EXPECT_EQ(error_text(decrypt_for_org(payload, kOrgPriv, "", EciesDomain::Toolcall)), aead);
    EXPECT_EQ(error_text(decrypt_for_org(payload, kOrgPriv, " ", EciesDomain::Raw)), aead);
    EXPECT_EQ(error_text(decrypt_for_org(payload, std::string(63, '0') + "1", "", EciesDomain::Raw)), aead);
    // Index 34 is the first nonce byte, after the version byte and the 33-byte ephemeral key.
    for (std::size_t i = 34; i < payload.size(); ++i) {
        auto changed = payload;
        changed[i] ^= 0x01;
        EXPECT_EQ(error_text(decrypt_for_org(changed, kOrgPriv, "", EciesDomain::Raw)), aead) << "byte " << i;
    }
    // Another point on the curve in the ephemeral slot parses but derives another key.
    auto other_point = payload;
    // Flipping the prefix negates the point, which keeps the shared X. The compressed key is still
    // the HKDF salt, though, so the derived key differs and the tag check fails.
    other_point[1] ^= 0x01;  // 02 <-> 03
    EXPECT_EQ(error_text(decrypt_for_org(other_point, kOrgPriv, "", EciesDomain::Raw)), aead);
}

TEST(Ecies, EncryptKeyChecks) {
    std::string upper = kOrgPub;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A hex key may carry one 0x or 0X prefix, upper-case digits and surrounding white space.
    for (const std::string& accepted : {"0x" + kOrgPub, "0X" + upper, " \n" + upper + "\n"}) {
        auto payload = encrypt_for_org("hi", accepted, "", EciesDomain::Raw);
        ASSERT_TRUE(payload) << accepted;
        EXPECT_EQ(decrypt_for_org(*payload, kOrgPriv, "", EciesDomain::Raw).value().text(), "hi");
    }
    struct Case {
        std::string key, message;
    };
    // Only one prefix is removed, so 0x0x fails at the x in position 1 of what remains. A key must
    // also be 33 bytes and a valid compressed point.
    for (const auto& c : std::vector<Case>{
             {"0x0x" + kOrgPub, "org public key hex decode: Invalid character 'x' at position 1"},
             {kOrgPub.substr(1), "org public key hex decode: Odd number of digits"},
             {"", "invalid org public key: expected 33 bytes (compressed secp256k1), got 0"},
             {kOrgPubUncompressed, "invalid org public key: expected 33 bytes (compressed secp256k1), got 65"},
             {"04" + kOrgPub.substr(2), "org public key: malformed public key"},
             {"02" + std::string(64, '0'), "org public key: malformed public key"},
         })
        EXPECT_EQ(error_text(encrypt_for_org("hi", c.key, "", EciesDomain::Raw)), "ecies error: " + c.message);
}

TEST(Ecies, DecryptChecksInOrder) {
    auto valid = unhex(kEmptyRawPayload);
    auto short_payload = std::vector<std::uint8_t>(valid.begin(), valid.begin() + 61);
    auto version0 = std::vector<std::uint8_t>(62, 0);
    auto version2 = valid;
    version2[0] = 2;
    auto bad_point = valid;
    bad_point[1] = 0x04;
    struct Case {
        std::vector<std::uint8_t> payload;
        std::string priv, message;
    };
    // The payload is checked before the key, so size, version and ephemeral-point errors show up
    // even with an unreadable key. Below 62 bytes a payload is too short. The key is then decoded,
    // checked for 32 bytes, and checked to be a nonzero scalar below n.
    for (const auto& c : std::vector<Case>{
             {short_payload, "not a key", "malformed encrypted payload: too short"},
             {{}, kOrgPriv, "malformed encrypted payload: too short"},
             {version0, "not a key", "unsupported encrypted payload version: 0 (expected 1)"},
             {version2, kOrgPriv, "unsupported encrypted payload version: 2 (expected 1)"},
             {bad_point, "not a key", "ephemeral pubkey: malformed public key"},
             {valid, "0x0x" + kOrgPriv, "privkey hex decode: Invalid character 'x' at position 1"},
             {valid, kOrgPriv.substr(1), "privkey hex decode: Odd number of digits"},
             {valid, kOrgPriv.substr(2), "invalid privkey: expected 32 bytes, got 31"},
             {valid, kOrgPub, "invalid privkey: expected 32 bytes, got 33"},
             {valid, std::string(64, '0'), "privkey: malformed or out-of-range secret key"},
             {valid, kOrder, "privkey: malformed or out-of-range secret key"},
         })
        EXPECT_EQ(error_text(decrypt_for_org(c.payload, c.priv, "", EciesDomain::Raw)), "ecies error: " + c.message);
    // The private key is read like the public one, with a prefix and surrounding white space
    // allowed.
    EXPECT_EQ(decrypt_for_org(valid, " 0X" + kOrgPriv + "\n", "", EciesDomain::Raw).value().text(), "");
}

}  // namespace
}  // namespace zelvor::crypto_ecies
