#pragma once
// The internal panic exception: what an internal failure (a violated invariant, a broken
// compiled-in table) raises. A BaseException subclass, created once per interpreter on first use
// and not published in the module.
#include <string>

#include "py.h"

namespace zelvor::py {

// Sets the panic exception with the failure's message and writes the failure report (thread,
// source location, message) to standard error.
void raise_panic(const std::string& message, const char* file, int line);

}  // namespace zelvor::py
