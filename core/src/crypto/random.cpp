#include "crypto/random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "crypto/libcrypto_init.h"
#include "crypto/secret.h"
#include "error/error.h"

namespace zelvor::crypto {

namespace {

constexpr std::size_t kReseedInterval = 64 * 1024;
constexpr std::size_t kKeyLen = 32;
constexpr std::size_t kIvLen = 16;  // 32-bit counter and 96-bit nonce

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
// `seeded` clear and reseeds. Where the kernel refuses wipe-on-fork (before Linux 4.14) no state is
// kept at all: every fill comes from the operating system, since a copy that runs no fork handlers
// in the PID of the process it was copied from cannot tell itself apart.
struct GeneratorState {
    std::uint8_t seed[kKeyLen + kIvLen];
    std::size_t produced;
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
    ThreadGenerator() : ctx_((init_libcrypto(), EVP_CIPHER_CTX_new())) {
        if (ctx_ == nullptr) throw std::bad_alloc();
    }
    ~ThreadGenerator() { EVP_CIPHER_CTX_free(ctx_); }
    ThreadGenerator(const ThreadGenerator&) = delete;
    ThreadGenerator& operator=(const ThreadGenerator&) = delete;

    void fill(std::span<std::uint8_t> out) {
        if (out.empty()) return;
        if (!page_.wipes_on_fork()) return os_entropy(out.data(), out.size());
        GeneratorState& s = *page_;
        while (!out.empty()) {
            if (!s.seeded || s.produced >= kReseedInterval) reseed(s);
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
        s.seeded = true;
    }

    StatePage page_;
    EVP_CIPHER_CTX* ctx_;
    bool cipher_set_ = false;
};

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    thread_local ThreadGenerator generator;
    generator.fill(out);
}

}  // namespace zelvor::crypto
