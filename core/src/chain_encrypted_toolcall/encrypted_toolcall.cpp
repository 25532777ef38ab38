#include "chain_encrypted_toolcall/encrypted_toolcall.h"

#include "chain_encrypted_toolcall/action_hash.h"
#include "crypto_ecies/ecies.h"
#include "crypto_envelope/envelope.h"

namespace zelvor::chain_encrypted_toolcall {

namespace {

Result<std::vector<std::uint8_t>> seal_part(std::string_view plaintext, std::string_view org_pub_key_hex,
                                            std::string_view tool_call_id, std::string_view part) {
    std::string aad;
    aad.reserve(tool_call_id.size() + 1 + part.size());
    aad.append(tool_call_id).append(":").append(part);
    return crypto_ecies::encrypt_for_org(plaintext, org_pub_key_hex, aad, crypto_ecies::EciesDomain::Toolcall);
}

// An empty text stays empty; any other is sealed and enveloped without a claim hash.
Result<std::string> optional_envelope(std::string_view plaintext, std::string_view org_pub_key_hex,
                                      std::string_view tool_call_id, std::string_view part,
                                      std::string_view key_tag) {
    if (plaintext.empty()) return std::string();
    auto payload = seal_part(plaintext, org_pub_key_hex, tool_call_id, part);
    if (!payload) return fail(payload.error());
    return crypto_envelope::pack_envelope(*payload, key_tag, "");
}

}  // namespace

Result<EncryptedToolCallArgs> build_encrypted_toolcall_args(std::string_view tool_call_id, std::string_view action,
                                                            std::string_view context, std::string_view tool_name,
                                                            std::string_view tool_args_json,
                                                            std::string_view org_pub_key_hex) {
    if (tool_call_id.empty()) return fail(Error::chain_schema("tool_call_id must not be empty"));
    const std::string key_tag = crypto_envelope::org_key_tag(org_pub_key_hex);

    auto action_payload = seal_part(action, org_pub_key_hex, tool_call_id, "action");
    if (!action_payload) return fail(action_payload.error());
    const std::string claim_hash = compute_claim_hash(tool_name, action, context, tool_args_json);

    EncryptedToolCallArgs out;
    out.action_text = crypto_envelope::pack_envelope(*action_payload, key_tag, claim_hash);
    auto context_text = optional_envelope(context, org_pub_key_hex, tool_call_id, "context", key_tag);
    if (!context_text) return fail(context_text.error());
    out.action_context = std::move(*context_text);
    auto args_text = optional_envelope(tool_args_json, org_pub_key_hex, tool_call_id, "tool_args", key_tag);
    if (!args_text) return fail(args_text.error());
    out.tool_args_json = std::move(*args_text);
    out.tool_call_id = std::string(tool_call_id);
    out.tool_name = std::string(tool_name);
    return out;
}

}  // namespace zelvor::chain_encrypted_toolcall
