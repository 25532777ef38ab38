#include "frame.h"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <new>
#include <sstream>
#include <thread>

#include "crypto/secret.h"

namespace zelvor::py {

namespace {

[[noreturn]] void raise_type_error(const char* message) {
    PyErr_SetString(PyExc_TypeError, message);
    throw ErrorAlreadySet{};
}

std::span<const std::uint8_t> bytes_view(PyObject* o) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(o, &data, &size) < 0) throw ErrorAlreadySet{};
    return {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

std::vector<std::uint8_t> bytes_of(PyObject* o) {
    auto view = bytes_view(o);
    return {view.begin(), view.end()};
}

const char kStrNotSequence[] = "a str is not accepted as a sequence here";

// The sequence check shared by the byte-sequence and list-of-text kinds; returns an iterator and
// the sequence's own length (a failure of either is raised).
Ref sequence_iterator(PyObject* o, Py_ssize_t& length) {
    if (PyUnicode_Check(o)) raise_type_error(kStrNotSequence);
    if (!PySequence_Check(o)) raise_not_instance(o, "Sequence");
    length = PyObject_Size(o);
    if (length < 0) throw ErrorAlreadySet{};
    return check(PyObject_GetIter(o));
}

}  // namespace

// ---- raising --------------------------------------------------------------------------------

std::optional<std::string_view> utf8_view(PyObject* str, Ref& holder) {
    holder = Ref(PyUnicode_AsUTF8String(str));
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (!holder || PyBytes_AsStringAndSize(holder.get(), &data, &size) < 0) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

Ref not_instance_text(PyObject* o, const char* target, const char* prefix) {
    if (o == Py_None) return Ref(PyUnicode_FromFormat("%s'None' is not an instance of '%s'", prefix, target));
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__qualname__"));
    if (!name) return name;
    return Ref(PyUnicode_FromFormat("%s'%S' object is not an instance of '%s'", prefix, name.get(), target));
}

void raise_not_instance(PyObject* o, const char* target) {
    Ref message = not_instance_text(o, target);
    if (message) PyErr_SetObject(PyExc_TypeError, message.get());
    throw ErrorAlreadySet{};
}

void raise_unexpected_type(PyObject* o, const char* target) {
    Ref message = not_instance_text(o, target, "unexpected type: ");
    if (!message) replace_with_value_error();
    PyErr_SetObject(PyExc_ValueError, message.get());
    throw ErrorAlreadySet{};
}

void raise_value_error(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw ErrorAlreadySet{};
}

void raise_core_error(const Error& e) { raise_value_error(e.display()); }

void raise_if_interrupt() {
    PyObject* type = PyErr_Occurred();
    if (type != nullptr && !PyErr_GivenExceptionMatches(type, PyExc_Exception)) throw ErrorAlreadySet{};
}

void replace_with_value_error() {
    if (PyErr_Occurred() == nullptr) ZELVOR_INTERNAL_FAILURE("a reader failed without a Python exception");
    raise_if_interrupt();
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Ref owned_type(type), owned_value(value), owned_tb(tb);
    Ref name(PyObject_GetAttrString(type, "__qualname__"));
    if (!name || !PyUnicode_Check(name.get())) {
        clear_unless_interrupt();
        name = check(PyUnicode_FromString("<unknown exception type>"));
    }
    Ref text(value ? PyObject_Str(value) : nullptr);
    if (!text) clear_unless_interrupt();
    Ref message(text ? PyUnicode_FromFormat("%U: %U", name.get(), text.get())
                     : PyUnicode_FromFormat("%U: <exception str() failed>", name.get()));
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    throw ErrorAlreadySet{};
}

void add_processing_note(const char* param) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return;  // an interrupt is raised untouched
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != nullptr && PyObject_HasAttrString(value, "add_note")) {
        Ref note(PyUnicode_FromFormat("while processing '%s'", param));
        Ref done(note ? PyObject_CallMethod(value, "add_note", "O", note.get()) : nullptr);
        if (!done) PyErr_Clear();  // the exception is raised unchanged
    }
    if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
    PyErr_Restore(type, value, tb);
}

namespace {
PyObject* g_panic_type = nullptr;

PyObject* panic_type() {
    if (g_panic_type == nullptr) {
        PyObject* created = PyErr_NewException("zelvor_core.PanicException", PyExc_BaseException, nullptr);
        if (created == nullptr) return nullptr;
        if (g_panic_type == nullptr) g_panic_type = created;
        else Py_DECREF(created);
    }
    return g_panic_type;
}
}  // namespace

void raise_panic(const std::string& message, const char* file, int line) {
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    std::fprintf(stderr, "zelvor_core: internal failure on thread %s at %s:%d:\n%s\n", thread.str().c_str(),
                 file ? file : "<unknown>", line, message.c_str());
    PyObject* type = panic_type();
    if (type == nullptr) return;  // the failure to create the class is the exception raised
    PyErr_SetString(type, message.empty() ? "internal failure" : message.c_str());
}

ZELVOR_CATCHES_FORCED_UNWIND void set_error_from_current_exception() {
    try {
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;  // the thread is being ended: nothing may be raised
    } catch (const ErrorAlreadySet&) {
    } catch (const InternalError& e) {
        raise_panic(e.what(), e.file(), e.line());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_panic(e.what(), __FILE__, __LINE__);
    } catch (...) {
        raise_panic("", __FILE__, __LINE__);
    }
}

// ---- converters -----------------------------------------------------------------------------

std::string to_text(PyObject* o) { return std::string(to_text_arg(o).view); }

TextArg to_text_arg(PyObject* o) {
    if (!PyUnicode_Check(o)) raise_not_instance(o, "str");
    Ref encoded;
    auto view = utf8_view(o, encoded);
    if (!view) throw ErrorAlreadySet{};
    return TextArg{std::move(encoded), *view, o};
}

PrivateKeyArg to_private_key(PyObject* o) {
    TextArg text = to_text_arg(o);
    return PrivateKeyArg(std::move(text.encoded), text.view);
}

PrivateKeyArg::~PrivateKeyArg() {
    // Only a bytes object of our own is written to; the empty and one-byte ones are shared.
    if (!encoded || Py_REFCNT(encoded.get()) != 1 || view.size() < 2) return;
    crypto::wipe(const_cast<char*>(view.data()), view.size());
}

std::optional<std::string> to_opt_text(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    return to_text(o);
}

std::optional<TextArg> to_opt_text_arg(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    return to_text_arg(o);
}

BytesArg to_bytes(PyObject* o) {
    if (!PyBytes_Check(o)) raise_not_instance(o, "bytes");
    auto view = bytes_view(o);
    Py_INCREF(o);
    return {Ref(o), view};
}

ByteSeqArg to_byte_seq(PyObject* o) {
    if (PyBytes_Check(o)) return {bytes_of(o)};
    if (PyByteArray_Check(o)) {
        // Copy through bytes(): the byte-array buffer API is outside the stable ABI.
        Ref copy = check(PyBytes_FromObject(o));
        return {bytes_of(copy.get())};
    }
    Py_ssize_t length = 0;
    Ref it = sequence_iterator(o, length);
    ByteSeqArg out;
    out.data.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(length, 4096)));
    while (Ref item{PyIter_Next(it.get())}) {
        Ref index = check(PyNumber_Index(item.get()));
        long long v = PyLong_AsLongLong(index.get());
        if (v == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
        if (v < 0 || v > 255) {
            PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
            throw ErrorAlreadySet{};
        }
        out.data.push_back(static_cast<std::uint8_t>(v));
    }
    if (PyErr_Occurred()) throw ErrorAlreadySet{};
    return out;
}

OptTextList to_opt_text_list(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    Py_ssize_t length = 0;
    Ref it = sequence_iterator(o, length);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(length, 4096)));
    while (Ref item{PyIter_Next(it.get())}) out.push_back(to_text(item.get()));
    if (PyErr_Occurred()) throw ErrorAlreadySet{};
    return out;
}

std::int64_t to_i64(PyObject* o) {
    Ref index = check(PyNumber_Index(o));
    long long v = PyLong_AsLongLong(index.get());
    if (v == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
    return v;
}

std::uint64_t to_u64(PyObject* o) {
    Ref index = check(PyNumber_Index(o));
    unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw ErrorAlreadySet{};
    return v;
}

double to_f64(PyObject* o) {
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
    return v;
}

namespace {
bool is_numpy_bool(PyObject* o) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
    Ref module(PyObject_GetAttrString(type, "__module__"));
    Ref name(module ? PyObject_GetAttrString(type, "__name__") : nullptr);
    if (!module || !name) {
        clear_unless_interrupt();
        return false;
    }
    if (!PyUnicode_Check(module.get()) || !PyUnicode_Check(name.get())) return false;
    return PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
           (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
            PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}
}  // namespace

bool to_bool(PyObject* o) {
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    if (is_numpy_bool(o)) {
        Ref r(PyObject_CallMethod(o, "__bool__", nullptr));
        if (!r) {
            raise_if_interrupt();
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                PyErr_SetString(PyExc_TypeError, "numpy boolean could not be read as a bool");
            }
            throw ErrorAlreadySet{};
        }
        if (r.get() == Py_True) return true;
        if (r.get() == Py_False) return false;
        raise_type_error("numpy boolean could not be read as a bool");
    }
    raise_not_instance(o, "bool");
}

// ---- results --------------------------------------------------------------------------------

PyObject* to_py(const std::string& s) {
    return check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()))).release();
}
PyObject* to_py(const std::vector<std::uint8_t>& b) {
    return check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(b.data()), static_cast<Py_ssize_t>(b.size())))
        .release();
}
PyObject* to_py(bool v) { return PyBool_FromLong(v); }
PyObject* to_py(std::int64_t v) { return check(PyLong_FromLongLong(v)).release(); }
PyObject* to_py(std::uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)).release(); }
PyObject* to_py(std::monostate) { Py_RETURN_NONE; }
PyObject* to_py(Record r) { return check(new_instance(std::move(r))).release(); }
PyObject* to_py(std::vector<Record> items) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), check(new_instance(std::move(items[i]))).release());
    return list.release();
}

// ---- the call road --------------------------------------------------------------------------

namespace {

const char* were(Py_ssize_t m) { return m == 1 ? "was" : "were"; }

// The references a call holds beyond the caller's argument tuple: the keyword values (converting a
// later parameter can run code that empties the keyword dictionary) and the defaults.
class Held {
public:
    PyObject* keep(Ref r) {
        refs_[count_] = std::move(r);
        return refs_[count_++].get();
    }

private:
    std::array<Ref, kMaxParams> refs_;
    std::size_t count_ = 0;
};

// Binds positional and keyword arguments to parameters; throws with the TypeError set.
void bind(const FunctionRow& row, PyObject* args, PyObject* kwargs, std::span<PyObject*> bound, Held& held) {
    const auto n = static_cast<Py_ssize_t>(row.params.size());
    Py_ssize_t required = 0;
    for (const auto& p : row.params) required += p.optional ? 0 : 1;
    const Py_ssize_t m = args ? PyTuple_Size(args) : 0;
    if (m > n) {
        if (required == n)
            PyErr_Format(PyExc_TypeError, "%s() takes %zd positional arguments but %zd %s given", row.name, n, m,
                         were(m));
        else
            PyErr_Format(PyExc_TypeError, "%s() takes from %zd to %zd positional arguments but %zd %s given",
                         row.name, required, n, m, were(m));
        throw ErrorAlreadySet{};
    }
    for (Py_ssize_t i = 0; i < m; ++i) bound[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
    if (kwargs != nullptr) {
        PyObject *key = nullptr, *value = nullptr;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            Py_ssize_t index = -1;
            for (Py_ssize_t i = 0; i < n && PyUnicode_Check(key); ++i)
                if (PyUnicode_CompareWithASCIIString(key, row.params[static_cast<std::size_t>(i)].name) == 0) {
                    index = i;
                    break;
                }
            if (index < 0) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", row.name, key);
                throw ErrorAlreadySet{};
            }
            if (bound[static_cast<std::size_t>(index)] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%S'", row.name, key);
                throw ErrorAlreadySet{};
            }
            Py_INCREF(value);
            bound[static_cast<std::size_t>(index)] = held.keep(Ref(value));
        }
    }
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < row.params.size(); ++i)
        if (bound[i] == nullptr && !row.params[i].optional) missing.push_back(row.params[i].name);
    if (!missing.empty()) {
        std::string list;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (i > 0) list += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
            list += "'";
            list += missing[i];
            list += "'";
        }
        PyErr_Format(PyExc_TypeError, "%s() missing %zd required positional argument%s: %s", row.name,
                     static_cast<Py_ssize_t>(missing.size()), missing.size() == 1 ? "" : "s", list.c_str());
        throw ErrorAlreadySet{};
    }
    for (std::size_t i = 0; i < row.params.size(); ++i) {
        if (bound[i] != nullptr) continue;
        if (row.params[i].default_text != nullptr) {
            bound[i] = held.keep(check(PyUnicode_FromString(row.params[i].default_text)));
        } else {
            bound[i] = Py_None;
        }
    }
}

}  // namespace

namespace {
// The thread that finalises the interpreter: a call that begins when the interpreter has stopped
// runs there, holding the interpreter lock as before.
std::atomic<std::thread::id> g_finalising_thread{};
}  // namespace

bool on_finalising_thread() {
    return g_finalising_thread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

ZELVOR_CATCHES_FORCED_UNWIND PyObject* call(const FunctionRow& row, PyObject* args, PyObject* kwargs) {
    if (Py_IsInitialized() == 0) g_finalising_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    try {
        std::array<PyObject*, kMaxParams> slots{};
        const std::span<PyObject*> bound(slots.data(), row.params.size());
        Held held;
        if (!row.no_args) bind(row, args, kwargs, bound, held);
        return row.body(bound);
    } catch (const abi::__forced_unwind&) {
        throw;  // the interpreter is ending this thread (see interpreter_reachable)
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

std::string text_signature(const FunctionRow& row) {
    std::string sig = std::string(row.name) + "(";
    for (std::size_t i = 0; i < row.params.size(); ++i) {
        if (i > 0) sig += ", ";
        sig += row.params[i].name;
        if (row.params[i].optional) {
            if (row.params[i].default_text != nullptr) sig += std::string("=\"") + row.params[i].default_text + "\"";
            else sig += "=None";
        }
    }
    return sig + ")";
}

}  // namespace zelvor::py
