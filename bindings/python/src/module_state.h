#pragma once
// Python objects of one interpreter, kept in the state of each module object (a module object
// belongs to one interpreter). The entry of every function makes its module current on the
// calling thread for the duration of the call.
#include "py.h"

namespace zelvor::py {

struct ModuleState {
    PyObject* sequence_abc;  // collections.abc.Sequence and Mapping, imported on first use
    PyObject* mapping_abc;
    PyObject* str_isascii;  // str.isascii of the built-in type, looked up on first use
};

int module_state_traverse(PyObject* module, visitproc visit, void* arg);
int module_state_clear(PyObject* module);
void module_state_free(void* module);

// Makes `module` the current module of this thread until the guard ends (calls may nest).
class CurrentModule {
public:
    explicit CurrentModule(PyObject* module);
    ~CurrentModule();
    CurrentModule(const CurrentModule&) = delete;
    CurrentModule& operator=(const CurrentModule&) = delete;

private:
    PyObject* previous_;
};

enum class Abc { Sequence, Mapping };

// Whether `o` is an instance of collections.abc.Sequence or Mapping of the running call's
// interpreter (imported on first use into the module's state): 1 or 0, or -1 with the exception
// set when the class cannot be imported or the instance test raises (each reader reports that by
// its own rule).
int is_abstract_instance(PyObject* o, Abc which);

// Whether the str `s` is ASCII, by the built-in str.isascii (which a subclass cannot replace and
// which reads a flag of the str): 1 or 0, or -1 with the exception set.
int is_ascii_str(PyObject* s);

}  // namespace zelvor::py
