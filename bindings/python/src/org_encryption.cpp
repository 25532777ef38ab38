/*
 * Python entry points for encrypting to the organisation key. Each function turns the domain name
 * into an EciesDomain first, calls the crypto_ecies or chain library, and turns its failure into a
 * `fail` result. A success is returned as bytes, a str, an int or a record. Unknown domain names
 * raise before any key or payload is read.
 */
#include "org_encryption.h"

#include "chain_encrypted_toolcall/encrypted_toolcall.h"
#include "plaintext.h"
#include "text/text.h"

namespace zelvor::py::org_encryption {

namespace {

// Each column is moved out of `cols`, which is taken by value, into the record type, so no column
// string is copied.
Record to_record(chain::EncryptedToolCallArgs cols) {
    return record(rec::EncryptedToolCallArgs{.tool_call_id = std::move(cols.tool_call_id),
                                             .action_text = std::move(cols.action_text),
                                             .action_context = std::move(cols.action_context),
                                             .tool_name = std::move(cols.tool_name),
                                             .tool_args_json = std::move(cols.tool_args_json)});
}

}  // namespace

crypto_ecies::EciesDomain parse_ecies_domain(std::string_view domain) {
    // The message built below matches what raise_unknown_name gives for Names<EciesDomain>.
    // raise_value_error never returns, so no value follows it.
    if (auto d = crypto_ecies::domain_from_name(domain)) return *d;
    raise_value_error("unknown ECIES domain: " + text::debug_quote(domain) +
                      " (expected 'toolcall' | 'verdict' | 'note' | 'policy' | 'raw')");
}

Result<Bytes> encrypt_for_org(std::string_view plaintext, std::string_view org_pub_key_hex, std::string_view aad,
                              std::string_view domain) {
    // The domain is parsed while the arguments are built, so an unknown name raises ValueError
    // before any encryption starts.
    return crypto_ecies::encrypt_for_org(plaintext, org_pub_key_hex, aad, parse_ecies_domain(domain));
}

Result<Ref> decrypt_for_org(BytesArg payload, PrivateKeyArg org_priv_key_hex, std::string_view aad,
                            std::string_view domain) {
    auto plain = crypto_ecies::decrypt_for_org(payload.data, org_priv_key_hex.view, aad, parse_ecies_domain(domain));
    // A decryption failure is handed back as the Result's error and produces no str. The plaintext
    // goes on to text_from_secret.
    if (!plain) return fail(plain.error());
    return text_from_secret(*plain);
}

Ref encrypted_length(std::uint64_t plaintext_byte_length) {
    // When the library gives a 64-bit length, it is returned as is. Otherwise the sum is worked
    // out below with Python ints, which cannot wrap.
    if (auto n = crypto_ecies::encrypted_length(plaintext_byte_length)) return check(PyLong_FromUnsignedLongLong(*n));
    // The payload length has no 64-bit value here; Python's int still holds it exactly.
    Ref length = check(PyLong_FromUnsignedLongLong(plaintext_byte_length));
    Ref overhead = check(PyLong_FromSize_t(crypto_ecies::kPayloadOverhead));
    return check(PyNumber_Add(length.get(), overhead.get()));
}

Result<Record> build_encrypted_toolcall_args(std::string_view tool_call_id, std::string_view action,
                                             std::string_view context, std::string_view tool_name,
                                             std::string_view tool_args_json,
                                             std::string_view org_encryption_pub_key_hex) {
    auto cols = chain::build_encrypted_toolcall_args(tool_call_id, action, context, tool_name, tool_args_json,
                                                     org_encryption_pub_key_hex);
    // A failure from the chain builder becomes the Result's error. A success is turned into a
    // record.
    if (!cols) return fail(cols.error());
    return to_record(std::move(*cols));
}

}  // namespace zelvor::py::org_encryption
