#include <atomic>
#include <memory>
#include <mutex>

#include "chain_memory_ops/chain_memory_ops.h"
#include "memory_scan/memory_scan.h"
#include "text/text.h"

namespace zelvor::memory_scan {
namespace {

constexpr std::string_view kScorePrefix = "(?is)^\\s*SCORE:\\s*(\\d{1,2})\\s*(?:[\u2014\\-.:]\\s*)?(.*)$";

std::string_view group_text(std::string_view text, const std::optional<regex::Span>& g) {
    return g ? text.substr(g->start, g->end - g->start) : std::string_view();
}

}  // namespace

const regex::Regex& score_prefix_re() {
    // Filled once; a failed build leaves the cell empty so the next call builds again.
    static std::atomic<const regex::Regex*> ready{nullptr};
    static std::mutex lock;
    static std::unique_ptr<const regex::Regex> cell;
    if (const auto* re = ready.load(std::memory_order_acquire)) return *re;
    std::lock_guard guard(lock);
    if (!cell) {
        auto re = regex::Regex::compile(kScorePrefix);
        if (!re) ZELVOR_INTERNAL_FAILURE("score prefix expression: compile failed: " + re.error().debug);
        cell = std::make_unique<const regex::Regex>(std::move(*re));
        ready.store(cell.get(), std::memory_order_release);
    }
    return *cell;
}

ParsedScore parse_score_from_reason(std::string_view reason) {
    ParsedScore unchanged{std::nullopt, std::string(reason)};
    auto m = score_prefix_re().find(reason);
    if (!m || !*m) return unchanged;
    // \d admits every script's digits; the score is read from ASCII digits only.
    std::int64_t score = 0;
    for (char c : group_text(reason, (*m)->group(1))) {
        if (c < '0' || c > '9') return unchanged;
        score = score * 10 + (c - '0');
    }
    if (score < chain::kScoreMin || score > chain::kScoreMax) return unchanged;
    return ParsedScore{score, std::string(text::trim(group_text(reason, (*m)->group(2))))};
}

std::string_view map_verdict(std::string_view action_type, double confidence, double threshold) {
    if (action_type == "block") return "red";
    if (action_type == "hold_for_user_confirm") return "yellow";
    if (!(confidence >= threshold)) return "green";  // also when either is NaN
    if (action_type == "allow") return "green";
    return "yellow";
}

std::expected<std::int64_t, std::string> default_score_for_verdict(std::string_view verdict) {
    if (verdict == "red") return 2;
    if (verdict == "yellow") return 5;
    if (verdict == "green") return 8;
    return std::unexpected("unknown verdict: " + text::debug_quote(verdict) + " (expected 'red' | 'yellow' | 'green')");
}

}  // namespace zelvor::memory_scan
