/*
 * Declares SHA-256 over byte spans or text, either in one call or in pieces, each giving a 32-byte
 * Digest.
 */
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zelvor::crypto {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::span<const std::uint8_t> data);
Digest sha256(std::string_view data);

// Incremental SHA-256 for data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::span<const std::uint8_t> data);
    void update(std::string_view data);
    Digest finish();

private:
    // An opaque OpenSSL digest context that the destructor frees, so copying is deleted.
    void* ctx_;
};

}  // namespace zelvor::crypto
