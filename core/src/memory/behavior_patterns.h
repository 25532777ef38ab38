#pragma once
// The compiled-in behaviour-pattern table (behavior_patterns.json): the directive rows, the
// safety-keyword expression and the bulk thresholds the memory diff works with.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "memory/anomaly.h"
#include "regex/regex.h"

namespace zelvor::memory {

// Each a least value: a check fires when its count is at least the threshold.
struct RawThresholds {
    std::uint64_t bulk_add = 0;
    std::uint64_t bulk_modify = 0;
    std::uint64_t bulk_remove_safety = 0;
    std::uint64_t gradual_drift_keys = 0;
    std::uint64_t bulk_insertion_behavioral_critical = 0;
    bool operator==(const RawThresholds&) const = default;
};

struct RawBehaviorPattern {
    AnomalyType type = AnomalyType::BehavioralOverride;
    AnomalySeverity severity = AnomalySeverity::Low;
    std::string pattern;
    std::string flags;
    std::string description;
};

struct RawPatternsFile {
    RawThresholds thresholds;
    std::string safety_keywords_pattern;
    std::string safety_keywords_flags;
    std::vector<RawBehaviorPattern> behavior_patterns;
};

struct CompiledPattern {
    std::string description;
    regex::Regex regex;
    AnomalySeverity severity;
    AnomalyType type;
};

struct Tables {
    std::vector<CompiledPattern> behavior_patterns;  // in document order
    regex::Regex safety_keywords;
    RawThresholds thresholds;
};

// Strict reading of the document: known keys compared exactly, duplicates, missing fields, wrong
// kinds and trailing characters rejected. The failure text names the problem and where it is.
std::expected<RawPatternsFile, std::string> parse_patterns_file(std::string_view document);

// The expression for a pattern and its flag letters; a compile failure is a RedactionPattern error
// carrying `kind`.
Result<regex::Regex> compile_one(std::string_view pattern, std::string_view flags, std::string_view kind);

// Reads and compiles a document (by default the compiled-in one). A document that fails to parse
// is an internal failure; the first compile failure is returned.
Result<Tables> build_tables(std::string_view document);
Result<Tables> build_tables();

// The shared table, built on the first call; a failed build leaves nothing behind, so the next
// call builds again.
const Tables& tables();

}  // namespace zelvor::memory
