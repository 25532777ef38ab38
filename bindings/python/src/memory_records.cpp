#include "memory_records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "arg_kinds.h"
#include "module_state.h"
#include "memory_scan/memory_scan.h"
#include "result_classes.h"
#include "recursion_guard.h"

namespace zelvor::py {

namespace {

// ---- abstract classes ---------------------------------------------------------------------------

// A failing instance test (a caller's __class__ that raises) fails the reading with the caller's own
// exception, unchanged.
bool is_instance_of(PyObject* obj, Abc which) {
    int r = is_abstract_instance(obj, which);
    if (r < 0) throw ErrorAlreadySet{};
    return r == 1;
}

// ---- field types --------------------------------------------------------------------------------

std::string read_text(PyObject* v) {
    if (!PyUnicode_Check(v)) raise_unexpected_type(v, "str");
    auto text = utf8_copy(v);
    if (!text) replace_with_value_error();
    return std::move(*text);
}

// The str itself, checked as read_text checks it.
Ref read_text_object(PyObject* v) {
    if (!PyUnicode_Check(v)) raise_unexpected_type(v, "str");
    const int form = has_utf8_form(v);
    if (form < 0) replace_with_value_error();
    if (form == 0) {
        Ref encoded;
        read_str(v, encoded);  // raises the interpreter's encoding error, as read_text does
    }
    Py_INCREF(v);
    return Ref(v);
}

std::optional<std::string> read_opt_text(PyObject* v) {
    if (v == Py_None) return std::nullopt;
    return read_text(v);
}

std::uint64_t read_u64(PyObject* v) {
    Ref index;
    if (!PyLong_Check(v)) {
        index = read_checked(PyNumber_Index(v));
        v = index.get();
    }
    unsigned long long n = PyLong_AsUnsignedLongLong(v);
    if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) replace_with_value_error();
    index.reset();
    return n;
}

std::optional<std::uint64_t> read_opt_u64(PyObject* v) {
    if (v == Py_None) return std::nullopt;
    return read_u64(v);
}

// ---- records ------------------------------------------------------------------------------------

// A record's mapping keys in declaration order; the first `required` ones must be met.
struct RecordKeys {
    std::span<const std::string_view> keys;
    std::size_t required;
};

constexpr std::size_t kMaxRecordKeys = 4;
constexpr std::array<std::string_view, kMaxRecordKeys> kEntryKeys{"key", "value", "source", "timestamp"};
constexpr std::array<std::string_view, 2> kSnapshotKeys{"entries", "takenAt"};

// The index of the record's key that the str `name` spells, or the number of keys when none. A key
// is compared only with a name of its length (every key is ASCII).
std::size_t key_index(PyObject* name, const RecordKeys& record) {
    const Py_ssize_t length = PyUnicode_GetLength(name);
    std::size_t i = 0;
    for (; i < record.keys.size(); ++i)
        if (static_cast<std::size_t>(length) == record.keys[i].size() &&
            PyUnicode_CompareWithASCIIString(name, record.keys[i].data()) == 0)
            break;
    return i;
}

// The fields met so far, one bit each.
using MetFields = std::uint32_t;

// Checks one name and returns the index of its field, or nothing for a name the record skips.
std::optional<std::size_t> field_for(PyObject* name, const RecordKeys& record, MetFields& met) {
    if (!PyUnicode_Check(name)) raise_value_error("dict keys must have type str");
    const std::size_t i = key_index(name, record);
    if (i == record.keys.size()) return std::nullopt;
    if (met & MetFields{1} << i) raise_value_error("duplicate field `" + std::string(record.keys[i]) + "`");
    met |= MetFields{1} << i;
    return i;
}

// The pairs of an exact dict, read as the mapping branch of read_record reads any mapping (each key
// checked in order, a known field's value read before the next key is looked at), without the two
// lists. Nothing of the caller's runs while the dict is walked: the values of the known fields are
// held first and read afterwards, so that reading one cannot disturb the walk.
template <class ReadField>
void read_exact_dict(PyObject* dict, const RecordKeys& record, MetFields& met, ReadField&& read_field) {
    constexpr std::size_t kMost = 8;  // a record's fields, and the failing key after them
    static_assert(kMost > kMaxRecordKeys);
    std::array<std::pair<std::size_t, Ref>, kMost> known;
    std::size_t count = 0;
    PyObject* failing_key = nullptr;
    Py_ssize_t position = 0;
    PyObject *name = nullptr, *value = nullptr;
    MetFields seen = met;
    while (PyDict_Next(dict, &position, &name, &value)) {
        // A key that fails ends the walk here; it is checked again, in its turn, below.
        if (!PyUnicode_Check(name)) {
            failing_key = name;
            break;
        }
        const std::size_t i = key_index(name, record);
        if (i == record.keys.size()) continue;
        if (seen & MetFields{1} << i) {
            failing_key = name;
            break;
        }
        seen |= MetFields{1} << i;
        Py_INCREF(value);
        known[count++] = {i, Ref(value)};
    }
    Ref failing(failing_key);
    if (failing_key != nullptr) Py_INCREF(failing_key);
    for (std::size_t k = 0; k < count; ++k) {
        met |= MetFields{1} << known[k].first;
        read_field(known[k].first, known[k].second.get());
        known[k].second.reset();
    }
    if (failing) field_for(failing.get(), record, met);
}

// Reads a dataclass instance or a mapping as a record, handing the value of each known field to
// read_field(index, value) in the order of the pairs; then reports the first missing required field.
// Unlike the JSON bridge (Bridge::convert, json_bridge.cpp), this reads a dataclass instance's
// fields from its __dict__ and lets the exception of a failing instance test through unchanged: the
// two differ on purpose (each keeps the reads and errors documented for its functions), so do not
// merge them.
template <class ReadField>
void read_record(PyObject* obj, const RecordKeys& record, ReadField&& read_field) {
    RecursionGuard guard;
    MetFields met = 0;
    // An exact dict carries no dataclass fields (the lookup could only fail).
    Ref fields(PyDict_CheckExact(obj) ? nullptr : PyObject_GetAttrString(obj, "__dataclass_fields__"));
    if (!fields && !PyDict_CheckExact(obj)) clear_unless_interrupt();
    if (fields) {
        if (!PyDict_Check(fields.get())) raise_unexpected_type(fields.get(), "dict");
        Ref names = read_checked(PyDict_Keys(fields.get()));
        Ref dict = read_checked(PyObject_GetAttrString(obj, "__dict__"));
        if (!PyDict_Check(dict.get())) raise_unexpected_type(dict.get(), "dict");
        // Every field name is looked up before any value is read.
        std::vector<std::pair<Ref, Ref>> pairs;
        const Py_ssize_t n = PyList_Size(names.get());
        for (Py_ssize_t i = 0; i < n; ++i) {
            Ref name = read_checked(PySequence_GetItem(names.get(), i));
            Ref value = read_checked(PyObject_GetItem(dict.get(), name.get()));
            pairs.emplace_back(std::move(name), std::move(value));
        }
        for (auto& [name, value] : pairs)
            if (auto i = field_for(name.get(), record, met)) read_field(*i, value.get());
        for (auto& [name, value] : pairs) {
            name.reset();
            value.reset();
        }
        names.reset();
        dict.reset();
        fields.reset();
    } else if (PyDict_CheckExact(obj)) {
        read_exact_dict(obj, record, met, read_field);
    } else {
        if (!PyDict_Check(obj) && !is_instance_of(obj, Abc::Mapping)) raise_unexpected_type(obj, "Mapping");
        Ref keys = read_checked(PyMapping_Keys(obj));
        Ref values = read_checked(PyMapping_Values(obj));
        const Py_ssize_t n = PyMapping_Size(obj);
        if (n < 0) replace_with_value_error();
        for (Py_ssize_t i = 0; i < n; ++i) {
            Ref name = read_checked(PySequence_GetItem(keys.get(), i));
            auto field = field_for(name.get(), record, met);
            name.reset();
            if (!field) continue;
            Ref value = read_checked(PySequence_GetItem(values.get(), i));
            read_field(*field, value.get());
            value.reset();
        }
        keys.reset();
        values.reset();
    }
    for (std::size_t i = 0; i < record.required; ++i)
        if (!(met & MetFields{1} << i)) raise_value_error("missing field `" + std::string(record.keys[i]) + "`");
}

memory::MemoryEntry read_entry_record(PyObject* obj) {
    memory::MemoryEntry entry;
    read_record(obj, {kEntryKeys, 2}, [&](std::size_t field, PyObject* v) {
        switch (field) {
            case 0: entry.key = read_text(v); break;
            case 1: entry.value = read_text(v); break;
            case 2: entry.source = read_opt_text(v); break;
            default: entry.timestamp = read_opt_u64(v); break;
        }
    });
    return entry;
}

}  // namespace

// ---- readers ------------------------------------------------------------------------------------

memory::MemoryEntry read_memory_entry(PyObject* obj) {
    if (const auto* entry = held<memory::MemoryEntry>(obj)) return *entry;
    return read_entry_record(obj);
}

EntryTexts read_entry_texts(PyObject* obj) {
    if (const auto* entry = held<memory::MemoryEntry>(obj)) {
        return {Ref(text_to_py(entry->key)), Ref(text_to_py(entry->value)),
                entry->source ? Ref(text_to_py(*entry->source)) : Ref()};
    }
    EntryTexts texts;
    read_record(obj, {kEntryKeys, 2}, [&](std::size_t field, PyObject* v) {
        switch (field) {
            case 0: texts.key = read_text_object(v); break;
            case 1: texts.value = read_text_object(v); break;
            case 2: texts.source = v == Py_None ? Ref() : read_text_object(v); break;
            default: read_opt_u64(v); break;
        }
    });
    return texts;
}

memory::MemorySnapshot read_memory_snapshot(PyObject* obj) {
    if (const auto* held_snapshot = held<memory::MemorySnapshot>(obj)) return *held_snapshot;
    memory::MemorySnapshot snapshot;
    read_record(obj, {kSnapshotKeys, 2}, [&](std::size_t field, PyObject* v) {
        if (field == 0) snapshot.entries = read_memory_entries(v);
        else snapshot.taken_at = read_u64(v);
    });
    return snapshot;
}

std::vector<memory::MemoryEntry> read_memory_entries(PyObject* obj) {
    RecursionGuard guard;
    std::vector<memory::MemoryEntry> entries;
    if (PyList_Check(obj) || PyTuple_Check(obj) || is_instance_of(obj, Abc::Sequence)) {
        const Py_ssize_t n = PySequence_Size(obj);
        if (n < 0) replace_with_value_error();
        entries.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(n, 4096)));
        for (Py_ssize_t i = 0; i < n; ++i) {
            Ref item = read_checked(PySequence_GetItem(obj, i));
            entries.push_back(read_entry_record(item.get()));
            item.reset();
        }
    } else if (PyAnySet_Check(obj)) {
        Ref it = read_checked(PyObject_GetIter(obj));
        while (Ref item{PyIter_Next(it.get())}) {
            entries.push_back(read_entry_record(item.get()));
            item.reset();
        }
        if (PyErr_Occurred()) replace_with_value_error();
        it.reset();
    } else {
        raise_unexpected_type(obj, "Sequence");
    }
    return entries;
}

Ref format_entry_for_scan(const EntryTexts& entry, bool has_evasion) {
    Ref parts = check(PyList_New(0));
    auto append = [&](PyObject* part) {
        if (PyList_Append(parts.get(), part) < 0) throw ErrorAlreadySet{};
    };
    for (const auto& piece : memory_scan::envelope_layout(static_cast<bool>(entry.source), has_evasion)) {
        append(Ref(text_to_py(piece.text)).get());
        switch (piece.field) {
            case memory_scan::EntryField::Key: append(entry.key.get()); break;
            case memory_scan::EntryField::Value: append(entry.value.get()); break;
            case memory_scan::EntryField::Source: append(entry.source.get()); break;
            case memory_scan::EntryField::None: break;
        }
    }
    Ref empty = check(PyUnicode_FromStringAndSize("", 0));
    return check(PyUnicode_Join(empty.get(), parts.get()));
}

}  // namespace zelvor::py
