/*
 * Turns one tool call into the columns of an encrypted record. The identifier is checked, the
 * organisation key is parsed once, and each of the three texts is sealed into its own envelope.
 * Only the action's envelope carries the claim hash, which is computed over all four inputs. The
 * context and tool arguments get an empty claim hash and stay empty when their text is empty. Any
 * failure returns at once, so no partly filled record is returned.
 */
#include "chain_encrypted_toolcall/encrypted_toolcall.h"

#include "chain_encrypted_toolcall/action_hash.h"
#include "crypto_ecies/ecies.h"
#include "crypto_envelope/envelope.h"

namespace zelvor::chain_encrypted_toolcall {

namespace {

// The envelope of one part, its payload sealed straight into the envelope's text.
Result<std::string> sealed_envelope(std::string_view plaintext, const secp256k1_pubkey& org_key,
                                    std::string_view tool_call_id, std::string_view part, std::string_view key_tag,
                                    std::string_view claim_hash) {
    // The payload size depends only on the plaintext length and is fixed before sealing, so the
    // builder can reserve the payload's room inside the envelope text; a length the scheme cannot
    // take fails here.
    auto size = crypto_ecies::payload_size(plaintext.size());
    if (!size) return fail(size.error());
    std::string aad;
    aad.reserve(tool_call_id.size() + 1 + part.size());
    // The associated data names the call and the column: for example, id "c1" with part "context"
    // gives "c1:context".
    aad.append(tool_call_id).append(":").append(part);
    crypto_envelope::EnvelopeBuilder envelope(key_tag, claim_hash, *size);
    auto sealed = crypto_ecies::seal_for_org(plaintext, org_key, aad, crypto_ecies::EciesDomain::Toolcall,
                                             envelope.payload());
    if (!sealed) return fail(sealed.error());
    // finish consumes the builder, so it comes only after seal_for_org has filled the payload.
    return std::move(envelope).finish();
}

// An empty text stays empty; any other is sealed and enveloped without a claim hash.
Result<std::string> optional_envelope(std::string_view plaintext, const secp256k1_pubkey& org_key,
                                      std::string_view tool_call_id, std::string_view part,
                                      std::string_view key_tag) {
    if (plaintext.empty()) return std::string();
    return sealed_envelope(plaintext, org_key, tool_call_id, part, key_tag, "");
}

}  // namespace

Result<EncryptedToolCallArgs> build_encrypted_toolcall_args(std::string_view tool_call_id, crypto::Plaintext action,
                                                            crypto::Plaintext context, std::string_view tool_name,
                                                            crypto::Plaintext tool_args_json,
                                                            std::string_view org_pub_key_hex) {
    if (tool_call_id.empty()) return fail(Error::chain_schema("tool_call_id must not be empty"));
    const std::string key_tag = crypto_envelope::org_key_tag(org_pub_key_hex);
    // The action's encryption reads the key first: a bad key is reported there, before the claim
    // hash (which cannot fail) is worked out to go into the action's envelope.
    auto org_key = crypto_ecies::parse_org_public_key(org_pub_key_hex);
    if (!org_key) return fail(org_key.error());

    EncryptedToolCallArgs out;
    // The action is always sealed, even when empty, and its claim hash is computed only once the
    // key has parsed.
    auto action_text = sealed_envelope(action, *org_key, tool_call_id, "action", key_tag,
                                       compute_claim_hash(tool_name, action, context, tool_args_json));
    if (!action_text) return fail(action_text.error());
    out.action_text = std::move(*action_text);
    auto context_text = optional_envelope(context, *org_key, tool_call_id, "context", key_tag);
    if (!context_text) return fail(context_text.error());
    out.action_context = std::move(*context_text);
    auto args_text = optional_envelope(tool_args_json, *org_key, tool_call_id, "tool_args", key_tag);
    if (!args_text) return fail(args_text.error());
    out.tool_args_json = std::move(*args_text);
    out.tool_call_id = std::string(tool_call_id);
    out.tool_name = std::string(tool_name);
    return out;
}

}  // namespace zelvor::chain_encrypted_toolcall
