#include "secp/secp.h"

#include <secp256k1_ecdh.h>

#include <cstring>
#include <memory>
#include <new>

#include "crypto/random.h"
#include "crypto/stack_clear.h"
#include "crypto/vector_registers.h"

namespace zelvor::secp {

// The library's read-only static context; 0.2.0 also names it secp256k1_context_static.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const secp256k1_context* static_context() { return secp256k1_context_no_precomp; }
#pragma GCC diagnostic pop

namespace {

// libsecp256k1 0.2.0 leaves secret scalars in its own stack frames. Painting the stack below the
// caller and reading it back after each call shows how deep the library writes: ecdh 3.6 KiB,
// signing 1.8 KiB, blinding 1.5 KiB, key derivation 1.4 KiB, key check 88 bytes (x86-64, GCC 12).
// The clears reach over four times as deep; the key check's also covers the dynamic linker's
// resolution of a first call where symbols bind lazily (1.5 KiB).
constexpr std::size_t kLibraryStackClear = 16 * 1024;
constexpr std::size_t kKeyCheckStackClear = 4 * 1024;

}  // namespace

std::size_t library_stack_clear_size() { return kLibraryStackClear; }
std::size_t key_check_stack_clear_size() { return kKeyCheckStackClear; }

bool seckey_verify(std::span<const std::uint8_t, 32> seckey) {
    bool ok = secp256k1_ec_seckey_verify(static_context(), seckey.data()) == 1;
    crypto::clear_stack<kKeyCheckStackClear>();
    return ok;
}

std::expected<secp256k1_pubkey, Secp256k1Error> parse_pubkey(std::span<const std::uint8_t> bytes) {
    secp256k1_pubkey key;
    if (secp256k1_ec_pubkey_parse(static_context(), &key, bytes.data(), bytes.size()) != 1)
        return std::unexpected(Secp256k1Error::InvalidPublicKey);
    return key;
}

CompressedPublicKey serialize_compressed(const secp256k1_pubkey& key) {
    CompressedPublicKey out{};
    std::size_t len = out.size();
    if (secp256k1_ec_pubkey_serialize(static_context(), out.data(), &len, &key, SECP256K1_EC_COMPRESSED) != 1 ||
        len != out.size())
        ZELVOR_INTERNAL_FAILURE("secp256k1 public key serialisation failed");
    return out;
}

std::expected<secp256k1_ecdsa_signature, Secp256k1Error> parse_signature_compact(
    std::span<const std::uint8_t, 64> bytes) {
    secp256k1_ecdsa_signature sig;
    if (secp256k1_ecdsa_signature_parse_compact(static_context(), &sig, bytes.data()) != 1)
        return std::unexpected(Secp256k1Error::InvalidSignature);
    return sig;
}

std::expected<secp256k1_ecdsa_signature, Secp256k1Error> parse_signature_der(std::span<const std::uint8_t> bytes) {
    secp256k1_ecdsa_signature sig;
    if (secp256k1_ecdsa_signature_parse_der(static_context(), &sig, bytes.data(), bytes.size()) != 1)
        return std::unexpected(Secp256k1Error::InvalidSignature);
    return sig;
}

CompactSignature serialize_signature_compact(const secp256k1_ecdsa_signature& sig) {
    CompactSignature out{};
    if (secp256k1_ecdsa_signature_serialize_compact(static_context(), out.data(), &sig) != 1)
        ZELVOR_INTERNAL_FAILURE("secp256k1 signature serialisation failed");
    return out;
}

BlindedContext::BlindedContext() {
    // Owned before the seed is drawn, so that a failing entropy source does not leak it.
    std::unique_ptr<secp256k1_context, void (*)(secp256k1_context*)> ctx(
        secp256k1_context_create(SECP256K1_CONTEXT_NONE), secp256k1_context_destroy);
    if (ctx == nullptr) throw std::bad_alloc();
    crypto::SecretKey seed;
    crypto::random_bytes(seed.span());
    int ok = secp256k1_context_randomize(ctx.get(), seed.data());
    crypto::clear_vector_registers();  // the blinding scalar, also in calls that handle no other secret
    crypto::clear_stack<kLibraryStackClear>();
    if (ok != 1) ZELVOR_INTERNAL_FAILURE("secp256k1 context blinding failed");
    ctx_ = ctx.release();
}

BlindedContext::~BlindedContext() { secp256k1_context_destroy(ctx_); }

std::expected<secp256k1_pubkey, Secp256k1Error> BlindedContext::pubkey_create(
    std::span<const std::uint8_t, 32> seckey) const {
    secp256k1_pubkey key;
    int ok = secp256k1_ec_pubkey_create(ctx_, &key, seckey.data());
    crypto::clear_stack<kLibraryStackClear>();
    if (ok != 1) return std::unexpected(Secp256k1Error::InvalidSecretKey);
    return key;
}

namespace {
int copy_x(unsigned char* output, const unsigned char* x32, const unsigned char*, void*) {
    std::memcpy(output, x32, 32);
    return 1;
}
}  // namespace

std::expected<crypto::Secret<32>, Secp256k1Error> BlindedContext::ecdh_x(const secp256k1_pubkey& point,
                                                                         std::span<const std::uint8_t, 32> seckey) const {
    crypto::Secret<32> x;
    // On a refused scalar the library still writes a result into `x`; it is dropped and wiped.
    int ok = secp256k1_ecdh(ctx_, x.data(), &point, seckey.data(), copy_x, nullptr);
    crypto::clear_stack<kLibraryStackClear>();
    if (ok != 1) return std::unexpected(Secp256k1Error::InvalidSecretKey);
    return x;
}

std::expected<secp256k1_ecdsa_signature, Secp256k1Error> BlindedContext::sign(
    std::span<const std::uint8_t, 32> digest, std::span<const std::uint8_t, 32> seckey) const {
    secp256k1_ecdsa_signature sig;
    int ok = secp256k1_ecdsa_sign(ctx_, &sig, digest.data(), seckey.data(), secp256k1_nonce_function_rfc6979, nullptr);
    crypto::clear_stack<kLibraryStackClear>();
    if (ok != 1) return std::unexpected(Secp256k1Error::InvalidSecretKey);
    return sig;
}

bool BlindedContext::verify(const secp256k1_ecdsa_signature& sig, std::span<const std::uint8_t, 32> digest,
                            const secp256k1_pubkey& key) const {
    return secp256k1_ecdsa_verify(ctx_, &sig, digest.data(), &key) == 1;
}

GeneratedKey generate_key() {
    BlindedContext ctx;
    GeneratedKey key;
    do crypto::random_bytes(key.secret.span());
    while (!seckey_verify(key.secret));
    auto pubkey = ctx.pubkey_create(key.secret);
    if (!pubkey) ZELVOR_INTERNAL_FAILURE("a verified secret key was refused");
    key.pubkey = *pubkey;
    return key;
}

}  // namespace zelvor::secp
