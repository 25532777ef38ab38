#include "crypto/wiped_frees.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

#include "crypto/secret.h"

namespace zelvor::crypto {

namespace {
thread_local bool t_wipe_frees = false;

void wipe_freed(void* p, std::size_t size) {
    if (p != nullptr && t_wipe_frees) wipe(p, size);
}
void wipe_freed(void* p) {
    if (p != nullptr && t_wipe_frees) wipe(p, malloc_usable_size(p));
}
}  // namespace

WipeFreedBlocks::WipeFreedBlocks(bool on) : was_(t_wipe_frees) { t_wipe_frees = was_ || on; }
WipeFreedBlocks::~WipeFreedBlocks() { t_wipe_frees = was_; }

}  // namespace zelvor::crypto

// The module's own allocation functions: those of the C library's malloc, with the wipe above on
// the way out. The module exports none of its symbols, so only its own code calls these. The
// sanitizer's runtime keeps its own, which track how each block was allocated.
#if !defined(__SANITIZE_ADDRESS__)

namespace {
void* allocate(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* allocate(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a ?: a)) return p;
    throw std::bad_alloc();
}
}  // namespace

using zelvor::crypto::wipe_freed;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new(std::size_t size, std::align_val_t align) { return allocate(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate(size, align); }

void operator delete(void* p) noexcept { wipe_freed(p), std::free(p); }
void operator delete[](void* p) noexcept { wipe_freed(p), std::free(p); }
void operator delete(void* p, std::size_t size) noexcept { wipe_freed(p, size), std::free(p); }
void operator delete[](void* p, std::size_t size) noexcept { wipe_freed(p, size), std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { wipe_freed(p), std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { wipe_freed(p), std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { wipe_freed(p), std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { wipe_freed(p), std::free(p); }
void operator delete(void* p, std::size_t size, std::align_val_t) noexcept { wipe_freed(p, size), std::free(p); }
void operator delete[](void* p, std::size_t size, std::align_val_t) noexcept { wipe_freed(p, size), std::free(p); }

#endif
