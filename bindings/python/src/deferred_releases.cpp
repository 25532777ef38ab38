// The references that destructors let go of while their release could run a caller's code (py.h).
#include <new>
#include <vector>

#include "py.h"

namespace zelvor::py {

namespace {
// Per thread: a call and the calls nested in it (a caller's code may call the module again) share
// it, each releasing what was deferred since it began. A thread that the interpreter ends leaves
// its objects unreleased, as it leaves every reference it holds.
struct Deferred {
    std::vector<PyObject*> items;
    ~Deferred();
};
// Read on every call: a plain pointer, which needs none of the initialisation checks of the list.
thread_local std::vector<PyObject*>* t_deferred = nullptr;

Deferred::~Deferred() { t_deferred = nullptr; }

std::vector<PyObject*>& deferred() {
    if (t_deferred == nullptr) [[unlikely]] {
        thread_local Deferred list;
        t_deferred = &list.items;
    }
    return *t_deferred;
}
}  // namespace

void defer_release(PyObject* o) noexcept {
    try {
        deferred().push_back(o);
    } catch (const std::bad_alloc&) {
        // No room to note it: the object is leaked rather than released where that could abort.
    }
}

DeferredMark deferred_releases_mark() noexcept {
    std::vector<PyObject*>& list = deferred();
    return {&list, list.size()};
}

void make_deferred_releases(DeferredMark mark) {
    // Taken off the list before each release: the caller's code that it runs may call the module,
    // whose own call begins above the mark.
    std::vector<PyObject*>& list = *mark.list;
    while (list.size() > mark.size) {
        PyObject* o = list.back();
        list.pop_back();
        Py_DECREF(o);
    }
}

}  // namespace zelvor::py
