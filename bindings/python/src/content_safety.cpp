#include "content_safety.h"

#include "normalize/normalize.h"
#include "results.h"

namespace zelvor::py::content_safety {

Ref normalize_for_matching(TextArg s) {
    if (PyUnicode_CheckExact(s.object) && !normalize::needs_normalization(s.view)) {
        Py_INCREF(s.object);
        return Ref(s.object);
    }
    return Ref(text_to_py(normalize::normalize_for_matching(s.view)));
}

}  // namespace zelvor::py::content_safety
