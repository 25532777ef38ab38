#include "memory_records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "arg_kinds.h"
#include "module_state.h"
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
    Ref encoded;
    return std::string(read_str(v, encoded));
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
    std::span<const char* const> keys;
    std::size_t required;
};

constexpr std::array<const char*, 4> kEntryKeys{"key", "value", "source", "timestamp"};
constexpr std::array<const char*, 2> kSnapshotKeys{"entries", "takenAt"};

// Checks one name and returns the index of its field, or nothing for a name the record skips.
std::optional<std::size_t> field_for(PyObject* name, const RecordKeys& record, std::vector<bool>& met) {
    if (!PyUnicode_Check(name)) raise_value_error("dict keys must have type str");
    for (std::size_t i = 0; i < record.keys.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(name, record.keys[i]) != 0) continue;
        if (met[i]) raise_value_error(std::string("duplicate field `") + record.keys[i] + "`");
        met[i] = true;
        return i;
    }
    return std::nullopt;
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
    std::vector<bool> met(record.keys.size(), false);
    Ref fields(PyObject_GetAttrString(obj, "__dataclass_fields__"));
    if (!fields) clear_unless_interrupt();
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
        if (!met[i]) raise_value_error(std::string("missing field `") + record.keys[i] + "`");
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

}  // namespace zelvor::py
