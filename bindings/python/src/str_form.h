#pragma once
// Reading a str's text without a second copy of the whole text: a str that is not ASCII is read in
// pieces of code points.
#include <optional>
#include <string>

#include "py.h"

namespace zelvor::py {

// 1 when the str `s` has a UTF-8 form (holds no lone surrogate), 0 when it has none, -1 with the
// exception set when reading it fails. An ASCII str is known by its flag; any other is read in
// pieces, which costs a fraction of what the interpreter's encoder costs for text beyond ASCII.
int has_utf8_form(PyObject* s);

// The UTF-8 text of the str `s` in a string of its exact size, encoded piece by piece: the
// interpreter's encoder would hold a whole copy of its own beside it. Nothing, with the exception
// set, when reading fails; for a str without UTF-8 form that is the error the interpreter's
// encoder raises for the whole str.
std::optional<std::string> utf8_copy(PyObject* s);

}  // namespace zelvor::py
