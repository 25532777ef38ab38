/*
 * Forwards the Python-facing signing calls to the signing library. Every text argument is passed
 * on unchanged, and only the view inside the PrivateKeyArg wrapper goes to the signer. The Result
 * that comes back holds either the signed string or the library's failure.
 */
#include "ledger_signing.h"

#include "signing/sign_encrypted_tool_call.h"
#include "signing/sign_ledger_ops.h"

namespace zelvor::py::ledger_signing {

// The argument order here must match the library's order exactly, because all of the text
// parameters are plain strings that the compiler cannot tell apart.
Result<std::string> sign_log_tool_call(std::string tool_call_id, std::string action, std::string context,
                                       std::string tool_name, std::string tool_args_json, PrivateKeyArg privkey,
                                       std::string blockchain_rid) {
    return signing::sign_log_tool_call(tool_call_id, action, context, tool_name, tool_args_json, privkey.view,
                                       blockchain_rid);
}

Result<std::string> sign_judge_action(std::string judgment_id, std::string action, std::string context,
                                      std::string extra, PrivateKeyArg privkey, std::string blockchain_rid) {
    return signing::sign_judge_action(judgment_id, action, context, extra, privkey.view, blockchain_rid);
}

// Unlike the other two, this call also takes the organisation's encryption public key in hex. It
// goes to the library between the tool arguments and the private key.
Result<std::string> sign_encrypted_tool_call(std::string tool_call_id, std::string action, std::string context,
                                             std::string tool_name, std::string tool_args_json,
                                             std::string org_encryption_pub_key_hex, PrivateKeyArg privkey_hex,
                                             std::string blockchain_rid_hex) {
    return signing::sign_encrypted_tool_call(tool_call_id, action, context, tool_name, tool_args_json,
                                             org_encryption_pub_key_hex, privkey_hex.view, blockchain_rid_hex);
}

}  // namespace zelvor::py::ledger_signing
