/*
 * Seals and opens AES-256-GCM messages through libcrypto's EVP cipher interface, with the 16-byte
 * tag placed after the ciphertext. Each call builds its own context, keys it with init, and then
 * passes the associated data and the message through update. Sealing reads the tag after the final
 * step. Opening hands the tag in before the final step, which checks it. aes256_gcm_seal sizes a
 * vector and delegates to aes256_gcm_seal_into, and aes256_gcm_open_text adds a UTF-8 check to
 * aes256_gcm_open. Over-limit input and failed authentication return no value, while libcrypto
 * set-up failures go to ZELVOR_INTERNAL_FAILURE.
 */
#include "crypto/aes_gcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <new>

#include "crypto/libcrypto_init.h"
#include "error/error.h"
#include "text/utf8_check.h"

namespace zelvor::crypto {

namespace {

// EVP takes int lengths: feed longer inputs in pieces.
constexpr std::size_t kPiece = std::size_t{1} << 30;

// Owns one EVP_CIPHER_CTX and frees it on every exit path, including early returns. Copying is
// deleted so two owners cannot free it twice.
class CipherContext {
public:
    CipherContext() : ctx_(EVP_CIPHER_CTX_new()) {
        if (ctx_ == nullptr) throw std::bad_alloc();
    }
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx_); }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    EVP_CIPHER_CTX* get() const { return ctx_; }

private:
    EVP_CIPHER_CTX* ctx_;
};

const EVP_CIPHER* aes_256_gcm() {
    static const EVP_CIPHER* const cipher =
        fetch_implementation(EVP_CIPHER_fetch, "AES-256-GCM", "AES-256-GCM is not available in libcrypto");
    return cipher;
}

void init(const CipherContext& c, bool encrypt, std::span<const std::uint8_t, kAesKeyLen> key,
          std::span<const std::uint8_t, kGcmNonceLen> nonce) {
    // The default GCM nonce length of libcrypto is the 12 bytes used here.
    int ok = EVP_CipherInit_ex(c.get(), aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0);
    if (ok != 1) ZELVOR_INTERNAL_FAILURE("AES-256-GCM could not be set up");
}

// Feeds `in` through the cipher into `out` (nullptr for associated data). False if libcrypto refuses.
bool update(const CipherContext& c, std::uint8_t* out, std::span<const std::uint8_t> in) {
    while (!in.empty()) {
        std::size_t n = std::min(in.size(), kPiece);
        int len = 0;
        // The cast cannot overflow because n is at most kPiece (2^30). For example, a 3 GiB input
        // goes through as three pieces of 1 GiB.
        if (EVP_CipherUpdate(c.get(), out, &len, in.data(), static_cast<int>(n)) != 1) return false;
        if (out != nullptr) {
            // GCM emits one output byte per input byte, so a shorter len would leave part of `out`
            // unwritten.
            if (static_cast<std::size_t>(len) != n) return false;
            out += n;
        }
        in = in.subspan(n);
    }
    return true;
}

}  // namespace

bool aes256_gcm_seal_into(std::span<const std::uint8_t, kAesKeyLen> key, std::span<const std::uint8_t, kGcmNonceLen> nonce,
                          std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext,
                          std::span<std::uint8_t> out) {
    // A wrong size here is the caller's mistake, not bad input. For example, a 100-byte plaintext
    // needs exactly 116 bytes of `out`.
    if (out.size() != plaintext.size() + kGcmTagLen) ZELVOR_INTERNAL_FAILURE("AES-256-GCM output of the wrong size");
    if (plaintext.size() > kGcmMaxPlaintext || aad.size() > kGcmMaxAad) return false;
    CipherContext c;
    init(c, true, key, nonce);
    if (!update(c, nullptr, aad) || !update(c, out.data(), plaintext)) return false;
    int len = 0;
    // GCM's final step writes nothing, so len must be 0. The pointer given is where the tag is
    // about to go.
    if (EVP_EncryptFinal_ex(c.get(), out.data() + plaintext.size(), &len) != 1 || len != 0) return false;
    // The tag fills the 16 bytes that follow the ciphertext.
    if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagLen),
                            out.data() + plaintext.size()) != 1)
        ZELVOR_INTERNAL_FAILURE("AES-256-GCM tag could not be read");
    return true;
}

std::optional<std::vector<std::uint8_t>> aes256_gcm_seal(std::span<const std::uint8_t, kAesKeyLen> key,
                                                         std::span<const std::uint8_t, kGcmNonceLen> nonce,
                                                         std::span<const std::uint8_t> aad,
                                                         std::span<const std::uint8_t> plaintext) {
    // Checked before the vector is allocated, so an oversized request allocates nothing. seal_into
    // checks again.
    if (plaintext.size() > kGcmMaxPlaintext) return std::nullopt;
    std::vector<std::uint8_t> out(plaintext.size() + kGcmTagLen);
    if (!aes256_gcm_seal_into(key, nonce, aad, plaintext, out)) return std::nullopt;
    return out;
}

std::optional<Secret<>> aes256_gcm_open(std::span<const std::uint8_t, kAesKeyLen> key,
                                                         std::span<const std::uint8_t, kGcmNonceLen> nonce,
                                                         std::span<const std::uint8_t> aad,
                                                         std::span<const std::uint8_t> sealed) {
    if (sealed.size() < kGcmTagLen) return std::nullopt;
    // For example, 40 sealed bytes split into 24 bytes of ciphertext and a 16-byte tag.
    auto ciphertext = sealed.first(sealed.size() - kGcmTagLen);
    auto tag = sealed.last(kGcmTagLen);
    if (ciphertext.size() > kGcmMaxPlaintext || aad.size() > kGcmMaxAad) return std::nullopt;
    CipherContext c;
    init(c, false, key, nonce);
    Secret<> out(ciphertext.size(), for_overwrite);
    if (!update(c, nullptr, aad) || !update(c, out.data(), ciphertext)) return std::nullopt;
    // The expected tag must be in place before EVP_DecryptFinal_ex, which compares it with the
    // computed one.
    if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagLen),
                            const_cast<std::uint8_t*>(tag.data())) != 1)
        ZELVOR_INTERNAL_FAILURE("AES-256-GCM tag could not be set");
    int len = 0;
    // Nothing of an unauthenticated plaintext leaves this function: `out` wipes itself.
    if (EVP_DecryptFinal_ex(c.get(), out.data() + out.size(), &len) != 1) return std::nullopt;
    return out;
}

std::expected<DecryptedText, std::string> aes256_gcm_open_text(std::span<const std::uint8_t, kAesKeyLen> key,
                                                          std::span<const std::uint8_t, kGcmNonceLen> nonce,
                                                          std::span<const std::uint8_t> aad,
                                                          std::span<const std::uint8_t> sealed) {
    auto plain = aes256_gcm_open(key, nonce, aad, sealed);
    // Every authentication failure gets the same fixed message, with no detail about the cause.
    if (!plain) return std::unexpected(std::string(kOpenFailure));
    // Only bytes that have passed authentication are measured.
    auto shape = text::measure_utf8(*plain);
    if (!shape) return std::unexpected("decrypted bytes not utf-8: " + shape.error().display());
    return DecryptedText{std::move(*plain), *shape};
}

}  // namespace zelvor::crypto
