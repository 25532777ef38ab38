#pragma once
// Python functions of the content-safety family that are more than a core function.
#include "arg_kinds.h"

namespace zelvor::py::content_safety {

// Text that needs no work comes back as the same str object, without a copy.
Ref normalize_for_matching(TextArg s);

}  // namespace zelvor::py::content_safety
