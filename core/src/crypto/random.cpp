#include "crypto/random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "crypto/secret.h"
#include "error/error.h"

namespace zelvor::crypto {

namespace {

constexpr std::size_t kReseedInterval = 64 * 1024;
constexpr std::size_t kKeyLen = 32;
constexpr std::size_t kIvLen = 16;  // 32-bit counter and 96-bit nonce

// Raised in every child a fork makes, and never lowered: a child whose PID happens to equal that of
// an earlier process still sees that it is not the process that seeded its generator.
std::atomic<std::uint64_t> g_fork_generation{0};

void note_fork_in_child() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

void watch_forks() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        if (int err = pthread_atfork(nullptr, nullptr, note_fork_in_child); err != 0)
            ZELVOR_INTERNAL_FAILURE(std::string("fork handler could not be registered: ") + std::strerror(err));
    });
}

void os_entropy(std::uint8_t* out, std::size_t len) {
    while (len > 0) {
        ssize_t got = getrandom(out, len, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            ZELVOR_INTERNAL_FAILURE(std::string("operating system entropy source failed: ") + std::strerror(errno));
        }
        out += got;
        len -= static_cast<std::size_t>(got);
    }
}

// The generator's key, nonce and output count, in a page of their own that the kernel hands to
// any copy of the process (fork, a raw clone, vfork-less _Fork) filled with zeros: a copy finds
// `seeded` clear and reseeds. Where the kernel refuses wipe-on-fork (before Linux 4.14) the PID and
// fork-handler checks below catch the copies that run the fork handlers or get a new PID.
struct GeneratorState {
    std::uint8_t seed[kKeyLen + kIvLen];
    std::size_t produced;
    std::uint64_t generation;
    pid_t owner;
    bool seeded;
};

class StatePage {
public:
    StatePage() {
        void* p = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        state_ = static_cast<GeneratorState*>(p);
        wipes_on_fork_ = madvise(p, kPageSize, MADV_WIPEONFORK) == 0;
        madvise(p, kPageSize, MADV_DONTDUMP);  // best effort: keep the state out of core dumps
    }
    ~StatePage() {
        OPENSSL_cleanse(state_, sizeof *state_);
        munmap(state_, kPageSize);
    }
    StatePage(const StatePage&) = delete;
    StatePage& operator=(const StatePage&) = delete;
    GeneratorState& operator*() const { return *state_; }
    bool wipes_on_fork() const { return wipes_on_fork_; }

private:
    static constexpr std::size_t kPageSize = 4096;
    static_assert(sizeof(GeneratorState) <= kPageSize);
    GeneratorState* state_;
    bool wipes_on_fork_;
};

// A ChaCha20 keystream keyed from the operating system. Our own small generator (rather than
// OpenSSL's DRBG) so that the reseed point is exactly every 64 KiB of output and its whole state
// sits in the wipe-on-fork page. Every fill also draws the next key and nonce, which it never hands
// out, so the state cannot reproduce earlier output; the cipher context is keyed with zeros between
// fills, so that no copy of the key lives outside the page.
class ThreadGenerator {
public:
    ThreadGenerator() : ctx_(EVP_CIPHER_CTX_new()) {
        if (ctx_ == nullptr) throw std::bad_alloc();
    }
    ~ThreadGenerator() { EVP_CIPHER_CTX_free(ctx_); }
    ThreadGenerator(const ThreadGenerator&) = delete;
    ThreadGenerator& operator=(const ThreadGenerator&) = delete;

    void fill(std::span<std::uint8_t> out) {
        if (out.empty()) return;
        GeneratorState& s = *page_;
        while (!out.empty()) {
            if (!s.seeded || s.produced >= kReseedInterval || copied_without_wipe(s)) reseed(s);
            key(s.seed);
            std::size_t chunk = std::min(out.size(), kReseedInterval - s.produced);
            keystream(out.first(chunk));
            s.produced += chunk;
            out = out.subspan(chunk);
            keystream(s.seed);
        }
        static constexpr std::uint8_t kZeros[kKeyLen + kIvLen] = {};
        key(kZeros);
    }

private:
    // A copy the wipe missed: only where the kernel refused wipe-on-fork.
    bool copied_without_wipe(const GeneratorState& s) const {
        return !page_.wipes_on_fork() && (s.generation != g_fork_generation.load() || s.owner != getpid());
    }

    void keystream(std::span<std::uint8_t> out) {
        std::memset(out.data(), 0, out.size());
        int len = 0;
        if (EVP_EncryptUpdate(ctx_, out.data(), &len, out.data(), static_cast<int>(out.size())) != 1 ||
            static_cast<std::size_t>(len) != out.size())
            ZELVOR_INTERNAL_FAILURE("random generator keystream failed");
    }

    void key(const std::uint8_t* seed) {
        // Once the cipher is set, a new key and counter alone re-initialise it (no cipher lookup).
        if (EVP_EncryptInit_ex(ctx_, cipher_set_ ? nullptr : EVP_chacha20(), nullptr, seed, seed + kKeyLen) != 1)
            ZELVOR_INTERNAL_FAILURE("random generator could not be keyed");
        cipher_set_ = true;
    }

    void reseed(GeneratorState& s) {
        s.seeded = false;
        os_entropy(s.seed, sizeof s.seed);
        s.produced = 0;
        s.generation = g_fork_generation.load();
        s.owner = getpid();
        s.seeded = true;
    }

    StatePage page_;
    EVP_CIPHER_CTX* ctx_;
    bool cipher_set_ = false;
};

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    watch_forks();  // before any generator exists
    thread_local ThreadGenerator generator;
    generator.fill(out);
}

}  // namespace zelvor::crypto
