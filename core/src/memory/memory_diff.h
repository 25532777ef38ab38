#pragma once
// Comparing two memory snapshots: the added, removed and modified entries, and the anomalies that
// suggest memory poisoning.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory/anomaly.h"
#include "memory/memory.h"
#include "regex/regex.h"

namespace zelvor::memory {

struct ModifiedEntry {
    std::string key;
    std::string before;
    std::string after;
    bool operator==(const ModifiedEntry&) const = default;
};

struct MemoryAnomaly {
    AnomalyType type;
    AnomalySeverity severity;
    std::string description;
    std::vector<std::string> entries;  // the keys concerned, in the order of the rule that made it
    bool operator==(const MemoryAnomaly&) const = default;
};

struct EntryDiff {
    std::vector<MemoryEntry> added;
    std::vector<MemoryEntry> removed;
    std::vector<ModifiedEntry> modified;
};

struct MemoryDiffResult {
    std::vector<MemoryEntry> added;
    std::vector<MemoryEntry> removed;
    std::vector<ModifiedEntry> modified;
    std::vector<MemoryAnomaly> anomalies;
    bool safe = true;  // no anomalies
};

// The entries of `after` whose key `before` lacks, those of `before` whose key `after` lacks, and
// the keys whose values differ. Each list is indexed by key: a key stands where it first occurs and
// maps to its last entry.
EntryDiff diff_entries(std::span<const MemoryEntry> before, std::span<const MemoryEntry> after);
// The same diff, whose lists take the texts of the entries they report (left empty) instead of
// copying them: for callers done with the entries.
EntryDiff take_entry_diff(std::span<MemoryEntry> before, std::span<MemoryEntry> after);

// The entry diff and its anomalies. Builds the behaviour-pattern table on first use.
MemoryDiffResult diff(std::span<const MemoryEntry> before, std::span<const MemoryEntry> after);
MemoryDiffResult diff(const MemorySnapshot& before, const MemorySnapshot& after);
// The same result, whose records take the snapshots' texts instead of copying them.
MemoryDiffResult diff(MemorySnapshot&& before, MemorySnapshot&& after);

// Whether the expression matches somewhere in the normalised text; an engine error is no match.
bool test_pattern(const regex::Regex& re, std::string_view text);

// Merges anomalies of one type about the same set of keys: the first stays unless a later one is
// strictly more severe, which then takes its place.
std::vector<MemoryAnomaly> deduplicate_anomalies(std::vector<MemoryAnomaly> anomalies);

}  // namespace zelvor::memory
