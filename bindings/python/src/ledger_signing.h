/*
 * Declares the three signing functions the module publishes. Each takes its text fields by value
 * and the private key as a PrivateKeyArg, and returns a Result holding a string.
 */
#pragma once
// Python functions that sign the agent's ledger operations.
#include <string>

#include "frame.h"

namespace zelvor::py::ledger_signing {

// Takes the same parameters, in the same order, as sign_encrypted_tool_call, except for the
// encryption key.
Result<std::string> sign_log_tool_call(std::string tool_call_id, std::string action, std::string context,
                                       std::string tool_name, std::string tool_args_json, PrivateKeyArg privkey,
                                       std::string blockchain_rid);
Result<std::string> sign_judge_action(std::string judgment_id, std::string action, std::string context,
                                      std::string extra, PrivateKeyArg privkey, std::string blockchain_rid);
// The hex-suffixed names mark the key and chain id as hex text, while the other two declarations
// name the chain id without the suffix.
Result<std::string> sign_encrypted_tool_call(std::string tool_call_id, std::string action, std::string context,
                                             std::string tool_name, std::string tool_args_json,
                                             std::string org_encryption_pub_key_hex, PrivateKeyArg privkey_hex,
                                             std::string blockchain_rid_hex);

}  // namespace zelvor::py::ledger_signing
