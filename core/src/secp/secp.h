#pragma once
// RAII and error mapping over libsecp256k1. Parsing, serialising and secret-key checks use the
// library's static no-precomputation context; every operation that multiplies by a secret runs in
// a BlindedContext made for it alone.
#include <secp256k1.h>

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "crypto/secret.h"
#include "error/error.h"

namespace zelvor::secp {

using crypto::SecretKey;
using CompressedPublicKey = std::array<std::uint8_t, 33>;
using CompactSignature = std::array<std::uint8_t, 64>;

const secp256k1_context* static_context();

// How much of the stack below the caller is overwritten after every library call that takes a
// secret (the library does not clear its own frames), and after the cheap secret-key check.
std::size_t library_stack_clear_size();
std::size_t key_check_stack_clear_size();

// 1 <= k < n.
bool seckey_verify(std::span<const std::uint8_t, 32> seckey);
// SEC1: 33 bytes compressed or 65 bytes uncompressed (or hybrid).
std::expected<secp256k1_pubkey, Secp256k1Error> parse_pubkey(std::span<const std::uint8_t> bytes);
CompressedPublicKey serialize_compressed(const secp256k1_pubkey& key);
// r then s, each below the group order.
std::expected<secp256k1_ecdsa_signature, Secp256k1Error> parse_signature_compact(
    std::span<const std::uint8_t, 64> bytes);
std::expected<secp256k1_ecdsa_signature, Secp256k1Error> parse_signature_der(std::span<const std::uint8_t> bytes);
CompactSignature serialize_signature_compact(const secp256k1_ecdsa_signature& sig);

// A fresh context blinded with 32 bytes from the calling thread's random generator; destroyed
// with the object, so make one per operation.
class BlindedContext {
public:
    BlindedContext();
    ~BlindedContext();
    BlindedContext(const BlindedContext&) = delete;
    BlindedContext& operator=(const BlindedContext&) = delete;

    std::expected<secp256k1_pubkey, Secp256k1Error> pubkey_create(std::span<const std::uint8_t, 32> seckey) const;
    // The X coordinate of seckey * point, computed in constant time (the library's ECDH with the
    // coordinate itself as the output, not hashed). Refuses a scalar of 0 or not below the group
    // order; the caller tells the two apart.
    std::expected<crypto::Secret<32>, Secp256k1Error> ecdh_x(const secp256k1_pubkey& point,
                                                             std::span<const std::uint8_t, 32> seckey) const;
    // ECDSA over a 32-byte digest with RFC 6979 nonces; the result is in lower-S form.
    std::expected<secp256k1_ecdsa_signature, Secp256k1Error> sign(std::span<const std::uint8_t, 32> digest,
                                                                  std::span<const std::uint8_t, 32> seckey) const;
    // Accepts only lower-S signatures.
    bool verify(const secp256k1_ecdsa_signature& sig, std::span<const std::uint8_t, 32> digest,
                const secp256k1_pubkey& key) const;

private:
    secp256k1_context* ctx_;
};

struct GeneratedKey {
    SecretKey secret;
    secp256k1_pubkey pubkey;
};
// A secret key drawn from the calling thread's random generator until it is in range, and its
// public key.
GeneratedKey generate_key();

}  // namespace zelvor::secp
