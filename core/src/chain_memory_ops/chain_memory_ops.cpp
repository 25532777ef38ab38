#include "chain_memory_ops/chain_memory_ops.h"

#include "text/text.h"

namespace zelvor::chain_memory_ops {

Result<std::string> validate_file_path(std::string_view path) {
    std::string_view trimmed = text::trim(path);
    if (trimmed.size() > kMaxFilePathSize)
        return fail(Error::chain_schema("file_path too long (" + std::to_string(trimmed.size()) + " > " +
                                        std::to_string(kMaxFilePathSize) + " bytes)"));
    return std::string(trimmed);
}

Result<std::vector<std::uint8_t>> validate_agent_pubkey_hex(std::string_view pubkey_hex) {
    auto decoded = text::hex_decode_exact(text::clean_hex(pubkey_hex, kAgentPubkeyPrefix), kAgentPubkeyHexLen / 2);
    if (!decoded)
        return fail(Error::chain_schema("agent pubkey must be " + std::to_string(kAgentPubkeyHexLen) +
                                        " hex chars (33-byte compressed secp256k1)"));
    return std::move(*decoded);
}

Result<void> validate_score(std::int64_t score) {
    if (score < kScoreMin || score > kScoreMax)
        return fail(Error::chain_schema("score must be an integer in [" + std::to_string(kScoreMin) + ", " +
                                        std::to_string(kScoreMax) + "], got " + std::to_string(score)));
    return {};
}

Result<void> validate_memory_id(std::int64_t id) {
    if (id <= 0) return fail(Error::chain_schema("memory id must be a positive integer, got " + std::to_string(id)));
    return {};
}

Result<void> validate_memory_nonce(std::span<const std::uint8_t> nonce) {
    if (nonce.size() != kMemoryNonceLen)
        return fail(Error::chain_schema("memory nonce must be " + std::to_string(kMemoryNonceLen) + " bytes, got " +
                                        std::to_string(nonce.size())));
    return {};
}

Result<void> validate_rollback_reason(std::string_view reason) {
    if (text::trim(reason).empty()) return fail(Error::chain_schema("rollback reason is required"));
    return {};
}

Result<AddAgentMemoryArgs> build_add_agent_memory_args(std::string_view agent_pubkey_hex,
                                                       std::vector<std::uint8_t> content_cipher,
                                                       std::vector<std::uint8_t> nonce, std::int64_t score,
                                                       std::string_view file_path) {
    auto key = validate_agent_pubkey_hex(agent_pubkey_hex);
    if (!key) return fail(key.error());
    if (auto r = validate_score(score); !r) return fail(r.error());
    if (auto r = validate_memory_nonce(nonce); !r) return fail(r.error());
    if (content_cipher.empty()) return fail(Error::chain_schema("content_cipher must not be empty"));
    auto path = validate_file_path(file_path);
    if (!path) return fail(path.error());
    return AddAgentMemoryArgs{std::move(*key), std::move(content_cipher), std::move(nonce), score, std::move(*path)};
}

Result<RollbackAgentMemoryArgs> build_rollback_agent_memory_args(std::string_view agent_pubkey_hex,
                                                                 std::int64_t to_id, std::string_view reason) {
    auto key = validate_agent_pubkey_hex(agent_pubkey_hex);
    if (!key) return fail(key.error());
    if (auto r = validate_memory_id(to_id); !r) return fail(r.error());
    if (auto r = validate_rollback_reason(reason); !r) return fail(r.error());
    return RollbackAgentMemoryArgs{std::move(*key), to_id, std::string(reason)};
}

}  // namespace zelvor::chain_memory_ops
