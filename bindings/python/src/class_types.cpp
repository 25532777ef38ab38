#include "class_types.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cxxabi.h>
#include <string>
#include <vector>

#include "error/error.h"
#include "module_state.h"
#include "results.h"

namespace zelvor::py {

namespace {

struct InstanceHead {
    PyObject_HEAD
    const ClassInfo* info;  // set once the value is in place; NULL for an instance holding none
    PyObject* classes;      // the classes of the instance's interpreter (owned); NULL as info is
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

// Runs a slot's body; an exception becomes the Python exception it stands for. The results it makes
// (a getter's lists and nested results) are of the instance's own classes.
template <class Body>
PyObject* guarded(PyObject* self, Body&& body) {
    const UsingClasses classes(head(self)->classes);
    return with_deferred_releases([&] { return run_slot(body); });
}

PyObject* instance_repr(PyObject* self) {
    return guarded(self, [&] {
        const void* value = value_of(self);
        std::string text = render_repr(*head(self)->info, value);
        return text_to_py(text);
    });
}

PyObject* get_field(PyObject* self, void* closure) {
    return guarded(self, [&] {
        const auto* field = static_cast<const FieldInfo*>(closure);
        return field->get(field->member(value_of(self)));
    });
}

void instance_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    if (const ClassInfo* info = head(self)->info) info->destroy(storage(self));  // secrets wipe themselves
    PyObject* classes = head(self)->classes;
    PyObject_Free(self);  // the types set no allocator: object's, PyType_GenericAlloc and PyObject_Free
    Py_DECREF(type);
    Py_XDECREF(classes);  // a tuple of classes: its release runs no caller's code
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
    return guarded(self, [&]() -> PyObject* {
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

}  // namespace

ClassSpec::ClassSpec(const ClassInfo& info) : getsets_(info.fields.size() + 1), qualified_(std::string("builtins.") + info.name) {
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        getsets_[i].name = info.fields[i].name;
        getsets_[i].get = get_field;
        getsets_[i].closure = const_cast<FieldInfo*>(&info.fields[i]);
    }
    slots_.push_back({Py_tp_dealloc, reinterpret_cast<void*>(instance_dealloc)});
    slots_.push_back({Py_tp_new, reinterpret_cast<void*>(refuse_new)});
    slots_.push_back({Py_tp_repr, reinterpret_cast<void*>(instance_repr)});
    slots_.push_back({Py_tp_getset, getsets_.data()});
    if (info.doc) slots_.push_back({Py_tp_doc, const_cast<char*>(info.doc)});
    if (info.by_value) slots_.push_back({Py_tp_richcompare, reinterpret_cast<void*>(value_richcompare)});
    slots_.push_back({0, nullptr});
    spec_ = PyType_Spec{qualified_.c_str(), static_cast<int>(kValueOffset + info.size), 0,
                        static_cast<unsigned int>(Py_TPFLAGS_DEFAULT | immutable_type_flag()), slots_.data()};
}

PyObject* allocate_instance(const ClassInfo& info) {
    PyObject* classes = current_classes();
    if (classes == nullptr) ZELVOR_INTERNAL_FAILURE("a result made outside a call");
    auto* type = reinterpret_cast<PyTypeObject*>(PyTuple_GetItem(classes, static_cast<Py_ssize_t>(info.index)));
    if (type == nullptr) throw ErrorAlreadySet{};
    PyObject* self = check(PyType_GenericAlloc(type, 0)).release();
    Py_INCREF(classes);
    head(self)->classes = classes;
    return self;
}

void* instance_storage(PyObject* self) { return storage(self); }

void mark_held(PyObject* self, const ClassInfo& info) { head(self)->info = &info; }

const void* held_value(PyObject* o, const ClassInfo& info) {
    // The classes cannot be subclassed, so an instance has exactly the class's type.
    PyObject* classes = current_classes();
    if (classes == nullptr ||
        reinterpret_cast<PyObject*>(Py_TYPE(o)) != PyTuple_GetItem(classes, static_cast<Py_ssize_t>(info.index)))
        return nullptr;
    return value_of(o);
}

}  // namespace zelvor::py
