#pragma once
// The memory-scan request sent to the judge, and the expression that reads the judge's score.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "memory/memory.h"
#include "redaction/redaction.h"
#include "regex/regex.h"

namespace zelvor::memory_scan {

// The judge's instructions, the context of every scan request.
extern const std::string_view MEMORY_SCAN_CONTEXT;

struct ScanRequest {
    std::string prompt;  // the envelope after secret redaction
    std::string context;
    redaction::RedactResult redaction;
    bool has_evasion = false;
};

// The entry between the untrusted-content delimiters, one line per field, nothing escaped.
std::string format_entry_for_scan(const memory::MemoryEntry& entry, bool has_evasion);

// The envelope (with the evasion signal when normalisation changes the value) redacted whole.
ScanRequest build_scan_request(const memory::MemoryEntry& entry);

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

// The expression that takes the judge's reason apart: group 1 the score's one or two digits,
// group 2 the rest of the text. Compiled on first use.
const regex::Regex& score_prefix_re();

}  // namespace zelvor::memory_scan
