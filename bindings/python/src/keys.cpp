/*
 * Wraps the core's identity, signing and memory-encryption calls for Python. Each function
 * forwards its arguments to the core, returns the core's error unchanged as a failed Result, and
 * converts a success into a record or a Python bytes or text object. Private keys leave the core's
 * types as text copied into SecretText fields, while public keys, ciphertexts, nonces and reasons
 * are moved into the record.
 */
#include "keys.h"

#include <utility>

#include "crypto/memory_content.h"
#include "identity/identity.h"
#include "plaintext.h"
#include "signing/verify.h"

namespace zelvor::py::keys {

namespace {

// The record's copy of the private key is wiped with the record (classes.cpp).
Record to_record(identity::KeyPair pair) {
    // The private key is read as text into a SecretText, and the public key is moved rather than
    // copied.
    return record(rec::KeyPair{.priv_key = SecretText(pair.priv_key.text()), .pub_key = std::move(pair.pub_key)});
}

Record to_record(identity::AgentAuth auth) {
    // Same shape as the key pair, with this record's own field names.
    return record(rec::AgentAuth{.privkey = SecretText(auth.privkey.text()), .pubkey = std::move(auth.pubkey)});
}

Record to_record(signing::JudgeSignatureCheck check) {
    return record(rec::JudgeSignatureCheck{.ok = check.ok, .reason = std::move(check.reason)});
}

Record to_record(crypto::EncryptedMemory sealed) {
    return record(rec::EncryptedMemory{.ciphertext = std::move(sealed.ciphertext), .nonce = std::move(sealed.nonce)});
}

}  // namespace

Record generate_keypair() { return to_record(identity::generate_keypair()); }

Result<Record> load_agent(PrivateKeyArg privkey) {
    auto auth = identity::load_agent(privkey.view);
    // A failed load hands the core's error on as it is.
    if (!auth) return fail(auth.error());
    return to_record(std::move(*auth));
}

Record verify_judge_response_signature(BytesArg body, std::optional<std::string_view> signature_hex,
                                       std::string_view pubkey_hex) {
    // Never fails at this level: the check's ok flag and reason carry every outcome, including a
    // missing signature.
    return to_record(signing::verify_judge_response_signature(body.data, signature_hex, pubkey_hex));
}

Result<Ref> derive_memory_key(PrivateKeyArg privkey_hex) {
    auto key = crypto::derive_memory_key(privkey_hex.view);
    if (!key) return fail(key.error());
    // Straight into the caller's bytes object: no other copy of the key is left.
    return check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(key->data()),
                                           static_cast<Py_ssize_t>(key->size())));
}

Result<Record> encrypt_memory_content(std::string_view plaintext, BytesArg key) {
    // The key is used in place, with no copy made here.
    auto sealed = crypto::encrypt_memory_content(plaintext, key.data);  // the key is read in place
    if (!sealed) return fail(sealed.error());
    return to_record(std::move(*sealed));
}

Result<Ref> decrypt_memory_content(BytesArg ciphertext, BytesArg nonce, BytesArg key) {
    auto plain = crypto::decrypt_memory_content(ciphertext.data, nonce.data, key.data);
    if (!plain) return fail(plain.error());
    // The plaintext goes out through text_from_secret instead of an ordinary string.
    return text_from_secret(*plain);
}

}  // namespace zelvor::py::keys
