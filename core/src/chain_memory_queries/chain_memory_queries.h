#pragma once
// Arguments of the ledger's memory queries.
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace zelvor::chain_memory_queries {

// The names of the ledger's memory queries and of their arguments.
inline constexpr std::string_view kQueryGetActiveMemoryId = "get_active_memory_id";
inline constexpr std::string_view kQueryGetRecentAgentMemory = "get_recent_agent_memory";
inline constexpr std::string_view kQueryGetActiveAgentMemory = "get_active_agent_memory";
inline constexpr std::string_view kQueryGetAgentMemoryHistory = "get_agent_memory_history";
inline constexpr std::string_view kQueryGetAgentMemoryById = "get_agent_memory_by_id";
inline constexpr std::string_view kQueryGetAgentMemoryRollbackHistory = "get_agent_memory_rollback_history";
inline constexpr std::string_view kArgAgentPubkey = "agent_pubkey";
inline constexpr std::string_view kArgId = "id";
inline constexpr std::string_view kArgFilePath = "file_path";

struct AgentPubkeyOnlyQuery {
    std::string agent_pubkey_hex;  // 66 lower-case hex digits, no prefix
    std::optional<std::string> file_path;
};

// The key in its normalised form: trimmed, prefix dropped, lower case.
Result<std::string> normalize_and_validate_pubkey_hex(std::string_view pubkey_hex);

// Shared by every query that takes a key and an optional path; the path is checked first.
Result<AgentPubkeyOnlyQuery> build_get_active_memory_id_query(std::string_view agent_pubkey_hex,
                                                              const std::optional<std::string>& file_path);

}  // namespace zelvor::chain_memory_queries
