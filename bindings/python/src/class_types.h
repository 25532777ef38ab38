#pragma once
// The Python types of the result classes and their instances. An instance holds the core value
// of its class inline; one made by other means (object.__new__ on 3.9) holds none, and every slot
// raises TypeError for it.
#include <cstddef>

#include "class_info.h"
#include "py.h"

namespace zelvor::py {

// The class object, created once per process on first use (borrowed reference, or NULL with an
// exception set).
PyObject* class_object(const ClassInfo& info);

// The place of a value in an instance of any class.
inline constexpr std::size_t kMaxValueAlign = 16;

// A new instance of the class, holding nothing yet: construct the value in instance_storage, then
// mark it held. Throws ErrorAlreadySet.
PyObject* allocate_instance(const ClassInfo& info);
void* instance_storage(PyObject* self);
void mark_held(PyObject* self, const ClassInfo& info);

// The value held by `o` when it is an instance of the class, else NULL; TypeError (thrown) for an
// instance that holds none.
const void* held_value(PyObject* o, const ClassInfo& info);

}  // namespace zelvor::py
