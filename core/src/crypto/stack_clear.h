#pragma once
// Overwriting the stack that secret work used: neither libsecp256k1 nor OpenSSL's digests clear
// their own frames, so whatever they computed from a secret stays below the caller's frame; and a
// signal that arrives meanwhile makes the kernel write every register into a frame further down.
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

// How far below the stack pointer a signal delivered to the thread can write: the red zone, the
// kernel's signal frame (sized by the processor's register save area), and the handler's own
// frames, among them the dynamic linker's, which saves the vector registers once more when the
// handler binds a symbol. Worked out once per process.
std::size_t signal_frame_reach();

// The deepest that a call which handles a secret reaches below its entry, library clears
// included (the stack depth test measures every such operation against it).
inline constexpr std::size_t kSecretCallDepth = 32 * 1024;

// Overwrites `depth` bytes below the caller and a signal frame's reach below that, as far as the
// calling thread's stack goes.
void clear_stack_and_signal_frames(std::size_t depth);

}  // namespace zelvor::crypto
