#include "content_safety.h"

#include <algorithm>

#include "chain_memory_ops/chain_memory_ops.h"
#include "memory_scan/memory_scan.h"
#include "normalize/normalize.h"
#include "text/text.h"
#include "unicode/properties.h"
#include "results.h"

namespace zelvor::py::content_safety {

Ref normalize_for_matching(TextArg s) {
    if (PyUnicode_CheckExact(s.object) && !normalize::needs_normalization(s.view)) {
        Py_INCREF(s.object);
        return Ref(s.object);
    }
    return Ref(text_to_py(normalize::normalize_for_matching(s.view)));
}

StrArg StrArg::from(PyObject* o) {
    if (!PyUnicode_Check(o)) raise_not_instance(o, "str");
    const int form = has_utf8_form(o);
    if (form < 0) throw ErrorAlreadySet{};
    if (form == 0) {
        Ref encoded;
        utf8_view(o, encoded);  // fails with the interpreter's encoding error, as the text kind does
        throw ErrorAlreadySet{};
    }
    return {o};
}

void render_value(std::string& out, const HeldText& text, ReprOp op) {
    Ref encoded;
    const auto view = utf8_view(text.object.get(), encoded);
    if (!view) throw ErrorAlreadySet{};
    py::render_value(out, std::string(*view), op);
}

namespace {

Ref slice(PyObject* s, Py_ssize_t start, Py_ssize_t end) { return check(PyUnicode_Substring(s, start, end)); }

bool white_space_at(PyObject* s, Py_ssize_t i) { return unicode::is_white_space(PyUnicode_ReadChar(s, i)); }

}  // namespace

ParsedScore parse_score_from_reason(StrArg arg) {
    PyObject* reason = arg.object;
    const Py_ssize_t length = PyUnicode_GetLength(reason);
    if (length < 0) throw ErrorAlreadySet{};
    // The beginning of the reason, encoded, grown until it holds the place its score head can reach.
    Ref encoded;
    std::string_view head;
    for (Py_ssize_t chars = 64;; chars *= 4) {
        chars = std::min(chars, length);
        auto view = utf8_view(slice(reason, 0, chars).get(), encoded);
        if (!view) throw ErrorAlreadySet{};
        head = *view;
        if (chars == length || memory_scan::score_head_reach(head) < head.size()) break;
    }
    auto unscored = [&] { return ParsedScore{std::nullopt, {slice(reason, 0, length)}}; };
    const auto found = memory_scan::find_score_head(head);
    if (!found) return unscored();
    // \d admits every script's digits; the score is read from ASCII digits only.
    std::int64_t score = 0;
    for (char c : found->digits) {
        if (c < '0' || c > '9') return unscored();
        score = score * 10 + (c - '0');
    }
    if (score < chain_memory_ops::kScoreMin || score > chain_memory_ops::kScoreMax) return unscored();
    // The rest, with white space trimmed from both ends, read in characters of the str itself.
    auto start = static_cast<Py_ssize_t>(text::count_code_points(head.substr(0, found->rest)));
    Py_ssize_t end = length;
    while (end > start && white_space_at(reason, end - 1)) --end;
    while (start < end && white_space_at(reason, start)) ++start;
    return {score, {slice(reason, start, end)}};
}

}  // namespace zelvor::py::content_safety
