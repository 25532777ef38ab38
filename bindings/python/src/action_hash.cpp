/*
 * Forwards each Python-facing normalization and hash function to its chain counterpart, handing on
 * the strings in the same order and returning the result.
 */
#include "action_hash.h"

#include "chain_encrypted_toolcall/action_hash.h"

namespace zelvor::py::action_hash {

std::string normalize_action_for_hash(std::string action) { return chain::normalize_action_for_hash(action); }

std::string compute_action_hash(std::string action) { return chain::compute_action_hash(action); }

std::string compute_claim_hash(std::string tool_name, std::string action, std::string context,
                               std::string tool_args_json) {
    return chain::compute_claim_hash(tool_name, action, context, tool_args_json);
}

}  // namespace zelvor::py::action_hash
