#pragma once
// Arguments of the ledger's memory queries.
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace zelvor::chain {

struct AgentPubkeyOnlyQuery {
    std::string agent_pubkey_hex;  // 66 lower-case hex digits, no prefix
    std::optional<std::string> file_path;
};

// The key in its normalised form: trimmed, prefix dropped, lower case.
Result<std::string> normalize_and_validate_pubkey_hex(std::string_view pubkey_hex);

// Shared by every query that takes a key and an optional path; the path is checked first.
Result<AgentPubkeyOnlyQuery> build_get_active_memory_id_query(std::string_view agent_pubkey_hex,
                                                              const std::optional<std::string>& file_path);

}  // namespace zelvor::chain
