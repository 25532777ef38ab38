#pragma once
// The one place that includes Python.h: always the 3.9 stable ABI.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03090000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace zelvor::py {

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
    ~Ref() { Py_XDECREF(o_); }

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
