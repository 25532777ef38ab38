/*
 * Declares every result class as one compile-time row. A row pairs a core struct with its Python
 * name, repr format, optional doc or by-value comparison, and the fields it exposes. The rest is
 * derived from that table: the class count, each struct's row index, the per-interpreter class
 * tuple and the Convert that wraps a core value in a new instance. A struct counts as a result
 * class only by having a row, found by type through class_index, so adding a row makes it
 * convertible and readable through held. new_instance allocates from the row's ClassInfo, builds
 * the struct in the instance's storage and only then marks it held.
 */
#pragma once
// The module's result classes, declared once each over the core struct they hold, in the order in
// which they are published. A class's type, attribute getters, repr and conversion from the core
// value all follow from its row (the repr format's language: repr_format.h).
#include <cstddef>
#include <cxxabi.h>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "chain_encrypted_toolcall/encrypted_toolcall.h"
#include "chain_memory_ops/chain_memory_ops.h"
#include "chain_memory_parse/memory_rows.h"
#include "chain_memory_queries/chain_memory_queries.h"
#include "class_decl.h"
#include "class_info.h"
#include "class_types.h"
#include "content_safety.h"
#include "crypto/memory_content.h"
#include "identity/identity.h"
#include "judge_verdicts.h"
#include "ledger_args.h"
#include "memory/memory.h"
#include "memory/memory_diff.h"
#include "memory_scan/memory_scan.h"
#include "named_kinds.h"
#include "redaction/redaction.h"
#include "results.h"
#include "signing/verify.h"

namespace zelvor::py {

// No core operation makes this record; the class is published for callers that build one.
struct ToolCallPlaintext {
    // All four are plain texts. The repr quotes the first two and shows the last two only as
    // character counts, such as <42 chars>.
    std::string tool_name;
    std::string action;
    std::string context;
    std::string tool_args_json;
};

namespace classes {
using crypto::EncryptedMemory;
using memory_scan::ScanRequest;
using content_safety::ParsedScore;
using signing::JudgeSignatureCheck;
using ledger_args::AddAgentMemoryArgs;
using ledger_args::RollbackAgentMemoryArgs;
using chain_memory_queries::AgentPubkeyOnlyQuery;
using ledger_args::MemoryByIdQuery;
using chain_memory_parse::RawMemoryRow;
using chain_memory_parse::RawRollbackRow;
using chain_encrypted_toolcall::EncryptedToolCallArgs;
using identity::KeyPair;
using identity::AgentAuth;

using redaction::SecretMatch;
using redaction::RedactResult;
using memory::MemoryEntry;
using memory::MemorySnapshot;
using memory::ModifiedEntry;
using memory::MemoryAnomaly;
using memory::MemoryDiffResult;

// Row order is the publishing order and gives each class its index, so inserting a row moves every
// later class. A repr may name fields in any order and need not name them all: RawMemoryRow's
// content_cipher and nonce and RawRollbackRow's signer still get attributes but are not shown. A
// secret_text field appears only as the literal '<redacted>'. As an example, {first10 pub_key} on
// the key "abcdefghijkl" renders 'abcdefghij…'. {len redaction.found} reads the found list of the
// value that ScanRequest's redaction field holds.
inline constexpr auto kTable = std::tuple{
    cls<EncryptedMemory>("EncryptedMemory",
                         "EncryptedMemory(ciphertext=<{bytes ciphertext} bytes>, nonce=<{bytes nonce} bytes>)",
                         field("ciphertext", &EncryptedMemory::ciphertext), field("nonce", &EncryptedMemory::nonce)),
    cls<ScanRequest>("ScanRequest",
                     "ScanRequest(prompt=<{chars prompt} chars>, context=<{chars context} chars>, "
                     "redaction={len redaction.found} matches, has_evasion={has_evasion})",
                     field("prompt", &ScanRequest::prompt), field("context", &ScanRequest::context),
                     field("redaction", &ScanRequest::redaction), field("has_evasion", &ScanRequest::has_evasion)),
    cls<ParsedScore>("ParsedScore", "ParsedScore(score={score:?}, clean_reason={clean_reason:?})",
                     field("score", &ParsedScore::score), field("clean_reason", &ParsedScore::clean_reason)),
    cls<JudgeSignatureCheck>("JudgeSignatureCheck", "JudgeSignatureCheck(ok={ok}, reason={reason:?})",
                             field("ok", &JudgeSignatureCheck::ok), field("reason", &JudgeSignatureCheck::reason)),
    cls<AddAgentMemoryArgs>("AddAgentMemoryArgs",
                            "AddAgentMemoryArgs(agent_pubkey=<{bytes agent_pubkey} bytes>, content_cipher=<{bytes "
                            "content_cipher} bytes>, nonce=<{bytes nonce} bytes>, score={score}, "
                            "file_path={file_path:?})",
                            field("agent_pubkey", &AddAgentMemoryArgs::agent_pubkey),
                            field("content_cipher", &AddAgentMemoryArgs::content_cipher),
                            field("nonce", &AddAgentMemoryArgs::nonce), field("score", &AddAgentMemoryArgs::score),
                            field("file_path", &AddAgentMemoryArgs::file_path)),
    cls<RollbackAgentMemoryArgs>("RollbackAgentMemoryArgs",
                                 "RollbackAgentMemoryArgs(agent_pubkey=<{bytes agent_pubkey} bytes>, to_id={to_id}, "
                                 "reason={reason:?})",
                                 field("agent_pubkey", &RollbackAgentMemoryArgs::agent_pubkey),
                                 field("to_id", &RollbackAgentMemoryArgs::to_id),
                                 field("reason", &RollbackAgentMemoryArgs::reason)),
    cls<AgentPubkeyOnlyQuery>("AgentPubkeyOnlyQuery",
                              "AgentPubkeyOnlyQuery(agent_pubkey_hex={agent_pubkey_hex:?}, file_path={file_path:?})",
                              field("agent_pubkey_hex", &AgentPubkeyOnlyQuery::agent_pubkey_hex),
                              field("file_path", &AgentPubkeyOnlyQuery::file_path)),
    cls<MemoryByIdQuery>("MemoryByIdQuery", "MemoryByIdQuery(agent_pubkey_hex={agent_pubkey_hex:?}, id={id})",
                         field("agent_pubkey_hex", &MemoryByIdQuery::agent_pubkey_hex),
                         field("id", &MemoryByIdQuery::id)),
    cls<RawMemoryRow>("RawMemoryRow",
                      "RawMemoryRow(id={id}, file_path={file_path:?}, score={score}, is_active={is_active}, "
                      "created_at={created_at}, updated_at={updated_at})",
                      field("id", &RawMemoryRow::id), field("file_path", &RawMemoryRow::file_path),
                      field("content_cipher", &RawMemoryRow::content_cipher), field("nonce", &RawMemoryRow::nonce),
                      field("score", &RawMemoryRow::score), field("is_active", &RawMemoryRow::is_active),
                      field("created_at", &RawMemoryRow::created_at),
                      field("updated_at", &RawMemoryRow::updated_at)),
    cls<RawRollbackRow>("RawRollbackRow",
                        "RawRollbackRow(from_id={from_id}, to_id={to_id}, file_path={file_path:?}, "
                        "reason={reason:?}, created_at={created_at})",
                        field("from_id", &RawRollbackRow::from_id), field("to_id", &RawRollbackRow::to_id),
                        field("file_path", &RawRollbackRow::file_path), field("reason", &RawRollbackRow::reason),
                        field("signer", &RawRollbackRow::signer), field("created_at", &RawRollbackRow::created_at)),
    cls<ToolCallPlaintext>("ToolCallPlaintext",
                           "ToolCallPlaintext(tool_name={tool_name:?}, action={action:?}, context=<{chars context} "
                           "chars>, tool_args_json=<{chars tool_args_json} chars>)",
                           field("tool_name", &ToolCallPlaintext::tool_name),
                           field("action", &ToolCallPlaintext::action),
                           field("context", &ToolCallPlaintext::context),
                           field("tool_args_json", &ToolCallPlaintext::tool_args_json)),
    cls<EncryptedToolCallArgs>("EncryptedToolCallArgs",
                               "EncryptedToolCallArgs(tool_call_id={tool_call_id:?}, tool_name={tool_name:?}, "
                               "action_text=<{chars action_text} chars>, action_context=<{chars action_context} "
                               "chars>, tool_args_json=<{chars tool_args_json} chars>)",
                               field("tool_call_id", &EncryptedToolCallArgs::tool_call_id),
                               field("action_text", &EncryptedToolCallArgs::action_text),
                               field("action_context", &EncryptedToolCallArgs::action_context),
                               field("tool_name", &EncryptedToolCallArgs::tool_name),
                               field("tool_args_json", &EncryptedToolCallArgs::tool_args_json))
        .with_doc("Columns of `log_tool_call` \u2014 `tool_name` stays readable for filtering."),
    cls<KeyPair>("KeyPair", "KeyPair(priv_key='<redacted>', pub_key='{first10 pub_key}\u2026')",
                 field("priv_key", &KeyPair::priv_key, secret_text), field("pub_key", &KeyPair::pub_key))
        .compared_by_value(),
    cls<AgentAuth>("AgentAuth", "AgentAuth(privkey='<redacted>', pubkey='{first10 pubkey}\u2026')",
                   field("privkey", &AgentAuth::privkey, secret_text), field("pubkey", &AgentAuth::pubkey))
        .compared_by_value(),
    cls<SecretMatch>("SecretMatch", "SecretMatch(kind='{kind}', length={length})",
                     field("kind", &SecretMatch::kind), field("length", &SecretMatch::length)),
    cls<RedactResult>("RedactResult", "RedactResult(redacted={redacted:?}, found=[{len found} matches])",
                      field("redacted", &RedactResult::redacted), field("found", &RedactResult::found)),
    cls<MemoryEntry>("MemoryEntry",
                     "MemoryEntry(key={key:?}, value={value:?}, source={source:?}, timestamp={timestamp:?})",
                     field("key", &MemoryEntry::key), field("value", &MemoryEntry::value),
                     field("source", &MemoryEntry::source), field("timestamp", &MemoryEntry::timestamp)),
    cls<MemorySnapshot>("MemorySnapshot", "MemorySnapshot(entries=[{len entries}], taken_at={taken_at})",
                        field("entries", &MemorySnapshot::entries), field("taken_at", &MemorySnapshot::taken_at)),
    cls<ModifiedEntry>("ModifiedEntry", "ModifiedEntry(key={key:?}, before={before:?}, after={after:?})",
                       field("key", &ModifiedEntry::key), field("before", &ModifiedEntry::before),
                       field("after", &ModifiedEntry::after)),
    cls<MemoryAnomaly>("MemoryAnomaly",
                       "MemoryAnomaly(type='{type}', severity='{severity}', description={description:?}, "
                       "entries={entries:?})",
                       field("type", &MemoryAnomaly::type), field("severity", &MemoryAnomaly::severity),
                       field("description", &MemoryAnomaly::description),
                       field("entries", &MemoryAnomaly::entries)),
    cls<MemoryDiffResult>("MemoryDiffResult",
                          "MemoryDiffResult(safe={safe}, added=[{len added}], removed=[{len removed}], "
                          "modified=[{len modified}], anomalies=[{len anomalies}])",
                          field("safe", &MemoryDiffResult::safe), field("added", &MemoryDiffResult::added),
                          field("removed", &MemoryDiffResult::removed), field("modified", &MemoryDiffResult::modified),
                          field("anomalies", &MemoryDiffResult::anomalies)),
};
}  // namespace classes

// The two key records hold a private key.
template <>
inline constexpr bool holds_secret<identity::KeyPair> = true;
// With this, a call that returns either record counts as handling a secret, as one returning a
// Secret or DecryptedText does.
template <>
inline constexpr bool holds_secret<identity::AgentAuth> = true;

// The row count, which class_index also returns for a struct that has no row.
inline constexpr std::size_t kClassCount = std::tuple_size_v<decltype(classes::kTable)>;

// What the Python types know of the class in row `cls`, built from the table on first use; a table
// that does not check out is an internal failure.
const ClassInfo& class_info(std::size_t cls);

// The result classes of the running interpreter: a tuple of the class objects in the order of the
// table, made when the interpreter's first module object is and shared by all of them (a module
// imported anew publishes the same classes). Throws ErrorAlreadySet.
Ref interpreter_classes();

// The position of the class over S in the table, or kClassCount when S has none.
template <class S>
constexpr std::size_t class_index() {
    // Every row is checked and each match assigns its index. With no match kClassCount remains,
    // and with two rows over one struct the later one wins; for KeyPair only row 12 matches.
    return []<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t index = kClassCount;
        ((std::is_same_v<typename std::tuple_element_t<I, decltype(classes::kTable)>::type, S> ? index = I : 0), ...);
        return index;
    }(std::make_index_sequence<kClassCount>{});
}

// Because it is constant, it can gate if constexpr in field_info and the requires clause of
// Convert.
template <class S>
inline constexpr bool is_result_class = class_index<S>() < kClassCount;

// A new instance holding the value (copied or moved in).
template <class S, class V>
ZELVOR_CATCHES_FORCED_UNWIND PyObject* new_instance(V&& value) {
    // Instance storage is aligned to at most kMaxValueAlign, so a struct that needs more stops
    // compilation here.
    static_assert(alignof(S) <= kMaxValueAlign);
    // S must have a row: for any other type class_index gives kClassCount, which is past the end
    // of the class list.
    const ClassInfo& info = class_info(class_index<S>());
    PyObject* self = allocate_instance(info);
    try {
        // Copying or moving the struct can throw, for example when a string allocates.
        new (instance_storage(self)) S(std::forward<V>(value));
    } catch (const abi::__forced_unwind&) {
        throw;  // the thread is ending: no call into the interpreter
    } catch (...) {
        Py_DECREF(self);  // it holds nothing yet
        throw;
    }
    // Marking comes after construction, so an instance is never marked over a value that failed to
    // build.
    mark_held(self, info);
    return self;
}

template <class S>
    requires is_result_class<S>
struct Convert<S> {
    // The lvalue overload copies and the rvalue one moves, so to_py on a temporary result moves
    // its strings and lists into the instance.
    static PyObject* make(const S& value) { return new_instance<S>(value); }
    static PyObject* make(S&& value) { return new_instance<S>(std::move(value)); }
};

// The value held by `o` when it is an instance of the class over S, else NULL.
template <class S>
const S* held(PyObject* o) {
    // The row is found by type at compile time, and its ClassInfo tells held_value which class an
    // instance must be of.
    return static_cast<const S*>(held_value(o, class_info(class_index<S>())));
}

}  // namespace zelvor::py
