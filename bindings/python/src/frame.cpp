#include "frame.h"

#include <cxxabi.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "crypto/stack_clear.h"
#include "crypto/vector_registers.h"

namespace zelvor::py {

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

// Raises the TypeError that names the required parameters left without a value, if any.
void check_required(const FunctionRow& row, std::span<PyObject* const> bound) {
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < row.params.size(); ++i)
        if (bound[i] == nullptr && !row.params[i].optional) missing.push_back(row.params[i].name);
    if (missing.empty()) return;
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
    check_required(row, bound);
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

namespace {
// Clears the vector registers, then the stack that the call and a signal delivered during it can
// have written, when a call that handles a secret ends, whichever way: declared first, it runs last.
struct SecretCallEnd {
    bool active;
    ~SecretCallEnd() {
        if (!active) return;
        crypto::clear_vector_registers();
        crypto::clear_stack_and_signal_frames(crypto::kSecretCallDepth);
    }
};

ZELVOR_CATCHES_FORCED_UNWIND PyObject* bind_and_run(const FunctionRow& row, PyObject* args, PyObject* kwargs) {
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
}  // namespace

PyObject* call(const FunctionRow& row, PyObject* args, PyObject* kwargs) {
    const SecretCallEnd clear{row.handles_secrets};
    if (Py_IsInitialized() == 0) g_finalising_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // The keyword values that the caller dropped meanwhile, the caller's exceptions replaced by
    // ours and whatever else the call let go of are released once it is done.
    return with_deferred_releases([&] { return bind_and_run(row, args, kwargs); });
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
