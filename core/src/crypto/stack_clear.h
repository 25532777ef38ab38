#pragma once
// Overwriting the stack that a library call used: neither libsecp256k1 nor OpenSSL's digests clear
// their own frames, so whatever they computed from a secret stays below the caller's frame.
#include <cstddef>
#include <cstring>

namespace zelvor::crypto {

// Overwrites Depth bytes of the stack below the caller. Never inlined, so that its buffer starts
// where the frames of the library call just made began; kept off AddressSanitizer's fake stack, so
// that it is the real one. explicit_bzero is a clear the compiler keeps, at glibc's memset speed
// (OPENSSL_cleanse takes about three times as long over 16 KiB).
template <std::size_t Depth>
[[gnu::noinline, gnu::no_sanitize_address]] void clear_stack() {
    unsigned char frames[Depth];
    explicit_bzero(frames, sizeof frames);
    __asm__ __volatile__("" : : "r"(frames) : "memory");
}

}  // namespace zelvor::crypto
