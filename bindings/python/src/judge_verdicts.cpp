#include "judge_verdicts.h"

#include <array>

#include "chain_memory_ops/chain_memory_ops.h"
#include "memory_scan/memory_scan.h"
#include "text/text.h"

namespace zelvor::py::judge_verdicts {
namespace {

constexpr std::array<std::string_view, 3> kVerdictNames = {"red", "yellow", "green"};

}  // namespace

ParsedScore parse_score_from_reason(std::string_view reason) {
    const auto head = memory_scan::find_score_head(reason);
    if (!head) return {std::nullopt, std::string(reason)};
    // \d admits every script's digits; the score is read from ASCII digits only.
    std::int64_t score = 0;
    for (char c : head->digits) {
        if (c < '0' || c > '9') return {std::nullopt, std::string(reason)};
        score = score * 10 + (c - '0');
    }
    if (score < chain_memory_ops::kScoreMin || score > chain_memory_ops::kScoreMax)
        return {std::nullopt, std::string(reason)};
    return {score, std::string(text::trim(reason.substr(head->rest)))};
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
