#pragma once
// Memory entries and snapshots read from Python values.
//
// The readers take the module's own MemoryEntry / MemorySnapshot objects, dataclass instances and
// mappings (with "key", "value", "source", "timestamp"; "entries", "takenAt"). A failure throws
// ErrorAlreadySet with a ValueError set whose text is the failure alone (no note, no prefix).
#include <vector>

#include "arg_kinds.h"
#include "memory/memory.h"
#include "py.h"

namespace zelvor::py {

memory::MemoryEntry read_memory_entry(PyObject* obj);
memory::MemorySnapshot read_memory_snapshot(PyObject* obj);
// A list, tuple or other Sequence (read by index), or a set (read in iteration order), of entry
// mappings or dataclass instances; the module's MemoryEntry objects are not taken here.
std::vector<memory::MemoryEntry> read_memory_entries(PyObject* obj);

// An entry's texts as the caller's str objects, read by the rules read_memory_entry reads an entry
// by (every field checked, the timestamp included): for a writer that assembles them as they are.
struct EntryTexts {
    Ref key;
    Ref value;
    Ref source;  // NULL when the entry has none
};
EntryTexts read_entry_texts(PyObject* obj);

// The scan envelope joined from the entry's own str objects: no text of the entry is converted.
Ref format_entry_for_scan(const EntryTexts& entry, bool has_evasion);

template <>
struct ArgKind<memory::MemoryEntry> : KindIs<ReaderArg<read_memory_entry>> {};
template <>
struct ArgKind<EntryTexts> : KindIs<ReaderArg<read_entry_texts>> {};
template <>
struct ArgKind<memory::MemorySnapshot> : KindIs<ReaderArg<read_memory_snapshot>> {};
template <>
struct ArgKind<std::vector<memory::MemoryEntry>> : KindIs<ReaderArg<read_memory_entries>> {};

}  // namespace zelvor::py
