#include "identity/identity.h"

#include "crypto/key_hex.h"
#include "secp/secp.h"
#include "text/text.h"

namespace zelvor::identity {

namespace {

// The public key text of a decoded key; Secp256k1 (InvalidSecretKey) for 0 or a value >= n.
Result<std::string> public_key_text(const crypto::SecretKey& seckey) {
    if (!secp::seckey_verify(seckey)) return fail(Error::secp256k1(Secp256k1Error::InvalidSecretKey));
    secp::BlindedContext ctx;
    auto key = ctx.pubkey_create(seckey);
    if (!key) return fail(Error::secp256k1(key.error()));
    return text::hex_encode(secp::serialize_compressed(*key));
}

}  // namespace

bool is_valid_private_key(crypto::PrivateKeyText s) { return crypto::is_private_key_text(s); }

Result<std::string> derive_public_key(crypto::PrivateKeyText privkey_hex) {
    auto seckey = crypto::decode_private_key(privkey_hex);
    if (!seckey) return fail(Error::invalid_private_key());
    return public_key_text(*seckey);
}

Result<AgentAuth> load_agent(crypto::PrivateKeyText privkey) {
    std::string_view s = text::clean_hex(privkey, text::HexPrefix::RepeatedLower);
    // Lower-casing first (as the key text is returned) would make a copy of the digits; the
    // decoder takes either case and the returned text is encoded from the decoded bytes instead.
    auto seckey = crypto::decode_private_key(s);
    if (!seckey) return fail(Error::invalid_private_key());
    auto pubkey = public_key_text(*seckey);
    if (!pubkey) return fail(pubkey.error());
    return AgentAuth{crypto::encode_private_key(*seckey), std::move(*pubkey)};
}

KeyPair generate_keypair() {
    auto key = secp::generate_key();
    return KeyPair{crypto::encode_private_key(key.secret), text::hex_encode(secp::serialize_compressed(key.pubkey))};
}

}  // namespace zelvor::identity
