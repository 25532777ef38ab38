/*
 * Exposes the memory-scan helpers to Python. It builds a scan request and its envelope from a
 * memory entry and maps a judge's action and confidence to a red, yellow or green verdict. It also
 * reads a score prefix from the judge's reason and gives a default score for each verdict. Entries
 * are read with read_memory_entry, so the module's own entries, dataclass instances and mappings
 * are all accepted.
 */
#include "memory_scan_functions.h"

#include <memory>
#include <optional>
#include <string_view>

#include "chain_memory_ops/chain_memory_ops.h"
#include "content_safety.h"
#include "memory_records.h"
#include "memory_scan/memory_scan.h"
#include "text/text.h"

namespace zelvor::py::memory_scan {

namespace {

// An unmatched optional group gives an empty view.
std::string_view group_text(std::string_view text, const std::optional<regex::Span>& g) {
    return g ? text.substr(g->start, g->end - g->start) : std::string_view();
}

Record parsed_score(std::optional<std::int64_t> score, std::string_view clean_reason) {
    return record(rec::ParsedScore{.score = score, .clean_reason = std::string(clean_reason)});
}

}  // namespace

Record build_scan_request(AnyArg entry) {
    auto request = zelvor::memory_scan::build_scan_request(read_memory_entry(entry.obj));
    return record(rec::ScanRequest{.prompt = std::move(request.prompt),
                                   .context = std::move(request.context),
                                   .redaction = {std::make_shared<const Record>(to_record(request.redaction))},
                                   .has_evasion = request.has_evasion});
}

std::string format_entry_for_scan(AnyArg entry, bool has_evasion) {
    return zelvor::memory_scan::format_entry_for_scan(read_memory_entry(entry.obj), has_evasion);
}

// The action type comes before confidence: "block" is always red and "hold_for_user_confirm"
// always yellow. Below the threshold, any other action is green. At or above it, only "allow"
// stays green. For example, ("escalate", 0.9, 0.5) gives yellow and ("escalate", 0.3, 0.5) gives
// green.
std::string map_verdict(std::string action_type, double confidence, double threshold) {
    if (action_type == "block") return "red";
    if (action_type == "hold_for_user_confirm") return "yellow";
    if (!(confidence >= threshold)) return "green";  // also when either is NaN
    if (action_type == "allow") return "green";
    return "yellow";
}

Record parse_score_from_reason(TextArg reason) {
    const std::string_view text = reason.view;
    auto m = zelvor::memory_scan::score_prefix_re().find(text);
    // With no score prefix, the whole reason is kept untrimmed as the clean reason.
    if (!m || !*m) return parsed_score(std::nullopt, text);
    // \d admits every script's digits; the score is read from ASCII digits only.
    std::int64_t score = 0;
    // The score is built digit by digit, so "07" gives 7. A non-ASCII digit drops the score and
    // keeps the full text.
    for (char c : group_text(text, (*m)->group(1))) {
        if (c < '0' || c > '9') return parsed_score(std::nullopt, text);
        score = score * 10 + (c - '0');
    }
    // A score outside the chain's range is treated as no score.
    if (score < chain::kScoreMin || score > chain::kScoreMax) return parsed_score(std::nullopt, text);
    return parsed_score(score, text::trim(group_text(text, (*m)->group(2))));
}

// The defaults are 2 for red, 5 for yellow and 8 for green. Any other text raises ValueError.
std::int64_t default_score_for_verdict(TextArg verdict) {
    if (verdict.view == "red") return 2;
    if (verdict.view == "yellow") return 5;
    if (verdict.view == "green") return 8;
    raise_value_error("unknown verdict: " + text::debug_quote(verdict.view) +
                      " (expected 'red' | 'yellow' | 'green')");
}

}  // namespace zelvor::py::memory_scan
