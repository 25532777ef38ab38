#include "json_bridge.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "arg_kinds.h"
#include "module_state.h"
#include "recursion_guard.h"
#include "json/json_builder.h"
#include "json/number_text.h"

namespace zelvor::py {

namespace {

using json::JsonBuilder;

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

[[noreturn, gnu::noinline, gnu::cold]] void fail_too_many_values() {
    fail("too many values: a document holds at most " + std::to_string(json::max_values));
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
    Ref encoded;
    return std::string(read_str(name.get(), encoded));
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

// The text of an int beyond 64 bits: as an unsigned 128-bit integer if it is one, else as a signed
// 128-bit integer.
std::string wide_integer_number(PyObject* o) {

    // The low 64 bits and the value shifted right by 64 (PyLong_AsByteArray is outside the stable ABI).
    unsigned long long low = PyLong_AsUnsignedLongLongMask(o);
    if (low == static_cast<unsigned long long>(-1) && PyErr_Occurred()) replace_with_value_error();
    Ref high = shifted_right_64(o);
    unsigned long long uhigh = PyLong_AsUnsignedLongLong(high.get());
    if (!(uhigh == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
        return json::integer_text(static_cast<unsigned __int128>(uhigh) << 64 | low);
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) replace_with_value_error();
    PyErr_Clear();
    long long shigh = PyLong_AsLongLong(high.get());
    if (shigh == -1 && PyErr_Occurred()) replace_with_value_error();
    const auto bits = static_cast<unsigned __int128>(static_cast<__int128>(shigh)) << 64 | low;
    return json::integer_text(static_cast<__int128>(bits));
}

void fail_unsupported(PyObject* o) { fail("unsupported type " + type_name(o)); }

// A string at least this long stays in its encoded bytes object, which the document's holder keeps,
// instead of being copied into the document.
constexpr std::size_t kKeptText = 4096;

// The UTF-8 text of a str, added as a string or, with `as_key`, as the key of the next member
// (a later pair with the same key replaces the earlier one when the object is closed); a key that
// is no str fails.
[[gnu::noinline]] void add_text(JsonBuilder& out, PyObject* s, bool as_key, std::vector<Ref>& kept) {
    Ref encoded;
    const std::string_view text = read_str(s, encoded);
    if (as_key) {
        out.key(text);
    } else if (text.size() >= kKeptText) {
        out.outside_string(text);
        kept.push_back(std::move(encoded));
    } else {
        out.string(text);
    }
}

// Out of line, like the failure paths, so that the frames of the recursion stay small.
[[gnu::noinline]] void add_integer(JsonBuilder& out, PyObject* o) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) replace_with_value_error();
    if (overflow != 0) return out.number(wide_integer_number(o));
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, v);
    out.number(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

// Each converter adds its value to the document being built, depth first. It lets go of each item
// and temporary list at once when done with it (Ref::reset): their destructors, which run only on
// failure, defer the release to the end of the call.
class Bridge {
public:
    Bridge(JsonBuilder& out, std::vector<Ref>& kept) : out_(out), kept_(kept) {}
    void convert(PyObject* o);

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

    [[gnu::noinline]] void list_or_tuple(PyObject* o);
    [[gnu::noinline]] void iterated(PyObject* o);
    [[gnu::noinline]] void mapping(PyObject* o);
    [[gnu::noinline]] void dataclass(PyObject* o, PyObject* fields);

    JsonBuilder& out_;
    std::vector<Ref>& kept_;
    std::size_t depth_ = 0;
};

// Unlike the memory readers (read_record, memory_records.cpp), this reads a dataclass instance's
// fields with getattr and raises when an instance test fails: the two differ on purpose (each keeps
// the reads and errors documented for its functions), so do not merge them.
void Bridge::convert(PyObject* o) {
    if (o == Py_None) {
        out_.null();
    } else if (PyBool_Check(o)) {  // bool cannot be subclassed
        out_.boolean(o == Py_True);
    } else if (PyLong_Check(o)) {
        add_integer(out_, o);
    } else if (PyList_Check(o) || PyTuple_Check(o)) {
        list_or_tuple(o);
    } else if (PyDict_Check(o)) {
        mapping(o);
    } else if (PyUnicode_Check(o)) {
        add_text(out_, o, false, kept_);
    } else if (PyBytes_Check(o) || PyByteArray_Check(o)) {
        fail("invalid type: byte array, expected any valid JSON value");
    } else if (PyFloat_Check(o)) {
        out_.floating(PyFloat_AsDouble(o));
    } else if (PyAnySet_Check(o)) {
        iterated(o);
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
        if (length >= 0) {
            iterated(o);
        } else if (is_mapping) {
            mapping(o);
        } else {
            dataclass(o, fields.get());
            fields.reset();
        }
    }
}

void Bridge::list_or_tuple(PyObject* o) {
    Level level(*this);
    const bool is_list = PyList_Check(o);
    out_.begin_array();
    // The size is read on every step: converting an item can run code that changes the list.
    for (Py_ssize_t i = 0;; ++i) {
        const Py_ssize_t size = is_list ? PyList_Size(o) : PyTuple_Size(o);
        if (size < 0) replace_with_value_error();
        if (i >= size) break;
        Ref item = borrowed(is_list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i));
        convert(item.get());
        item.reset();  // the last reference when converting it took the item out of the list
    }
    out_.end_array();
}

void Bridge::iterated(PyObject* o) {
    Level level(*this);
    out_.begin_array();
    Ref it = read_checked(PyObject_GetIter(o));
    while (Ref item{PyIter_Next(it.get())}) {
        convert(item.get());
        item.reset();
    }
    if (PyErr_Occurred()) replace_with_value_error();
    it.reset();
    out_.end_array();
}

void Bridge::mapping(PyObject* o) {
    Level level(*this);
    // Copies of the keys and the values, so that converting a value cannot disturb the walk.
    Ref keys = read_checked(PyMapping_Keys(o));
    Ref values = read_checked(PyMapping_Values(o));
    const Py_ssize_t key_count = PyObject_Size(keys.get());
    const Py_ssize_t value_count = PyObject_Size(values.get());
    if (key_count < 0 || value_count < 0) replace_with_value_error();
    out_.begin_object();
    for (Py_ssize_t i = 0; i < std::min(key_count, value_count); ++i) {
        Ref key = read_checked(PySequence_GetItem(keys.get(), i));
        add_text(out_, key.get(), true, kept_);
        key.reset();
        Ref value = read_checked(PySequence_GetItem(values.get(), i));
        convert(value.get());
        value.reset();
    }
    keys.reset();
    values.reset();
    out_.end_object();
}

void Bridge::dataclass(PyObject* o, PyObject* fields) {
    Level level(*this);
    Ref names = read_checked(PyMapping_Keys(fields));
    const Py_ssize_t count = PyObject_Size(names.get());
    if (count < 0) replace_with_value_error();
    out_.begin_object();
    for (Py_ssize_t i = 0; i < count; ++i) {
        Ref name = read_checked(PySequence_GetItem(names.get(), i));
        add_text(out_, name.get(), true, kept_);
        Ref value = read_checked(PyObject_GetAttr(o, name.get()));
        name.reset();
        convert(value.get());
        value.reset();
    }
    names.reset();
    out_.end_object();
}

}  // namespace

json::JsonDocument from_py(PyObject* obj, std::vector<Ref>& kept) {
    JsonBuilder out;
    try {
        Bridge(out, kept).convert(obj);
    } catch (const std::length_error&) {
        // Shared references make a small Python value that a document cannot hold.
        fail_too_many_values();
    }
    return out.finish();
}

namespace {

// The bytes of a list or tuple of ints 0 to 255, each of the type int itself; nothing otherwise.
// Reading them runs no code of the caller's, so the sequence cannot change on the way.
std::optional<std::vector<std::uint8_t>> small_int_items(PyObject* o) {
    const bool is_list = PyList_Check(o);
    if (!is_list && !PyTuple_Check(o)) return std::nullopt;
    const Py_ssize_t n = is_list ? PyList_Size(o) : PyTuple_Size(o);
    if (n < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = is_list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i);
        if (item == nullptr || !PyLong_CheckExact(item)) {
            PyErr_Clear();
            return std::nullopt;
        }
        const long v = PyLong_AsLong(item);
        if (v < 0 || v > 255) {
            PyErr_Clear();  // an int beyond the range of long
            return std::nullopt;
        }
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return out;
}

}  // namespace

ByteFieldValue read_byte_field_value(PyObject* obj) {
    ByteFieldValue value;
    value.bytes = small_int_items(obj);
    if (!value.bytes) value.document.document = from_py(obj, value.document.kept);
    return value;
}

}  // namespace zelvor::py
