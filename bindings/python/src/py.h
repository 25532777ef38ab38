#pragma once
// The one place that includes Python.h: always the 3.9 stable ABI.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03090000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace zelvor::py {

// Whether a destructor on this thread may still call into the interpreter.
//
// When the interpreter exits while a daemon thread is inside one of our calls (running a caller's
// code), it ends that thread as the thread waits for the interpreter lock: glibc unwinds it with
// abi::__forced_unwind, through our frames, with no thread state and without the lock. A flag set
// where that unwind is caught would come too late, since the destructors of the frames below the
// catch run first (and std::uncaught_exceptions() counts a forced unwind only once rethrown). So
// the test reads the interpreter's own state instead: it marks itself no longer initialised before
// it ends any thread, and from then on only the finalising thread runs Python code (the entry of a
// call records that thread when it finds the interpreter stopped). A destructor that finds the
// interpreter stopped on any other thread is on a thread being ended: it leaves the interpreter
// alone, and its references to the exiting process.
bool on_finalising_thread();
inline bool interpreter_reachable() { return Py_IsInitialized() != 0 || on_finalising_thread(); }

// Marks a function with a handler for abi::__forced_unwind. That unwind is no C++ exception, so the
// handler's reference is bound to no object, which the undefined-behaviour sanitizer's null check
// would report.
#define ZELVOR_CATCHES_FORCED_UNWIND [[gnu::no_sanitize("null")]]

// An owned reference.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* o) : o_(o) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : o_(std::exchange(other.o_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(o_);
            o_ = std::exchange(other.o_, nullptr);
        }
        return *this;
    }
    ~Ref() {
        if (o_ != nullptr && interpreter_reachable()) Py_DECREF(o_);
    }

    PyObject* get() const { return o_; }
    PyObject* release() { return std::exchange(o_, nullptr); }
    explicit operator bool() const { return o_ != nullptr; }

private:
    PyObject* o_ = nullptr;
};

// Thrown once a Python exception has been set; the call frame returns NULL for it.
struct ErrorAlreadySet {};

// Inside a catch block: turns the exception in flight into the Python exception it stands for
// (an internal failure becomes the panic exception).
void set_error_from_current_exception();

// Throws ErrorAlreadySet when `o` is NULL, else returns it as an owned reference.
inline Ref check(PyObject* o) {
    if (o == nullptr) throw ErrorAlreadySet{};
    return Ref(o);
}

}  // namespace zelvor::py
