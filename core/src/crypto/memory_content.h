#pragma once
// Encryption of an agent's memory content under a key derived from its private key:
// HKDF-SHA-256 for the key, AES-256-GCM with a fresh 12-byte nonce and no associated data.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/plaintext.h"
#include "crypto/private_key_text.h"
#include "crypto/secret.h"
#include "error/error.h"

namespace zelvor::crypto {

// The HKDF info of every memory-key derivation. Stored memory depends on it: never change it.
inline constexpr std::string_view kMemoryKeyLabel = "zelvor-memory-content-v1";
static_assert(kMemoryKeyLabel.size() == 24);

inline constexpr std::size_t kMemoryNonceLen = 12;

using MemoryKey = Secret<32>;

struct EncryptedMemory {
    std::vector<std::uint8_t> ciphertext;  // ciphertext followed by the 16-byte tag
    std::vector<std::uint8_t> nonce;       // 12 bytes
};

// Trims white space, removes leading "0x" then leading "0X" prefixes, and derives the key from
// the 64 digits that must remain (their range is not tested).
Result<MemoryKey> derive_memory_key(PrivateKeyText privkey_hex);

Result<EncryptedMemory> encrypt_memory_content(Plaintext plaintext, std::span<const std::uint8_t> key);

// The plaintext, valid UTF-8, in a buffer that wipes itself.
Result<DecryptedText> decrypt_memory_content(std::span<const std::uint8_t> ciphertext,
                                           std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> key);

}  // namespace zelvor::crypto
