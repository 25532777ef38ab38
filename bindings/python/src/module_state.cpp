#include "module_state.h"

#include <array>
#include <utility>

#include "error/error.h"

namespace zelvor::py {

namespace {

thread_local PyObject* t_current_module = nullptr;
thread_local PyObject* t_current_classes = nullptr;

ModuleState* state_of(PyObject* module) {
    return module == nullptr ? nullptr : static_cast<ModuleState*>(PyModule_GetState(module));
}

std::array<PyObject**, 4> members(ModuleState& state) {
    return {&state.sequence_abc, &state.mapping_abc, &state.str_isascii, &state.classes};
}

const ModuleState& current_state() {
    const ModuleState* state = state_of(t_current_module);
    if (state == nullptr || state->classes == nullptr) ZELVOR_INTERNAL_FAILURE("no module state for this call");
    return *state;
}

}  // namespace

void init_module_state(PyObject* module, Ref classes) {
    ModuleState* state = state_of(module);
    if (state == nullptr) throw ErrorAlreadySet{};
    // The module that collections.abc publishes, without the rest of the collections package (whose
    // import loads further extension modules).
    Ref abc = check(PyImport_ImportModule("_collections_abc"));
    std::array<Ref, 4> taken{
        check(PyObject_GetAttrString(abc.get(), "Sequence")),
        check(PyObject_GetAttrString(abc.get(), "Mapping")),
        check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyUnicode_Type), "isascii")),
        std::move(classes),
    };
    // A module object that is executed again lets go of what it took before.
    auto slots = members(*state);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        PyObject* before = *slots[i];
        *slots[i] = taken[i].release();
        taken[i] = Ref(before);
    }
}

int module_state_traverse(PyObject* module, visitproc visit, void* arg) {
    if (ModuleState* state = state_of(module))
        for (PyObject** member : members(*state)) Py_VISIT(*member);
    return 0;
}

void module_state_free(void* module) {
    if (ModuleState* state = state_of(static_cast<PyObject*>(module)))
        for (PyObject** member : members(*state)) Py_CLEAR(*member);
}

UsingClasses::UsingClasses(PyObject* classes) : previous_(t_current_classes) { t_current_classes = classes; }
UsingClasses::~UsingClasses() { t_current_classes = previous_; }

PyObject* current_classes() { return t_current_classes; }

namespace {
PyObject* classes_of(PyObject* module) {
    const ModuleState* state = state_of(module);
    return state != nullptr ? state->classes : nullptr;
}
}  // namespace

CurrentModule::CurrentModule(PyObject* module) : previous_(t_current_module), classes_(classes_of(module)) {
    t_current_module = module;
}
CurrentModule::~CurrentModule() { t_current_module = previous_; }

namespace {
// A new reference: the caller's code that a use runs may execute the module object again, which
// lets go of what its state held.
Ref owned(PyObject* member) {
    Py_INCREF(member);
    return Ref(member);
}
}  // namespace

int is_abstract_instance(PyObject* o, Abc which) {
    const ModuleState& state = current_state();
    Ref cls = owned(which == Abc::Sequence ? state.sequence_abc : state.mapping_abc);
    return PyObject_IsInstance(o, cls.get());
}

int is_ascii_str(PyObject* s) {
    Ref method = owned(current_state().str_isascii);
    Ref result(PyObject_CallFunctionObjArgs(method.get(), s, nullptr));
    if (!result) return -1;
    return result.get() == Py_True ? 1 : 0;
}

}  // namespace zelvor::py
