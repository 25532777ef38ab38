#pragma once
// The judge's verdict as the Python functions map it, and the score a verdict stands for (the
// score reader is in content_safety.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvor::py::judge_verdicts {

enum class Verdict { Red, Yellow, Green };

std::string_view verdict_name(Verdict verdict);
std::optional<Verdict> verdict_from_name(std::string_view name);

// The verdict for a judge's action: block is red, hold_for_user_confirm yellow, and any other
// action below the threshold (or with NaN on either side) green; at or above it allow is green and
// every other action yellow.
Verdict map_verdict(std::string_view action_type, double confidence, double threshold);
std::int64_t default_score_for_verdict(Verdict verdict);

}  // namespace zelvor::py::judge_verdicts
