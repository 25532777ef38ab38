#pragma once
// Signing a tool call whose action, context and arguments are sealed to the organisation key.
#include <string>
#include <string_view>

#include "crypto/plaintext.h"
#include "crypto/private_key_text.h"
#include "error/error.h"

namespace zelvor::signing {

// The key and chain identifier are checked first (as sign_op does), so neither is reported after
// an encryption; then the encrypted columns are built (their errors unchanged) and signed as
// "log_tool_call" with the arguments tool_call_id, action_text, action_context, tool_name,
// tool_args_json. Every call seals with fresh randomness, so no two results are equal.
Result<std::string> sign_encrypted_tool_call(std::string_view tool_call_id, crypto::Plaintext action,
                                             crypto::Plaintext context, std::string_view tool_name,
                                             crypto::Plaintext tool_args_json,
                                             std::string_view org_encryption_pub_key_hex,
                                             crypto::PrivateKeyText privkey_hex, std::string_view blockchain_rid_hex);

}  // namespace zelvor::signing
