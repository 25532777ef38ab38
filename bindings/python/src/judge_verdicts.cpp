/*
 * Maps a judge's action and confidence to a red, yellow or green verdict, converts verdicts to and
 * from their names, and gives each verdict a default score.
 */
#include "judge_verdicts.h"

#include <array>

namespace zelvor::py::judge_verdicts {
namespace {

// Indexed by the enum's value, so this order must match Red, Yellow, Green.
constexpr std::array<std::string_view, 3> kVerdictNames = {"red", "yellow", "green"};

}  // namespace

std::string_view verdict_name(Verdict verdict) { return kVerdictNames[static_cast<std::size_t>(verdict)]; }

std::optional<Verdict> verdict_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kVerdictNames.size(); ++i)
        if (kVerdictNames[i] == name) return static_cast<Verdict>(i);
    return std::nullopt;
}

Verdict map_verdict(std::string_view action_type, double confidence, double threshold) {
    if (action_type == "block") return Verdict::Red;
    if (action_type == "hold_for_user_confirm") return Verdict::Yellow;
    // Runs before the allow test, so with confidence 0.4 and threshold 0.5 even allow is green.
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
    // Green leaves the switch and scores 8.
    return 8;
}

}  // namespace zelvor::py::judge_verdicts
