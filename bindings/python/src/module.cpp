// Module initialisation: the registration of functions, classes and constants, in fixed order.
#include <cxxabi.h>

#include "class_types.h"
#include "constants.h"
#include "crypto/libcrypto_init.h"
#include "functions.h"
#include "module_state.h"
#include "published_names.h"
#include "raising.h"
#include "result_classes.h"

namespace zelvor::py {

namespace {

ZELVOR_CATCHES_FORCED_UNWIND int add_everything(PyObject* module) {
    try {
        crypto::init_libcrypto();  // before anything else uses libcrypto
        if (!PyModule_Check(module)) raise_not_instance(module, "module");
        init_module_state(module, interpreter_classes());  // before any function can be called
        Ref module_name = check(PyModule_GetNameObject(module));
        for (auto& def : function_defs())
            add_name(module, def.ml_name, check(PyCFunction_NewEx(&def, module, module_name.get())));
        PyObject* classes = static_cast<ModuleState*>(PyModule_GetState(module))->classes;
        for (std::size_t cls = 0; cls < kClassCount; ++cls) {  // in the order of the class table
            PyObject* type = PyTuple_GetItem(classes, static_cast<Py_ssize_t>(cls));
            if (type == nullptr) throw ErrorAlreadySet{};
            Py_INCREF(type);
            add_name(module, class_info(cls).name, Ref(type));
        }
        add_constants(module);
        return 0;
    } catch (const abi::__forced_unwind&) {
        throw;  // the interpreter is ending this thread
    } catch (...) {
        set_error_from_current_exception();
        return -1;
    }
}

int exec_module(PyObject* module) {
    return with_deferred_releases([&] { return add_everything(module); });
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "zelvor_core", "", sizeof(ModuleState), nullptr, g_slots,
    module_state_traverse, nullptr, module_state_free,
};

}  // namespace

}  // namespace zelvor::py

extern "C" PyMODINIT_FUNC PyInit_zelvor_core(void) { return PyModuleDef_Init(&zelvor::py::g_module); }
