#include "crypto/vector_registers.h"

#if defined(__x86_64__)
#include <cpuid.h>

#include <cstdint>
#endif

namespace zelvor::crypto {

#if defined(__x86_64__)

namespace {

enum class VectorWidth { Sse, Avx, Avx512 };

std::uint64_t enabled_state() {  // XCR0: the register state the kernel saves and restores
    std::uint32_t lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (std::uint64_t{hi} << 32) | lo;
}

VectorWidth detect_width() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return VectorWidth::Sse;
    const std::uint64_t state = enabled_state();
    constexpr std::uint64_t kYmm = 0x6, kZmm = 0xE0;  // SSE and AVX state; opmask, ZMM0-15 upper, ZMM16-31
    if ((state & kYmm) != kYmm) return VectorWidth::Sse;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX512F) && (state & kZmm) == kZmm)
        return VectorWidth::Avx512;
    return VectorWidth::Avx;
}

// The clobbers tell the compiler these registers change; ZMM16-31 are unknown to it without
// AVX-512 code generation, and it never keeps a value in them then.
#define ZELVOR_XMM_CLOBBERS                                                                                 \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", \
        "xmm13", "xmm14", "xmm15"

}  // namespace

void clear_vector_registers() {
    static const VectorWidth width = detect_width();
    switch (width) {
        case VectorWidth::Avx512:
            // VZEROALL clears ZMM0-15 whole; the upper sixteen are cleared one by one.
            __asm__ __volatile__(
                "vzeroall\n\t"
                "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
                    : ZELVOR_XMM_CLOBBERS);
            break;
        case VectorWidth::Avx:
            __asm__ __volatile__("vzeroall" ::: ZELVOR_XMM_CLOBBERS);
            break;
        case VectorWidth::Sse:
            __asm__ __volatile__(
                "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
                "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
                "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
                "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
                    : ZELVOR_XMM_CLOBBERS);
            break;
    }
}

#undef ZELVOR_XMM_CLOBBERS

std::size_t vector_state_size() {
    static const std::size_t size = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return std::size_t{512};  // FXSAVE
        if (!__get_cpuid_count(0xD, 0, &a, &b, &c, &d) || b == 0) return std::size_t{4096};
        return std::size_t{b};  // EBX: the XSAVE area of the state enabled in XCR0
    }();
    return size;
}

#else

void clear_vector_registers() {}  // no clear written for this architecture yet

std::size_t vector_state_size() { return 4096; }

#endif

}  // namespace zelvor::crypto
