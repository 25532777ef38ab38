// The references that destructors let go of while their release could run a caller's code (py.h).
#include <new>
#include <vector>

#include "py.h"

namespace zelvor::py {

namespace {
// Per thread: a call and the calls nested in it (a caller's code may call the module again) share
// it, each releasing what was deferred since it began. A thread that the interpreter ends leaves
// its objects unreleased, as it leaves every reference it holds.
thread_local std::vector<PyObject*> t_deferred;
}  // namespace

void defer_release(PyObject* o) noexcept {
    try {
        t_deferred.push_back(o);
    } catch (const std::bad_alloc&) {
        // No room to note it: the object is leaked rather than released where that could abort.
    }
}

std::size_t deferred_releases_mark() noexcept { return t_deferred.size(); }

void make_deferred_releases(std::size_t mark) {
    // Taken off the list before each release: the caller's code that it runs may call the module,
    // whose own call begins above the mark.
    while (t_deferred.size() > mark) {
        PyObject* o = t_deferred.back();
        t_deferred.pop_back();
        Py_DECREF(o);
    }
}

}  // namespace zelvor::py
