#include "content_safety.h"

#include "memory/memory.h"
#include "memory/memory_diff.h"
#include "memory_records.h"
#include "normalize/normalize.h"

namespace zelvor::py {

Record to_record(const redaction::RedactResult& result) {
    std::vector<Record> found;
    found.reserve(result.found.size());
    for (const auto& m : result.found) found.push_back(record(rec::SecretMatch{.kind = m.kind, .length = m.length}));
    return record(rec::RedactResult{.redacted = result.redacted, .found = std::move(found)});
}

}  // namespace zelvor::py

namespace zelvor::py::content_safety {

Ref normalize_for_matching(TextArg s) {
    // Text that needs no work comes back as the same str object, without a copy.
    if (PyUnicode_CheckExact(s.object) && !normalize::needs_normalization(s.view)) {
        Py_INCREF(s.object);
        return Ref(s.object);
    }
    return Ref(to_py(normalize::normalize_for_matching(s.view)));
}

Record redact_secrets(TextArg s) { return to_record(redaction::redact_secrets(s.view)); }

Record create_memory_snapshot(AnyArg entries, std::uint64_t taken_at) {
    return to_record(memory::create_memory_snapshot(read_memory_entries(entries.obj), taken_at));
}

Record diff_memory_snapshots(AnyArg before, AnyArg after) {
    memory::MemorySnapshot earlier = read_memory_snapshot(before.obj);
    memory::MemorySnapshot later = read_memory_snapshot(after.obj);
    return to_record(memory::diff(earlier, later));
}

}  // namespace zelvor::py::content_safety
