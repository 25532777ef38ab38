// Memory-content encryption. The memory key and the ciphertexts were computed with Python's
// `cryptography`: HKDF(SHA256, 32, salt=None, info=b"zelvor-memory-content-v1") over the private
// key bytes, and AESGCM(key).encrypt(bytes(range(1, 13)), plaintext, None).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/memory_content.h"
#include "text/text.h"

namespace zelvor::crypto {
namespace {

// Both constants hold the same 64 hex digits and differ only in letter case. kMemoryKey is the
// derived key every spelling must produce.
const std::string kPriv = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const std::string kPrivUpper = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
const std::string kMemoryKey = "e2fbfa853e8890d7eb6c65491484ef295290b00d90b192ce3e527e53409a536f";

// Each fixture here must be well-formed hex, since the decode result is unwrapped with value().
std::vector<std::uint8_t> unhex(std::string_view s) { return text::hex_decode(s).value(); }
std::vector<std::uint8_t> key() { return unhex(kMemoryKey); }
// This is a 12-byte nonce, the only size decryption accepts (see InputChecksInOrder).
std::vector<std::uint8_t> fixed_nonce() { return unhex("0102030405060708090a0b0c"); }

// Success maps to "<ok>" and failure to the error's display text, so one EXPECT_EQ checks both the
// outcome and the exact message.
template <class T>
std::string error_text(const Result<T>& r) {
    return r ? "<ok>" : r.error().display();
}

// The accepted spellings show how the input is cleaned: whitespace around it is trimmed and hex
// case is ignored. The prefix stripping is consistent with removing every leading "0x" and then
// every leading "0X": "0x0x0X0X" passes while "0X0x" does not.
TEST(MemoryKey, DerivationMatchesReferenceForEverySpelling) {
    for (const std::string& text : {kPriv, kPrivUpper, "0x" + kPriv, "0X" + kPriv, "0x0X" + kPriv,
                                    "0x0x0X0X" + kPriv, " \n" + kPriv + "\t"}) {
        auto k = derive_memory_key(text);
        ASSERT_TRUE(k) << text;
        EXPECT_EQ(text::hex_encode(*k), kMemoryKey) << text;
    }
    // The range is not tested.
    EXPECT_EQ(text::hex_encode(derive_memory_key(std::string(64, '0')).value()),
              "ca97e000f4be3718cc2b9de7004e8de45b59ccaccc65956bbc58f11bd41e768d");
    // A wrong length, a non-hex digit ("g"), a bad prefix order, and an input that is empty after
    // stripping "0x" all give the same length message.
    for (const std::string& bad : {kPriv.substr(1), kPriv + "0", kPriv.substr(0, 63) + "g", "0X0x" + kPriv,
                                   std::string(), std::string("0x")}) {
        auto k = derive_memory_key(bad);
        ASSERT_FALSE(k) << bad;
        EXPECT_EQ(k.error().display(), "memory-crypto error: deriveMemoryKey: privkey must be 32 bytes (64 hex chars)");
    }
}

// Only the first ciphertext decrypts to text. The other two pass authentication, but their
// plaintext is not UTF-8, and each message gives the bad sequence's length and starting byte
// index.
TEST(MemoryContent, DecryptsReferenceCiphertexts) {
    EXPECT_EQ(decrypt_memory_content(unhex("b052a148ba7f56f8246f1b17ce88e8c064e05ee922f1f5396e297922eb90295a0715e8f21f"),
                                     fixed_nonce(), key())
                  .value().text(),
              "note: prefers tea \xe2\x98\x95");
    EXPECT_EQ(error_text(decrypt_memory_content(unhex("21c3bb736110f7696582cbeaff529dd02abb"), fixed_nonce(), key())),
              "memory-crypto error: decrypted bytes not utf-8: invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(error_text(decrypt_memory_content(unhex("bffe58b0c541d55f5e7206e0e9cf17f4be70"), fixed_nonce(), key())),
              "memory-crypto error: decrypted bytes not utf-8: incomplete utf-8 byte sequence from index 1");
}

TEST(MemoryContent, RoundTripsWithFreshNonces) {
    const std::string text = "caf\xc3\xa9 \xf0\x9f\x98\x80";  // 10 UTF-8 bytes
    auto a = encrypt_memory_content(text, key()).value();
    auto b = encrypt_memory_content(text, key()).value();
    // The ciphertext is the plaintext plus a 16-byte tag: 10 + 16 = 26 bytes. The nonces differ
    // between the two calls, so each ciphertext must be stored with its own nonce.
    EXPECT_EQ(a.ciphertext.size(), text.size() + 16);
    EXPECT_EQ(a.nonce.size(), 12u);
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertext, b.ciphertext);
    EXPECT_EQ(decrypt_memory_content(a.ciphertext, a.nonce, key()).value().text(), text);
    EXPECT_EQ(decrypt_memory_content(b.ciphertext, b.nonce, key()).value().text(), text);
    EXPECT_EQ(error_text(decrypt_memory_content(a.ciphertext, b.nonce, key())),
              "memory-crypto error: aes-gcm decrypt: aead::Error");

    // An empty plaintext still yields 16 bytes, the tag alone.
    auto empty = encrypt_memory_content("", key()).value();
    EXPECT_EQ(empty.ciphertext.size(), 16u);
    EXPECT_EQ(decrypt_memory_content(empty.ciphertext, empty.nonce, key()).value().text(), "");

    // A key derived from a different hex string fails authentication and returns no bytes.
    auto other_key = derive_memory_key(std::string(63, '0') + "1").value();
    EXPECT_EQ(error_text(decrypt_memory_content(a.ciphertext, a.nonce, other_key)),
              "memory-crypto error: aes-gcm decrypt: aead::Error");
}

TEST(MemoryContent, TamperingFailsAuthentication) {
    auto sealed = encrypt_memory_content("remember the milk", key()).value();
    // Flipping bit 0x40 in every byte position, body and tag alike, gives the same authentication
    // error each time.
    for (std::size_t i = 0; i < sealed.ciphertext.size(); ++i) {
        auto changed = sealed.ciphertext;
        changed[i] ^= 0x40;
        EXPECT_EQ(error_text(decrypt_memory_content(changed, sealed.nonce, key())),
                  "memory-crypto error: aes-gcm decrypt: aead::Error");
    }
    auto nonce = sealed.nonce;
    nonce[0] ^= 1;
    EXPECT_EQ(error_text(decrypt_memory_content(sealed.ciphertext, nonce, key())),
              "memory-crypto error: aes-gcm decrypt: aead::Error");
    // A single appended byte also fails authentication.
    auto longer = sealed.ciphertext;
    longer.push_back(0);
    EXPECT_EQ(error_text(decrypt_memory_content(longer, sealed.nonce, key())),
              "memory-crypto error: aes-gcm decrypt: aead::Error");
}

// Each row fixes only the earlier bad inputs, so the message shows the check order: key size, then
// nonce size, then ciphertext length. Sixteen zero bytes pass the length check (a tag alone) but
// fail authentication.
TEST(MemoryContent, InputChecksInOrder) {
    auto k31 = std::vector<std::uint8_t>(31);
    auto k32 = key();
    auto n11 = std::vector<std::uint8_t>(11);
    auto n12 = fixed_nonce();
    auto c15 = std::vector<std::uint8_t>(15);
    auto c16 = std::vector<std::uint8_t>(16);
    struct Case {
        std::vector<std::uint8_t> c, n, k;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {c15, n11, k31, "decryptMemoryContent: key must be 32 bytes"},
             {c15, n11, k32, "decryptMemoryContent: nonce must be 12 bytes"},
             {c15, n12, k32, "decryptMemoryContent: ciphertext too short to contain auth tag"},
             {c16, n12, k32, "aes-gcm decrypt: aead::Error"},
         })
        EXPECT_EQ(error_text(decrypt_memory_content(c.c, c.n, c.k)), "memory-crypto error: " + c.message);

    // Encryption checks only the key length; 0, 31 and 33 bytes are all refused with the same
    // message.
    for (std::size_t len : {0u, 31u, 33u}) {
        auto r = encrypt_memory_content("x", std::vector<std::uint8_t>(len));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "memory-crypto error: encryptMemoryContent: key must be 32 bytes");
    }
}

}  // namespace
}  // namespace zelvor::crypto
