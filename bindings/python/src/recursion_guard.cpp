/*
 * Replaces the exception pending after a failed Py_EnterRecursiveCall with a ValueError reading
 * "Qualname: text", built from the exception's class and its single str argument.
 */
#include "recursion_guard.h"

namespace zelvor::py {

void RecursionGuard::fail() {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Ref owned_type(type), owned_value(value), owned_tb(tb);
    Ref name(type ? PyObject_GetAttrString(type, "__qualname__") : nullptr);
    Ref args(value ? PyObject_GetAttrString(value, "args") : nullptr);
    // PyTuple_GetItem lends its item, so text stays valid only while args holds the tuple.
    PyObject* text = args && PyTuple_Check(args.get()) && PyTuple_Size(args.get()) == 1
                         ? PyTuple_GetItem(args.get(), 0)
                         : nullptr;
    if (!name || !PyUnicode_Check(name.get()) || text == nullptr || !PyUnicode_Check(text)) {
        // Not the interpreter's usual RecursionError: the general path.
        PyErr_Clear();
        // Clearing first drops any error left by the attribute lookups before the original
        // exception is put back.
        PyErr_Restore(owned_type.release(), owned_value.release(), owned_tb.release());
        replace_with_value_error();
    }
    Ref message(PyUnicode_FromFormat("%U: %U", name.get(), text));
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    throw ErrorAlreadySet{};
}

}  // namespace zelvor::py
