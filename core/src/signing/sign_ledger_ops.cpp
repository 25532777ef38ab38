/*
 * Each function packs its argument texts into a fixed array, in parameter order, and hands it to
 * sign_op. sign_op checks the key and chain identifier and signs the single operation.
 */
#include "signing/sign_ledger_ops.h"

#include <array>

#include "signing/sign_op.h"

namespace zelvor::signing {

Result<std::string> sign_log_tool_call(std::string_view tool_call_id, std::string_view action,
                                       std::string_view context, std::string_view tool_name,
                                       std::string_view tool_args_json, crypto::PrivateKeyText privkey,
                                       std::string_view blockchain_rid) {
    // The array holds only views. sign_op copies them into owned strings before it builds the
    // transaction, so the callers' texts only need to live for this call.
    const std::array<std::string_view, 5> args{tool_call_id, action, context, tool_name, tool_args_json};
    return sign_op(kOpLogToolCall, args, privkey, blockchain_rid);
}

Result<std::string> sign_judge_action(std::string_view judgment_id, std::string_view action, std::string_view context,
                                      std::string_view extra, crypto::PrivateKeyText privkey,
                                      std::string_view blockchain_rid) {
    const std::array<std::string_view, 4> args{judgment_id, action, context, extra};
    return sign_op(kOpJudgeAction, args, privkey, blockchain_rid);
}

}  // namespace zelvor::signing
