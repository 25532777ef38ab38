/*
 * Checks memory-operation arguments and returns them in the form the ledger takes, reporting each
 * failure as a ChainSchema error.
 */
#include "chain_memory_ops/chain_memory_ops.h"

#include "text/text.h"

namespace zelvor::chain_memory_ops {

Result<std::string> validate_file_path(std::string_view path) {
    std::string_view trimmed = text::trim(path);
    // The limit counts bytes after trimming, so 512 bytes pass and 513 fail, and surrounding white
    // space never counts against it.
    if (trimmed.size() > kMaxFilePathSize)
        return fail(Error::chain_schema("file_path too long (" + std::to_string(trimmed.size()) + " > " +
                                        std::to_string(kMaxFilePathSize) + " bytes)"));
    return std::string(trimmed);
}

Result<std::vector<std::uint8_t>> validate_agent_pubkey_hex(std::string_view pubkey_hex) {
    // Asking for exactly 33 bytes rejects 64 or 68 digits as well as any non-hex digit.
    auto decoded = text::hex_decode_exact(text::clean_hex(pubkey_hex, kAgentPubkeyPrefix), kAgentPubkeyHexLen / 2);
    if (!decoded)
        return fail(Error::chain_schema("agent pubkey must be " + std::to_string(kAgentPubkeyHexLen) +
                                        " hex chars (33-byte compressed secp256k1)"));
    return std::move(*decoded);
}

}  // namespace zelvor::chain_memory_ops
