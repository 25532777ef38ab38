#pragma once
// Python functions of agent keys, judge-signature checks and memory-content encryption that shape
// the core's results (the others are the core functions themselves).
#include <optional>
#include <string_view>

#include "frame.h"

namespace zelvor::py::keys {

Record generate_keypair();
Result<Record> load_agent(PrivateKeyArg privkey);
// None or the empty text is a missing header; every other outcome is a reason as well.
Record verify_judge_response_signature(BytesArg body, std::optional<std::string_view> signature_hex,
                                       std::string_view pubkey_hex);
Result<Ref> derive_memory_key(PrivateKeyArg privkey_hex);
Result<Record> encrypt_memory_content(std::string_view plaintext, BytesArg key);
Result<Ref> decrypt_memory_content(BytesArg ciphertext, BytesArg nonce, BytesArg key);

}  // namespace zelvor::py::keys
