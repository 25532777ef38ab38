#include "ledger_args.h"

#include "chain_memory_ops/chain_memory_ops.h"
#include "chain_memory_queries/chain_memory_queries.h"
#include "text/text.h"

namespace zelvor::py::ledger_args {

Result<void> validate_score(std::int64_t score) {
    if (score < chain::kScoreMin || score > chain::kScoreMax)
        return fail(Error::chain_schema("score must be an integer in [" + std::to_string(chain::kScoreMin) + ", " +
                                        std::to_string(chain::kScoreMax) + "], got " + std::to_string(score)));
    return {};
}

Result<void> validate_memory_id(std::int64_t id) {
    if (id <= 0) return fail(Error::chain_schema("memory id must be a positive integer, got " + std::to_string(id)));
    return {};
}

Result<void> validate_memory_nonce(std::span<const std::uint8_t> nonce) {
    if (nonce.size() != chain::kMemoryNonceLen)
        return fail(Error::chain_schema("memory nonce must be " + std::to_string(chain::kMemoryNonceLen) +
                                        " bytes, got " + std::to_string(nonce.size())));
    return {};
}

Result<void> validate_rollback_reason(std::string_view reason) {
    if (text::trim(reason).empty()) return fail(Error::chain_schema("rollback reason is required"));
    return {};
}

Result<Record> build_add_agent_memory_args(std::string_view agent_pubkey_hex, ByteSeqArg content_cipher,
                                           ByteSeqArg nonce, std::int64_t score, std::string_view file_path) {
    auto key = chain::validate_agent_pubkey_hex(agent_pubkey_hex);
    if (!key) return fail(key.error());
    if (auto r = validate_score(score); !r) return fail(r.error());
    if (auto r = validate_memory_nonce(nonce.data); !r) return fail(r.error());
    if (content_cipher.data.empty()) return fail(Error::chain_schema("content_cipher must not be empty"));
    auto path = chain::validate_file_path(file_path);
    if (!path) return fail(path.error());
    return record(rec::AddAgentMemoryArgs{.agent_pubkey = std::move(*key),
                                          .content_cipher = std::move(content_cipher.data),
                                          .nonce = std::move(nonce.data),
                                          .score = score,
                                          .file_path = std::move(*path)});
}

Result<Record> build_rollback_agent_memory_args(std::string_view agent_pubkey_hex, std::int64_t to_id,
                                                std::string_view reason) {
    auto key = chain::validate_agent_pubkey_hex(agent_pubkey_hex);
    if (!key) return fail(key.error());
    if (auto r = validate_memory_id(to_id); !r) return fail(r.error());
    if (auto r = validate_rollback_reason(reason); !r) return fail(r.error());
    return record(
        rec::RollbackAgentMemoryArgs{.agent_pubkey = std::move(*key), .to_id = to_id, .reason = std::string(reason)});
}

Result<Record> build_agent_pubkey_only_query(std::string_view agent_pubkey_hex, std::optional<std::string> file_path) {
    auto query = chain::build_get_active_memory_id_query(agent_pubkey_hex, file_path);
    if (!query) return fail(query.error());
    return record(rec::AgentPubkeyOnlyQuery{.agent_pubkey_hex = std::move(query->agent_pubkey_hex),
                                            .file_path = std::move(query->file_path)});
}

Result<Record> build_get_agent_memory_by_id_query(std::string_view agent_pubkey_hex, std::int64_t id) {
    if (auto r = validate_memory_id(id); !r) return fail(r.error());
    auto key = chain::normalize_and_validate_pubkey_hex(agent_pubkey_hex);
    if (!key) return fail(key.error());
    return record(rec::MemoryByIdQuery{.agent_pubkey_hex = std::move(*key), .id = id});
}

}  // namespace zelvor::py::ledger_args
