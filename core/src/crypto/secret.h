#pragma once
// Owning storage for secret bytes: private keys, ephemeral scalars, shared points, derived keys and
// plaintexts that must not outlive a failed call. The bytes are wiped when the owner is destroyed
// and when it is moved from, so no copy is left behind in freed memory.
#include <string.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace zelvor::crypto {

// Overwrites memory that held a secret, in a way the compiler does not drop, at memset's speed (the
// one wipe every secret goes through).
inline void wipe(void* data, std::size_t size) { explicit_bzero(data, size); }

// Picks the constructor of Secret<> whose bytes are not zeroed first.
struct ForOverwrite {};
inline constexpr ForOverwrite for_overwrite{};

// Secret<N> holds N bytes inline; Secret<> holds a run-time length on the heap.
template <std::size_t N = std::dynamic_extent>
class Secret {
public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            bytes_ = other.bytes_;
            other.wipe();
        }
        return *this;
    }
    ~Secret() { wipe(); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return N; }
    std::span<std::uint8_t, N> span() { return bytes_; }
    std::span<const std::uint8_t, N> span() const { return bytes_; }
    operator std::span<const std::uint8_t, N>() const { return bytes_; }  // NOLINT: reads like the bytes
    operator std::span<const std::uint8_t>() const { return bytes_; }     // NOLINT
    // The bytes as text, for secrets that are text (a private key's hexadecimal digits).
    std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), N}; }
    void wipe() { crypto::wipe(bytes_.data(), N); }

private:
    std::array<std::uint8_t, N> bytes_{};
};

template <>
class Secret<std::dynamic_extent> {
public:
    Secret() = default;
    explicit Secret(std::size_t size) : bytes_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}
    // For an owner that writes every byte at once: they start undefined, not zero.
    Secret(std::size_t size, ForOverwrite)
        : bytes_(size ? std::make_unique_for_overwrite<std::uint8_t[]>(size) : nullptr), size_(size) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    // Moving hands the one buffer over; the source is left empty.
    Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~Secret() { wipe(); }

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<std::uint8_t> span() { return {bytes_.get(), size_}; }
    std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }
    operator std::span<const std::uint8_t>() const { return span(); }  // NOLINT
    std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }
    void wipe() {
        if (bytes_) crypto::wipe(bytes_.get(), size_);
    }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// A secp256k1 secret scalar, big-endian.
using SecretKey = Secret<32>;

}  // namespace zelvor::crypto
