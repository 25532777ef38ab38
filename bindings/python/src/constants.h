#pragma once
// The module's constants, published in their fixed order.
#include "py.h"

namespace zelvor::py {

void add_constants(PyObject* module);

}  // namespace zelvor::py
