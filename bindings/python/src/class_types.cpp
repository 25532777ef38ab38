#include "class_types.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cxxabi.h>
#include <string>

#include "results.h"

namespace zelvor::py {

namespace {

struct InstanceHead {
    PyObject_HEAD
    const ClassInfo* info;  // set once the value is in place; NULL for an instance holding none
};

constexpr std::size_t kValueOffset = (sizeof(InstanceHead) + kMaxValueAlign - 1) / kMaxValueAlign * kMaxValueAlign;

InstanceHead* head(PyObject* self) { return reinterpret_cast<InstanceHead*>(self); }
void* storage(PyObject* self) { return reinterpret_cast<char*>(self) + kValueOffset; }

// The value of an instance of one of the classes; TypeError when it holds none.
const void* value_of(PyObject* self) {
    if (head(self)->info != nullptr) return storage(self);
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__"));
    if (name) PyErr_Format(PyExc_TypeError, "'%U' object holds no %U record", name.get(), name.get());
    throw ErrorAlreadySet{};
}

template <class Body>
ZELVOR_CATCHES_FORCED_UNWIND PyObject* run_slot(Body& body) {
    try {
        return body();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

// Runs a slot's body; an exception becomes the Python exception it stands for.
template <class Body>
PyObject* guarded(Body&& body) {
    return with_deferred_releases([&] { return run_slot(body); });
}

PyObject* instance_repr(PyObject* self) {
    return guarded([&] {
        const void* value = value_of(self);
        std::string text = render_repr(*head(self)->info, value);
        return text_to_py(text);
    });
}

PyObject* get_field(PyObject* self, void* closure) {
    return guarded([&] {
        const auto* field = static_cast<const FieldInfo*>(closure);
        return field->get(field->member(value_of(self)));
    });
}

void instance_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    if (const ClassInfo* info = head(self)->info) info->destroy(storage(self));  // secrets wipe themselves
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
    if (!name) return nullptr;
    PyErr_Format(PyExc_TypeError, "cannot create 'builtins.%U' instances", name.get());
    return nullptr;
}

// Every field of a class compared by value is a text, a private key among them: each is compared in
// full, in constant time.
bool equal_values(const ClassInfo& info, const void* a, const void* b) {
    int differ = 0;
    for (const FieldInfo& f : info.fields) {
        const std::string_view x = f.text(f.member(a));
        const std::string_view y = f.text(f.member(b));
        differ |= x.size() != y.size() ? 1 : CRYPTO_memcmp(x.data(), y.data(), x.size());
    }
    return differ == 0;
}

PyObject* value_richcompare(PyObject* self, PyObject* other, int op) {
    return guarded([&]() -> PyObject* {
        const void* a = value_of(self);
        if (op == Py_NE) {
            int eq = PyObject_RichCompareBool(self, other, Py_EQ);
            if (eq < 0) return nullptr;
            return PyBool_FromLong(!eq);
        }
        if (op != Py_EQ || Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
        return PyBool_FromLong(equal_values(*head(self)->info, a, value_of(other)));
    });
}

// Immutable types (no attribute of the class can be set or deleted) exist from 3.10; the flag's
// bit means nothing to 3.9, which the one stable-ABI build also serves.
unsigned long immutable_type_flag() {
    constexpr unsigned long kImmutableType = 1UL << 8;  // Py_TPFLAGS_IMMUTABLETYPE
    static const bool available = [] {
        unsigned major = 0, minor = 0;
        return std::sscanf(Py_GetVersion(), "%u.%u", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 10));
    }();
    return available ? kImmutableType : 0;
}

PyObject* create_class(const ClassInfo& info) {
    // Everything the type refers to lives for the process.
    auto* getsets = new PyGetSetDef[info.fields.size() + 1]{};
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        getsets[i].name = info.fields[i].name;
        getsets[i].get = get_field;
        getsets[i].closure = const_cast<FieldInfo*>(&info.fields[i]);
    }
    auto* qualified = new std::string(std::string("builtins.") + info.name);
    auto* slots = new PyType_Slot[8]{};
    int n = 0;
    slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(instance_dealloc)};
    slots[n++] = {Py_tp_new, reinterpret_cast<void*>(refuse_new)};
    slots[n++] = {Py_tp_repr, reinterpret_cast<void*>(instance_repr)};
    slots[n++] = {Py_tp_getset, getsets};
    if (info.doc) slots[n++] = {Py_tp_doc, const_cast<char*>(info.doc)};
    if (info.by_value) slots[n++] = {Py_tp_richcompare, reinterpret_cast<void*>(value_richcompare)};
    slots[n] = {0, nullptr};
    auto* spec = new PyType_Spec{qualified->c_str(), static_cast<int>(kValueOffset + info.size), 0,
                                 static_cast<unsigned int>(Py_TPFLAGS_DEFAULT | immutable_type_flag()), slots};
    return PyType_FromSpec(spec);
}

}  // namespace

PyObject* class_object(const ClassInfo& info) {
    if (info.type == nullptr) {
        // The interpreter lock serialises callers; if creating the type let another thread in and
        // it won, keep the first one.
        PyObject* created = guarded([&] { return create_class(info); });
        if (created == nullptr) return nullptr;
        if (info.type == nullptr) info.type = created;
        else Py_DECREF(created);
    }
    return info.type;
}

PyObject* allocate_instance(const ClassInfo& info) {
    auto* type = reinterpret_cast<PyTypeObject*>(class_object(info));
    if (type == nullptr) throw ErrorAlreadySet{};
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    return check(alloc(type, 0)).release();
}

void* instance_storage(PyObject* self) { return storage(self); }

void mark_held(PyObject* self, const ClassInfo& info) { head(self)->info = &info; }

const void* held_value(PyObject* o, const ClassInfo& info) {
    // The classes cannot be subclassed, so an instance has exactly the class's type.
    if (info.type == nullptr || reinterpret_cast<PyObject*>(Py_TYPE(o)) != info.type) return nullptr;
    return value_of(o);
}

}  // namespace zelvor::py
