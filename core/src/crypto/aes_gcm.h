#pragma once
// AES-256-GCM with a 12-byte nonce and a 16-byte tag (NIST SP 800-38D).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/plaintext.h"
#include "crypto/secret.h"

namespace zelvor::crypto {

inline constexpr std::size_t kAesKeyLen = 32;
inline constexpr std::size_t kGcmNonceLen = 12;
inline constexpr std::size_t kGcmTagLen = 16;
// GCM's own limits: 2^36 - 32 bytes of plaintext, fewer than 2^61 bytes of associated data.
inline constexpr std::uint64_t kGcmMaxPlaintext = (std::uint64_t{1} << 36) - 32;
inline constexpr std::uint64_t kGcmMaxAad = (std::uint64_t{1} << 61) - 1;

// The messages of a failed seal or open, the same for every caller.
inline constexpr std::string_view kSealFailure = "aes-gcm encrypt: aead::Error";
inline constexpr std::string_view kOpenFailure = "aes-gcm decrypt: aead::Error";

// A text's bytes as the cipher reads them.
inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes the ciphertext followed by the tag to `out`, which must be exactly that long (the
// plaintext's size plus kGcmTagLen); false when the input exceeds GCM's limits.
bool aes256_gcm_seal_into(std::span<const std::uint8_t, kAesKeyLen> key, std::span<const std::uint8_t, kGcmNonceLen> nonce,
                          std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext,
                          std::span<std::uint8_t> out);

// Returns the ciphertext followed by the tag, or nothing when the input exceeds GCM's limits.
std::optional<std::vector<std::uint8_t>> aes256_gcm_seal(std::span<const std::uint8_t, kAesKeyLen> key,
                                                         std::span<const std::uint8_t, kGcmNonceLen> nonce,
                                                         std::span<const std::uint8_t> aad,
                                                         std::span<const std::uint8_t> plaintext);

// `sealed` is the ciphertext followed by the tag. Returns the plaintext, or nothing when the input
// does not authenticate (or is shorter than a tag); the plaintext wipes itself once dropped.
std::optional<Secret<>> aes256_gcm_open(std::span<const std::uint8_t, kAesKeyLen> key,
                                                         std::span<const std::uint8_t, kGcmNonceLen> nonce,
                                                         std::span<const std::uint8_t> aad,
                                                         std::span<const std::uint8_t> sealed);

// aes256_gcm_open of a text: the plaintext, authenticated and valid UTF-8, still in its self-wiping
// buffer, with its shape; otherwise the failure's message (kOpenFailure, or "decrypted bytes not
// utf-8: " and the UTF-8 error), to which the caller adds its error kind.
std::expected<DecryptedText, std::string> aes256_gcm_open_text(std::span<const std::uint8_t, kAesKeyLen> key,
                                                          std::span<const std::uint8_t, kGcmNonceLen> nonce,
                                                          std::span<const std::uint8_t> aad,
                                                          std::span<const std::uint8_t> sealed);

}  // namespace zelvor::crypto
