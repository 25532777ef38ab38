/*
 * Validates the signing inputs, builds a one-operation transaction with V2 hashing, signs it and
 * encodes it. sign_op chains check_signing_inputs and sign_checked_operation. sign_transaction
 * lists the signer's compressed public key before hashing, and each secp call that takes the
 * secret gets its own fresh BlindedContext.
 */
#include "signing/sign_op.h"

#include <algorithm>

#include "crypto/key_hex.h"
#include "identity/identity.h"
#include "secp/secp.h"
#include "text/text.h"

namespace zelvor::signing {

namespace {

// Turns a library error into a signing failure that carries the error's text.
Error signing_failed(Secp256k1Error e) { return Error::signing_failed(secp256k1_error_text(e)); }

}  // namespace

Result<ledger::ChainId> check_signing_inputs(std::string_view privkey, std::string_view blockchain_rid) {
    if (!identity::is_valid_private_key(privkey)) return fail(Error::invalid_private_key());
    auto rid = text::hex_decode(blockchain_rid);
    if (!rid) return fail(Error::hex_decode(rid.error()));
    ledger::ChainId chain_id{};
    // A decoded identifier of any other length is refused rather than truncated or padded.
    if (rid->size() != chain_id.size()) return fail(Error::invalid_blockchain_rid());
    std::copy(rid->begin(), rid->end(), chain_id.begin());
    return chain_id;
}

Result<void> sign_transaction(ledger::LedgerTransaction& tx, std::string_view privkey) {
    auto key = crypto::decode_private_key(privkey);
    if (!key) return fail(Error::invalid_private_key());
    // A decoded key outside 1 <= k < n is refused here, before any blinded context is made.
    if (!secp::seckey_verify(*key)) return fail(signing_failed(Secp256k1Error::InvalidSecretKey));

    auto pubkey = secp::BlindedContext().pubkey_create(*key);
    if (!pubkey) return fail(signing_failed(pubkey.error()));
    // The signer is appended before the body is hashed below, so the hash is taken after this key
    // is listed.
    tx.signer_keys.push_back(secp::serialize_compressed(*pubkey));

    crypto::Digest digest = ledger::ledger_tree_hash(ledger::transaction_body(tx), tx.hash_version);
    // This is a second, separate context, since each BlindedContext serves one operation.
    auto signature = secp::BlindedContext().sign(digest, *key);
    if (!signature) return fail(signing_failed(signature.error()));
    tx.signatures.push_back(secp::serialize_signature_compact(*signature));
    return {};
}

Result<std::string> sign_checked_operation(std::string_view name, std::vector<std::string> args,
                                           std::string_view privkey, const ledger::ChainId& chain_id) {
    ledger::LedgerOperation op{std::string(name), {}};
    op.args.reserve(args.size());
    for (std::string& a : args) op.args.push_back(ledger::LedgerValue::text(std::move(a)));

    ledger::LedgerTransaction tx;
    tx.chain_id = chain_id;
    tx.operations.push_back(std::move(op));
    // This is set before signing because sign_transaction passes tx.hash_version to
    // ledger_tree_hash.
    tx.hash_version = ledger::HashVersion::V2;

    if (auto signed_ok = sign_transaction(tx, privkey); !signed_ok) return fail(signed_ok.error());
    return ledger::encode_signed_transaction(tx);
}

Result<std::string> sign_op(std::string_view name, std::span<const std::string_view> args, std::string_view privkey,
                            std::string_view blockchain_rid) {
    auto chain_id = check_signing_inputs(privkey, blockchain_rid);
    if (!chain_id) return fail(chain_id.error());
    return sign_checked_operation(name, std::vector<std::string>(args.begin(), args.end()), privkey, *chain_id);
}

}  // namespace zelvor::signing
