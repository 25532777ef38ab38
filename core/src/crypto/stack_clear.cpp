#include "crypto/stack_clear.h"

#include <elf.h>
#include <pthread.h>
#include <sys/auxv.h>

#include <algorithm>
#include <cstdint>

#include "crypto/vector_registers.h"

extern "C" void* __libc_stack_end;  // glibc: the top of the initial thread's stack

namespace zelvor::crypto {

namespace {

#ifndef AT_MINSIGSTKSZ
#define AT_MINSIGSTKSZ 51
#endif

constexpr std::size_t kRedZone = 128;
// A signal handler's own frames: the interpreter's handler and a small C one take well under this.
constexpr std::size_t kHandlerFrames = 2048;
// The signal frame beyond the register save area: the context, the signal information, alignment.
constexpr std::size_t kFrameHeader = 1024;
constexpr std::size_t kGuardMargin = 4096;

// The lowest address the calling thread's stack can reach, or 0 where it grows on demand (the
// initial thread's, up to its limit). Threads the C library started know their stack without
// reading anything; the initial thread's would need /proc, so it is told apart by its address.
std::uintptr_t stack_floor() {
    thread_local const std::uintptr_t floor = [] {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        const auto top = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
        if (here < top && top - here < (std::uintptr_t{256} << 20)) return std::uintptr_t{0};
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
        void* low = nullptr;
        std::size_t size = 0;
        const int got = pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_destroy(&attr);
        return got == 0 ? reinterpret_cast<std::uintptr_t>(low) : std::uintptr_t{0};
    }();
    return floor;
}

[[gnu::noinline, gnu::no_sanitize_address]] void clear_below(std::size_t size) {
    auto* frames = static_cast<unsigned char*>(__builtin_alloca(size));
    explicit_bzero(frames, size);
    __asm__ __volatile__("" : : "r"(frames) : "memory");
}

}  // namespace

std::size_t signal_frame_reach() {
    static const std::size_t reach = [] {
        const std::size_t save_area = vector_state_size();
        std::size_t frame = getauxval(AT_MINSIGSTKSZ);
        frame = std::max(frame, save_area + kFrameHeader);
        return kRedZone + frame + save_area + kHandlerFrames;
    }();
    return reach;
}

void clear_stack_and_signal_frames(std::size_t depth) {
    std::size_t size = depth + signal_frame_reach();
    if (const std::uintptr_t floor = stack_floor(); floor != 0) {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        const std::uintptr_t room = here > floor + kGuardMargin ? here - floor - kGuardMargin : 0;
        size = std::min<std::uintptr_t>(size, room);
    }
    if (size != 0) clear_below(size);
}

}  // namespace zelvor::crypto
