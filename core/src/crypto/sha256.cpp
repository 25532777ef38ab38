#include "crypto/sha256.h"

#include <openssl/evp.h>

#include "error/error.h"

namespace zelvor::crypto {

namespace {
EVP_MD_CTX* as_ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
void check(int ok) {
    if (ok != 1) ZELVOR_INTERNAL_FAILURE("SHA-256 failed");
}
}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr) throw std::bad_alloc();
    check(EVP_DigestInit_ex(as_ctx(ctx_), EVP_sha256(), nullptr));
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
    check(EVP_Digest(data.data(), data.size(), out.data(), nullptr, EVP_sha256(), nullptr));
    return out;
}

Digest sha256(std::string_view data) {
    return sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace zelvor::crypto
