#include "crypto/random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "error/error.h"

namespace zelvor::crypto {

namespace {

constexpr std::size_t kReseedInterval = 64 * 1024;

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
// OpenSSL's DRBG) so that the reseed point is exactly every 64 KiB of output.
class ThreadGenerator {
public:
    ThreadGenerator() : ctx_(EVP_CIPHER_CTX_new()) {
        if (ctx_ == nullptr) throw std::bad_alloc();
    }
    ~ThreadGenerator() { EVP_CIPHER_CTX_free(ctx_); }
    ThreadGenerator(const ThreadGenerator&) = delete;
    ThreadGenerator& operator=(const ThreadGenerator&) = delete;

    void fill(std::span<std::uint8_t> out) {
        while (!out.empty()) {
            // A forked child must not repeat its parent's stream.
            if (!seeded_ || produced_ >= kReseedInterval || owner_ != getpid()) reseed();
            std::size_t chunk = std::min(out.size(), kReseedInterval - produced_);
            std::memset(out.data(), 0, chunk);
            int len = 0;
            if (EVP_EncryptUpdate(ctx_, out.data(), &len, out.data(), static_cast<int>(chunk)) != 1 ||
                static_cast<std::size_t>(len) != chunk)
                ZELVOR_INTERNAL_FAILURE("random generator keystream failed");
            produced_ += chunk;
            out = out.subspan(chunk);
        }
    }

private:
    void reseed() {
        seeded_ = false;
        std::uint8_t seed[48];  // 32-byte key, 16-byte counter and nonce
        os_entropy(seed, sizeof seed);
        int ok = EVP_EncryptInit_ex(ctx_, EVP_chacha20(), nullptr, seed, seed + 32);
        OPENSSL_cleanse(seed, sizeof seed);
        if (ok != 1) ZELVOR_INTERNAL_FAILURE("random generator could not be keyed");
        produced_ = 0;
        owner_ = getpid();
        seeded_ = true;
    }

    EVP_CIPHER_CTX* ctx_;
    std::size_t produced_ = 0;
    pid_t owner_ = 0;
    bool seeded_ = false;
};

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    thread_local ThreadGenerator generator;
    generator.fill(out);
}

}  // namespace zelvor::crypto
