#include "module_state.h"

namespace zelvor::py {

namespace {

thread_local PyObject* t_current_module = nullptr;

ModuleState* state_of(PyObject* module) {
    return module == nullptr ? nullptr : static_cast<ModuleState*>(PyModule_GetState(module));
}

PyObject* import_abstract_class(Abc which) {
    Ref module(PyImport_ImportModule("collections.abc"));
    if (!module) return nullptr;
    return PyObject_GetAttrString(module.get(), which == Abc::Sequence ? "Sequence" : "Mapping");
}

}  // namespace

int module_state_traverse(PyObject* module, visitproc visit, void* arg) {
    if (ModuleState* state = state_of(module)) {
        Py_VISIT(state->sequence_abc);
        Py_VISIT(state->mapping_abc);
        Py_VISIT(state->str_isascii);
    }
    return 0;
}

int module_state_clear(PyObject* module) {
    if (ModuleState* state = state_of(module)) {
        Py_CLEAR(state->sequence_abc);
        Py_CLEAR(state->mapping_abc);
        Py_CLEAR(state->str_isascii);
    }
    return 0;
}

void module_state_free(void* module) { module_state_clear(static_cast<PyObject*>(module)); }

CurrentModule::CurrentModule(PyObject* module) : previous_(t_current_module) { t_current_module = module; }
CurrentModule::~CurrentModule() { t_current_module = previous_; }

namespace {

// The class itself (a new reference), or NULL with the import's exception set.
PyObject* abstract_class(Abc which) {
    ModuleState* state = state_of(t_current_module);
    if (state == nullptr) return import_abstract_class(which);  // no call of ours is running
    PyObject*& slot = which == Abc::Sequence ? state->sequence_abc : state->mapping_abc;
    if (slot == nullptr) {
        // The import can let another thread in; whichever finishes first is kept.
        PyObject* cls = import_abstract_class(which);
        if (cls == nullptr) return nullptr;
        if (slot == nullptr) slot = cls;
        else Py_DECREF(cls);
    }
    Py_INCREF(slot);
    return slot;
}

}  // namespace

int is_abstract_instance(PyObject* o, Abc which) {
    Ref cls(abstract_class(which));
    return cls ? PyObject_IsInstance(o, cls.get()) : -1;
}

int is_ascii_str(PyObject* s) {
    ModuleState* state = state_of(t_current_module);
    Ref looked_up;
    PyObject* method = state != nullptr ? state->str_isascii : nullptr;
    if (method == nullptr) {
        looked_up = Ref(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyUnicode_Type), "isascii"));
        if (!looked_up) return -1;
        method = looked_up.get();
        if (state != nullptr) state->str_isascii = looked_up.release();
    }
    Ref result(PyObject_CallFunctionObjArgs(method, s, nullptr));
    if (!result) return -1;
    return result.get() == Py_True ? 1 : 0;
}

}  // namespace zelvor::py
