/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one shot or piece by piece. One
 * algorithm object is fetched per process and shared by every hash. Each Sha256 owns one digest
 * context: the constructor initialises it, update feeds it and finish closes it. Any OpenSSL call
 * that does not return 1 ends in an internal failure.
 */
#include "crypto/sha256.h"

#include <openssl/evp.h>

#include "crypto/libcrypto_init.h"
#include "error/error.h"

namespace zelvor::crypto {

namespace {
// The header keeps the context as void* and so includes no OpenSSL header; this casts it back.
EVP_MD_CTX* as_ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
void check(int ok) {
    if (ok != 1) ZELVOR_INTERNAL_FAILURE("SHA-256 failed");
}

// Fetched once: a tree hash makes one hash per node.
const EVP_MD* sha256_md() {
    // A function-local static, so the fetch runs once even when several threads hash at the same
    // time.
    static const EVP_MD* const md = fetch_implementation(EVP_MD_fetch, "SHA2-256", "SHA-256 is not available");
    return md;
}
}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    // A null context means OpenSSL could not allocate. It is reported as a standard allocation
    // failure before anything uses it.
    if (ctx_ == nullptr) throw std::bad_alloc();
    check(EVP_DigestInit_ex(as_ctx(ctx_), sha256_md(), nullptr));
}

Sha256::~Sha256() { EVP_MD_CTX_free(as_ctx(ctx_)); }

void Sha256::update(std::span<const std::uint8_t> data) {
    check(EVP_DigestUpdate(as_ctx(ctx_), data.data(), data.size()));
}

void Sha256::update(std::string_view data) { check(EVP_DigestUpdate(as_ctx(ctx_), data.data(), data.size())); }

Digest Sha256::finish() {
    Digest out{};
    unsigned int len = 0;
    check(EVP_DigestFinal_ex(as_ctx(ctx_), out.data(), &len));
    return out;
}

Digest sha256(std::span<const std::uint8_t> data) {
    Digest out{};
    // The length output is not needed because the digest is always 32 bytes.
    check(EVP_Digest(data.data(), data.size(), out.data(), nullptr, sha256_md(), nullptr));
    return out;
}

Digest sha256(std::string_view data) {
    return sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace zelvor::crypto
