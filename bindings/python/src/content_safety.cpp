#include "content_safety.h"

#include "memory_scan/memory_scan.h"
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

Ref format_entry_for_scan(const EntryTexts& entry, bool has_evasion) {
    Ref parts = check(PyList_New(0));
    auto append = [&](PyObject* part) {
        if (PyList_Append(parts.get(), part) < 0) throw ErrorAlreadySet{};
    };
    for (const auto& piece : memory_scan::envelope_layout(static_cast<bool>(entry.source), has_evasion)) {
        append(Ref(text_to_py(piece.text)).get());
        switch (piece.field) {
            case memory_scan::EntryField::Key: append(entry.key.get()); break;
            case memory_scan::EntryField::Value: append(entry.value.get()); break;
            case memory_scan::EntryField::Source: append(entry.source.get()); break;
            case memory_scan::EntryField::None: break;
        }
    }
    Ref empty = check(PyUnicode_FromStringAndSize("", 0));
    return check(PyUnicode_Join(empty.get(), parts.get()));
}

}  // namespace zelvor::py::content_safety
