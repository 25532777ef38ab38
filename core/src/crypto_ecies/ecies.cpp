/*
 * Builds and opens version-1 organisation payloads. Sealing draws a fresh ephemeral key pair and
 * nonce, takes the X coordinate of the ephemeral scalar times the organisation key, derives an
 * AES-256-GCM key from it and seals behind the header. Opening reads the ephemeral key from the
 * header and repeats the derivation with the organisation private key. The domain label enters
 * both the key derivation and the associated data, so a payload sealed for one domain does not
 * open under another. Caller mistakes come back as Ecies errors; states the code rules out end in
 * internal failure.
 */
#include "crypto_ecies/ecies.h"

#include <algorithm>
#include <limits>

#include "crypto/aes_gcm.h"
#include "crypto/hkdf.h"
#include "crypto/key_hex.h"
#include "crypto/random.h"
#include "text/text.h"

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
// Checked at compile time that each label is exactly the prefix followed by its name. For example,
// "verdict" gives 27 + 7 = 34 bytes.
constexpr bool labels_well_formed() {
    for (const auto& d : kDomains)
        if (d.label.size() != kLabelPrefix.size() + d.name.size() || !d.label.starts_with(kLabelPrefix) ||
            !d.label.ends_with(d.name))
            return false;
    return true;
}
static_assert(labels_well_formed());

// Both organisation keys may carry one "0x" or "0X".
constexpr text::HexPrefix kKeyPrefix = text::HexPrefix::Once;

// Header offsets: the version byte is at 0 and the ephemeral key at 1. The nonce starts at 34, and
// with the format's 12-byte nonce the ciphertext starts at 46.
constexpr std::size_t kEphemeralOffset = 1;
constexpr std::size_t kNonceOffset = kEphemeralOffset + 33;
constexpr std::size_t kSealedOffset = kNonceOffset + crypto::kGcmNonceLen;

// The organisation private key read as the public key is (trimmed, one "0x" or "0X" removed,
// lower-cased), decoded without making a copy of the text. An invalid character is reported as it
// stands in the lower-cased text.
Result<crypto::SecretKey> decode_org_private_key(std::string_view text) {
    // From here on, text is the cleaned digits, so the length reported below counts those digits
    // and not the raw input.
    text = text::clean_hex(text, kKeyPrefix);
    auto key = crypto::decode_private_key(text);
    if (key) return std::move(*key);
    text::HexError e = key.error();
    if (e.kind == text::HexError::Kind::InvalidLength)
        return fail(Error::ecies("invalid privkey: expected 32 bytes, got " + std::to_string(text.size() / 2)));
    // For example, an invalid 'G' is reported as 'g'.
    if (e.kind == text::HexError::Kind::InvalidCharacter && e.byte >= 'A' && e.byte <= 'Z') e.byte += 'a' - 'A';
    return fail(Error::ecies("privkey hex decode: " + e.display()));
}

}  // namespace

// Linear scan with the first match winning. An enum value missing from the table is an internal
// failure, not an empty label.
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

Result<crypto::Secret<32>> shared_x(std::span<const std::uint8_t, 32> d, const secp256k1_pubkey& q) {
    // The library's constant-time range check; which end of the range failed is asked only after.
    if (!secp::seckey_verify(d)) {
        // The constant-time check has already failed here. Any nonzero byte means the value is at
        // or above the curve's order; a scalar of all zero bytes gets the tweak message instead.
        if (std::any_of(d.begin(), d.end(), [](std::uint8_t b) { return b != 0; }))
            return fail(Error::ecies("scalar from privkey: the value is not a member of secp256k1 field"));
        return fail(Error::ecies(std::string("ecdh mul_tweak: ") + secp256k1_error_text(Secp256k1Error::InvalidTweak)));
    }
    secp::BlindedContext ctx;
    auto x = ctx.ecdh_x(q, d);
    // seckey_verify has already accepted the scalar, so a refusal here is treated as impossible
    // rather than as a caller error.
    if (!x) ZELVOR_INTERNAL_FAILURE("a verified secret scalar was refused");
    return std::move(*x);
}

crypto::Secret<32> derive_key(std::span<const std::uint8_t, 32> x, std::span<const std::uint8_t, 33> ephemeral_pubkey,
                              EciesDomain domain) {
    // The key is written straight into a Secret, so it is wiped when the caller's copy is
    // destroyed.
    crypto::Secret<32> key;
    crypto::hkdf_sha256(ephemeral_pubkey, x, crypto::as_bytes(domain_label(domain)), key.span());
    return key;
}

// For example, domain Verdict with aad "abc" gives "zelvor/org-ecies/aes256gcm/verdict|abc", 34 +
// 1 + 3 = 38 bytes. The reserve makes this a single allocation.
std::vector<std::uint8_t> aad_bytes(EciesDomain domain, std::string_view aad) {
    std::string_view label = domain_label(domain);
    std::vector<std::uint8_t> out;
    out.reserve(label.size() + 1 + aad.size());
    out.insert(out.end(), label.begin(), label.end());
    out.push_back('|');
    out.insert(out.end(), aad.begin(), aad.end());
    return out;
}

Result<secp256k1_pubkey> parse_org_public_key(std::string_view org_pub_key_hex) {
    auto org_bytes = text::hex_decode(text::clean_hex_lower(org_pub_key_hex, kKeyPrefix));
    if (!org_bytes) return fail(Error::ecies("org public key hex decode: " + org_bytes.error().display()));
    // Only the 33-byte compressed form passes; an uncompressed 65-byte key is rejected before the
    // library parses it.
    if (org_bytes->size() != 33)
        return fail(Error::ecies("invalid org public key: expected 33 bytes (compressed secp256k1), got " +
                                 std::to_string(org_bytes->size())));
    auto org_key = secp::parse_pubkey(*org_bytes);
    if (!org_key) return fail(Error::ecies(std::string("org public key: ") + secp256k1_error_text(org_key.error())));
    return *org_key;
}

Result<std::size_t> payload_size(std::size_t plaintext_size) {
    // Beyond GCM's limit the caller gets the same message as a failed seal. Otherwise, for
    // example, 100 bytes need 162.
    if (plaintext_size > crypto::kGcmMaxPlaintext) return fail(Error::ecies(std::string(crypto::kSealFailure)));
    return plaintext_size + kPayloadOverhead;
}

Result<void> seal_for_org(crypto::Plaintext plaintext, const secp256k1_pubkey& org_key, std::string_view aad,
                          EciesDomain domain, std::span<std::uint8_t> out) {
    const std::string_view plain = plaintext;
    // The caller must size out with payload_size; any other size is a programming error.
    if (out.size() != plain.size() + kPayloadOverhead) ZELVOR_INTERNAL_FAILURE("payload room of the wrong size");
    // Each call has its own ephemeral key, so no two payloads share an AES key, even for the same
    // plaintext.
    auto ephemeral = secp::generate_key();
    auto ephemeral_pub = secp::serialize_compressed(ephemeral.pubkey);

    auto x = shared_x(ephemeral.secret, org_key);
    if (!x) return fail(x.error());
    auto key = derive_key(*x, ephemeral_pub, domain);
    auto nonce = crypto::random_array<crypto::kGcmNonceLen>();

    // Sealed in place behind the header: the payload is the one buffer of its size.
    out[0] = kFormatVersion;
    std::copy(ephemeral_pub.begin(), ephemeral_pub.end(), out.begin() + kEphemeralOffset);
    std::copy(nonce.begin(), nonce.end(), out.begin() + kNonceOffset);
    // The ciphertext and tag are written directly into out after the header, bound to the domain
    // label and the caller's aad.
    if (!crypto::aes256_gcm_seal_into(key, nonce, aad_bytes(domain, aad), crypto::as_bytes(plain),
                                      out.subspan(kSealedOffset)))
        return fail(Error::ecies(std::string(crypto::kSealFailure)));
    return {};
}

// Parses, sizes and then seals. An empty plaintext yields a 62-byte payload.
Result<std::vector<std::uint8_t>> encrypt_for_org(crypto::Plaintext plaintext, std::string_view org_pub_key_hex,
                                                  std::string_view aad, EciesDomain domain) {
    auto org_key = parse_org_public_key(org_pub_key_hex);
    if (!org_key) return fail(org_key.error());
    auto size = payload_size(std::string_view(plaintext).size());
    if (!size) return fail(size.error());
    std::vector<std::uint8_t> payload(*size);
    if (auto sealed = seal_for_org(plaintext, *org_key, aad, domain, payload); !sealed) return fail(sealed.error());
    return payload;
}

Result<crypto::DecryptedText> decrypt_for_org(std::span<const std::uint8_t> payload, crypto::PrivateKeyText org_priv_key_hex,
                                    std::string_view aad, EciesDomain domain) {
    // 62 bytes is the payload of an empty plaintext. This check comes before the version byte and
    // the fixed-size header slices are read.
    if (payload.size() < kPayloadOverhead) return fail(Error::ecies("malformed encrypted payload: too short"));
    if (payload[0] != kFormatVersion)
        return fail(Error::ecies("unsupported encrypted payload version: " + std::to_string(payload[0]) +
                                 " (expected 1)"));
    auto ephemeral_pub = payload.subspan<kEphemeralOffset, 33>();
    // The public header is validated before the private key is decoded, so a malformed payload is
    // rejected without handling the secret.
    auto ephemeral_key = secp::parse_pubkey(ephemeral_pub);
    if (!ephemeral_key)
        return fail(Error::ecies(std::string("ephemeral pubkey: ") + secp256k1_error_text(ephemeral_key.error())));

    auto secret = decode_org_private_key(org_priv_key_hex);
    if (!secret) return fail(secret.error());
    // An out-of-range organisation key is reported here with its own message, so shared_x's range
    // messages apply only to ephemeral scalars.
    if (!secp::seckey_verify(*secret))
        return fail(Error::ecies(std::string("privkey: ") + secp256k1_error_text(Secp256k1Error::InvalidSecretKey)));

    auto x = shared_x(*secret, *ephemeral_key);
    if (!x) return fail(x.error());
    auto key = derive_key(*x, ephemeral_pub, domain);
    // A wrong domain, wrong aad, wrong key or altered byte makes the tag check fail here.
    auto plain = crypto::aes256_gcm_open_text(key, payload.subspan<kNonceOffset, crypto::kGcmNonceLen>(),
                                              aad_bytes(domain, aad), payload.subspan(kSealedOffset));
    if (!plain) return fail(Error::ecies(std::move(plain.error())));
    return std::move(*plain);
}

std::optional<std::uint64_t> encrypted_length(std::uint64_t plaintext_byte_length) {
    // For example, UINT64_MAX - 62 gives UINT64_MAX, and one more gives nothing.
    if (plaintext_byte_length > std::numeric_limits<std::uint64_t>::max() - kPayloadOverhead) return std::nullopt;
    return plaintext_byte_length + kPayloadOverhead;
}

}  // namespace zelvor::crypto_ecies
