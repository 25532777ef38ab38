#pragma once
// Python functions for canonical action texts and the action and claim hashes.
#include <string>

namespace zelvor::py::action_hash {

std::string normalize_action_for_hash(std::string action);
std::string compute_action_hash(std::string action);
std::string compute_claim_hash(std::string tool_name, std::string action, std::string context,
                               std::string tool_args_json);

}  // namespace zelvor::py::action_hash
