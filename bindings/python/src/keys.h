#pragma once
// Python functions of agent keys, judge-signature checks and memory-content encryption.
#include <optional>
#include <string>

#include "frame.h"

namespace zelvor::py::keys {

bool is_valid_private_key(PrivateKeyArg s);
Result<std::string> derive_public_key(PrivateKeyArg s);
Record generate_keypair();
Result<Record> load_agent(PrivateKeyArg privkey);

Result<bool> verify_signature(BytesArg body, std::string signature_hex, std::string pubkey_hex);
// None or the empty text is a missing header; every other outcome is a reason as well.
Record verify_judge_response_signature(BytesArg body, std::optional<std::string> signature_hex,
                                       std::string pubkey_hex);

Result<Ref> derive_memory_key(PrivateKeyArg privkey_hex);
Result<Record> encrypt_memory_content(std::string plaintext, BytesArg key);
Result<std::string> decrypt_memory_content(BytesArg ciphertext, BytesArg nonce, BytesArg key);

}  // namespace zelvor::py::keys
