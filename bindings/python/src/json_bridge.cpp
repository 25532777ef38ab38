#include "json_bridge.h"

#include <algorithm>
#include <string>
#include <utility>

#include "arg_kinds.h"
#include "module_state.h"
#include "recursion_guard.h"
#include "json/number_text.h"

namespace zelvor::py {

namespace {

using json::JsonValue;

// The failure paths stay out of line, so that the recursive frames stay small.
[[noreturn, gnu::noinline, gnu::cold]] void fail(const std::string& text) {
    Ref message(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    throw ErrorAlreadySet{};
}

[[noreturn, gnu::noinline, gnu::cold]] void fail_too_deep() {
    fail("containers nested more than " + std::to_string(kMaxBridgeDepth) +
         " levels deep (or a container that contains itself)");
}

[[noreturn, gnu::noinline, gnu::cold]] void fail_unsupported(PyObject* o);

Ref borrowed(PyObject* o) {
    if (o == nullptr) replace_with_value_error();
    Py_INCREF(o);
    return Ref(o);
}

[[gnu::noinline]] std::string type_name(PyObject* o) {
    Ref name = read_checked(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__qualname__"));
    if (!PyUnicode_Check(name.get())) fail("type without a qualified name");
    return read_str(name.get());
}

// o >> 64, through int's own operator so that a subclass's override is not used (looked up on
// every use: it is an object of the calling interpreter, and integers this large are rare).
Ref shifted_right_64(PyObject* o) {
    Ref shift = read_checked(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyLong_Type), "__rshift__"));
    Ref amount = read_checked(PyLong_FromLong(64));
    return read_checked(PyObject_CallFunctionObjArgs(shift.get(), o, amount.get(), nullptr));
}

// A failing instance test fails the conversion.
bool is_instance_or_raise(PyObject* o, Abc which) {
    int r = is_abstract_instance(o, which);
    if (r < 0) replace_with_value_error();
    return r == 1;
}

// An int as an unsigned 128-bit integer if it is one, else as a signed 128-bit integer.
JsonValue integer_number(PyObject* o) {
    int overflow = 0;
    long long small = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (small == -1 && PyErr_Occurred()) replace_with_value_error();
    if (overflow == 0) return JsonValue::number(json::integer_text(static_cast<__int128>(small)));

    // The low 64 bits and the value shifted right by 64 (PyLong_AsByteArray is outside the stable ABI).
    unsigned long long low = PyLong_AsUnsignedLongLongMask(o);
    if (low == static_cast<unsigned long long>(-1) && PyErr_Occurred()) replace_with_value_error();
    Ref high = shifted_right_64(o);
    unsigned long long uhigh = PyLong_AsUnsignedLongLong(high.get());
    if (!(uhigh == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
        return JsonValue::number(json::integer_text(static_cast<unsigned __int128>(uhigh) << 64 | low));
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) replace_with_value_error();
    PyErr_Clear();
    long long shigh = PyLong_AsLongLong(high.get());
    if (shigh == -1 && PyErr_Occurred()) replace_with_value_error();
    const auto bits = static_cast<unsigned __int128>(static_cast<__int128>(shigh)) << 64 | low;
    return JsonValue::number(json::integer_text(static_cast<__int128>(bits)));
}

void fail_unsupported(PyObject* o) { fail("unsupported type " + type_name(o)); }

// The member for `key`, emptied: a later pair with the same key replaces the earlier one.
[[gnu::noinline]] JsonValue& member_slot(JsonValue::Object& members, PyObject* key) {
    JsonValue& slot = members.try_emplace(read_str(key)).first->second;
    slot = JsonValue();
    return slot;
}

// Out of line, like the failure paths, so that the frames of the recursion stay small.
[[gnu::noinline]] void assign_text(JsonValue& out, PyObject* s) { out = JsonValue::string(read_str(s)); }
[[gnu::noinline]] void assign_float(JsonValue& out, double v) { out = JsonValue::floating(v); }
[[gnu::noinline]] void assign_bool(JsonValue& out, bool v) { out = JsonValue::boolean(v); }
[[gnu::noinline]] void assign_integer(JsonValue& out, PyObject* o) { out = integer_number(o); }

[[gnu::noinline]] JsonValue::Array& make_array(JsonValue& out) {
    out = JsonValue::array();
    return *out.if_array();
}
[[gnu::noinline]] JsonValue::Object& make_object(JsonValue& out) {
    out = JsonValue::object();
    return *out.if_object();
}
[[gnu::noinline]] void reserve(JsonValue::Array& items, Py_ssize_t size) {
    items.reserve(static_cast<std::size_t>(size));
}
[[gnu::noinline]] JsonValue& new_item(JsonValue::Array& items) { return items.emplace_back(); }

// Each converter writes into the place the value takes in its container (no temporaries).
class Bridge {
public:
    void convert(PyObject* o, JsonValue& out);

private:
    // One more level of containers for the lifetime of the guard, counted both in this call and
    // in the interpreter's recursion count (a caller's code may call the module again).
    class Level {
    public:
        explicit Level(Bridge& b) : b_(checked(b)) { ++b_.depth_; }
        ~Level() { --b_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        static Bridge& checked(Bridge& b) {
            if (b.depth_ >= kMaxBridgeDepth) fail_too_deep();
            return b;
        }
        Bridge& b_;
        RecursionGuard guard_;
    };

    [[gnu::noinline]] void list_or_tuple(PyObject* o, JsonValue& out);
    [[gnu::noinline]] void iterated(PyObject* o, Py_ssize_t size_hint, JsonValue& out);
    [[gnu::noinline]] void mapping(PyObject* o, JsonValue& out);
    [[gnu::noinline]] void dataclass(PyObject* o, PyObject* fields, JsonValue& out);

    std::size_t depth_ = 0;
};

void Bridge::convert(PyObject* o, JsonValue& out) {
    if (o == Py_None) return;  // out is null
    if (PyBool_Check(o)) {     // bool cannot be subclassed
        assign_bool(out, o == Py_True);
    } else if (PyLong_Check(o)) {
        assign_integer(out, o);
    } else if (PyList_Check(o) || PyTuple_Check(o)) {
        list_or_tuple(o, out);
    } else if (PyDict_Check(o)) {
        mapping(o, out);
    } else if (PyUnicode_Check(o)) {
        assign_text(out, o);
    } else if (PyBytes_Check(o) || PyByteArray_Check(o)) {
        fail("invalid type: byte array, expected any valid JSON value");
    } else if (PyFloat_Check(o)) {
        assign_float(out, PyFloat_AsDouble(o));
    } else if (PyAnySet_Check(o)) {
        iterated(o, 0, out);
    } else {
        // The instance tests, the length and the dataclass lookup run the caller's code; the
        // descent below counts its own level.
        Py_ssize_t length = -1;  // a sequence's
        bool is_mapping = false;
        Ref fields;
        {
            RecursionGuard guard;
            if (is_instance_or_raise(o, Abc::Sequence)) {
                length = PyObject_Size(o);
                if (length < 0) replace_with_value_error();
            } else if (is_instance_or_raise(o, Abc::Mapping)) {
                is_mapping = true;
            } else {
                fields = Ref(PyObject_GetAttrString(o, "__dataclass_fields__"));
                if (!fields) {
                    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) replace_with_value_error();
                    PyErr_Clear();
                    fail_unsupported(o);
                }
            }
        }
        if (length >= 0) iterated(o, length, out);
        else if (is_mapping) mapping(o, out);
        else dataclass(o, fields.get(), out);
    }
}

void Bridge::list_or_tuple(PyObject* o, JsonValue& out) {
    Level level(*this);
    const bool is_list = PyList_Check(o);
    JsonValue::Array& items = make_array(out);
    // The size is read on every step: converting an item can run code that changes the list.
    for (Py_ssize_t i = 0;; ++i) {
        const Py_ssize_t size = is_list ? PyList_Size(o) : PyTuple_Size(o);
        if (size < 0) replace_with_value_error();
        if (i >= size) break;
        if (i == 0) reserve(items, size);
        Ref item = borrowed(is_list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i));
        convert(item.get(), new_item(items));
    }
}

void Bridge::iterated(PyObject* o, Py_ssize_t size_hint, JsonValue& out) {
    Level level(*this);
    JsonValue::Array& items = make_array(out);
    reserve(items, std::min<Py_ssize_t>(size_hint, 1 << 16));
    Ref it = read_checked(PyObject_GetIter(o));
    while (Ref item{PyIter_Next(it.get())}) convert(item.get(), new_item(items));
    if (PyErr_Occurred()) replace_with_value_error();
}

void Bridge::mapping(PyObject* o, JsonValue& out) {
    Level level(*this);
    // Copies of the keys and the values, so that converting a value cannot disturb the walk.
    Ref keys = read_checked(PyMapping_Keys(o));
    Ref values = read_checked(PyMapping_Values(o));
    const Py_ssize_t key_count = PyObject_Size(keys.get());
    const Py_ssize_t value_count = PyObject_Size(values.get());
    if (key_count < 0 || value_count < 0) replace_with_value_error();
    JsonValue::Object& members = make_object(out);
    for (Py_ssize_t i = 0; i < std::min(key_count, value_count); ++i) {
        Ref key = read_checked(PySequence_GetItem(keys.get(), i));
        JsonValue& slot = member_slot(members, key.get());
        Ref value = read_checked(PySequence_GetItem(values.get(), i));
        convert(value.get(), slot);
    }
}

void Bridge::dataclass(PyObject* o, PyObject* fields, JsonValue& out) {
    Level level(*this);
    Ref names = read_checked(PyMapping_Keys(fields));
    const Py_ssize_t count = PyObject_Size(names.get());
    if (count < 0) replace_with_value_error();
    JsonValue::Object& members = make_object(out);
    for (Py_ssize_t i = 0; i < count; ++i) {
        Ref name = read_checked(PySequence_GetItem(names.get(), i));
        JsonValue& slot = member_slot(members, name.get());
        Ref value = read_checked(PyObject_GetAttr(o, name.get()));
        convert(value.get(), slot);
    }
}

}  // namespace

json::JsonValue from_py(PyObject* obj) {
    json::JsonValue out;
    Bridge().convert(obj, out);
    return out;
}

}  // namespace zelvor::py
