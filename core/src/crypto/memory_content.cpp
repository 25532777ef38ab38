/*
 * Turns a private key's hex text into a 32-byte memory key using HKDF-SHA-256, with no salt and
 * kMemoryKeyLabel as info. Memory content is sealed and opened with AES-256-GCM under that key,
 * with no associated data. Each encryption draws a fresh random nonce and returns it alongside the
 * sealed bytes. Decryption checks the sizes itself so each mistake gets its own message, then
 * leaves authentication and the UTF-8 check to aes256_gcm_open_text.
 */
#include "crypto/memory_content.h"

#include "crypto/aes_gcm.h"
#include "crypto/hkdf.h"
#include "crypto/key_hex.h"
#include "crypto/random.h"
#include "text/text.h"

namespace zelvor::crypto {

Result<MemoryKey> derive_memory_key(PrivateKeyText privkey_hex) {
    auto secret = decode_private_key(text::clean_hex(privkey_hex, text::HexPrefix::RepeatedLowerThenUpper));
    // Every decoding error gets one fixed message, so the key's text never appears in it.
    if (!secret) return fail(Error::memory_crypto("deriveMemoryKey: privkey must be 32 bytes (64 hex chars)"));
    MemoryKey key;
    hkdf_sha256({}, *secret, as_bytes(kMemoryKeyLabel), key.span());
    return key;
}

Result<EncryptedMemory> encrypt_memory_content(Plaintext plaintext, std::span<const std::uint8_t> key) {
    if (key.size() != kAesKeyLen)
        return fail(Error::memory_crypto("encryptMemoryContent: key must be " + std::to_string(kAesKeyLen) + " bytes"));
    auto nonce = random_array<kMemoryNonceLen>();
    auto sealed = aes256_gcm_seal(key.first<kAesKeyLen>(), nonce, {}, as_bytes(plaintext));
    if (!sealed) return fail(Error::memory_crypto(std::string(kSealFailure)));
    return EncryptedMemory{std::move(*sealed), {nonce.begin(), nonce.end()}};
}

Result<DecryptedText> decrypt_memory_content(std::span<const std::uint8_t> ciphertext,
                                           std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> key) {
    if (key.size() != kAesKeyLen)
        return fail(Error::memory_crypto("decryptMemoryContent: key must be " + std::to_string(kAesKeyLen) + " bytes"));
    if (nonce.size() != kMemoryNonceLen)
        return fail(
            Error::memory_crypto("decryptMemoryContent: nonce must be " + std::to_string(kMemoryNonceLen) + " bytes"));
    // Sixteen bytes is a valid sealed empty plaintext; anything shorter stops here.
    if (ciphertext.size() < kGcmTagLen)
        return fail(Error::memory_crypto("decryptMemoryContent: ciphertext too short to contain auth tag"));
    auto plain = aes256_gcm_open_text(key.first<kAesKeyLen>(), nonce.first<kGcmNonceLen>(), {}, ciphertext);
    if (!plain) return fail(Error::memory_crypto(std::move(plain.error())));
    return std::move(*plain);
}

}  // namespace zelvor::crypto
