#pragma once
// The module's result classes: immutable records behind read-only attributes and fixed reprs.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "py.h"

namespace zelvor::py {

enum class ClassId {
    EncryptedMemory,
    ScanRequest,
    ParsedScore,
    JudgeSignatureCheck,
    AddAgentMemoryArgs,
    RollbackAgentMemoryArgs,
    AgentPubkeyOnlyQuery,
    MemoryByIdQuery,
    RawMemoryRow,
    RawRollbackRow,
    ToolCallPlaintext,
    EncryptedToolCallArgs,
    KeyPair,
    AgentAuth,
    SecretMatch,
    RedactResult,
    MemoryEntry,
    MemorySnapshot,
    ModifiedEntry,
    MemoryAnomaly,
    MemoryDiffResult,
};
inline constexpr int kClassCount = 21;

struct Record;
using Bytes = std::vector<std::uint8_t>;
// One stored field. std::monostate is an absent optional value.
using Field = std::variant<std::monostate, std::string, Bytes, std::int64_t, std::uint64_t, bool,
                           std::vector<std::string>, std::vector<Record>, std::shared_ptr<const Record>>;

struct Record {
    ClassId cls;
    std::vector<Field> fields;  // in the class's declared attribute order
};

template <class... F>
Record record(ClassId cls, F&&... fields) {
    Record r{cls, {}};
    r.fields.reserve(sizeof...(F));
    (r.fields.emplace_back(std::forward<F>(fields)), ...);
    return r;
}

// The class object, created once per process on first use (borrowed reference, or NULL with an
// exception set).
PyObject* class_object(ClassId cls);
const char* class_name(ClassId cls);

// A new instance holding the record.
PyObject* new_instance(Record rec);

// The record held by `o` when it is an instance of the class, else NULL.
const Record* instance_record(PyObject* o, ClassId cls);

}  // namespace zelvor::py
