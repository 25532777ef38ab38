#pragma once
// The columns of an encrypted "log_tool_call" record: the identifier and the tool name in clear,
// the action, context and tool arguments sealed to the organisation key in text envelopes.
#include <string>
#include <string_view>

#include "crypto/plaintext.h"
#include "error/error.h"

namespace zelvor::chain_encrypted_toolcall {

struct EncryptedToolCallArgs {
    std::string tool_call_id;    // unchanged
    std::string action_text;     // envelope carrying the key tag and the claim hash
    std::string action_context;  // envelope, or empty when the context is empty
    std::string tool_name;       // unchanged
    std::string tool_args_json;  // envelope, or empty when the tool arguments are empty
};

// Refuses an empty identifier (ChainSchema) before anything else; the organisation key is read
// and checked by the action's encryption (Ecies). Each text is sealed untrimmed in the "toolcall"
// domain with the associated data "{tool_call_id}:action", ":context" or ":tool_args". The three
// sealed texts are secrets: no copy of them is left unwiped, the claim hash's work included.
Result<EncryptedToolCallArgs> build_encrypted_toolcall_args(std::string_view tool_call_id, crypto::Plaintext action,
                                                            crypto::Plaintext context, std::string_view tool_name,
                                                            crypto::Plaintext tool_args_json,
                                                            std::string_view org_pub_key_hex);

}  // namespace zelvor::chain_encrypted_toolcall
