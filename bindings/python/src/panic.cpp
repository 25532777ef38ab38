#include "panic.h"

#include <cstdio>
#include <sstream>
#include <thread>

namespace zelvor::py {

namespace {
// The class of the running interpreter, made on the first failure (a new reference, or NULL with an
// exception set).
PyObject* panic_type() {
    return interpreter_object("zelvor_core.PanicException", [] {
        return PyErr_NewException("zelvor_core.PanicException", PyExc_BaseException, nullptr);
    });
}
}  // namespace

void raise_panic(const std::string& message, const char* file, int line) {
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    std::fprintf(stderr, "zelvor_core: internal failure on thread %s at %s:%d:\n%s\n", thread.str().c_str(),
                 file ? file : "<unknown>", line, message.c_str());
    PyObject* type = panic_type();
    if (type == nullptr) return;  // the failure to create the class is the exception raised
    PyErr_SetString(type, message.empty() ? "internal failure" : message.c_str());
    Py_DECREF(type);
}

}  // namespace zelvor::py
