#pragma once
// The ledger operations an agent signs under its own key.
#include <string>
#include <string_view>

#include "crypto/private_key_text.h"
#include "error/error.h"

namespace zelvor::signing {

// "log_tool_call" with the five texts as they are.
Result<std::string> sign_log_tool_call(std::string_view tool_call_id, std::string_view action,
                                       std::string_view context, std::string_view tool_name,
                                       std::string_view tool_args_json, crypto::PrivateKeyText privkey,
                                       std::string_view blockchain_rid);

// "judge_action" with the four texts as they are.
Result<std::string> sign_judge_action(std::string_view judgment_id, std::string_view action, std::string_view context,
                                      std::string_view extra, crypto::PrivateKeyText privkey,
                                      std::string_view blockchain_rid);

}  // namespace zelvor::signing
