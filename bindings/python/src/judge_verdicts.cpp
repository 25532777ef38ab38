#include "judge_verdicts.h"

#include <array>

#include "chain_memory_ops/chain_memory_ops.h"
#include "memory_scan/memory_scan.h"
#include "text/text.h"

namespace zelvor::py::judge_verdicts {
namespace {

constexpr std::array<std::string_view, 3> kVerdictNames = {"red", "yellow", "green"};

std::string_view group_text(std::string_view text, const std::optional<regex::Span>& g) {
    return g ? text.substr(g->start, g->end - g->start) : std::string_view();
}

}  // namespace

ParsedScore parse_score_from_reason(std::string_view reason) {
    const ParsedScore unscored{std::nullopt, std::string(reason)};
    auto m = memory_scan::score_prefix_re().find(reason);
    if (!m || !*m) return unscored;
    // \d admits every script's digits; the score is read from ASCII digits only.
    // Named first: a range-for over the call made GCC 14 report a dangling reference to the
    // group's temporary span, though the view is into `reason` (-Wdangling-reference).
    const std::string_view digits = group_text(reason, (*m)->group(1));
    std::int64_t score = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return unscored;
        score = score * 10 + (c - '0');
    }
    if (score < chain_memory_ops::kScoreMin || score > chain_memory_ops::kScoreMax) return unscored;
    return {score, std::string(text::trim(group_text(reason, (*m)->group(2))))};
}

std::string_view verdict_name(Verdict verdict) { return kVerdictNames[static_cast<std::size_t>(verdict)]; }

std::optional<Verdict> verdict_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kVerdictNames.size(); ++i)
        if (kVerdictNames[i] == name) return static_cast<Verdict>(i);
    return std::nullopt;
}

Verdict map_verdict(std::string_view action_type, double confidence, double threshold) {
    if (action_type == "block") return Verdict::Red;
    if (action_type == "hold_for_user_confirm") return Verdict::Yellow;
    if (!(confidence >= threshold)) return Verdict::Green;  // also when either is NaN
    if (action_type == "allow") return Verdict::Green;
    return Verdict::Yellow;
}

std::int64_t default_score_for_verdict(Verdict verdict) {
    switch (verdict) {
        case Verdict::Red: return 2;
        case Verdict::Yellow: return 5;
        case Verdict::Green: break;
    }
    return 8;
}

}  // namespace zelvor::py::judge_verdicts
