// Module initialisation: the registration of functions, classes and constants, in fixed order.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "chain_memory_ops/chain_memory_ops.h"
#include "classes.h"
#include "signing/sign_op.h"
#include "content_safety.h"
#include "frame.h"
#include "keys.h"
#include "ledger_args.h"
#include "ledger_signing.h"
#include "memory_scan/memory_scan.h"
#include "memory_scan_functions.h"
#include "org_encryption.h"
#include "action_hash.h"
#include "ledger_args.h"
#include "ledger_rows.h"
#include "memory_classifier/memory_classifier.h"
#include "memory_guard.h"
#include "module_state.h"

namespace zelvor::py {

namespace {

// The fixed order in which the functions are published; rows may be declared in any order.
constexpr const char* kRegistrationOrder[] = {
    "is_valid_private_key", "derive_public_key", "generate_keypair", "load_agent", "sign_log_tool_call",
    "sign_judge_action", "verify_signature", "normalize_for_matching", "contains_evasion_characters",
    "redact_secrets", "contains_secret", "create_memory_snapshot", "diff_memory_snapshots", "derive_memory_key",
    "encrypt_memory_content", "decrypt_memory_content", "classify_memory_write", "classify_memory_read",
    "build_scan_request", "format_entry_for_scan", "map_verdict", "parse_score_from_reason",
    "default_score_for_verdict", "encrypt_for_org", "decrypt_for_org", "encrypted_length",
    "verify_judge_response_signature", "build_add_agent_memory_args", "build_rollback_agent_memory_args",
    "validate_score", "validate_agent_pubkey_hex", "validate_memory_id", "validate_rollback_reason",
    "validate_memory_nonce", "build_get_active_memory_id_query", "build_get_recent_agent_memory_query",
    "build_get_active_agent_memory_query", "build_get_agent_memory_history_query",
    "build_get_agent_memory_rollback_history_query", "build_get_agent_memory_by_id_query", "validate_file_path",
    "parse_byte_array_field", "parse_memory_row", "parse_memory_rows", "parse_rollback_row", "parse_rollback_rows",
    "parse_active_memory_id", "normalize_action_for_hash", "compute_action_hash", "compute_claim_hash",
    "build_encrypted_toolcall_args", "sign_encrypted_tool_call",
};

std::size_t registration_slot(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kRegistrationOrder); ++i)
        if (name == kRegistrationOrder[i]) return i;
    ZELVOR_INTERNAL_FAILURE("function without a registration slot");
}

const std::vector<FunctionRow>& functions() {
    static const std::vector<FunctionRow> rows = [] {
        std::vector<FunctionRow> r;
        r.push_back(fn("is_valid_private_key", {"s"}, keys::is_valid_private_key));
        r.push_back(fn("derive_public_key", {"s"}, keys::derive_public_key));
        r.push_back(fn("generate_keypair", {}, keys::generate_keypair));
        r.push_back(fn("load_agent", {"privkey"}, keys::load_agent));
        r.push_back(fn("verify_signature", {"body", "signature_hex", "pubkey_hex"}, keys::verify_signature));
        r.push_back(fn("normalize_for_matching", {"s"}, content_safety::normalize_for_matching));
        r.push_back(fn("contains_evasion_characters", {"s"}, content_safety::contains_evasion_characters));
        r.push_back(fn("derive_memory_key", {"privkey_hex"}, keys::derive_memory_key));
        r.push_back(fn("encrypt_memory_content", {"plaintext", "key"}, keys::encrypt_memory_content));
        r.push_back(fn("decrypt_memory_content", {"ciphertext", "nonce", "key"}, keys::decrypt_memory_content));
        r.push_back(fn("verify_judge_response_signature", {"body", "signature_hex", "pubkey_hex"},
                       keys::verify_judge_response_signature));
        r.push_back(fn("sign_log_tool_call",
                       {"tool_call_id", "action", "context", "tool_name", "tool_args_json", "privkey",
                        "blockchain_rid"},
                       ledger_signing::sign_log_tool_call));
        r.push_back(fn("sign_judge_action", {"judgment_id", "action", "context", "extra", "privkey", "blockchain_rid"},
                       ledger_signing::sign_judge_action));
        r.push_back(fn("encrypt_for_org", {"plaintext", "org_pub_key_hex", "aad", opt("domain", "raw")},
                       org_encryption::encrypt_for_org));
        r.push_back(fn("decrypt_for_org", {"payload", "org_priv_key_hex", "aad", opt("domain", "raw")},
                       org_encryption::decrypt_for_org));
        r.push_back(fn("encrypted_length", {"plaintext_byte_length"}, org_encryption::encrypted_length));
        r.push_back(fn("redact_secrets", {"s"}, content_safety::redact_secrets));
        r.push_back(fn("contains_secret", {"s"}, content_safety::contains_secret));
        r.push_back(fn("build_scan_request", {"entry"}, memory_scan::build_scan_request));
        r.push_back(fn("format_entry_for_scan", {"entry", "has_evasion"}, memory_scan::format_entry_for_scan));
        r.push_back(fn("map_verdict", {"action_type", "confidence", "threshold"}, memory_scan::map_verdict));
        r.push_back(fn("parse_score_from_reason", {"reason"}, memory_scan::parse_score_from_reason));
        r.push_back(fn("default_score_for_verdict", {"verdict"}, memory_scan::default_score_for_verdict));
        r.push_back(fn("create_memory_snapshot", {"entries", "taken_at"}, content_safety::create_memory_snapshot));
        r.push_back(fn("diff_memory_snapshots", {"before", "after"}, content_safety::diff_memory_snapshots));
        r.push_back(fn("classify_memory_write", {"event", "ctx", opt("patterns"), opt("tool_names")},
                       memory_guard::classify_memory_write));
        r.push_back(fn("classify_memory_read",
                       {"event", "ctx", opt("read_tool_names"), opt("patterns"), opt("generic_read_tool_names")},
                       memory_guard::classify_memory_read));
        r.push_back(fn("build_add_agent_memory_args",
                       {"agent_pubkey_hex", "content_cipher", "nonce", "score", "file_path"},
                       ledger_args::build_add_agent_memory_args));
        r.push_back(fn("build_rollback_agent_memory_args", {"agent_pubkey_hex", "to_id", "reason"},
                       ledger_args::build_rollback_agent_memory_args));
        r.push_back(fn("validate_score", {"score"}, ledger_args::validate_score));
        r.push_back(fn("validate_agent_pubkey_hex", {"pubkey_hex"}, ledger_args::validate_agent_pubkey_hex));
        r.push_back(fn("validate_memory_id", {"id"}, ledger_args::validate_memory_id));
        r.push_back(fn("validate_rollback_reason", {"reason"}, ledger_args::validate_rollback_reason));
        r.push_back(fn("validate_memory_nonce", {"nonce"}, ledger_args::validate_memory_nonce));
        for (const char* name :
             {"build_get_active_memory_id_query", "build_get_recent_agent_memory_query",
              "build_get_active_agent_memory_query", "build_get_agent_memory_history_query",
              "build_get_agent_memory_rollback_history_query"})
            r.push_back(fn(name, {"agent_pubkey_hex", opt("file_path")}, ledger_args::build_agent_pubkey_only_query));
        r.push_back(fn("build_get_agent_memory_by_id_query", {"agent_pubkey_hex", "id"},
                       ledger_args::build_get_agent_memory_by_id_query));
        r.push_back(fn("validate_file_path", {"file_path"}, ledger_args::validate_file_path));
        r.push_back(fn("build_encrypted_toolcall_args",
                       {"tool_call_id", "action", "context", "tool_name", "tool_args_json",
                        "org_encryption_pub_key_hex"},
                       org_encryption::build_encrypted_toolcall_args));
        r.push_back(fn("sign_encrypted_tool_call",
                       {"tool_call_id", "action", "context", "tool_name", "tool_args_json",
                        "org_encryption_pub_key_hex", "privkey_hex", "blockchain_rid_hex"},
                       ledger_signing::sign_encrypted_tool_call));
        r.push_back(fn("parse_byte_array_field", {"value"}, ledger_rows::parse_byte_array_field));
        r.push_back(fn("parse_memory_row", {"value"}, ledger_rows::parse_memory_row));
        r.push_back(fn("parse_memory_rows", {"value"}, ledger_rows::parse_memory_rows));
        r.push_back(fn("parse_rollback_row", {"value"}, ledger_rows::parse_rollback_row));
        r.push_back(fn("parse_rollback_rows", {"value"}, ledger_rows::parse_rollback_rows));
        r.push_back(fn("parse_active_memory_id", {"value"}, ledger_rows::parse_active_memory_id));
        r.push_back(fn("normalize_action_for_hash", {"action"}, action_hash::normalize_action_for_hash));
        r.push_back(fn("compute_action_hash", {"action"}, action_hash::compute_action_hash));
        r.push_back(fn("compute_claim_hash", {"tool_name", "action", "context", "tool_args_json"},
                       action_hash::compute_claim_hash));
        for (auto& row : r) row.doc = text_signature(row) + "\n--\n\n";
        std::stable_sort(r.begin(), r.end(), [](const FunctionRow& a, const FunctionRow& b) {
            return registration_slot(a.name) < registration_slot(b.name);
        });
        return r;
    }();
    return rows;
}

constexpr std::size_t kMaxFunctions = 52;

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
std::array<PyMethodDef, kMaxFunctions> make_method_defs(std::index_sequence<I...>) {
    const auto& rows = functions();
    if (rows.size() > kMaxFunctions) ZELVOR_INTERNAL_FAILURE("too many functions");
    std::array<PyMethodDef, kMaxFunctions> defs{};
    auto fill = [&](std::size_t i, PyCFunction with_args, PyCFunction no_args) {
        if (i >= rows.size()) return;
        const FunctionRow& row = rows[i];
        defs[i] = PyMethodDef{row.name, row.no_args ? no_args : with_args,
                              row.no_args ? METH_NOARGS : METH_VARARGS | METH_KEYWORDS, row.doc.c_str()};
    };
    (fill(I, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<I>)), entry_no_args<I>), ...);
    return defs;
}

std::array<PyMethodDef, kMaxFunctions>& method_defs() {
    static std::array<PyMethodDef, kMaxFunctions> defs = make_method_defs(std::make_index_sequence<kMaxFunctions>{});
    return defs;
}

const ClassId kClassOrder[] = {
    ClassId::EncryptedMemory,      ClassId::ScanRequest,          ClassId::ParsedScore,
    ClassId::JudgeSignatureCheck,  ClassId::AddAgentMemoryArgs,   ClassId::RollbackAgentMemoryArgs,
    ClassId::AgentPubkeyOnlyQuery, ClassId::MemoryByIdQuery,      ClassId::RawMemoryRow,
    ClassId::RawRollbackRow,       ClassId::ToolCallPlaintext,    ClassId::EncryptedToolCallArgs,
    ClassId::KeyPair,              ClassId::AgentAuth,            ClassId::SecretMatch,
    ClassId::RedactResult,         ClassId::MemoryEntry,          ClassId::MemorySnapshot,
    ClassId::ModifiedEntry,        ClassId::MemoryAnomaly,        ClassId::MemoryDiffResult,
};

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
    auto text = [](const char* s) { return check(PyUnicode_FromString(s)); };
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
    const std::string_view context = zelvor::memory_scan::MEMORY_SCAN_CONTEXT;
    add_name(module, "MEMORY_SCAN_CONTEXT",
             check(PyUnicode_FromStringAndSize(context.data(), static_cast<Py_ssize_t>(context.size()))));
    add_name(module, "ECIES_FORMAT_VERSION", integer(1));
    add_name(module, "OP_ADD_AGENT_MEMORY", text("add_agent_memory"));
    add_name(module, "OP_ROLLBACK_AGENT_MEMORY", text("rollback_agent_memory"));
    add_name(module, "OP_LOG_TOOL_CALL", text(std::string(signing::kOpLogToolCall).c_str()));
    add_name(module, "QUERY_GET_ACTIVE_MEMORY_ID", text("get_active_memory_id"));
    add_name(module, "QUERY_GET_RECENT_AGENT_MEMORY", text("get_recent_agent_memory"));
    add_name(module, "QUERY_GET_ACTIVE_AGENT_MEMORY", text("get_active_agent_memory"));
    add_name(module, "QUERY_GET_AGENT_MEMORY_HISTORY", text("get_agent_memory_history"));
    add_name(module, "QUERY_GET_AGENT_MEMORY_BY_ID", text("get_agent_memory_by_id"));
    add_name(module, "QUERY_GET_AGENT_MEMORY_ROLLBACK_HISTORY", text("get_agent_memory_rollback_history"));
    add_name(module, "ARG_AGENT_PUBKEY", text("agent_pubkey"));
    add_name(module, "ARG_ID", text("id"));
    add_name(module, "ARG_FILE_PATH", text("file_path"));
    add_name(module, "SCORE_MIN", integer(chain::kScoreMin));
    add_name(module, "SCORE_MAX", integer(chain::kScoreMax));
    add_name(module, "AGENT_PUBKEY_HEX_LEN", integer(static_cast<long>(chain::kAgentPubkeyHexLen)));
    add_name(module, "MEMORY_NONCE_LEN", integer(static_cast<long>(chain::kMemoryNonceLen)));
    add_name(module, "MAX_FILE_PATH_SIZE", integer(static_cast<long>(chain::kMaxFilePathSize)));
}

int exec_module(PyObject* module) {
    try {
        if (!PyModule_Check(module)) raise_not_instance(module, "module");
        Ref module_name = check(PyModule_GetNameObject(module));
        auto& defs = method_defs();
        for (std::size_t i = 0; i < functions().size(); ++i)
            add_name(module, defs[i].ml_name, check(PyCFunction_NewEx(&defs[i], module, module_name.get())));
        for (ClassId cls : kClassOrder) {
            PyObject* type = class_object(cls);
            if (type == nullptr) throw ErrorAlreadySet{};
            Py_INCREF(type);
            add_name(module, class_name(cls), Ref(type));
        }
        add_constants(module);
        return 0;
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
