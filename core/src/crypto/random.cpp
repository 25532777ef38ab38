#include "crypto/random.h"

#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "crypto/secret.h"
#include "crypto/stack_clear.h"
#include "crypto/vector_registers.h"
#include "error/error.h"

namespace zelvor::crypto {

namespace {

constexpr std::size_t kReseedInterval = 64 * 1024;
constexpr std::size_t kKeyLen = 32;
constexpr std::size_t kIvLen = 16;  // 32-bit block counter and 96-bit nonce
constexpr std::size_t kSeedLen = kKeyLen + kIvLen;
constexpr std::size_t kBlockLen = 64;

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

// The generator's whole state: its key, counter and nonce (`seed`), the keystream block being
// served, the next seed while it is drawn, and the output count. It lives in a page of its own that
// the kernel hands to any copy of the process (fork, a raw clone, vfork-less _Fork) filled with
// zeros: a copy finds `seeded` clear and reseeds. Where the kernel refuses wipe-on-fork (before
// Linux 4.14) no state is kept at all: every fill comes from the operating system, since a copy
// that runs no fork handlers in the PID of the process it was copied from cannot tell itself apart.
struct GeneratorState {
    std::uint32_t input[16];  // the ChaCha20 input block: constants, key, counter, nonce
    std::uint8_t block[kBlockLen];
    std::uint8_t seed[kSeedLen];
    std::uint8_t next_seed[kSeedLen];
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
        wipe(state_, sizeof *state_);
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

std::uint32_t load_le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void quarter_round(std::uint32_t* x, int a, int b, int c, int d) {
    x[a] += x[b], x[d] = rotl(x[d] ^ x[a], 16);
    x[c] += x[d], x[b] = rotl(x[b] ^ x[c], 12);
    x[a] += x[b], x[d] = rotl(x[d] ^ x[a], 8);
    x[c] += x[d], x[b] = rotl(x[b] ^ x[c], 7);
}

// The ChaCha20 block function (RFC 8439) of `s.input` into `s.block`, then the counter steps on;
// like OpenSSL's, it carries into the first nonce word. Our own rather than libcrypto's cipher,
// whose context keeps keystream and key in heap memory outside the generator's page.
[[gnu::noinline]] void next_block(GeneratorState& s) {
    std::uint32_t x[16];
    std::memcpy(x, s.input, sizeof x);
    for (int i = 0; i < 10; ++i) {
        quarter_round(x, 0, 4, 8, 12), quarter_round(x, 1, 5, 9, 13);
        quarter_round(x, 2, 6, 10, 14), quarter_round(x, 3, 7, 11, 15);
        quarter_round(x, 0, 5, 10, 15), quarter_round(x, 1, 6, 11, 12);
        quarter_round(x, 2, 7, 8, 13), quarter_round(x, 3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t v = x[i] + s.input[i];
        s.block[4 * i] = static_cast<std::uint8_t>(v);
        s.block[4 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        s.block[4 * i + 2] = static_cast<std::uint8_t>(v >> 16);
        s.block[4 * i + 3] = static_cast<std::uint8_t>(v >> 24);
    }
    wipe(x, sizeof x);
    if (++s.input[12] == 0) ++s.input[13];
}

// The keystream of one seed, `out` first and then the next seed: the stream that seed gives.
void keystream(GeneratorState& s, std::span<std::uint8_t> out) {
    static constexpr std::uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    std::memcpy(s.input, kSigma, sizeof kSigma);
    for (std::size_t i = 0; i < 12; ++i) s.input[4 + i] = load_le(s.seed + 4 * i);
    const std::size_t total = out.size() + kSeedLen;
    for (std::size_t at = 0; at < total; at += kBlockLen) {
        next_block(s);
        const std::size_t n = std::min(kBlockLen, total - at);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t pos = at + i;
            if (pos < out.size()) out[pos] = s.block[i];
            else s.next_seed[pos - out.size()] = s.block[i];
        }
    }
    std::memcpy(s.seed, s.next_seed, kSeedLen);
    wipe(s.input, sizeof s.input);
    wipe(s.block, sizeof s.block);
    wipe(s.next_seed, sizeof s.next_seed);
}

// A ChaCha20 keystream keyed from the operating system. Our own small generator (rather than
// OpenSSL's DRBG) so that the reseed point is exactly every 64 KiB of output and its whole state
// sits in the wipe-on-fork page. Every fill also draws the next key and nonce, which it never hands
// out, so the state cannot reproduce earlier output. What the block function leaves in registers
// and on the stack is cleared before a fill returns.
class ThreadGenerator {
public:
    void fill(std::span<std::uint8_t> out) {
        if (out.empty()) return;
        if (!page_.wipes_on_fork()) return os_entropy(out.data(), out.size());
        GeneratorState& s = *page_;
        while (!out.empty()) {
            if (!s.seeded || s.produced >= kReseedInterval) reseed(s);
            const std::size_t chunk = std::min(out.size(), kReseedInterval - s.produced);
            keystream(s, out.first(chunk));
            s.produced += chunk;
            out = out.subspan(chunk);
        }
        clear_vector_registers();
        clear_stack_and_signal_frames(kFillStackClear);
    }

private:
    // The block function's frames take a few hundred bytes (x86-64, GCC 12).
    static constexpr std::size_t kFillStackClear = 1024;

    void reseed(GeneratorState& s) {
        s.seeded = false;
        os_entropy(s.seed, sizeof s.seed);
        s.produced = 0;
        s.seeded = true;
    }

    StatePage page_;
};

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    thread_local ThreadGenerator generator;
    generator.fill(out);
}

}  // namespace zelvor::crypto
