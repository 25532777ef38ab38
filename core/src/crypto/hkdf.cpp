#include "crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "crypto/libcrypto_init.h"
#include "crypto/secret.h"
#include "crypto/stack_clear.h"
#include "error/error.h"

namespace zelvor::crypto {

namespace {

EVP_KDF* hkdf_algorithm() {
    static const EVP_KDF* const kdf =
        fetch_implementation(EVP_KDF_fetch, OSSL_KDF_NAME_HKDF, "HKDF is not available in libcrypto");
    return const_cast<EVP_KDF*>(kdf);  // a heap object; EVP_KDF_CTX_new counts a reference to it
}

struct KdfContext {
    EVP_KDF_CTX* ctx;
    explicit KdfContext(EVP_KDF* kdf) : ctx(EVP_KDF_CTX_new(kdf)) {
        if (ctx == nullptr) throw std::bad_alloc();
    }
    ~KdfContext() { EVP_KDF_CTX_free(ctx); }
    KdfContext(const KdfContext&) = delete;
    KdfContext& operator=(const KdfContext&) = delete;
};

void* as_param(std::span<const std::uint8_t> s) {
    // OSSL_PARAM takes non-const pointers but only reads them; an empty span still needs an address.
    static std::uint8_t empty = 0;
    return s.empty() ? &empty : const_cast<std::uint8_t*>(s.data());
}

}  // namespace

// HKDF-Extract leaves its inner HMAC digest in libcrypto's frames, from which the public salt
// gives the pseudorandom key; on CPUs without SHA extensions the message schedule of that key
// stays there as well. Painting the stack shows the derivation writing at most 3 KiB deep (x86-64,
// OpenSSL 3.0, every SHA-256 code path); the clear reaches over twice as deep.
constexpr std::size_t kHkdfStackClear = 8 * 1024;

void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
    if (out.empty() || out.size() > 255 * 32) ZELVOR_INTERNAL_FAILURE("HKDF-SHA-256 output length out of range");
    bool derived = false;
    {
        KdfContext kdf(hkdf_algorithm());
        char digest[] = "SHA256";
        OSSL_PARAM params[5];
        int n = 0;
        params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, as_param(ikm), ikm.size());
        if (!salt.empty())
            params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, as_param(salt), salt.size());
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, as_param(info), info.size());
        params[n] = OSSL_PARAM_construct_end();
        derived = EVP_KDF_derive(kdf.ctx, out.data(), out.size(), params) == 1;
    }
    clear_stack<kHkdfStackClear>();
    if (!derived) {
        wipe(out.data(), out.size());
        ZELVOR_INTERNAL_FAILURE("HKDF-SHA-256 derivation failed");
    }
}

}  // namespace zelvor::crypto
