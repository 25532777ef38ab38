#include "data/lazy_table.h"
#include "memory_scan/memory_scan.h"

namespace zelvor::memory_scan {
namespace {

constexpr std::string_view kScorePrefix = "(?is)^\\s*SCORE:\\s*(\\d{1,2})\\s*(?:[\u2014\\-.:]\\s*)?(.*)$";

}  // namespace

const regex::Regex& score_prefix_re() {
    static LazyTable<regex::Regex> cell;
    return cell.get([] {
        auto re = regex::Regex::compile(kScorePrefix);
        if (!re) ZELVOR_INTERNAL_FAILURE("score prefix expression: compile failed: " + re.error().debug);
        return std::move(*re);
    });
}

}  // namespace zelvor::memory_scan
