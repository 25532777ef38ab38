#pragma once
// Agent keys: the private-key text (64 hexadecimal digits) and the public-key text (the 33-byte
// compressed point as 66 lower-case digits).
#include <string>
#include <string_view>

#include "crypto/private_key_text.h"
#include "crypto/secret.h"
#include "error/error.h"

namespace zelvor::identity {

struct AgentAuth {
    crypto::Secret<64> privkey;  // 64 lower-case hexadecimal digits
    std::string pubkey;          // 66 lower-case hexadecimal digits
};

struct KeyPair {
    crypto::Secret<64> priv_key;
    std::string pub_key;
};

// Form only: exactly 64 bytes, each 0-9, a-f or A-F. Nothing is trimmed; the range is not tested.
bool is_valid_private_key(crypto::PrivateKeyText s);

// The public key of a private-key text taken as it stands (no trimming, no prefix).
// InvalidPrivateKey for a malformed text; Secp256k1 (InvalidSecretKey) for 0 or a value >= n.
Result<std::string> derive_public_key(crypto::PrivateKeyText privkey_hex);

// Trims white space, removes every leading "0x", lower-cases, then derives the public key.
Result<AgentAuth> load_agent(crypto::PrivateKeyText privkey);

// A fresh key pair from the calling thread's random generator.
KeyPair generate_keypair();

}  // namespace zelvor::identity
