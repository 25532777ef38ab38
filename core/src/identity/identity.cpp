#include "identity/identity.h"

#include <algorithm>

#include "crypto/random.h"
#include "secp/secp.h"
#include "text/text.h"

namespace zelvor::identity {

namespace {

secp::SecretKey decode_secret(std::string_view hex64) {
    secp::SecretKey out{};
    auto bytes = text::hex_decode(hex64);
    if (!bytes || bytes->size() != out.size()) ZELVOR_INTERNAL_FAILURE("private key text was not 64 digits");
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

bool is_valid_private_key(std::string_view s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), text::is_hex_digit);
}

Result<std::string> derive_public_key(std::string_view privkey_hex) {
    if (!is_valid_private_key(privkey_hex)) return fail(Error::invalid_private_key());
    auto seckey = decode_secret(privkey_hex);
    if (!secp::seckey_verify(seckey)) return fail(Error::secp256k1(Secp256k1Error::InvalidSecretKey));
    secp::BlindedContext ctx;
    auto key = ctx.pubkey_create(seckey);
    if (!key) return fail(Error::secp256k1(key.error()));
    return text::hex_encode(secp::serialize_compressed(*key));
}

Result<AgentAuth> load_agent(std::string_view privkey) {
    std::string_view s = text::trim(privkey);
    while (s.starts_with("0x")) s.remove_prefix(2);
    if (s.empty()) return fail(Error::invalid_private_key());
    std::string lower = ascii_lower(s);
    if (!is_valid_private_key(lower)) return fail(Error::invalid_private_key());
    auto pubkey = derive_public_key(lower);
    if (!pubkey) return fail(pubkey.error());
    return AgentAuth{std::move(lower), std::move(*pubkey)};
}

KeyPair generate_keypair() {
    secp::BlindedContext ctx;
    secp::SecretKey seckey = crypto::random_array<32>();
    while (!secp::seckey_verify(seckey)) seckey = crypto::random_array<32>();
    auto key = ctx.pubkey_create(seckey);
    if (!key) ZELVOR_INTERNAL_FAILURE("a verified secret key was refused");
    return KeyPair{text::hex_encode(seckey), text::hex_encode(secp::serialize_compressed(*key))};
}

}  // namespace zelvor::identity
