#pragma once
// The readers of callers' values descend into containers and run callers' code, which can call the
// module again: each level counts against the interpreter's recursion limit, so that no nesting,
// however it is reached, exhausts the native stack.
#include "raising.h"
#include "py.h"

namespace zelvor::py {

// One level of the interpreter's recursion count for the guard's lifetime. When the limit is
// reached, the interpreter's RecursionError becomes the readers' ValueError, as every exception
// raised while reading a caller's value does.
class RecursionGuard {
public:
    RecursionGuard() {
        if (Py_EnterRecursiveCall(" while reading a value") != 0) fail();
    }
    ~RecursionGuard() {
        if (interpreter_reachable()) Py_LeaveRecursiveCall();
    }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;

private:
    // At the limit no further level is left for str() of the exception, so its text is read from
    // its argument.
    [[noreturn, gnu::noinline, gnu::cold]] static void fail();
};

}  // namespace zelvor::py
