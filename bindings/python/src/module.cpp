// Module initialisation: the registration of functions, classes and constants, in fixed order.
#include <cxxabi.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "chain_encrypted_toolcall/action_hash.h"
#include "chain_memory_ops/chain_memory_ops.h"
#include "chain_memory_queries/chain_memory_queries.h"
#include "classes.h"
#include "content_safety.h"
#include "crypto/memory_content.h"
#include "crypto_ecies/ecies.h"
#include "frame.h"
#include "identity/identity.h"
#include "keys.h"
#include "ledger_args.h"
#include "ledger_rows.h"
#include "memory_classifier/memory_classifier.h"
#include "memory_guard.h"
#include "memory_scan/memory_scan.h"
#include "memory_scan_functions.h"
#include "module_state.h"
#include "normalize/normalize.h"
#include "org_encryption.h"
#include "redaction/redaction.h"
#include "signing/sign_encrypted_tool_call.h"
#include "signing/sign_ledger_ops.h"
#include "signing/sign_op.h"
#include "signing/verify.h"

namespace zelvor::py {

namespace {

// One row per function, in the order in which the functions are published.
auto function_rows() {
    using T = TextArg;
    using Key = PrivateKeyArg;
    const std::vector<Param> by_key_and_path = {"agent_pubkey_hex", opt("file_path")};
    return std::array{
        fn<Key>("is_valid_private_key", {"s"}, identity::is_valid_private_key),
        fn<Key>("derive_public_key", {"s"}, identity::derive_public_key),
        fn("generate_keypair", {}, keys::generate_keypair),
        fn("load_agent", {"privkey"}, keys::load_agent),
        fn<T, T, T, T, T, Key, T>("sign_log_tool_call",
                                  {"tool_call_id", "action", "context", "tool_name", "tool_args_json", "privkey",
                                   "blockchain_rid"},
                                  signing::sign_log_tool_call),
        fn<T, T, T, T, Key, T>("sign_judge_action",
                               {"judgment_id", "action", "context", "extra", "privkey", "blockchain_rid"},
                               signing::sign_judge_action),
        fn("verify_signature", {"body", "signature_hex", "pubkey_hex"}, signing::verify_signature),
        fn("normalize_for_matching", {"s"}, content_safety::normalize_for_matching),
        fn("contains_evasion_characters", {"s"}, normalize::contains_evasion_characters),
        fn("redact_secrets", {"s"}, content_safety::redact_secrets),
        fn("contains_secret", {"s"}, redaction::contains_secret),
        fn("create_memory_snapshot", {"entries", "taken_at"}, content_safety::create_memory_snapshot),
        fn("diff_memory_snapshots", {"before", "after"}, content_safety::diff_memory_snapshots),
        fn("derive_memory_key", {"privkey_hex"}, keys::derive_memory_key),
        fn("encrypt_memory_content", {"plaintext", "key"}, keys::encrypt_memory_content),
        fn("decrypt_memory_content", {"ciphertext", "nonce", "key"}, keys::decrypt_memory_content),
        fn("classify_memory_write", {"event", "ctx", opt("patterns"), opt("tool_names")},
           memory_guard::classify_memory_write),
        fn("classify_memory_read",
           {"event", "ctx", opt("read_tool_names"), opt("patterns"), opt("generic_read_tool_names")},
           memory_guard::classify_memory_read),
        fn("build_scan_request", {"entry"}, memory_scan::build_scan_request),
        fn("format_entry_for_scan", {"entry", "has_evasion"}, memory_scan::format_entry_for_scan),
        fn("map_verdict", {"action_type", "confidence", "threshold"}, memory_scan::map_verdict),
        fn("parse_score_from_reason", {"reason"}, memory_scan::parse_score_from_reason),
        fn("default_score_for_verdict", {"verdict"}, memory_scan::default_score_for_verdict),
        fn("encrypt_for_org", {"plaintext", "org_pub_key_hex", "aad", opt("domain", "raw")},
           org_encryption::encrypt_for_org),
        fn("decrypt_for_org", {"payload", "org_priv_key_hex", "aad", opt("domain", "raw")},
           org_encryption::decrypt_for_org),
        fn("encrypted_length", {"plaintext_byte_length"}, org_encryption::encrypted_length),
        fn("verify_judge_response_signature", {"body", "signature_hex", "pubkey_hex"},
           keys::verify_judge_response_signature),
        fn("build_add_agent_memory_args", {"agent_pubkey_hex", "content_cipher", "nonce", "score", "file_path"},
           ledger_args::build_add_agent_memory_args),
        fn("build_rollback_agent_memory_args", {"agent_pubkey_hex", "to_id", "reason"},
           ledger_args::build_rollback_agent_memory_args),
        fn("validate_score", {"score"}, ledger_args::validate_score),
        fn("validate_agent_pubkey_hex", {"pubkey_hex"}, chain::validate_agent_pubkey_hex),
        fn("validate_memory_id", {"id"}, ledger_args::validate_memory_id),
        fn("validate_rollback_reason", {"reason"}, ledger_args::validate_rollback_reason),
        fn("validate_memory_nonce", {"nonce"}, ledger_args::validate_memory_nonce),
        fn("build_get_active_memory_id_query", by_key_and_path, ledger_args::build_agent_pubkey_only_query),
        fn("build_get_recent_agent_memory_query", by_key_and_path, ledger_args::build_agent_pubkey_only_query),
        fn("build_get_active_agent_memory_query", by_key_and_path, ledger_args::build_agent_pubkey_only_query),
        fn("build_get_agent_memory_history_query", by_key_and_path, ledger_args::build_agent_pubkey_only_query),
        fn("build_get_agent_memory_rollback_history_query", by_key_and_path,
           ledger_args::build_agent_pubkey_only_query),
        fn("build_get_agent_memory_by_id_query", {"agent_pubkey_hex", "id"},
           ledger_args::build_get_agent_memory_by_id_query),
        fn("validate_file_path", {"file_path"}, chain::validate_file_path),
        fn("parse_byte_array_field", {"value"}, ledger_rows::parse_byte_array_field),
        fn("parse_memory_row", {"value"}, ledger_rows::parse_memory_row),
        fn("parse_memory_rows", {"value"}, ledger_rows::parse_memory_rows),
        fn("parse_rollback_row", {"value"}, ledger_rows::parse_rollback_row),
        fn("parse_rollback_rows", {"value"}, ledger_rows::parse_rollback_rows),
        fn("parse_active_memory_id", {"value"}, ledger_rows::parse_active_memory_id),
        fn("normalize_action_for_hash", {"action"}, chain::normalize_action_for_hash),
        fn("compute_action_hash", {"action"}, chain::compute_action_hash),
        fn("compute_claim_hash", {"tool_name", "action", "context", "tool_args_json"}, chain::compute_claim_hash),
        fn("build_encrypted_toolcall_args",
           {"tool_call_id", "action", "context", "tool_name", "tool_args_json", "org_encryption_pub_key_hex"},
           org_encryption::build_encrypted_toolcall_args),
        fn<T, T, T, T, T, T, Key, T>("sign_encrypted_tool_call",
                                     {"tool_call_id", "action", "context", "tool_name", "tool_args_json",
                                      "org_encryption_pub_key_hex", "privkey_hex", "blockchain_rid_hex"},
                                     signing::sign_encrypted_tool_call),
    };
}

constexpr std::size_t kFunctionCount = std::tuple_size_v<decltype(function_rows())>;

const std::array<FunctionRow, kFunctionCount>& functions() {
    static const auto rows = [] {
        auto r = function_rows();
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
    CurrentModule current(module);
    return call(functions()[I], nullptr, nullptr);
}

template <std::size_t... I>
std::array<PyMethodDef, kFunctionCount> make_method_defs(std::index_sequence<I...>) {
    const auto& rows = functions();
    std::array<PyMethodDef, kFunctionCount> defs{};
    auto fill = [&](std::size_t i, PyCFunction with_args, PyCFunction no_args) {
        const FunctionRow& row = rows[i];
        defs[i] = PyMethodDef{row.name, row.no_args ? no_args : with_args,
                              row.no_args ? METH_NOARGS : METH_VARARGS | METH_KEYWORDS, row.doc.c_str()};
    };
    (fill(I, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<I>)), entry_no_args<I>), ...);
    return defs;
}

std::array<PyMethodDef, kFunctionCount>& method_defs() {
    static std::array<PyMethodDef, kFunctionCount> defs = make_method_defs(std::make_index_sequence<kFunctionCount>{});
    return defs;
}

std::vector<std::string> split_list(const char* joined) {
    std::vector<std::string> out;
    std::string s(joined);
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

PyObject* text_list(const std::vector<std::string>& items) {
    Ref list = check(PyList_New(0));
    for (const auto& item : items) {
        Ref s = check(PyUnicode_FromStringAndSize(item.data(), static_cast<Py_ssize_t>(item.size())));
        if (PyList_Append(list.get(), s.get()) < 0) throw ErrorAlreadySet{};
    }
    return list.release();
}

// Appends `name` to the module's __all__ (creating it when missing), then sets the attribute.
void add_name(PyObject* module, const char* name, Ref value) {
    Ref all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw ErrorAlreadySet{};
        PyErr_Clear();
        all = check(PyList_New(0));
        if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw ErrorAlreadySet{};
    } else if (!PyList_Check(all.get())) {
        raise_not_instance(all.get(), "list");
    }
    Ref text = check(PyUnicode_FromString(name));
    if (PyList_Append(all.get(), text.get()) < 0) {
        PyErr_Clear();
        ZELVOR_INTERNAL_FAILURE("could not append __name__ to __all__");
    }
    if (PyObject_SetAttrString(module, name, value.get()) < 0) throw ErrorAlreadySet{};
}

void add_constants(PyObject* module) {
    auto text = [](std::string_view s) { return Ref(to_py(std::string(s))); };
    auto integer = [](long v) { return check(PyLong_FromLong(v)); };
    auto list = [](const std::vector<std::string>& items) { return Ref(text_list(items)); };
    add_name(module, "DEFAULT_BLOCKCHAIN_RID", text(ZELVOR_DEFAULT_BLOCKCHAIN_RID));
    add_name(module, "DEFAULT_PRIVATE_BLOCKCHAIN_RID", text(ZELVOR_DEFAULT_PRIVATE_BLOCKCHAIN_RID));
    add_name(module, "DEFAULT_ENDPOINT", text(ZELVOR_DEFAULT_ENDPOINT));
    add_name(module, "DEFAULT_KAVRONA_NODE_URLS", list(split_list(ZELVOR_DEFAULT_KAVRONA_NODE_URLS)));
    add_name(module, "DEFAULT_PRIVATE_NODE_URLS", list(split_list(ZELVOR_DEFAULT_PRIVATE_NODE_URLS)));
    // New lists of new str objects: changing them leaves the tables the classifiers use alone.
    add_name(module, "DEFAULT_MEMORY_WRITE_TOOL_NAMES", list(memory_classifier::default_memory_write_tool_names()));
    add_name(module, "DEFAULT_MEMORY_PATH_PATTERNS", list(memory_classifier::default_memory_path_patterns()));
    add_name(module, "DEFAULT_MEMORY_READ_TOOL_NAMES", list(memory_classifier::default_memory_read_tool_names()));
    add_name(module, "MEMORY_SCAN_CONTEXT", text(zelvor::memory_scan::MEMORY_SCAN_CONTEXT));
    add_name(module, "ECIES_FORMAT_VERSION", integer(crypto_ecies::kFormatVersion));
    add_name(module, "OP_ADD_AGENT_MEMORY", text(chain::kOpAddAgentMemory));
    add_name(module, "OP_ROLLBACK_AGENT_MEMORY", text(chain::kOpRollbackAgentMemory));
    add_name(module, "OP_LOG_TOOL_CALL", text(signing::kOpLogToolCall));
    add_name(module, "QUERY_GET_ACTIVE_MEMORY_ID", text(chain::kQueryGetActiveMemoryId));
    add_name(module, "QUERY_GET_RECENT_AGENT_MEMORY", text(chain::kQueryGetRecentAgentMemory));
    add_name(module, "QUERY_GET_ACTIVE_AGENT_MEMORY", text(chain::kQueryGetActiveAgentMemory));
    add_name(module, "QUERY_GET_AGENT_MEMORY_HISTORY", text(chain::kQueryGetAgentMemoryHistory));
    add_name(module, "QUERY_GET_AGENT_MEMORY_BY_ID", text(chain::kQueryGetAgentMemoryById));
    add_name(module, "QUERY_GET_AGENT_MEMORY_ROLLBACK_HISTORY", text(chain::kQueryGetAgentMemoryRollbackHistory));
    add_name(module, "ARG_AGENT_PUBKEY", text(chain::kArgAgentPubkey));
    add_name(module, "ARG_ID", text(chain::kArgId));
    add_name(module, "ARG_FILE_PATH", text(chain::kArgFilePath));
    add_name(module, "SCORE_MIN", integer(chain::kScoreMin));
    add_name(module, "SCORE_MAX", integer(chain::kScoreMax));
    add_name(module, "AGENT_PUBKEY_HEX_LEN", integer(static_cast<long>(chain::kAgentPubkeyHexLen)));
    add_name(module, "MEMORY_NONCE_LEN", integer(static_cast<long>(chain::kMemoryNonceLen)));
    add_name(module, "MAX_FILE_PATH_SIZE", integer(static_cast<long>(chain::kMaxFilePathSize)));
}

ZELVOR_CATCHES_FORCED_UNWIND int exec_module(PyObject* module) {
    try {
        if (!PyModule_Check(module)) raise_not_instance(module, "module");
        Ref module_name = check(PyModule_GetNameObject(module));
        for (auto& def : method_defs())
            add_name(module, def.ml_name, check(PyCFunction_NewEx(&def, module, module_name.get())));
        for (int i = 0; i < kClassCount; ++i) {  // the classes are published in the order of ClassId
            const auto cls = static_cast<ClassId>(i);
            PyObject* type = class_object(cls);
            if (type == nullptr) throw ErrorAlreadySet{};
            Py_INCREF(type);
            add_name(module, class_name(cls), Ref(type));
        }
        add_constants(module);
        return 0;
    } catch (const abi::__forced_unwind&) {
        throw;  // the interpreter is ending this thread
    } catch (...) {
        set_error_from_current_exception();
        return -1;
    }
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "zelvor_core", "", sizeof(ModuleState), nullptr, g_slots,
    module_state_traverse, module_state_clear, module_state_free,
};

}  // namespace

}  // namespace zelvor::py

extern "C" PyMODINIT_FUNC PyInit_zelvor_core(void) { return PyModuleDef_Init(&zelvor::py::g_module); }
