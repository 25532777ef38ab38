/*
 * Checks the arguments of the ledger's memory add, rollback and by-id query and packs them into
 * records. Each builder runs its checks in a fixed order and returns the first failure, so which
 * error a caller sees depends on that order. The score, id, nonce and reason checks report
 * chain-schema errors that include the bad value, while the key and path checks are core
 * operations whose errors are passed on unchanged.
 */
#include "ledger_args.h"

#include "chain_memory_ops/chain_memory_ops.h"
#include "chain_memory_queries/chain_memory_queries.h"
#include "text/text.h"

namespace zelvor::py::ledger_args {

using chain_memory_ops::kMemoryNonceLen;
using chain_memory_ops::kScoreMax;
using chain_memory_ops::kScoreMin;

Result<void> validate_score(std::int64_t score) {
    // Both bounds are inclusive, so a score equal to kScoreMin or kScoreMax passes.
    if (score < kScoreMin || score > kScoreMax)
        return fail(Error::chain_schema("score must be an integer in [" + std::to_string(kScoreMin) + ", " +
                                        std::to_string(kScoreMax) + "], got " + std::to_string(score)));
    return {};
}

Result<void> validate_memory_id(std::int64_t id) {
    // Zero and negative ids fail, which makes 1 the smallest valid id.
    if (id <= 0) return fail(Error::chain_schema("memory id must be a positive integer, got " + std::to_string(id)));
    return {};
}

Result<void> validate_memory_nonce(std::span<const std::uint8_t> nonce) {
    // Only the exact length passes; a nonce one byte short fails, and both lengths appear in the
    // message.
    if (nonce.size() != kMemoryNonceLen)
        return fail(Error::chain_schema("memory nonce must be " + std::to_string(kMemoryNonceLen) + " bytes, got " +
                                        std::to_string(nonce.size())));
    return {};
}

Result<void> validate_rollback_reason(std::string_view reason) {
    // Trimmed only for the test: a reason of spaces alone fails, but the builder stores the
    // untrimmed reason.
    if (text::trim(reason).empty()) return fail(Error::chain_schema("rollback reason is required"));
    return {};
}

Result<AddAgentMemoryArgs> build_add_agent_memory_args(std::string_view agent_pubkey_hex,
                                                       std::vector<std::uint8_t> content_cipher,
                                                       std::vector<std::uint8_t> nonce, std::int64_t score,
                                                       std::string_view file_path) {
    auto key = chain_memory_ops::validate_agent_pubkey_hex(agent_pubkey_hex);
    if (!key) return fail(key.error());
    if (auto r = validate_score(score); !r) return fail(r.error());
    if (auto r = validate_memory_nonce(nonce); !r) return fail(r.error());
    // Checked after the nonce, so an empty cipher with a bad nonce reports the nonce.
    if (content_cipher.empty()) return fail(Error::chain_schema("content_cipher must not be empty"));
    auto path = chain_memory_ops::validate_file_path(file_path);
    if (!path) return fail(path.error());
    // The validated key bytes and checked path replace the raw text, and the byte vectors are
    // moved in rather than copied.
    return AddAgentMemoryArgs{std::move(*key), std::move(content_cipher), std::move(nonce), score, std::move(*path)};
}

Result<RollbackAgentMemoryArgs> build_rollback_agent_memory_args(std::string_view agent_pubkey_hex,
                                                                 std::int64_t to_id, std::string_view reason) {
    auto key = chain_memory_ops::validate_agent_pubkey_hex(agent_pubkey_hex);
    if (!key) return fail(key.error());
    if (auto r = validate_memory_id(to_id); !r) return fail(r.error());
    if (auto r = validate_rollback_reason(reason); !r) return fail(r.error());
    return RollbackAgentMemoryArgs{std::move(*key), to_id, std::string(reason)};
}

Result<MemoryByIdQuery> build_get_agent_memory_by_id_query(std::string_view agent_pubkey_hex, std::int64_t id) {
    // Unlike the builders above, the id is checked before the key, and the key goes through the
    // query module's normalizer, which keeps it as text instead of bytes.
    if (auto r = validate_memory_id(id); !r) return fail(r.error());
    auto key = chain_memory_queries::normalize_and_validate_pubkey_hex(agent_pubkey_hex);
    if (!key) return fail(key.error());
    return MemoryByIdQuery{std::move(*key), id};
}

}  // namespace zelvor::py::ledger_args
