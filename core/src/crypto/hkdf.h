#pragma once
// HKDF with HMAC-SHA-256 (RFC 5869).
#include <cstdint>
#include <span>

namespace zelvor::crypto {

// Extract with `salt` (an empty salt is the RFC's default of 32 zero bytes), then expand with
// `info` into `out` (1 to 255 * 32 bytes). The output goes straight into the caller's storage, so
// a derived key has no other copy.
// The stack below the caller is overwritten afterwards (libcrypto leaves intermediates there).
void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

}  // namespace zelvor::crypto
