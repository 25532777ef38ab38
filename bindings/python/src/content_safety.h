#pragma once
// Python functions of the content-safety family that are more than a core function.
#include <cstdint>
#include <optional>
#include <string>

#include "arg_kinds.h"
#include "repr_format.h"
#include "results.h"

namespace zelvor::py::content_safety {

// Text that needs no work comes back as the same str object, without a copy.
Ref normalize_for_matching(TextArg s);

// A str argument handed on as the object itself: checked as the text kind checks it (a str, and one
// with a UTF-8 form, else the same errors) but not encoded.
struct StrArg {
    static StrArg from(PyObject* o);
    PyObject* object;  // borrowed: the call's arguments hold it
};

// A str of a result, held as the object itself (an exact str, never changed).
struct HeldText {
    Ref object;
};
void render_value(std::string& out, const HeldText& text, ReprOp op);

// The judge's reason split into its leading "SCORE: n" (1 to 10, ASCII digits) and the rest.
struct ParsedScore {
    std::optional<std::int64_t> score;  // no value when the reason has no valid score prefix
    HeldText clean_reason;              // the rest trimmed, or the whole reason without a score
};

// Reads the reason's text only as far as its score prefix can reach; the clean reason is a slice
// of the caller's str, never encoded.
ParsedScore parse_score_from_reason(StrArg reason);

}  // namespace zelvor::py::content_safety

namespace zelvor::py {

template <>
struct Convert<content_safety::HeldText> {
    static PyObject* make(const content_safety::HeldText& text) {
        Py_INCREF(text.object.get());
        return text.object.get();
    }
};
template <>
constexpr unsigned repr_ops<content_safety::HeldText>() {
    return bit(ReprOp::Debug);
}

}  // namespace zelvor::py
