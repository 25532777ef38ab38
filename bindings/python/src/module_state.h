#pragma once
// Python objects of one interpreter, kept in the state of each module object (a module object
// belongs to one interpreter). The entry of every function makes its module current on the
// calling thread for the duration of the call.
#include "py.h"

namespace zelvor::py {

// Everything the calls take from the interpreter, taken when the module object is made: a call
// reads the same at any time it can be made, the interpreter's last collections included (when the
// import system is gone).
struct ModuleState {
    PyObject* sequence_abc;  // collections.abc.Sequence and Mapping
    PyObject* mapping_abc;
    PyObject* str_isascii;  // str.isascii of the built-in type
    PyObject* classes;      // the interpreter's result classes (interpreter_classes, result_classes.h)
};

// Fills the state of a new module object, with the interpreter's result classes. Throws
// ErrorAlreadySet.
void init_module_state(PyObject* module, Ref classes);
// The state is let go of with the module object alone, not when the collector clears the module (a
// function that an object outliving the module keeps can still be called); nothing in it refers
// back to the module.
int module_state_traverse(PyObject* module, visitproc visit, void* arg);
void module_state_free(void* module);

// Makes `classes` (a tuple of result classes) the classes of the instances that this thread makes
// and recognises until the guard ends: those of the running call's module, or of the instance
// whose slot runs. Guards nest.
class UsingClasses {
public:
    explicit UsingClasses(PyObject* classes);
    ~UsingClasses();
    UsingClasses(const UsingClasses&) = delete;
    UsingClasses& operator=(const UsingClasses&) = delete;

private:
    PyObject* previous_;
};
// The classes of the innermost guard (borrowed), or NULL outside any.
PyObject* current_classes();

// Makes `module` the current module of this thread until the guard ends (calls may nest), and its
// result classes the ones that the call makes and recognises.
class CurrentModule {
public:
    explicit CurrentModule(PyObject* module);
    ~CurrentModule();
    CurrentModule(const CurrentModule&) = delete;
    CurrentModule& operator=(const CurrentModule&) = delete;

private:
    PyObject* previous_;
    UsingClasses classes_;
};

enum class Abc { Sequence, Mapping };

// Whether `o` is an instance of collections.abc.Sequence or Mapping of the running call's
// interpreter: 1 or 0, or -1 with the exception set when the instance test raises (each reader
// reports that by its own rule).
int is_abstract_instance(PyObject* o, Abc which);

// Whether the str `s` is ASCII, by the built-in str.isascii (which a subclass cannot replace and
// which reads a flag of the str): 1 or 0, or -1 with the exception set.
int is_ascii_str(PyObject* s);

}  // namespace zelvor::py
