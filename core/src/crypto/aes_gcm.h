#pragma once
// AES-256-GCM with a 12-byte nonce and a 16-byte tag (NIST SP 800-38D).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/secret.h"

namespace zelvor::crypto {

inline constexpr std::size_t kAesKeyLen = 32;
inline constexpr std::size_t kGcmNonceLen = 12;
inline constexpr std::size_t kGcmTagLen = 16;
// GCM's own limits: 2^36 - 32 bytes of plaintext, fewer than 2^61 bytes of associated data.
inline constexpr std::uint64_t kGcmMaxPlaintext = (std::uint64_t{1} << 36) - 32;
inline constexpr std::uint64_t kGcmMaxAad = (std::uint64_t{1} << 61) - 1;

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

}  // namespace zelvor::crypto
