#include <atomic>
#include <memory>
#include <mutex>

#include "memory_scan/memory_scan.h"

namespace zelvor::memory_scan {
namespace {

constexpr std::string_view kScorePrefix = "(?is)^\\s*SCORE:\\s*(\\d{1,2})\\s*(?:[\u2014\\-.:]\\s*)?(.*)$";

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

}  // namespace zelvor::memory_scan
