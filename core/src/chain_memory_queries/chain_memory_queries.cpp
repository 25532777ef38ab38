/*
 * Builds query arguments from a key and an optional path, validating both and normalising the key.
 */
#include "chain_memory_queries/chain_memory_queries.h"

#include "chain_memory_ops/chain_memory_ops.h"
#include "text/text.h"

namespace zelvor::chain_memory_queries {

Result<std::string> normalize_and_validate_pubkey_hex(std::string_view pubkey_hex) {
    // The key is checked on the raw input and then cleaned again into lower case, so "0xAB..."
    // becomes "ab..."; the decoded bytes are discarded.
    if (auto checked = chain_memory_ops::validate_agent_pubkey_hex(pubkey_hex); !checked) return fail(checked.error());
    return text::clean_hex_lower(pubkey_hex, chain_memory_ops::kAgentPubkeyPrefix);
}

Result<AgentPubkeyOnlyQuery> build_get_active_memory_id_query(std::string_view agent_pubkey_hex,
                                                              const std::optional<std::string>& file_path) {
    std::optional<std::string> path;
    // An absent path stays absent. A present one, even an empty one, is trimmed and length-checked
    // before the key, so its error is the one reported.
    if (file_path) {
        auto trimmed = chain_memory_ops::validate_file_path(*file_path);
        if (!trimmed) return fail(trimmed.error());
        path = std::move(*trimmed);
    }
    auto key = normalize_and_validate_pubkey_hex(agent_pubkey_hex);
    if (!key) return fail(key.error());
    return AgentPubkeyOnlyQuery{std::move(*key), std::move(path)};
}

}  // namespace zelvor::chain_memory_queries
