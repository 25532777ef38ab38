// HKDF, AES-256-GCM, Base64 and the per-thread random generator. Expected values were computed
// with Python's `cryptography` and `base64` from the inputs shown.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crypto/aes_gcm.h"
#include "crypto/base64.h"
#include "crypto/hkdf.h"
#include "crypto/libcrypto_init.h"
#include "crypto/random.h"
#include "text/text.h"

namespace zelvor::crypto {
namespace {

std::vector<std::uint8_t> unhex(std::string_view s) { return text::hex_decode(s).value(); }
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::vector<std::uint8_t> range(int from, int count) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(from + i));
    return out;
}

std::vector<std::uint8_t> hkdf(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                               std::span<const std::uint8_t> info, std::size_t length) {
    std::vector<std::uint8_t> out(length);
    hkdf_sha256(salt, ikm, info, out);
    return out;
}

// ikm = bytes(range(32)); salt = 02 followed by 32 bytes 11; info = b"zelvor test info"
TEST(Hkdf, MatchesReferenceVectors) {
    auto ikm = range(0, 32);
    auto salt = unhex("02" + std::string(64, '1'));
    auto info = bytes("zelvor test info");
    EXPECT_EQ(text::hex_encode(hkdf(salt, ikm, info, 32)),
              "ab0c00b0805f4b52cb3d5173142fe0305852d9d5892c38f3afcfd386d811d40c");
    // No salt is the RFC's 32 zero bytes.
    EXPECT_EQ(text::hex_encode(hkdf({}, ikm, info, 32)),
              "3018d6580c3790f0eab3af2bc704b2ba0a903a3ee76ff372f189bf1831bce715");
    EXPECT_EQ(text::hex_encode(hkdf(salt, ikm, {}, 80)),
              "a3da931c41a02f2f2967154938f2a8ec80f315d508cb5621a93c7165e45eafe63b2aa1f357613d7a36a7f586ec295b"
              "793a186a07b720fbb1165906b6925263282df98e50b7fc671a0700f9070d6271c4");
}

struct GcmFixture {
    std::vector<std::uint8_t> key = range(100, 32);
    std::vector<std::uint8_t> nonce = range(0, 12);
    std::span<const std::uint8_t, kAesKeyLen> k() const { return std::span<const std::uint8_t, kAesKeyLen>(key); }
    std::span<const std::uint8_t, kGcmNonceLen> n() const {
        return std::span<const std::uint8_t, kGcmNonceLen>(nonce);
    }
};

// key = bytes(range(100, 132)); nonce = bytes(range(12))
TEST(AesGcm, SealMatchesReferenceAndOpens) {
    GcmFixture f;
    auto aad = bytes("hdr|aad");
    auto plain = bytes("attack at dawn \xe2\x9c\x93");
    auto sealed = aes256_gcm_seal(f.k(), f.n(), aad, plain);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(text::hex_encode(*sealed), "fedf4c2dde26e188e933faa9e1f4a850758437ba59adbc8cb254b0806f55c029c352");
    auto opened = aes256_gcm_open(f.k(), f.n(), aad, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::vector<std::uint8_t>(opened->span().begin(), opened->span().end()), plain);

    auto empty = aes256_gcm_seal(f.k(), f.n(), {}, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(text::hex_encode(*empty), "97d1bbb52b6c8c858b0fea7f2f72d093");
    auto opened_empty = aes256_gcm_open(f.k(), f.n(), {}, *empty);
    ASSERT_TRUE(opened_empty);
    EXPECT_TRUE(opened_empty->empty());
}

TEST(AesGcm, OpenRefusesAnythingThatDoesNotAuthenticate) {
    GcmFixture f;
    auto aad = bytes("hdr|aad");
    auto sealed = *aes256_gcm_seal(f.k(), f.n(), aad, bytes("attack at dawn"));
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto changed = sealed;
        changed[i] ^= 0x01;
        EXPECT_FALSE(aes256_gcm_open(f.k(), f.n(), aad, changed)) << "byte " << i;
    }
    EXPECT_FALSE(aes256_gcm_open(f.k(), f.n(), bytes("hdr|aae"), sealed));
    EXPECT_FALSE(aes256_gcm_open(f.k(), f.n(), {}, sealed));
    auto other_nonce = f.nonce;
    other_nonce[11] ^= 0x80;
    EXPECT_FALSE(aes256_gcm_open(f.k(), std::span<const std::uint8_t, kGcmNonceLen>(other_nonce), aad, sealed));
    EXPECT_FALSE(aes256_gcm_open(f.k(), f.n(), aad, std::span(sealed).first(sealed.size() - 1)));
    EXPECT_FALSE(aes256_gcm_open(f.k(), f.n(), aad, std::span(sealed).first(15)));
}

TEST(Base64, StandardAlphabetWithPadding) {
    struct Case {
        std::vector<std::uint8_t> in;
        std::string out;
    };
    for (const auto& c : std::vector<Case>{{bytes(""), ""},
                                           {bytes("f"), "Zg=="},
                                           {bytes("fo"), "Zm8="},
                                           {bytes("foo"), "Zm9v"},
                                           {bytes("foob"), "Zm9vYg=="},
                                           {{0xff, 0xfe, 0xfd, 0x00}, "//79AA=="}})
        EXPECT_EQ(base64_encode(c.in), c.out);
    // No line breaks however long the input.
    auto long_text = base64_encode(std::vector<std::uint8_t>(3000, 0xAB));
    EXPECT_EQ(long_text.size(), 4000u);
    EXPECT_EQ(long_text.find('\n'), std::string::npos);
}

TEST(Base64, InPlaceMatchesTheCopyingEncoder) {
    // Sizes around the in-place encoder's pieces of 3072 bytes, and several pieces.
    for (std::size_t size : {0, 1, 2, 3, 4, 3071, 3072, 3073, 6143, 6144, 6145, 10000}) {
        std::vector<std::uint8_t> data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        std::vector<std::uint8_t> buffer(base64_size(size), 0xEE);
        std::copy(data.begin(), data.end(), buffer.begin());
        base64_encode_in_place(buffer.data(), size);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), base64_encode(data)) << size;
    }
}

TEST(Random, DrawsDifferAcrossCallsReseedsAndThreads) {
    std::set<std::array<std::uint8_t, 32>> seen;
    for (int i = 0; i < 100; ++i) seen.insert(random_array<32>());
    EXPECT_EQ(seen.size(), 100u);

    // Several reseed intervals in one request, with no repeated 32-byte block.
    std::vector<std::uint8_t> big(3 * 64 * 1024 + 17);
    random_bytes(big);
    std::set<std::vector<std::uint8_t>> blocks;
    for (std::size_t i = 0; i + 32 <= big.size(); i += 32) blocks.insert({big.begin() + i, big.begin() + i + 32});
    EXPECT_EQ(blocks.size(), big.size() / 32);

    std::array<std::uint8_t, 32> from_thread{};
    std::thread([&] { from_thread = random_array<32>(); }).join();
    EXPECT_FALSE(seen.contains(from_thread));
}

TEST(Random, ForkedChildDoesNotRepeatParentStream) {
    random_array<32>();  // seed this thread's generator before forking
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto child = random_array<32>();
        ssize_t w = write(fds[1], child.data(), child.size());
        _exit(w == 32 ? 0 : 1);
    }
    auto parent = random_array<32>();
    std::array<std::uint8_t, 32> child{};
    ASSERT_EQ(read(fds[0], child.data(), child.size()), 32);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_NE(parent, child);
}

// Runs among the exit handlers, after those registered later than itself (libcrypto's, were it to
// register one): libcrypto's state must still be there (it refuses to start again once cleaned up).
void exit_with_libcrypto_state() { std::_Exit(OPENSSL_init_crypto(0, nullptr) == 1 ? 0 : 3); }

// Daemon threads that the interpreter ends at exit run their thread-exit clean-up while the exit
// handlers run: libcrypto must not free its per-thread state there.
TEST(LibcryptoInit, RegistersNoCleanUpAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose first initialisation is ours
    EXPECT_EXIT(
        {
            std::atexit(exit_with_libcrypto_state);
            init_libcrypto();
            random_array<32>();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelvor::crypto
