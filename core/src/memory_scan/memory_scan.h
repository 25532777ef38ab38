#pragma once
// The memory-scan request sent to the judge, and the reading of its score and verdict.
#include <cstdint>
#include <expected>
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

struct ParsedScore {
    std::optional<std::int64_t> score;  // 1..10
    std::string clean_reason;
    bool operator==(const ParsedScore&) const = default;
};

// The entry between the untrusted-content delimiters, one line per field, nothing escaped.
std::string format_entry_for_scan(const memory::MemoryEntry& entry, bool has_evasion);

// The envelope (with the evasion signal when normalisation changes the value) redacted whole.
ScanRequest build_scan_request(const memory::MemoryEntry& entry);

// The score prefix expression, compiled on first use.
const regex::Regex& score_prefix_re();

// "SCORE: N — reason" to N and the trimmed reason; no score and the reason unchanged otherwise.
ParsedScore parse_score_from_reason(std::string_view reason);

// "red", "yellow" or "green" for a judge action and its confidence against a threshold.
std::string_view map_verdict(std::string_view action_type, double confidence, double threshold);

// 2, 5 or 8 for "red", "yellow", "green"; for any other text the message of the ValueError that
// the caller raises as it is.
std::expected<std::int64_t, std::string> default_score_for_verdict(std::string_view verdict);

}  // namespace zelvor::memory_scan
