#include "classes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "crypto/secret.h"
#include "error/error.h"
#include "text/text.h"
#include "unicode/utf8.h"

namespace zelvor::py {

namespace {

enum class Kind { Text, OptText, Bytes, I64, U64, OptI64, OptU64, Bool, TextList, RecordList, Nested };

struct FieldDef {
    const char* name;
    Kind kind;
    bool secret = false;  // a private key: wiped with the record, compared in constant time
};

struct ClassDef {
    const char* name;
    std::vector<FieldDef> fields;
    // {a} plain, {a:?} Debug quoting, {len a} / {len a.b} list length, {bytes a} byte length,
    // {chars a} code points, {first10 a} the first 10 characters.
    const char* repr;
    const char* doc = nullptr;
    bool value_equality = false;
};

const std::array<ClassDef, kClassCount>& class_defs() {
    using K = Kind;
    static const std::array<ClassDef, kClassCount> defs{{
        {"EncryptedMemory",
         {{"ciphertext", K::Bytes}, {"nonce", K::Bytes}},
         "EncryptedMemory(ciphertext=<{bytes ciphertext} bytes>, nonce=<{bytes nonce} bytes>)"},
        {"ScanRequest",
         {{"prompt", K::Text}, {"context", K::Text}, {"redaction", K::Nested}, {"has_evasion", K::Bool}},
         "ScanRequest(prompt=<{chars prompt} chars>, context=<{chars context} chars>, "
         "redaction={len redaction.found} matches, has_evasion={has_evasion})"},
        {"ParsedScore",
         {{"score", K::OptI64}, {"clean_reason", K::Text}},
         "ParsedScore(score={score:?}, clean_reason={clean_reason:?})"},
        {"JudgeSignatureCheck",
         {{"ok", K::Bool}, {"reason", K::OptText}},
         "JudgeSignatureCheck(ok={ok}, reason={reason:?})"},
        {"AddAgentMemoryArgs",
         {{"agent_pubkey", K::Bytes},
          {"content_cipher", K::Bytes},
          {"nonce", K::Bytes},
          {"score", K::I64},
          {"file_path", K::Text}},
         "AddAgentMemoryArgs(agent_pubkey=<{bytes agent_pubkey} bytes>, content_cipher=<{bytes content_cipher} "
         "bytes>, nonce=<{bytes nonce} bytes>, score={score}, file_path={file_path:?})"},
        {"RollbackAgentMemoryArgs",
         {{"agent_pubkey", K::Bytes}, {"to_id", K::I64}, {"reason", K::Text}},
         "RollbackAgentMemoryArgs(agent_pubkey=<{bytes agent_pubkey} bytes>, to_id={to_id}, reason={reason:?})"},
        {"AgentPubkeyOnlyQuery",
         {{"agent_pubkey_hex", K::Text}, {"file_path", K::OptText}},
         "AgentPubkeyOnlyQuery(agent_pubkey_hex={agent_pubkey_hex:?}, file_path={file_path:?})"},
        {"MemoryByIdQuery",
         {{"agent_pubkey_hex", K::Text}, {"id", K::I64}},
         "MemoryByIdQuery(agent_pubkey_hex={agent_pubkey_hex:?}, id={id})"},
        {"RawMemoryRow",
         {{"id", K::I64},
          {"file_path", K::Text},
          {"content_cipher", K::Bytes},
          {"nonce", K::Bytes},
          {"score", K::I64},
          {"is_active", K::Bool},
          {"created_at", K::I64},
          {"updated_at", K::I64}},
         "RawMemoryRow(id={id}, file_path={file_path:?}, score={score}, is_active={is_active}, "
         "created_at={created_at}, updated_at={updated_at})"},
        {"RawRollbackRow",
         {{"from_id", K::I64},
          {"to_id", K::I64},
          {"file_path", K::Text},
          {"reason", K::Text},
          {"signer", K::Bytes},
          {"created_at", K::I64}},
         "RawRollbackRow(from_id={from_id}, to_id={to_id}, file_path={file_path:?}, reason={reason:?}, "
         "created_at={created_at})"},
        {"ToolCallPlaintext",
         {{"tool_name", K::Text}, {"action", K::Text}, {"context", K::Text}, {"tool_args_json", K::Text}},
         "ToolCallPlaintext(tool_name={tool_name:?}, action={action:?}, context=<{chars context} chars>, "
         "tool_args_json=<{chars tool_args_json} chars>)"},
        {"EncryptedToolCallArgs",
         {{"tool_call_id", K::Text},
          {"action_text", K::Text},
          {"action_context", K::Text},
          {"tool_name", K::Text},
          {"tool_args_json", K::Text}},
         "EncryptedToolCallArgs(tool_call_id={tool_call_id:?}, tool_name={tool_name:?}, action_text=<{chars "
         "action_text} chars>, action_context=<{chars action_context} chars>, tool_args_json=<{chars "
         "tool_args_json} chars>)",
         "Columns of `log_tool_call` \u2014 `tool_name` stays readable for filtering."},
        {"KeyPair",
         {{"priv_key", K::Text, true}, {"pub_key", K::Text}},
         "KeyPair(priv_key='<redacted>', pub_key='{first10 pub_key}\u2026')",
         nullptr,
         true},
        {"AgentAuth",
         {{"privkey", K::Text, true}, {"pubkey", K::Text}},
         "AgentAuth(privkey='<redacted>', pubkey='{first10 pubkey}\u2026')",
         nullptr,
         true},
        {"SecretMatch", {{"kind", K::Text}, {"length", K::U64}}, "SecretMatch(kind='{kind}', length={length})"},
        {"RedactResult",
         {{"redacted", K::Text}, {"found", K::RecordList}},
         "RedactResult(redacted={redacted:?}, found=[{len found} matches])"},
        {"MemoryEntry",
         {{"key", K::Text}, {"value", K::Text}, {"source", K::OptText}, {"timestamp", K::OptU64}},
         "MemoryEntry(key={key:?}, value={value:?}, source={source:?}, timestamp={timestamp:?})"},
        {"MemorySnapshot",
         {{"entries", K::RecordList}, {"taken_at", K::U64}},
         "MemorySnapshot(entries=[{len entries}], taken_at={taken_at})"},
        {"ModifiedEntry",
         {{"key", K::Text}, {"before", K::Text}, {"after", K::Text}},
         "ModifiedEntry(key={key:?}, before={before:?}, after={after:?})"},
        {"MemoryAnomaly",
         {{"type", K::Text}, {"severity", K::Text}, {"description", K::Text}, {"entries", K::TextList}},
         "MemoryAnomaly(type='{type}', severity='{severity}', description={description:?}, entries={entries:?})"},
        {"MemoryDiffResult",
         {{"safe", K::Bool},
          {"added", K::RecordList},
          {"removed", K::RecordList},
          {"modified", K::RecordList},
          {"anomalies", K::RecordList}},
         "MemoryDiffResult(safe={safe}, added=[{len added}], removed=[{len removed}], modified=[{len modified}], "
         "anomalies=[{len anomalies}])"},
    }};
    return defs;
}

const ClassDef& def_of(ClassId cls) { return class_defs()[static_cast<int>(cls)]; }

struct Instance {
    PyObject_HEAD
    const Record* rec;
};

std::array<PyObject*, kClassCount> g_classes{};

// The record of an instance of one of the classes. An instance can lack it (object.__new__, where
// a class's __new__ can be replaced: 3.9): a TypeError then, never a read of it. The record's class
// is checked as well, since the getters and the repr read fields by the class's layout.
const Record& record_of(PyObject* self) {
    const auto* it = std::find(g_classes.begin(), g_classes.end(), reinterpret_cast<PyObject*>(Py_TYPE(self)));
    const Record* rec = reinterpret_cast<Instance*>(self)->rec;
    if (it != g_classes.end() && rec != nullptr && rec->cls == static_cast<ClassId>(it - g_classes.begin()))
        return *rec;
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__"));
    if (name) PyErr_Format(PyExc_TypeError, "'%U' object holds no %U record", name.get(), name.get());
    throw ErrorAlreadySet{};
}

PyObject* text_to_py(const std::string& s) { return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())); }

PyObject* field_to_py(const Field& f) {
    struct Visitor {
        PyObject* operator()(std::monostate) const { Py_RETURN_NONE; }
        PyObject* operator()(const std::string& s) const { return text_to_py(s); }
        PyObject* operator()(const Bytes& b) const {
            return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(b.data()), static_cast<Py_ssize_t>(b.size()));
        }
        PyObject* operator()(std::int64_t v) const { return PyLong_FromLongLong(v); }
        PyObject* operator()(std::uint64_t v) const { return PyLong_FromUnsignedLongLong(v); }
        PyObject* operator()(bool v) const { return PyBool_FromLong(v); }
        PyObject* operator()(const std::vector<std::string>& items) const {
            Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
            if (!list) return nullptr;
            for (std::size_t i = 0; i < items.size(); ++i) {
                PyObject* item = text_to_py(items[i]);
                if (item == nullptr) return nullptr;
                PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
            }
            return list.release();
        }
        PyObject* operator()(const std::vector<Record>& items) const {
            Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
            if (!list) return nullptr;
            for (std::size_t i = 0; i < items.size(); ++i) {
                PyObject* item = new_instance(items[i]);
                if (item == nullptr) return nullptr;
                PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
            }
            return list.release();
        }
        PyObject* operator()(const std::shared_ptr<const Record>& r) const {
            if (!r) Py_RETURN_NONE;
            return new_instance(*r);
        }
    };
    return std::visit(Visitor{}, f);
}

int field_index(const ClassDef& def, std::string_view name) {
    for (std::size_t i = 0; i < def.fields.size(); ++i)
        if (name == def.fields[i].name) return static_cast<int>(i);
    return -1;
}

void append_plain(std::string& out, const Field& f) {
    if (auto* s = std::get_if<std::string>(&f)) out += *s;
    else if (auto* i = std::get_if<std::int64_t>(&f)) out += std::to_string(*i);
    else if (auto* u = std::get_if<std::uint64_t>(&f)) out += std::to_string(*u);
    else if (auto* b = std::get_if<bool>(&f)) out += *b ? "true" : "false";
}

void append_debug(std::string& out, const Field& f, Kind kind) {
    bool optional = kind == Kind::OptText || kind == Kind::OptI64 || kind == Kind::OptU64;
    if (optional && std::holds_alternative<std::monostate>(f)) {
        out += "None";
        return;
    }
    if (optional) out += "Some(";
    if (auto* s = std::get_if<std::string>(&f)) {
        text::append_debug_quoted(out, *s);
    } else if (auto* list = std::get_if<std::vector<std::string>>(&f)) {
        out += '[';
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (i) out += ", ";
            text::append_debug_quoted(out, (*list)[i]);
        }
        out += ']';
    } else {
        append_plain(out, f);
    }
    if (optional) out += ')';
}

std::size_t list_length(const Field& f) {
    if (auto* r = std::get_if<std::vector<Record>>(&f)) return r->size();
    if (auto* s = std::get_if<std::vector<std::string>>(&f)) return s->size();
    return 0;
}

// Renders one placeholder (the text between the braces).
void render_placeholder(std::string& out, const Record& rec, std::string_view spec) {
    const ClassDef& def = def_of(rec.cls);
    auto lookup = [&](std::string_view name) -> const Field& {
        int i = field_index(def, name);
        if (i < 0) ZELVOR_INTERNAL_FAILURE("repr names an unknown field");
        return rec.fields.at(static_cast<std::size_t>(i));
    };
    auto word = [&](std::string_view prefix) { return spec.substr(0, prefix.size()) == prefix; };
    if (word("len ")) {
        std::string_view path = spec.substr(4);
        auto dot = path.find('.');
        if (dot == std::string_view::npos) {
            out += std::to_string(list_length(lookup(path)));
        } else {
            const auto& nested = std::get<std::shared_ptr<const Record>>(lookup(path.substr(0, dot)));
            const ClassDef& inner = def_of(nested->cls);
            int i = field_index(inner, path.substr(dot + 1));
            out += std::to_string(list_length(nested->fields.at(static_cast<std::size_t>(i))));
        }
    } else if (word("bytes ")) {
        out += std::to_string(std::get<Bytes>(lookup(spec.substr(6))).size());
    } else if (word("chars ")) {
        out += std::to_string(text::count_code_points(std::get<std::string>(lookup(spec.substr(6)))));
    } else if (word("first10 ")) {
        const std::string& s = std::get<std::string>(lookup(spec.substr(8)));
        std::size_t i = 0;
        for (int n = 0; n < 10 && i < s.size(); ++n) unicode::next_code_point(s, i);
        out.append(s, 0, i);
    } else if (spec.size() > 2 && spec.substr(spec.size() - 2) == ":?") {
        std::string_view name = spec.substr(0, spec.size() - 2);
        append_debug(out, lookup(name), def.fields[static_cast<std::size_t>(field_index(def, name))].kind);
    } else {
        append_plain(out, lookup(spec));
    }
}

std::string render_repr(const Record& rec) {
    std::string_view fmt = def_of(rec.cls).repr;
    std::string out;
    std::size_t i = 0;
    while (i < fmt.size()) {
        std::size_t open = fmt.find('{', i);
        if (open == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, open - i));
        std::size_t close = fmt.find('}', open);
        render_placeholder(out, rec, fmt.substr(open + 1, close - open - 1));
        i = close + 1;
    }
    return out;
}

PyObject* instance_repr(PyObject* self) {
    try {
        std::string s = render_repr(record_of(self));
        return text_to_py(s);
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

void wipe_secret_fields(const Record* rec) {
    if (rec == nullptr) return;
    const ClassDef& def = def_of(rec->cls);
    for (std::size_t i = 0; i < def.fields.size() && i < rec->fields.size(); ++i)
        if (auto* s = std::get_if<std::string>(&rec->fields[i]); s && def.fields[i].secret)
            crypto::wipe(const_cast<char*>(s->data()), s->size());
}

void instance_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    wipe_secret_fields(reinterpret_cast<Instance*>(self)->rec);
    delete reinterpret_cast<Instance*>(self)->rec;
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
    if (!name) return nullptr;
    PyErr_Format(PyExc_TypeError, "cannot create 'builtins.%U' instances", name.get());
    return nullptr;
}

PyObject* value_richcompare(PyObject* self, PyObject* other, int op) {
    try {
        const auto& a = record_of(self).fields;
        if (op == Py_NE) {
            int eq = PyObject_RichCompareBool(self, other, Py_EQ);
            if (eq < 0) return nullptr;
            return PyBool_FromLong(!eq);
        }
        if (op != Py_EQ || Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
        // Both value classes hold only texts, a private key among them: every field is compared in
        // full, in constant time.
        const auto& b = record_of(other).fields;
        int differ = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto& x = std::get<std::string>(a[i]);
            const auto& y = std::get<std::string>(b[i]);
            differ |= x.size() != y.size() ? 1 : CRYPTO_memcmp(x.data(), y.data(), x.size());
        }
        return PyBool_FromLong(differ == 0);
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

struct GetterClosure {
    int index;
};

PyObject* get_field(PyObject* self, void* closure) {
    try {
        return field_to_py(record_of(self).fields.at(static_cast<std::size_t>(static_cast<GetterClosure*>(closure)->index)));
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

// Immutable types (no attribute of the class can be set or deleted) exist from 3.10; the flag's
// bit means nothing to 3.9, which the one stable-ABI build also serves.
unsigned long immutable_type_flag() {
    constexpr unsigned long kImmutableType = 1UL << 8;  // Py_TPFLAGS_IMMUTABLETYPE
    static const bool available = [] {
        unsigned major = 0, minor = 0;
        return std::sscanf(Py_GetVersion(), "%u.%u", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 10));
    }();
    return available ? kImmutableType : 0;
}

PyObject* create_class(ClassId cls) {
    const ClassDef& def = def_of(cls);
    // Everything the type refers to lives for the process.
    auto* getsets = new PyGetSetDef[def.fields.size() + 1]{};
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        getsets[i].name = def.fields[i].name;
        getsets[i].get = get_field;
        getsets[i].closure = new GetterClosure{static_cast<int>(i)};
    }
    auto* qualified = new std::string(std::string("builtins.") + def.name);
    auto* slots = new PyType_Slot[8]{};
    int n = 0;
    slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(instance_dealloc)};
    slots[n++] = {Py_tp_new, reinterpret_cast<void*>(refuse_new)};
    slots[n++] = {Py_tp_repr, reinterpret_cast<void*>(instance_repr)};
    slots[n++] = {Py_tp_getset, getsets};
    if (def.doc) slots[n++] = {Py_tp_doc, const_cast<char*>(def.doc)};
    if (def.value_equality) slots[n++] = {Py_tp_richcompare, reinterpret_cast<void*>(value_richcompare)};
    slots[n] = {0, nullptr};
    auto* spec = new PyType_Spec{qualified->c_str(), static_cast<int>(sizeof(Instance)), 0,
                                 Py_TPFLAGS_DEFAULT | immutable_type_flag(), slots};
    return PyType_FromSpec(spec);
}

}  // namespace

const char* class_name(ClassId cls) { return def_of(cls).name; }

PyObject* class_object(ClassId cls) {
    PyObject*& slot = g_classes[static_cast<int>(cls)];
    if (slot == nullptr) {
        // The interpreter lock serialises callers; if creating the type let another thread in and
        // it won, keep the first one.
        PyObject* created = create_class(cls);
        if (created == nullptr) return nullptr;
        if (slot == nullptr) slot = created;
        else Py_DECREF(created);
    }
    return slot;
}

const Record* instance_record(PyObject* o, ClassId cls) {
    // The classes cannot be subclassed, so an instance has exactly the class's type.
    PyObject* type = g_classes[static_cast<int>(cls)];
    if (type == nullptr || reinterpret_cast<PyObject*>(Py_TYPE(o)) != type) return nullptr;
    return &record_of(o);  // a TypeError for an instance without its record
}

PyObject* new_instance(Record rec) {
    PyObject* type = class_object(rec.cls);
    if (type == nullptr) return nullptr;
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
    PyObject* self = alloc(reinterpret_cast<PyTypeObject*>(type), 0);
    if (self == nullptr) return nullptr;
    try {
        reinterpret_cast<Instance*>(self)->rec = new Record(std::move(rec));
    } catch (...) {
        reinterpret_cast<Instance*>(self)->rec = nullptr;
        Py_DECREF(self);
        set_error_from_current_exception();
        return nullptr;
    }
    return self;
}

}  // namespace zelvor::py
