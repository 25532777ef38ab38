#pragma once
// Encryption to an organisation's secp256k1 public key. Payload, format version 1:
//   version (1) | ephemeral public key, compressed (33) | nonce (12) | AES-256-GCM ciphertext (n) | tag (16)
// The AES key is HKDF-SHA-256(salt = ephemeral key, ikm = X of the shared point, info = domain label);
// the associated data is the domain label, "|", then the caller's text.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/plaintext.h"
#include "crypto/private_key_text.h"
#include "crypto/secret.h"
#include "error/error.h"
#include "secp/secp.h"

namespace zelvor::crypto_ecies {

inline constexpr std::uint8_t kFormatVersion = 1;
inline constexpr std::size_t kPayloadOverhead = 1 + 33 + 12 + 16;

enum class EciesDomain { Toolcall, Verdict, Note, Policy, Raw };

// The domain's fixed label: a shared 27-byte prefix followed by the domain name. Payloads depend on
// these bytes: never change them.
std::string_view domain_label(EciesDomain domain);

// Exact, case-sensitive match of "toolcall", "verdict", "note", "policy" or "raw"; nothing otherwise.
std::optional<EciesDomain> domain_from_name(std::string_view name);

// The 32-byte X coordinate of d x Q, computed in constant time.
Result<crypto::Secret<32>> shared_x(std::span<const std::uint8_t, 32> d, const secp256k1_pubkey& q);

crypto::Secret<32> derive_key(std::span<const std::uint8_t, 32> x, std::span<const std::uint8_t, 33> ephemeral_pubkey,
                              EciesDomain domain);

std::vector<std::uint8_t> aad_bytes(EciesDomain domain, std::string_view aad);

// `plaintext` and `aad` are byte strings (the UTF-8 of the caller's texts). Errors are of the Ecies kind.
// The three steps below, in this order.
Result<std::vector<std::uint8_t>> encrypt_for_org(crypto::Plaintext plaintext, std::string_view org_pub_key_hex,
                                                  std::string_view aad, EciesDomain domain);

// The organisation key read from its text and checked.
Result<secp256k1_pubkey> parse_org_public_key(std::string_view org_pub_key_hex);
// The payload's size for a plaintext of `plaintext_size` bytes; the seal's error beyond GCM's limit.
Result<std::size_t> payload_size(std::size_t plaintext_size);
// Seals the plaintext to the checked key with a fresh ephemeral key and nonce, writing the payload
// to `out` (payload_size bytes), so that the caller decides where the payload lives.
Result<void> seal_for_org(crypto::Plaintext plaintext, const secp256k1_pubkey& org_key, std::string_view aad,
                          EciesDomain domain, std::span<std::uint8_t> out);

// The plaintext, valid UTF-8, in a buffer that wipes itself.
Result<crypto::DecryptedText> decrypt_for_org(std::span<const std::uint8_t> payload, crypto::PrivateKeyText org_priv_key_hex,
                                    std::string_view aad, EciesDomain domain);

// plaintext_byte_length + 62, or nothing when that exceeds 64 bits.
std::optional<std::uint64_t> encrypted_length(std::uint64_t plaintext_byte_length);

}  // namespace zelvor::crypto_ecies
