#include "content_safety.h"

#include "normalize/normalize.h"

namespace zelvor::py::content_safety {

Ref normalize_for_matching(TextArg s) {
    // Text that needs no work comes back as the same str object, without a copy.
    if (PyUnicode_CheckExact(s.object) && !normalize::needs_normalization(s.view)) {
        Py_INCREF(s.object);
        return Ref(s.object);
    }
    return Ref(to_py(normalize::normalize_for_matching(s.view)));
}

bool contains_evasion_characters(TextArg s) { return normalize::contains_evasion_characters(s.view); }

}  // namespace zelvor::py::content_safety
