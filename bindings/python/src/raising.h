#pragma once
// The exceptions the module raises: the "is not an instance of" texts, core errors as ValueError,
// the readers' replacement of the interpreter's exceptions, and the parameter notes.
#include <string>
#include <string_view>

#include "error/error.h"
#include "py.h"

namespace zelvor::py {

// `prefix` then "'{type}' object is not an instance of '{target}'" (or "'None' is not ..."), as a
// new str; NULL with the exception set when the name of o's type cannot be read.
Ref not_instance_text(PyObject* o, const char* target, const char* prefix = "");
// The text above without prefix, as TypeError.
[[noreturn]] void raise_not_instance(PyObject* o, const char* target);
// The text above after "unexpected type: ", as the ValueError of the readers of callers' values
// (an exception raised while the type's name is read is replaced as replace_with_value_error does).
[[noreturn, gnu::cold]] void raise_unexpected_type(PyObject* o, const char* target);
[[noreturn]] void raise_value_error(const std::string& message);
// An exception that is not an `Exception` (KeyboardInterrupt, SystemExit, GeneratorExit and other
// direct BaseException subclasses) is no input error: it is never converted, noted or discarded.
// This raises the exception set unchanged when it is such an interrupt.
void raise_if_interrupt();
// Discards the exception set, unless it is an interrupt (raised unchanged).
inline void clear_unless_interrupt() {
    raise_if_interrupt();
    PyErr_Clear();
}
// Replaces the exception the interpreter raised while a reader read a caller's value with the
// ValueError "{exception type}: {exception text}" (or "...: <exception str() failed>"); an
// interrupt is raised unchanged.
[[noreturn]] void replace_with_value_error();
// `o` as an owned reference; a NULL from the interpreter is replaced as above.
inline Ref read_checked(PyObject* o) {
    if (o == nullptr) replace_with_value_error();
    return Ref(o);
}
// Adds "while processing '{param}'" to the current exception where the interpreter has notes
// (not to an interrupt).
void add_processing_note(const char* param);
[[noreturn]] void raise_core_error(const Error& e);
// ValueError "unknown {what}: {name:?} (expected {expected})".
[[noreturn]] void raise_unknown_name(const char* what, std::string_view name, const char* expected);

}  // namespace zelvor::py
