#pragma once
// The calling thread's cryptographically secure random generator.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvor::crypto {

// Fills `out` from the calling thread's generator, which is seeded from the operating system and
// reseeded from it after every 64 KiB of output. A failing entropy source is an internal failure.
void random_bytes(std::span<std::uint8_t> out);

template <std::size_t N>
std::array<std::uint8_t, N> random_array() {
    std::array<std::uint8_t, N> out;
    random_bytes(out);
    return out;
}

}  // namespace zelvor::crypto
