#pragma once
// The one place that includes Python.h: always the 3.9 stable ABI.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03090000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <utility>
#include <vector>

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
// would report; inlined into a caller, the function would be checked as the caller is.
#define ZELVOR_CATCHES_FORCED_UNWIND [[gnu::no_sanitize("null"), gnu::noinline]]

// Where the module lets go of a caller's objects.
//
// Letting go of the last reference to an object runs the caller's code right there (its __del__,
// weak-reference callbacks), and the interpreter may end the thread inside that code: at exit, a
// daemon thread that waits for the interpreter lock is unwound with abi::__forced_unwind from that
// point. The unwind passes ordinary code, but not a destructor (implicitly noexcept) nor a cleanup
// that runs while another exception unwinds: the runtime would call std::terminate. So a destructor
// (Ref's) never makes a release that can run code: it defers it, and the entry of every call
// (with_deferred_releases) makes the deferred releases when the call is done, in ordinary code.
// Ordinary code may also release at once (Ref::reset), where holding on would cost memory.

// Whether letting go of `o` runs no code: another reference remains, or `o` is of an exact type
// whose deallocation calls nothing (int, float, str, bytes).
inline bool release_runs_no_code(PyObject* o) {
    return Py_REFCNT(o) > 1 || PyLong_CheckExact(o) || PyUnicode_CheckExact(o) || PyBytes_CheckExact(o) ||
           PyFloat_CheckExact(o);
}
// Keeps `o`'s reference until the running call releases its deferred ones (leaked if no room is left).
void defer_release(PyObject* o) noexcept;
// The position in this thread's deferred releases where a call begins, and the releases made from
// it on, most recent first, in ordinary code (each may run the caller's code).
struct DeferredMark {
    std::vector<PyObject*>* list;
    std::size_t size;
};
DeferredMark deferred_releases_mark() noexcept;
void make_deferred_releases(DeferredMark mark);

// Runs body(), which catches everything but abi::__forced_unwind, then makes the releases that its
// destructors deferred.
template <class Body>
auto with_deferred_releases(Body&& body) {
    const DeferredMark mark = deferred_releases_mark();
    auto result = body();
    make_deferred_releases(mark);
    return result;
}

// An owned reference. Its destructor and assignment let go of it without running code (deferring
// the release when they must); reset() lets go at once.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* o) : o_(o) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : o_(std::exchange(other.o_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            let_go(o_);
            o_ = std::exchange(other.o_, nullptr);
        }
        return *this;
    }
    ~Ref() { let_go(o_); }

    PyObject* get() const { return o_; }
    PyObject* release() { return std::exchange(o_, nullptr); }
    // Releases the reference now: only in ordinary code, never in a destructor or a cleanup.
    void reset() { Py_XDECREF(std::exchange(o_, nullptr)); }
    explicit operator bool() const { return o_ != nullptr; }

private:
    static void let_go(PyObject* o) noexcept {
        if (o == nullptr || !interpreter_reachable()) return;
        if (release_runs_no_code(o)) Py_DECREF(o);
        else defer_release(o);
    }

    PyObject* o_ = nullptr;
};

// The running interpreter's object kept under `key`, made by make() (a new reference, or NULL with
// an exception set) on its first use: a new reference, or NULL with an exception set. Objects that
// the module keeps once per interpreter (a class is an object of the interpreter that made it, and
// no interpreter may reach another's objects) live in the dictionary that each interpreter keeps
// for extensions; where an interpreter keeps none, each use makes a new object.
inline PyObject* interpreter_object(const char* key, PyObject* (*make)()) {
    PyObject* store = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
    auto kept = [&]() -> PyObject* {
        PyObject* found = store != nullptr ? PyDict_GetItemString(store, key) : nullptr;
        Py_XINCREF(found);
        return found;
    };
    if (PyObject* found = kept()) return found;
    PyObject* made = make();
    if (made == nullptr) return nullptr;
    // Making it can let another thread in: if that thread kept an object meanwhile, that one stays.
    if (PyObject* found = kept()) {
        Py_DECREF(made);
        return found;
    }
    if (store != nullptr && PyDict_SetItemString(store, key, made) != 0) {
        Py_DECREF(made);
        return nullptr;
    }
    return made;
}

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
