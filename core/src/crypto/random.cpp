#include "crypto/random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pthread.h>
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

// A ChaCha20 keystream keyed from the operating system. Our own small generator (rather than
// OpenSSL's DRBG) so that the reseed point is exactly every 64 KiB of output. After every fill it
// rekeys itself from keystream it never hands out, so its state cannot reproduce earlier output.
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
        while (!out.empty()) {
            // A forked child must not repeat its parent's stream.
            if (!seeded_ || produced_ >= kReseedInterval || generation_ != g_fork_generation.load() ||
                owner_ != getpid())
                reseed();
            std::size_t chunk = std::min(out.size(), kReseedInterval - produced_);
            keystream(out.first(chunk));
            produced_ += chunk;
            out = out.subspan(chunk);
        }
        rekey();
    }

private:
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

    void rekey() {
        Secret<kKeyLen + kIvLen> next;
        keystream(next.span());
        key(next.data());
    }

    void reseed() {
        seeded_ = false;
        Secret<kKeyLen + kIvLen> seed;
        os_entropy(seed.data(), seed.size());
        key(seed.data());
        produced_ = 0;
        generation_ = g_fork_generation.load();
        owner_ = getpid();
        seeded_ = true;
    }

    EVP_CIPHER_CTX* ctx_;
    std::size_t produced_ = 0;
    std::uint64_t generation_ = 0;
    pid_t owner_ = 0;
    bool seeded_ = false;
    bool cipher_set_ = false;
};

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    watch_forks();  // before any generator exists
    thread_local ThreadGenerator generator;
    generator.fill(out);
}

}  // namespace zelvor::crypto
