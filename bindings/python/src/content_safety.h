#pragma once
// Python functions of the content-safety family.
#include <cstdint>

#include "frame.h"
#include "redaction/redaction.h"

namespace zelvor::py {

// A RedactResult object holding new SecretMatch objects (also the redaction of a ScanRequest).
Record to_record(const redaction::RedactResult& result);

}  // namespace zelvor::py

namespace zelvor::py::content_safety {

Ref normalize_for_matching(TextArg s);
Record redact_secrets(TextArg s);
Record create_memory_snapshot(AnyArg entries, std::uint64_t taken_at);
Record diff_memory_snapshots(AnyArg before, AnyArg after);

}  // namespace zelvor::py::content_safety
