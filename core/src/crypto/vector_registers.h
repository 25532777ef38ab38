#pragma once
// Clearing the vector registers once work with a secret is done: copies, digests, ciphers and the
// random generator leave key bytes, keystream and plaintext in them, and the next signal handler
// or lazy symbol binding saves them onto the stack.

#include <cstddef>

namespace zelvor::crypto {

// Zeroes every vector register the processor and the kernel have enabled (x86-64: XMM/YMM 0-15
// and, with AVX-512, ZMM 0-31). Elsewhere it does nothing: the registers are left as they are.
void clear_vector_registers();

// The bytes the kernel saves for the processor's register state in a signal frame (x86-64: the
// XSAVE area of the features the kernel enabled; 4 KiB where it is not known).
std::size_t vector_state_size();

}  // namespace zelvor::crypto
