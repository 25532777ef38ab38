#pragma once
// Python functions of the content-safety family.
#include "frame.h"

namespace zelvor::py::content_safety {

Ref normalize_for_matching(TextArg s);
bool contains_evasion_characters(TextArg s);

}  // namespace zelvor::py::content_safety
