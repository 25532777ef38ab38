#pragma once
// Python functions of the memory-scan request: the envelope, the request, and the reading of the
// judge's score and verdict.
#include <cstdint>
#include <string>

#include "frame.h"

namespace zelvor::py::memory_scan {

Record build_scan_request(AnyArg entry);
std::string format_entry_for_scan(AnyArg entry, bool has_evasion);
std::string map_verdict(std::string action_type, double confidence, double threshold);
Record parse_score_from_reason(TextArg reason);
std::int64_t default_score_for_verdict(TextArg verdict);

}  // namespace zelvor::py::memory_scan
