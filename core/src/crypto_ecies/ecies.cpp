#include "crypto_ecies/ecies.h"

#include <algorithm>
#include <limits>

#include "crypto/aes_gcm.h"
#include "crypto/hkdf.h"
#include "crypto/random.h"
#include "text/text.h"
#include "text/utf8_check.h"

namespace zelvor::crypto_ecies {

namespace {

constexpr std::string_view kLabelPrefix = "zelvor/org-ecies/aes256gcm/";
static_assert(kLabelPrefix.size() == 27);

struct DomainEntry {
    EciesDomain domain;
    std::string_view name;
    std::string_view label;
};

constexpr DomainEntry kDomains[] = {
    {EciesDomain::Toolcall, "toolcall", "zelvor/org-ecies/aes256gcm/toolcall"},
    {EciesDomain::Verdict, "verdict", "zelvor/org-ecies/aes256gcm/verdict"},
    {EciesDomain::Note, "note", "zelvor/org-ecies/aes256gcm/note"},
    {EciesDomain::Policy, "policy", "zelvor/org-ecies/aes256gcm/policy"},
    {EciesDomain::Raw, "raw", "zelvor/org-ecies/aes256gcm/raw"},
};
constexpr bool labels_well_formed() {
    for (const auto& d : kDomains)
        if (d.label.size() != kLabelPrefix.size() + d.name.size() || !d.label.starts_with(kLabelPrefix) ||
            !d.label.ends_with(d.name))
            return false;
    return true;
}
static_assert(labels_well_formed());

// The order n of the secp256k1 group, big-endian.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
    0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};

constexpr std::size_t kEphemeralOffset = 1;
constexpr std::size_t kNonceOffset = kEphemeralOffset + 33;
constexpr std::size_t kSealedOffset = kNonceOffset + crypto::kGcmNonceLen;

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string_view domain_label(EciesDomain domain) {
    for (const auto& d : kDomains)
        if (d.domain == domain) return d.label;
    ZELVOR_INTERNAL_FAILURE("unknown encryption domain");
}

std::optional<EciesDomain> domain_from_name(std::string_view name) {
    for (const auto& d : kDomains)
        if (d.name == name) return d.domain;
    return std::nullopt;
}

std::string normalize_hex(std::string_view s) {
    s = text::trim(s);
    if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Result<std::array<std::uint8_t, 32>> shared_x(std::span<const std::uint8_t, 32> d, const secp256k1_pubkey& q) {
    if (!std::lexicographical_compare(d.begin(), d.end(), kGroupOrder.begin(), kGroupOrder.end()))
        return fail(Error::ecies("scalar from privkey: the value is not a member of secp256k1 field"));
    secp::BlindedContext ctx;
    secp256k1_pubkey point = q;
    if (auto mul = ctx.pubkey_tweak_mul(point, d); !mul)
        return fail(Error::ecies(std::string("ecdh mul_tweak: ") + secp256k1_error_text(mul.error())));
    auto compressed = secp::serialize_compressed(point);
    std::array<std::uint8_t, 32> x{};
    std::copy(compressed.begin() + 1, compressed.end(), x.begin());
    return x;
}

std::array<std::uint8_t, 32> derive_key(std::span<const std::uint8_t, 32> x,
                                        std::span<const std::uint8_t, 33> ephemeral_pubkey, EciesDomain domain) {
    auto derived = crypto::hkdf_sha256(ephemeral_pubkey, x, as_bytes(domain_label(domain)), 32);
    std::array<std::uint8_t, 32> key{};
    std::copy(derived.begin(), derived.end(), key.begin());
    return key;
}

std::vector<std::uint8_t> aad_bytes(EciesDomain domain, std::string_view aad) {
    std::string_view label = domain_label(domain);
    std::vector<std::uint8_t> out;
    out.reserve(label.size() + 1 + aad.size());
    out.insert(out.end(), label.begin(), label.end());
    out.push_back('|');
    out.insert(out.end(), aad.begin(), aad.end());
    return out;
}

Result<std::vector<std::uint8_t>> encrypt_for_org(std::string_view plaintext, std::string_view org_pub_key_hex,
                                                  std::string_view aad, EciesDomain domain) {
    auto org_bytes = text::hex_decode(normalize_hex(org_pub_key_hex));
    if (!org_bytes) return fail(Error::ecies("org public key hex decode: " + org_bytes.error().display()));
    if (org_bytes->size() != 33)
        return fail(Error::ecies("invalid org public key: expected 33 bytes (compressed secp256k1), got " +
                                 std::to_string(org_bytes->size())));
    auto org_key = secp::parse_pubkey(*org_bytes);
    if (!org_key) return fail(Error::ecies(std::string("org public key: ") + secp256k1_error_text(org_key.error())));

    secp::BlindedContext ctx;
    secp::SecretKey ephemeral_secret = crypto::random_array<32>();
    while (!secp::seckey_verify(ephemeral_secret)) ephemeral_secret = crypto::random_array<32>();
    auto ephemeral_key = ctx.pubkey_create(ephemeral_secret);
    if (!ephemeral_key) ZELVOR_INTERNAL_FAILURE("a verified ephemeral secret key was refused");
    auto ephemeral_pub = secp::serialize_compressed(*ephemeral_key);

    auto x = shared_x(ephemeral_secret, *org_key);
    if (!x) return fail(x.error());
    auto key = derive_key(*x, ephemeral_pub, domain);
    auto nonce = crypto::random_array<crypto::kGcmNonceLen>();
    auto sealed = crypto::aes256_gcm_seal(key, nonce, aad_bytes(domain, aad), as_bytes(plaintext));
    if (!sealed) return fail(Error::ecies("aes-gcm encrypt: aead::Error"));

    std::vector<std::uint8_t> payload;
    payload.reserve(kSealedOffset + sealed->size());
    payload.push_back(kFormatVersion);
    payload.insert(payload.end(), ephemeral_pub.begin(), ephemeral_pub.end());
    payload.insert(payload.end(), nonce.begin(), nonce.end());
    payload.insert(payload.end(), sealed->begin(), sealed->end());
    return payload;
}

Result<std::string> decrypt_for_org(std::span<const std::uint8_t> payload, std::string_view org_priv_key_hex,
                                    std::string_view aad, EciesDomain domain) {
    if (payload.size() < kPayloadOverhead) return fail(Error::ecies("malformed encrypted payload: too short"));
    if (payload[0] != kFormatVersion)
        return fail(Error::ecies("unsupported encrypted payload version: " + std::to_string(payload[0]) +
                                 " (expected 1)"));
    auto ephemeral_pub = payload.subspan<kEphemeralOffset, 33>();
    auto ephemeral_key = secp::parse_pubkey(ephemeral_pub);
    if (!ephemeral_key)
        return fail(Error::ecies(std::string("ephemeral pubkey: ") + secp256k1_error_text(ephemeral_key.error())));

    auto priv = text::hex_decode(normalize_hex(org_priv_key_hex));
    if (!priv) return fail(Error::ecies("privkey hex decode: " + priv.error().display()));
    if (priv->size() != 32)
        return fail(Error::ecies("invalid privkey: expected 32 bytes, got " + std::to_string(priv->size())));
    auto secret = std::span<const std::uint8_t, 32>(*priv);
    if (!secp::seckey_verify(secret))
        return fail(Error::ecies(std::string("privkey: ") + secp256k1_error_text(Secp256k1Error::InvalidSecretKey)));

    auto x = shared_x(secret, *ephemeral_key);
    if (!x) return fail(x.error());
    auto key = derive_key(*x, ephemeral_pub, domain);
    auto plain = crypto::aes256_gcm_open(key, payload.subspan<kNonceOffset, crypto::kGcmNonceLen>(),
                                         aad_bytes(domain, aad), payload.subspan(kSealedOffset));
    if (!plain) return fail(Error::ecies("aes-gcm decrypt: aead::Error"));
    if (auto bad = text::check_utf8(*plain)) return fail(Error::ecies("decrypted bytes not utf-8: " + bad->display()));
    return std::string(plain->begin(), plain->end());
}

std::optional<std::uint64_t> encrypted_length(std::uint64_t plaintext_byte_length) {
    if (plaintext_byte_length > std::numeric_limits<std::uint64_t>::max() - kPayloadOverhead) return std::nullopt;
    return plaintext_byte_length + kPayloadOverhead;
}

}  // namespace zelvor::crypto_ecies
