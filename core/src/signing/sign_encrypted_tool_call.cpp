/*
 * Checks the key and chain identifier, builds the encrypted log_tool_call columns, then moves them
 * in a fixed order into the argument list that is signed as one operation.
 */
#include "signing/sign_encrypted_tool_call.h"

#include <string>
#include <vector>

#include "chain_encrypted_toolcall/encrypted_toolcall.h"
#include "signing/sign_op.h"

namespace zelvor::signing {

Result<std::string> sign_encrypted_tool_call(std::string_view tool_call_id, crypto::Plaintext action,
                                             crypto::Plaintext context, std::string_view tool_name,
                                             crypto::Plaintext tool_args_json,
                                             std::string_view org_encryption_pub_key_hex,
                                             crypto::PrivateKeyText privkey_hex, std::string_view blockchain_rid_hex) {
    // This runs before build_encrypted_toolcall_args, so a bad key or identifier fails first even
    // when the columns would also fail.
    auto chain_id = check_signing_inputs(privkey_hex, blockchain_rid_hex);
    if (!chain_id) return fail(chain_id.error());
    auto columns = chain_encrypted_toolcall::build_encrypted_toolcall_args(tool_call_id, action, context, tool_name,
                                                                           tool_args_json, org_encryption_pub_key_hex);
    if (!columns) return fail(columns.error());
    std::vector<std::string> args;
    args.reserve(5);
    // The order of this list is the operation's argument order, and each column string is moved
    // into args rather than copied.
    for (std::string* column : {&columns->tool_call_id, &columns->action_text, &columns->action_context,
                                &columns->tool_name, &columns->tool_args_json})
        args.push_back(std::move(*column));
    // The chain identifier decoded above is passed on, so it is not decoded again.
    return sign_checked_operation(kOpLogToolCall, std::move(args), privkey_hex, *chain_id);
}

}  // namespace zelvor::signing
