#pragma once
// The module's Python functions: one row each, in the order in which they are published, and the
// method records the interpreter makes function objects from.
#include <span>

#include "py.h"

namespace zelvor::py {

std::span<PyMethodDef> function_defs();

}  // namespace zelvor::py
