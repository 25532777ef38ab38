#pragma once
// The judge's score and verdict as the Python functions read and map them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "py.h"
#include "repr_format.h"
#include "results.h"

namespace zelvor::py::judge_verdicts {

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

enum class Verdict { Red, Yellow, Green };

std::string_view verdict_name(Verdict verdict);
std::optional<Verdict> verdict_from_name(std::string_view name);

// The verdict for a judge's action: block is red, hold_for_user_confirm yellow, and any other
// action below the threshold (or with NaN on either side) green; at or above it allow is green and
// every other action yellow.
Verdict map_verdict(std::string_view action_type, double confidence, double threshold);
std::int64_t default_score_for_verdict(Verdict verdict);

}  // namespace zelvor::py::judge_verdicts

namespace zelvor::py {

template <>
struct Convert<judge_verdicts::HeldText> {
    static PyObject* make(const judge_verdicts::HeldText& text) {
        Py_INCREF(text.object.get());
        return text.object.get();
    }
};
template <>
constexpr unsigned repr_ops<judge_verdicts::HeldText>() {
    return bit(ReprOp::Debug);
}

}  // namespace zelvor::py
