/*
 * Builds one definition per result class from the rec structs: each field's kind comes from its
 * member's C++ type, and each repr format is parsed once into segments checked against those
 * kinds. class_object makes each Python type on first use from its definition via PyType_FromSpec,
 * with read-only getters, a fixed repr, a __new__ that refuses, and equality for the classes
 * marked value_equality. new_instance moves a Record to the heap and stores its pointer in the
 * instance, and instance_dealloc deletes it. Every getter, repr and comparison first goes through
 * record_of, which checks the instance's type and the record's class.
 */
#include "classes.h"

#include <cxxabi.h>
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

// SecretText, a private key, fits no repr placeholder.
enum class Kind { Text, SecretText, OptText, Bytes, I64, U64, OptI64, OptU64, Bool, TextList, RecordList, Nested };

// One attribute of a class: its name comes from kNames and its kind from the member's type;
// `nested` only matters for Kind::Nested.
struct FieldDef {
    const char* name;
    Kind kind;
    ClassId nested = ClassId::EncryptedMemory;  // the class of a Nested field's record
};

// Overload resolution deduces C from the Nested<C> member type, so a Nested field carries the id
// of its record's class with no separate table.
template <ClassId C>
FieldDef nested_field_def(const char* name, Nested<C>*) {
    return {name, Kind::Nested, C};
}

// Chosen at compile time, so a member type matching no branch must be a Nested<C> or the call
// below fails to compile. Example: ParsedScore::score, a std::optional<std::int64_t>, becomes
// Kind::OptI64.
template <class T>
FieldDef field_def(const char* name) {
    using Opt = std::optional<std::string>;
    if constexpr (std::is_same_v<T, SecretText>) return {name, Kind::SecretText};
    else if constexpr (std::is_same_v<T, std::string>) return {name, Kind::Text};
    else if constexpr (std::is_same_v<T, Opt>) return {name, Kind::OptText};
    else if constexpr (std::is_same_v<T, Bytes>) return {name, Kind::Bytes};
    else if constexpr (std::is_same_v<T, std::int64_t>) return {name, Kind::I64};
    else if constexpr (std::is_same_v<T, std::uint64_t>) return {name, Kind::U64};
    else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) return {name, Kind::OptI64};
    else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>) return {name, Kind::OptU64};
    else if constexpr (std::is_same_v<T, bool>) return {name, Kind::Bool};
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return {name, Kind::TextList};
    else if constexpr (std::is_same_v<T, std::vector<Record>>) return {name, Kind::RecordList};
    else return nested_field_def(name, static_cast<T*>(nullptr));
}

// One piece of a repr: literal text, then the placeholder that follows it (if any).
enum class Op { None, Plain, Debug, Len, NestedLen, ByteLen, Chars, First10 };
// Both `field` and `inner` index the class's fields, which are in the same order as a Record's
// fields (kNames order), so one index serves both tables.
struct Segment {
    std::string_view literal;
    Op op = Op::None;
    std::size_t field = 0;
    std::size_t inner = 0;  // NestedLen: the field of the nested record
};

struct ClassDef {
    ClassId id;
    const char* name;
    std::vector<FieldDef> fields;
    // {a} plain, {a:?} Debug quoting, {len a} / {len a.b} list length, {bytes a} byte length,
    // {chars a} code points, {first10 a} the first 10 characters.
    const char* repr;
    const char* doc = nullptr;
    bool value_equality = false;
    // Filled only by read_repr inside class_defs; empty in a ClassDef straight from def().
    std::vector<Segment> segments = {};  // the repr, read and checked against the fields once
};

// A default-constructed S is walked only for its member types; kNames[i] is paired with the i-th
// member by position, so kNames must follow declaration order.
template <class S>
ClassDef def(const char* repr, const char* doc = nullptr, bool value_equality = false) {
    ClassDef d{S::kId, S::kName, {}, repr, doc, value_equality};
    S sample{};
    std::size_t i = 0;
    detail::with_members(sample, [&](auto&... member) {
        (d.fields.push_back(field_def<std::remove_cvref_t<decltype(member)>>(S::kNames[i++])), ...);
    });
    return d;
}

// A linear search by name, run only while the table is built, so a misspelt name in a repr fails
// on the first use of any class instead of rendering the wrong field.
std::size_t field_index(const ClassDef& def, std::string_view name) {
    for (std::size_t i = 0; i < def.fields.size(); ++i)
        if (name == def.fields[i].name) return i;
    ZELVOR_INTERNAL_FAILURE(std::string("the repr of ") + def.name + " names an unknown field");
}

// Reads one placeholder (the text between the braces) and checks it fits the field's kind.
void read_placeholder(Segment& seg, const ClassDef& def, std::string_view spec,
                      const std::array<ClassDef, kClassCount>& defs) {
    // Each prefix includes its trailing space, so a field whose name begins with "len" or "bytes"
    // still reads as a plain placeholder; substr clamps when spec is shorter than the prefix.
    auto word = [&](std::string_view prefix) { return spec.substr(0, prefix.size()) == prefix; };
    auto one_of = [](Kind k, std::initializer_list<Kind> kinds) {
        return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
    };
    std::vector<Kind> allowed;
    std::string_view name = spec;
    // Example: "{len redaction.found}" in ScanRequest gives name "redaction.found"; redaction is
    // Nested(RedactResult), and found is a RecordList there, so the segment becomes NestedLen with
    // field = redaction and inner = found.
    if (word("len ")) {
        name = spec.substr(4);
        seg.op = Op::Len;
        if (auto dot = name.find('.'); dot != std::string_view::npos) {
            seg.op = Op::NestedLen;
            seg.field = field_index(def, name.substr(0, dot));
            const FieldDef& f = def.fields[seg.field];
            if (f.kind != Kind::Nested) ZELVOR_INTERNAL_FAILURE(std::string("the repr of ") + def.name + " misreads a field");
            // Reading the inner class's fields works even when that class comes later in the
            // table, because def<> filled every entry's fields before any repr is read.
            const ClassDef& inner = defs[static_cast<std::size_t>(f.nested)];
            seg.inner = field_index(inner, name.substr(dot + 1));
            if (!one_of(inner.fields[seg.inner].kind, {Kind::TextList, Kind::RecordList}))
                ZELVOR_INTERNAL_FAILURE(std::string("the repr of ") + def.name + " misreads a field");
            // NestedLen has already checked the inner field's kind, so it skips the check below,
            // which looks at the outer field.
            return;
        }
    } else if (word("bytes ")) {
        name = spec.substr(6), seg.op = Op::ByteLen;
    } else if (word("chars ")) {
        name = spec.substr(6), seg.op = Op::Chars;
    } else if (word("first10 ")) {
        name = spec.substr(8), seg.op = Op::First10;
    } else if (spec.size() > 2 && spec.substr(spec.size() - 2) == ":?") {
        name = spec.substr(0, spec.size() - 2), seg.op = Op::Debug;
    } else {
        seg.op = Op::Plain;
    }
    seg.field = field_index(def, name);
    const Kind k = def.fields[seg.field].kind;
    bool fits = false;
    // Plain accepts only texts, integers and bools. Debug also accepts optionals and text lists.
    // Bytes, secrets, record lists and nested records can only be measured, never printed, so a
    // repr that prints them fails when the table is built.
    switch (seg.op) {
        case Op::Len: fits = one_of(k, {Kind::TextList, Kind::RecordList}); break;
        case Op::ByteLen: fits = k == Kind::Bytes; break;
        case Op::Chars:
        case Op::First10: fits = k == Kind::Text; break;
        case Op::Debug:
            fits = one_of(k, {Kind::Text, Kind::OptText, Kind::I64, Kind::U64, Kind::OptI64, Kind::OptU64, Kind::Bool,
                              Kind::TextList});
            break;
        default: fits = one_of(k, {Kind::Text, Kind::I64, Kind::U64, Kind::Bool}); break;
    }
    if (!fits) ZELVOR_INTERNAL_FAILURE(std::string("the repr of ") + def.name + " misreads a field");
}

// Example: "ParsedScore(score={score:?}, clean_reason={clean_reason:?})" yields
// ("ParsedScore(score=", Debug score), (", clean_reason=", Debug clean_reason) and (")", None).
// Every '{' opens a placeholder with no escape, a lone '}' stays literal, and a format ending in
// '}' gets no trailing None segment.
void read_repr(ClassDef& def, const std::array<ClassDef, kClassCount>& defs) {
    std::string_view fmt = def.repr;
    std::size_t i = 0;
    while (i < fmt.size()) {
        Segment seg;
        std::size_t open = fmt.find('{', i);
        seg.literal = fmt.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i);
        if (open != std::string_view::npos) {
            std::size_t close = fmt.find('}', open);
            if (close == std::string_view::npos) ZELVOR_INTERNAL_FAILURE(std::string("the repr of ") + def.name + " is not closed");
            read_placeholder(seg, def, fmt.substr(open + 1, close - open - 1), defs);
            i = close + 1;
        } else {
            i = fmt.size();
        }
        def.segments.push_back(seg);
    }
}

const std::array<ClassDef, kClassCount>& class_defs() {
    // A function-local static, built once on first use even with several callers. Any
    // inconsistency between a repr and its fields fails here, before any class exists.
    static const std::array<ClassDef, kClassCount> defs = [] {
        std::array<ClassDef, kClassCount> d{{
            def<rec::EncryptedMemory>(
                "EncryptedMemory(ciphertext=<{bytes ciphertext} bytes>, nonce=<{bytes nonce} bytes>)"),
            def<rec::ScanRequest>("ScanRequest(prompt=<{chars prompt} chars>, context=<{chars context} chars>, "
                                  "redaction={len redaction.found} matches, has_evasion={has_evasion})"),
            def<rec::ParsedScore>("ParsedScore(score={score:?}, clean_reason={clean_reason:?})"),
            def<rec::JudgeSignatureCheck>("JudgeSignatureCheck(ok={ok}, reason={reason:?})"),
            def<rec::AddAgentMemoryArgs>(
                "AddAgentMemoryArgs(agent_pubkey=<{bytes agent_pubkey} bytes>, content_cipher=<{bytes "
                "content_cipher} bytes>, nonce=<{bytes nonce} bytes>, score={score}, file_path={file_path:?})"),
            def<rec::RollbackAgentMemoryArgs>("RollbackAgentMemoryArgs(agent_pubkey=<{bytes agent_pubkey} bytes>, "
                                              "to_id={to_id}, reason={reason:?})"),
            def<rec::AgentPubkeyOnlyQuery>(
                "AgentPubkeyOnlyQuery(agent_pubkey_hex={agent_pubkey_hex:?}, file_path={file_path:?})"),
            def<rec::MemoryByIdQuery>("MemoryByIdQuery(agent_pubkey_hex={agent_pubkey_hex:?}, id={id})"),
            def<rec::RawMemoryRow>("RawMemoryRow(id={id}, file_path={file_path:?}, score={score}, "
                                   "is_active={is_active}, created_at={created_at}, updated_at={updated_at})"),
            def<rec::RawRollbackRow>("RawRollbackRow(from_id={from_id}, to_id={to_id}, file_path={file_path:?}, "
                                     "reason={reason:?}, created_at={created_at})"),
            def<rec::ToolCallPlaintext>("ToolCallPlaintext(tool_name={tool_name:?}, action={action:?}, "
                                        "context=<{chars context} chars>, tool_args_json=<{chars tool_args_json} "
                                        "chars>)"),
            def<rec::EncryptedToolCallArgs>(
                "EncryptedToolCallArgs(tool_call_id={tool_call_id:?}, tool_name={tool_name:?}, action_text=<{chars "
                "action_text} chars>, action_context=<{chars action_context} chars>, tool_args_json=<{chars "
                "tool_args_json} chars>)",
                "Columns of `log_tool_call` \u2014 `tool_name` stays readable for filtering."),
            def<rec::KeyPair>("KeyPair(priv_key='<redacted>', pub_key='{first10 pub_key}\u2026')", nullptr, true),
            def<rec::AgentAuth>("AgentAuth(privkey='<redacted>', pubkey='{first10 pubkey}\u2026')", nullptr, true),
            def<rec::SecretMatch>("SecretMatch(kind='{kind}', length={length})"),
            def<rec::RedactResult>("RedactResult(redacted={redacted:?}, found=[{len found} matches])"),
            def<rec::MemoryEntry>(
                "MemoryEntry(key={key:?}, value={value:?}, source={source:?}, timestamp={timestamp:?})"),
            def<rec::MemorySnapshot>("MemorySnapshot(entries=[{len entries}], taken_at={taken_at})"),
            def<rec::ModifiedEntry>("ModifiedEntry(key={key:?}, before={before:?}, after={after:?})"),
            def<rec::MemoryAnomaly>("MemoryAnomaly(type='{type}', severity='{severity}', "
                                    "description={description:?}, entries={entries:?})"),
            def<rec::MemoryDiffResult>("MemoryDiffResult(safe={safe}, added=[{len added}], removed=[{len removed}], "
                                       "modified=[{len modified}], anomalies=[{len anomalies}])"),
        }};
        // The table must list the classes in ClassId order, because def_of and the nested lookups
        // index it by the id's value.
        for (std::size_t i = 0; i < d.size(); ++i) {
            if (static_cast<std::size_t>(d[i].id) != i) ZELVOR_INTERNAL_FAILURE("class table out of order");
            read_repr(d[i], d);
        }
        return d;
    }();
    return defs;
}

const ClassDef& def_of(ClassId cls) { return class_defs()[static_cast<int>(cls)]; }

// The object layout whose size is the type's basicsize. `rec` is owned by the instance and is null
// in an instance not made by new_instance.
struct Instance {
    PyObject_HEAD
    const Record* rec;
};

// One slot per ClassId, shared by the whole process; a class is created on demand and kept for
// good.
std::array<PyObject*, kClassCount> g_classes{};

// The record of an instance of one of the classes. An instance can lack it (object.__new__, where
// a class's __new__ can be replaced: 3.9): a TypeError then, never a read of it. The record's class
// is checked as well, since the getters and the repr read fields by the class's layout.
const Record& record_of(PyObject* self) {
    // The position of the type in g_classes gives the class id, which must equal the record's own
    // cls; a foreign type, a null record or a mismatch all land in the TypeError below.
    const auto* it = std::find(g_classes.begin(), g_classes.end(), reinterpret_cast<PyObject*>(Py_TYPE(self)));
    const Record* rec = reinterpret_cast<Instance*>(self)->rec;
    if (it != g_classes.end() && rec != nullptr && rec->cls == static_cast<ClassId>(it - g_classes.begin()))
        return *rec;
    // If the name cannot be read, the error from that lookup stays set instead, and
    // ErrorAlreadySet is still thrown.
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__"));
    if (name) PyErr_Format(PyExc_TypeError, "'%U' object holds no %U record", name.get(), name.get());
    throw ErrorAlreadySet{};
}

// The bytes are decoded as UTF-8; on invalid input this returns NULL with the Python error set.
PyObject* text_to_py(std::string_view s) { return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())); }

// The text of a field of the value classes, which hold texts only.
std::string_view text_of(const Field& f) {
    if (const auto* s = std::get_if<SecretText>(&f)) return s->view();
    return std::get<std::string>(f);
}

// A new list of make(item) for each item; NULL with the exception set when one fails.
template <class T, class Make>
PyObject* list_of(const std::vector<T>& items, Make make) {
    // Ref drops the partly filled list when an item fails; PyList_SetItem takes over each item's
    // reference, so items are not released here.
    Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* item = make(items[i]);
        if (item == nullptr) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

// Every read builds a fresh Python object. Record lists and nested records become new instances
// each time, and an absent optional or a null nested record reads as None.
PyObject* field_to_py(const Field& f) {
    struct Visitor {
        PyObject* operator()(std::monostate) const { Py_RETURN_NONE; }
        PyObject* operator()(const std::string& s) const { return text_to_py(s); }
        PyObject* operator()(const SecretText& s) const { return text_to_py(s.view()); }
        PyObject* operator()(const Bytes& b) const {
            return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(b.data()), static_cast<Py_ssize_t>(b.size()));
        }
        PyObject* operator()(std::int64_t v) const { return PyLong_FromLongLong(v); }
        PyObject* operator()(std::uint64_t v) const { return PyLong_FromUnsignedLongLong(v); }
        PyObject* operator()(bool v) const { return PyBool_FromLong(v); }
        PyObject* operator()(const std::vector<std::string>& items) const {
            return list_of(items, [](const std::string& s) { return text_to_py(s); });
        }
        PyObject* operator()(const std::vector<Record>& items) const {
            return list_of(items, [](const Record& r) { return new_instance(r); });
        }
        PyObject* operator()(const std::shared_ptr<const Record>& r) const {
            if (!r) Py_RETURN_NONE;
            return new_instance(*r);
        }
    };
    return std::visit(Visitor{}, f);
}

// Any other alternative appends nothing. Bools print in lowercase, unlike Python's True/False.
void append_plain(std::string& out, const Field& f) {
    if (auto* s = std::get_if<std::string>(&f)) out += *s;
    else if (auto* i = std::get_if<std::int64_t>(&f)) out += std::to_string(*i);
    else if (auto* u = std::get_if<std::uint64_t>(&f)) out += std::to_string(*u);
    else if (auto* b = std::get_if<bool>(&f)) out += *b ? "true" : "false";
}

// Optional kinds print like "Some(7)" when present and "None" when absent. Example: ParsedScore
// with score 7 renders "score=Some(7)".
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

// Any alternative other than a list counts as 0.
std::size_t list_length(const Field& f) {
    if (auto* r = std::get_if<std::vector<Record>>(&f)) return r->size();
    if (auto* s = std::get_if<std::vector<std::string>>(&f)) return s->size();
    return 0;
}

// Each segment appends its literal, then its placeholder's value, read by the index and op fixed
// in read_repr.
std::string render_repr(const Record& rec) {
    const ClassDef& def = def_of(rec.cls);
    std::string out;
    for (const Segment& seg : def.segments) {
        out.append(seg.literal);
        if (seg.op == Op::None) continue;
        const Field& f = rec.fields[seg.field];
        switch (seg.op) {
            case Op::Plain: append_plain(out, f); break;
            case Op::Debug: append_debug(out, f, def.fields[seg.field].kind); break;
            case Op::Len: out += std::to_string(list_length(f)); break;
            case Op::NestedLen:
                out += std::to_string(list_length(std::get<std::shared_ptr<const Record>>(f)->fields[seg.inner]));
                break;
            case Op::ByteLen: out += std::to_string(std::get<Bytes>(f).size()); break;
            // Counts code points, not bytes, so "héllo" gives 5 although it is 6 bytes.
            case Op::Chars: out += std::to_string(text::count_code_points(std::get<std::string>(f))); break;
            case Op::First10: {
                const std::string& s = std::get<std::string>(f);
                std::size_t i = 0;
                // Advances by whole code points and then copies bytes, so a multibyte character is
                // never cut. Example: pub_key "abcdefghijklmn" gives "abcdefghij", shown as
                // 'abcdefghij…'.
                for (int n = 0; n < 10 && i < s.size(); ++n) unicode::next_code_point(s, i);
                out.append(s, 0, i);
                break;
            }
            case Op::None: break;
        }
    }
    return out;
}

// Any C++ exception becomes a Python exception with NULL returned. The forced-unwind exception
// used to end a thread must pass through instead.
ZELVOR_CATCHES_FORCED_UNWIND PyObject* instance_repr(PyObject* self) {
    try {
        std::string s = render_repr(record_of(self));
        return text_to_py(s);
    } catch (const abi::__forced_unwind&) {
        throw;  // the interpreter is ending this thread
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

// The record is deleted first, which wipes any SecretText. An instance of a type made by
// PyType_FromSpec holds a reference to its type, so the type is released after the memory is
// freed.
void instance_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<Instance*>(self)->rec;
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

// Installed as tp_new, so Python code cannot construct these classes; instances come only from
// new_instance.
PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
    if (!name) return nullptr;
    PyErr_Format(PyExc_TypeError, "cannot create 'builtins.%U' instances", name.get());
    return nullptr;
}

// record_of(self) runs first, so an instance without a record raises even for !=. != is answered
// by calling == through this same slot and negating the result.
ZELVOR_CATCHES_FORCED_UNWIND PyObject* value_richcompare(PyObject* self, PyObject* other, int op) {
    try {
        const auto& a = record_of(self).fields;
        if (op == Py_NE) {
            int eq = PyObject_RichCompareBool(self, other, Py_EQ);
            if (eq < 0) return nullptr;
            return PyBool_FromLong(!eq);
        }
        // Any other comparison op, or an operand of another type, gives NotImplemented so Python
        // can try the reflected operation.
        if (op != Py_EQ || Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
        // Both value classes hold only texts, a private key among them: every field is compared in
        // full, in constant time.
        const auto& b = record_of(other).fields;
        // Differences are OR-ed across all fields with no early exit. Only a length mismatch skips
        // CRYPTO_memcmp for that field, and CRYPTO_memcmp returns nonzero when the bytes differ.
        int differ = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            std::string_view x = text_of(a[i]);
            std::string_view y = text_of(b[i]);
            differ |= x.size() != y.size() ? 1 : CRYPTO_memcmp(x.data(), y.data(), x.size());
        }
        return PyBool_FromLong(differ == 0);
    } catch (const abi::__forced_unwind&) {
        throw;  // the interpreter is ending this thread
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

// Allocated once per field by create_class and passed to get_field as the getset closure.
struct GetterClosure {
    int index;
};

// .at throws on an index past the record's fields, and that becomes a Python exception like any
// other.
ZELVOR_CATCHES_FORCED_UNWIND PyObject* get_field(PyObject* self, void* closure) {
    try {
        return field_to_py(record_of(self).fields.at(static_cast<std::size_t>(static_cast<GetterClosure*>(closure)->index)));
    } catch (const abi::__forced_unwind&) {
        throw;  // the interpreter is ending this thread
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

// Each call allocates a new set of getsets, closures, name, slots and spec; the type keeps
// pointers into them.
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
    // Eight entries cover four fixed slots, up to two optional ones and the zero terminator.
    auto* slots = new PyType_Slot[8]{};
    int n = 0;
    slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(instance_dealloc)};
    slots[n++] = {Py_tp_new, reinterpret_cast<void*>(refuse_new)};
    slots[n++] = {Py_tp_repr, reinterpret_cast<void*>(instance_repr)};
    slots[n++] = {Py_tp_getset, getsets};
    if (def.doc) slots[n++] = {Py_tp_doc, const_cast<char*>(def.doc)};
    if (def.value_equality) slots[n++] = {Py_tp_richcompare, reinterpret_cast<void*>(value_richcompare)};
    slots[n] = {0, nullptr};
    // basicsize is sizeof(Instance) and itemsize is 0. The "builtins." prefix makes the module
    // read as builtins and __name__ the bare class name.
    auto* spec = new PyType_Spec{qualified->c_str(), static_cast<int>(sizeof(Instance)), 0,
                                 static_cast<unsigned int>(Py_TPFLAGS_DEFAULT | immutable_type_flag()), slots};
    return PyType_FromSpec(spec);
}

}  // namespace

// Reads the static table only, so no class object is created.
const char* class_name(ClassId cls) { return def_of(cls).name; }

// Returns a borrowed reference held by g_classes.
PyObject* class_object(ClassId cls) {
    PyObject*& slot = g_classes[static_cast<int>(cls)];
    if (slot == nullptr) {
        // The interpreter lock serialises callers; if creating the type let another thread in and
        // it won, keep the first one.
        PyObject* created = create_class(cls);
        if (created == nullptr) return nullptr;
        // create_class can run Python code, so the slot is checked again; when another thread
        // filled it meanwhile, the new type is dropped.
        if (slot == nullptr) slot = created;
        else Py_DECREF(created);
    }
    return slot;
}

// A class not yet created can have no instances, so NULL is returned without creating it.
const Record* instance_record(PyObject* o, ClassId cls) {
    // The classes cannot be subclassed, so an instance has exactly the class's type.
    PyObject* type = g_classes[static_cast<int>(cls)];
    if (type == nullptr || reinterpret_cast<PyObject*>(Py_TYPE(o)) != type) return nullptr;
    return &record_of(o);  // a TypeError for an instance without its record
}

ZELVOR_CATCHES_FORCED_UNWIND PyObject* new_instance(Record rec) {
    PyObject* type = class_object(rec.cls);
    if (type == nullptr) return nullptr;
    // The type's tp_alloc zero-fills the object, so rec is null until the line below sets it.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
    PyObject* self = alloc(reinterpret_cast<PyTypeObject*>(type), 0);
    if (self == nullptr) return nullptr;
    try {
        // If moving the record into heap memory throws, the record is still destroyed when `rec`
        // goes out of scope, which wipes any SecretText in it.
        reinterpret_cast<Instance*>(self)->rec = new Record(std::move(rec));
    } catch (const abi::__forced_unwind&) {
        throw;  // the interpreter is ending this thread
    } catch (...) {
        reinterpret_cast<Instance*>(self)->rec = nullptr;
        // rec was reset to null, so the dealloc run by this release deletes nothing.
        Py_DECREF(self);
        set_error_from_current_exception();
        return nullptr;
    }
    return self;
}

}  // namespace zelvor::py
