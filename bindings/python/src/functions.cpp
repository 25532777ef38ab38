#include "functions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "chain_encrypted_toolcall/action_hash.h"
#include "chain_encrypted_toolcall/encrypted_toolcall.h"
#include "chain_memory_ops/chain_memory_ops.h"
#include "chain_memory_parse/byte_array_field.h"
#include "chain_memory_parse/memory_rows.h"
#include "chain_memory_parse/row_lists.h"
#include "chain_memory_queries/chain_memory_queries.h"
#include "content_safety.h"
#include "crypto/memory_content.h"
#include "crypto/plaintext.h"
#include "crypto/secret_text.h"
#include "crypto_ecies/ecies.h"
#include "frame.h"
#include "identity/identity.h"
#include "json_bridge.h"
#include "judge_verdicts.h"
#include "ledger_args.h"
#include "memory/memory.h"
#include "memory/memory_diff.h"
#include "memory_classifier/memory_classifier.h"
#include "memory_records.h"
#include "memory_scan/memory_scan.h"
#include "module_state.h"
#include "named_kinds.h"
#include "normalize/normalize.h"
#include "org_encryption.h"
#include "read_classifier.h"
#include "redaction/redaction.h"
#include "result_classes.h"
#include "signing/sign_encrypted_tool_call.h"
#include "signing/sign_ledger_ops.h"
#include "signing/verify.h"

namespace zelvor::py {

namespace {

using json::JsonValue;
using OptTexts = std::optional<std::vector<std::string>>;

// A copy of a text (UTF-8 read from a str) that wipes itself, for a result that holds a secret.
crypto::DecryptedText secret_copy(std::string_view text) {
    // The buffer is allocated without initialisation and then filled completely by the copy, so no
    // byte of it is left unset.
    crypto::Secret<> out(text.size(), crypto::for_overwrite);
    std::copy(text.begin(), text.end(), out.data());
    // The shape is measured on the copy that will be returned. The text was read from a str's
    // UTF-8 form, so a failure here is an internal fault rather than a caller's error.
    auto shape = text::measure_utf8(out.span());
    if (!shape) ZELVOR_INTERNAL_FAILURE("a text read from a str is not UTF-8");
    return {std::move(out), *shape};
}

// One row per function, in the order in which the functions are published.
auto function_rows() {
    // Shared by the five query rows below: the key is required and file_path is optional, bound to
    // None when the caller leaves it out.
    const std::vector<Param> by_key_and_path = {"agent_pubkey_hex", opt("file_path")};
    // std::array deduces its size from the number of rows, so adding a row changes no count
    // elsewhere. Each fn call fails with an internal failure if its parameter list and its body's
    // arity differ.
    return std::array{
        fn("is_valid_private_key", {"s"}, identity::is_valid_private_key),
        fn("derive_public_key", {"s"}, identity::derive_public_key),
        fn("generate_keypair", {}, identity::generate_keypair),
        fn("load_agent", {"privkey"}, identity::load_agent),
        fn("sign_log_tool_call",
                  {"tool_call_id", "action", "context", "tool_name", "tool_args_json", "privkey", "blockchain_rid"},
                  signing::sign_log_tool_call),
        fn("sign_judge_action", {"judgment_id", "action", "context", "extra", "privkey", "blockchain_rid"},
                  signing::sign_judge_action),
        fn("verify_signature", {"body", "signature_hex", "pubkey_hex"}, signing::verify_signature),
        fn("normalize_for_matching", {"s"}, content_safety::normalize_for_matching),
        fn("contains_evasion_characters", {"s"}, normalize::contains_evasion_characters),
        fn("redact_secrets", {"s"}, redaction::redact_secrets),
        fn("contains_secret", {"s"}, redaction::contains_secret),
        fn("create_memory_snapshot", {"entries", "taken_at"}, memory::create_memory_snapshot),
        fn("diff_memory_snapshots", {"before", "after"},
           [](memory::MemorySnapshot before, memory::MemorySnapshot after) {
               // The lambda's parameter types, not diff's, pick the argument kinds: each snapshot
               // is converted from its Python argument as a memory::MemorySnapshot.
               return memory::diff(std::move(before), std::move(after));
           }),
        fn("derive_memory_key", {"privkey_hex"}, crypto::derive_memory_key),
        fn("encrypt_memory_content", {"plaintext", "key"},
           [](crypto::Plaintext plaintext, crypto::SecretBytes key) {
               // The lambda fixes the argument kinds to Plaintext and SecretBytes. If either is a
               // secret kind, fn marks the row so that what the body frees is wiped and the
               // registers and stack are cleared.
               return crypto::encrypt_memory_content(plaintext, key);
           }),
        fn("decrypt_memory_content", {"ciphertext", "nonce", "key"},
           [](std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> nonce, crypto::SecretBytes key) {
               // The ciphertext and nonce are read as plain byte spans; only the key takes the
               // SecretBytes kind.
               return crypto::decrypt_memory_content(ciphertext, nonce, key);
           }),
        fn("classify_memory_write", {"event", "ctx", opt("patterns"), opt("tool_names")},
           [](const JsonValue& event, const JsonValue& ctx, OptTexts patterns, OptTexts tool_names) {
               // Braced into the classifier's options in this order: the patterns first, then the
               // tool names. A list the caller leaves out reaches the converter as None.
               return memory_classifier::classify_memory_write(event, ctx,
                                                               {std::move(patterns), std::move(tool_names)});
           }),
        fn("classify_memory_read",
           {"event", "ctx", opt("read_tool_names"), opt("patterns"), opt("generic_read_tool_names")},
           [](const JsonValue& event, const JsonValue& ctx, OptTexts read_tool_names, OptTexts patterns,
              OptTexts generic_read_tool_names) {
               // The Python parameter order (read tool names, patterns, generic read tool names)
               // is also the order in which they are braced into the read classifier's options.
               return read_classifier::classify_memory_read(
                   event, ctx, {std::move(read_tool_names), std::move(patterns), std::move(generic_read_tool_names)});
           }),
        fn("build_scan_request", {"entry"}, memory_scan::build_scan_request),
        fn("format_entry_for_scan", {"entry", "has_evasion"}, format_entry_for_scan),
        fn("map_verdict", {"action_type", "confidence", "threshold"}, judge_verdicts::map_verdict),
        fn("parse_score_from_reason", {"reason"}, content_safety::parse_score_from_reason),
        fn("default_score_for_verdict", {"verdict"}, judge_verdicts::default_score_for_verdict),
        fn("encrypt_for_org", {"plaintext", "org_pub_key_hex", "aad", opt("domain", "raw")},
                  crypto_ecies::encrypt_for_org),
        fn("decrypt_for_org", {"payload", "org_priv_key_hex", "aad", opt("domain", "raw")},
                  crypto_ecies::decrypt_for_org),
        fn("encrypted_length", {"plaintext_byte_length"}, org_encryption::encrypted_length),
        fn("verify_judge_response_signature", {"body", "signature_hex", "pubkey_hex"},
                  signing::verify_judge_response_signature),
        fn("build_add_agent_memory_args", {"agent_pubkey_hex", "content_cipher", "nonce", "score", "file_path"},
           ledger_args::build_add_agent_memory_args),
        fn("build_rollback_agent_memory_args", {"agent_pubkey_hex", "to_id", "reason"},
           ledger_args::build_rollback_agent_memory_args),
        fn("validate_score", {"score"}, ledger_args::validate_score),
        fn("validate_agent_pubkey_hex", {"pubkey_hex"}, chain_memory_ops::validate_agent_pubkey_hex),
        fn("validate_memory_id", {"id"}, ledger_args::validate_memory_id),
        fn("validate_rollback_reason", {"reason"}, ledger_args::validate_rollback_reason),
        fn("validate_memory_nonce", {"nonce"}, ledger_args::validate_memory_nonce),
        // The five queries by key and optional file path are built by one core function.
        fn("build_get_active_memory_id_query", by_key_and_path,
           chain_memory_queries::build_get_active_memory_id_query),
        fn("build_get_recent_agent_memory_query", by_key_and_path,
           chain_memory_queries::build_get_active_memory_id_query),
        fn("build_get_active_agent_memory_query", by_key_and_path,
           chain_memory_queries::build_get_active_memory_id_query),
        fn("build_get_agent_memory_history_query", by_key_and_path,
           chain_memory_queries::build_get_active_memory_id_query),
        fn("build_get_agent_memory_rollback_history_query", by_key_and_path,
           chain_memory_queries::build_get_active_memory_id_query),
        fn("build_get_agent_memory_by_id_query", {"agent_pubkey_hex", "id"},
           ledger_args::build_get_agent_memory_by_id_query),
        fn("validate_file_path", {"file_path"}, chain_memory_ops::validate_file_path),
        fn("parse_byte_array_field", {"value"},
           [](ByteFieldValue value) -> Result<std::vector<std::uint8_t>> {
               // Bytes the converter already produced are returned as they are; otherwise the
               // field's document form is parsed. The explicit Result return type gives both
               // branches one type.
               if (value.bytes) return std::move(*value.bytes);
               return chain_memory_parse::parse_byte_array_field(value.document);
           }),
        fn("parse_memory_row", {"value"}, chain_memory_parse::parse_memory_row),
        fn("parse_memory_rows", {"value"}, chain_memory_parse::parse_memory_rows),
        fn("parse_rollback_row", {"value"}, chain_memory_parse::parse_rollback_row),
        fn("parse_rollback_rows", {"value"}, chain_memory_parse::parse_rollback_rows),
        fn("parse_active_memory_id", {"value"}, chain_memory_parse::parse_active_memory_id),
        // The canonical text holds the action's secret: it goes to the caller as a decrypted text does.
        fn("normalize_action_for_hash", {"action"},
           [](crypto::SecretText action) {
               // The copy is taken within the same full expression, while the normalised text
               // returned by the core function still exists.
               return secret_copy(chain_encrypted_toolcall::normalize_action_for_hash(action));
           }),
        fn("compute_action_hash", {"action"}, chain_encrypted_toolcall::compute_action_hash),
        fn("compute_claim_hash", {"tool_name", "action", "context", "tool_args_json"},
           chain_encrypted_toolcall::compute_claim_hash),
        fn("build_encrypted_toolcall_args",
                  {"tool_call_id", "action", "context", "tool_name", "tool_args_json", "org_encryption_pub_key_hex"},
                  chain_encrypted_toolcall::build_encrypted_toolcall_args),
        // The plaintexts' copies are let go of (wiped) once the transaction is signed, before its
        // hex text becomes a str: the two largest buffers are then never held with a third.
        fn("sign_encrypted_tool_call",
                  {"tool_call_id", "action", "context", "tool_name", "tool_args_json", "org_encryption_pub_key_hex",
                   "privkey_hex", "blockchain_rid_hex"},
                  [](std::string_view tool_call_id, PlaintextArg action, PlaintextArg context, std::string_view tool_name,
                     PlaintextArg tool_args_json, std::string_view org_key, crypto::PrivateKeyText privkey,
                     std::string_view rid) {
                      // The lambda gives the three plaintexts the PlaintextArg kind and the key
                      // the PrivateKeyText kind. Its eight parameters equal kMaxParams, so the
                      // static_assert in fn would stop a ninth.
                      return signing::sign_encrypted_tool_call(tool_call_id, action, context, tool_name,
                                                               tool_args_json, org_key, privkey, rid);
                  }),
    };
}

// decltype does not evaluate function_rows, so the count comes from its return type at compile
// time without building any row.
constexpr std::size_t kFunctionCount = std::tuple_size_v<decltype(function_rows())>;

const std::array<FunctionRow, kFunctionCount>& functions() {
    // Built once, on the first call; C++ makes that initialisation run only once even when several
    // threads call at the same time.
    static const auto rows = [] {
        auto r = function_rows();
        // The doc starts with the signature followed by "\n--\n\n", the form from which the
        // interpreter reads a text signature. For example, encrypt_for_org gets
        // encrypt_for_org(plaintext, org_pub_key_hex, aad, domain="raw").
        for (auto& row : r) row.doc = text_signature(row) + "\n--\n\n";
        return r;
    }();
    return rows;
}

// Every function is bound to its module object, which the call makes current (module state).
template <std::size_t I>
PyObject* entry(PyObject* module, PyObject* args, PyObject* kwargs) {
    CurrentModule current(module);
    return call(functions()[I], args, kwargs);
}
template <std::size_t I>
PyObject* entry_no_args(PyObject* module, PyObject*) {
    // With METH_NOARGS the second argument is always null. call() skips binding because
    // row.no_args is set for this row.
    CurrentModule current(module);
    return call(functions()[I], nullptr, nullptr);
}

template <std::size_t... I>
std::array<PyMethodDef, kFunctionCount> make_method_defs(std::index_sequence<I...>) {
    const auto& rows = functions();
    std::array<PyMethodDef, kFunctionCount> defs{};
    // The three-argument entry<I> does not have PyCFunction's type, so it is cast through
    // void(*)(). The interpreter calls it with keywords because of METH_KEYWORDS.
    auto fill = [&](std::size_t i, PyCFunction with_args, PyCFunction no_args) {
        const FunctionRow& row = rows[i];
        defs[i] = PyMethodDef{row.name, row.no_args ? no_args : with_args,
                              row.no_args ? METH_NOARGS : METH_VARARGS | METH_KEYWORDS, row.doc.c_str()};
    };
    (fill(I, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<I>)), entry_no_args<I>), ...);
    return defs;
}

std::array<PyMethodDef, kFunctionCount>& method_defs() {
    // The name and doc pointers in these defs point into the static rows of functions(), which
    // live as long as this array.
    static std::array<PyMethodDef, kFunctionCount> defs = make_method_defs(std::make_index_sequence<kFunctionCount>{});
    return defs;
}

}  // namespace

// Hands out the static array as a writable span of exactly kFunctionCount entries.
std::span<PyMethodDef> function_defs() { return method_defs(); }

}  // namespace zelvor::py
