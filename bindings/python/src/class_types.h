#pragma once
// The Python types of the result classes and their instances. An instance holds the core value
// of its class inline; one made by other means (object.__new__ on 3.9) holds none, and every slot
// raises TypeError for it.
//
// Each interpreter has classes of its own (a class is an object of the interpreter that made it,
// and on 3.9 a class cannot be made immutable): see interpreter_classes (result_classes.h).
#include <cstddef>
#include <string>
#include <vector>

#include "class_info.h"
#include "py.h"

namespace zelvor::py {

// What PyType_FromSpec needs to make the class of `info`. Each interpreter makes its class from it,
// and the class refers to it (its name, its attributes) for as long as the class lives.
class ClassSpec {
public:
    explicit ClassSpec(const ClassInfo& info);
    ClassSpec(const ClassSpec&) = delete;
    ClassSpec& operator=(const ClassSpec&) = delete;
    PyType_Spec* spec() const { return &spec_; }

private:
    std::vector<PyGetSetDef> getsets_;
    std::string qualified_;
    std::vector<PyType_Slot> slots_;
    mutable PyType_Spec spec_{};
};

// The place of a value in an instance of any class.
inline constexpr std::size_t kMaxValueAlign = 16;

// A new instance of the class among the current classes (module_state.h), holding nothing yet:
// construct the value in instance_storage, then mark it held. Throws ErrorAlreadySet.
PyObject* allocate_instance(const ClassInfo& info);
void* instance_storage(PyObject* self);
void mark_held(PyObject* self, const ClassInfo& info);

// The value held by `o` when it is an instance of the class among the current classes, else NULL;
// TypeError (thrown) for an instance that holds none.
const void* held_value(PyObject* o, const ClassInfo& info);

}  // namespace zelvor::py
