#pragma once
// HKDF with HMAC-SHA-256 (RFC 5869).
#include <cstdint>
#include <span>
#include <vector>

namespace zelvor::crypto {

// Extract with `salt` (an empty salt is the RFC's default of 32 zero bytes), then expand with
// `info` to `length` bytes (at most 255 * 32).
std::vector<std::uint8_t> hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                                      std::span<const std::uint8_t> info, std::size_t length);

}  // namespace zelvor::crypto
