#pragma once
// The judge's score and verdict as the Python functions read and map them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvor::py::judge_verdicts {

// The judge's reason split into its leading "SCORE: n" (1 to 10, ASCII digits) and the rest.
struct ParsedScore {
    std::optional<std::int64_t> score;  // no value when the reason has no valid score prefix
    std::string clean_reason;           // the rest trimmed, or the whole reason without a score
};

ParsedScore parse_score_from_reason(std::string_view reason);

enum class Verdict { Red, Yellow, Green };

std::string_view verdict_name(Verdict verdict);
std::optional<Verdict> verdict_from_name(std::string_view name);

// The verdict for a judge's action: block is red, hold_for_user_confirm yellow, and any other
// action below the threshold (or with NaN on either side) green; at or above it allow is green and
// every other action yellow.
Verdict map_verdict(std::string_view action_type, double confidence, double threshold);
std::int64_t default_score_for_verdict(Verdict verdict);

}  // namespace zelvor::py::judge_verdicts
