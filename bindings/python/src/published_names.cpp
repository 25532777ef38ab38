/*
 * Publishes one module attribute. The name is first listed in the module's `__all__`, which is
 * created as an empty list when it is missing, and the value is then set.
 */
#include "published_names.h"

#include <string>

#include "error/error.h"
#include "raising.h"

namespace zelvor::py {

void add_name(PyObject* module, const char* name, Ref value) {
    Ref all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        // Only a missing attribute leads to a new list. Any other error from the lookup
        // propagates.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw ErrorAlreadySet{};
        PyErr_Clear();
        all = check(PyList_New(0));
        if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw ErrorAlreadySet{};
    } else if (!PyList_Check(all.get())) {
        raise_not_instance(all.get(), "list");
    }
    Ref text = check(PyUnicode_FromString(name));
    if (PyList_Append(all.get(), text.get()) < 0) {
        // A failed append is not the caller's fault, so it is reported as an internal failure.
        PyErr_Clear();
        ZELVOR_INTERNAL_FAILURE(std::string("could not append ") + name + " to __all__");
    }
    if (PyObject_SetAttrString(module, name, value.get()) < 0) throw ErrorAlreadySet{};
}

}  // namespace zelvor::py
