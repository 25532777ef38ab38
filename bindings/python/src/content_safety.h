#pragma once
// Python functions of the content-safety family that are more than a core function.
#include "arg_kinds.h"
#include "memory_records.h"

namespace zelvor::py::content_safety {

// Text that needs no work comes back as the same str object, without a copy.
Ref normalize_for_matching(TextArg s);

// The scan envelope joined from the entry's own str objects: no text of the entry is converted.
Ref format_entry_for_scan(const EntryTexts& entry, bool has_evasion);

}  // namespace zelvor::py::content_safety
