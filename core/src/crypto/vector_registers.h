#pragma once
// Clearing the vector registers once work with a secret is done: copies, digests, ciphers and the
// random generator leave key bytes, keystream and plaintext in them, and the next signal handler
// or lazy symbol binding saves them onto the stack.

namespace zelvor::crypto {

// Zeroes every vector register the processor and the kernel have enabled (x86-64: XMM/YMM 0-15
// and, with AVX-512, ZMM 0-31). Elsewhere it does nothing: the registers are left as they are.
void clear_vector_registers();

}  // namespace zelvor::crypto
