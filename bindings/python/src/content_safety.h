#pragma once
// Python functions of the content-safety family.
#include <cstdint>

#include "frame.h"

namespace zelvor::py::content_safety {

Ref normalize_for_matching(TextArg s);
bool contains_evasion_characters(TextArg s);
Record create_memory_snapshot(AnyArg entries, std::uint64_t taken_at);
Record diff_memory_snapshots(AnyArg before, AnyArg after);

}  // namespace zelvor::py::content_safety
