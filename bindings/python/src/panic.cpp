#include "panic.h"

#include <cstdio>
#include <sstream>
#include <thread>

namespace zelvor::py {

namespace {
PyObject* g_panic_type = nullptr;

PyObject* panic_type() {
    if (g_panic_type == nullptr) {
        PyObject* created = PyErr_NewException("zelvor_core.PanicException", PyExc_BaseException, nullptr);
        if (created == nullptr) return nullptr;
        if (g_panic_type == nullptr) g_panic_type = created;
        else Py_DECREF(created);
    }
    return g_panic_type;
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
}

}  // namespace zelvor::py
