#pragma once
// Publishing one name of the module: appended to its __all__ (created when missing), then set.
#include "py.h"

namespace zelvor::py {

void add_name(PyObject* module, const char* name, Ref value);

}  // namespace zelvor::py
