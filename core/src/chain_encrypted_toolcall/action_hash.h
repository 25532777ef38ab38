#pragma once
// Canonical action texts and the digests written into the tool-call records.
#include <string>
#include <string_view>

#include "crypto/secret_text.h"

namespace zelvor::chain_encrypted_toolcall {

// The trimmed action; or, when it reads as a JSON object with "args" and at least one of
// "session_id", "task_id", "tool_call_id", "turn_id", "api_request_id", the compact text
// {"tool_name":T,"args":A} (T null when the event names no tool). Never fails.
std::string normalize_action_for_hash(crypto::SecretText action);

// SHA-256 of the canonical action text, 64 lower-case hex digits.
std::string compute_action_hash(crypto::SecretText action);

// SHA-256 of the compact JSON array of four strings: the trimmed tool name, the canonical action
// text, the trimmed context and the trimmed tool arguments; 64 lower-case hex digits.
std::string compute_claim_hash(crypto::SecretText tool_name, crypto::SecretText action, crypto::SecretText context,
                               crypto::SecretText tool_args_json);

}  // namespace zelvor::chain_encrypted_toolcall
