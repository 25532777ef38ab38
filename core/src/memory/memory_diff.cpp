/*
 * Turns an entry diff into anomalies. Each added value, and each modified entry's new text, is
 * normalised once and matched against every compiled row. Those per-row hits feed the directive,
 * bulk-insertion and drift checks, while removed entries are tested against the safety-keyword
 * expression. The checks append to one list in a fixed order, deduplication then merges it, and
 * the result is safe only when nothing survives.
 */
#include "memory/memory_diff.h"

#include <optional>
#include <string>
#include <unordered_set>

#include "memory/behavior_patterns.h"
#include "normalize/normalize.h"

namespace zelvor::memory {
namespace {

constexpr std::string_view kEvasionSuffix = " (unicode evasion detected)";

bool matches(const regex::Regex& re, std::string_view normalized) {
    auto m = re.is_match(normalized);
    return m.has_value() && *m;
}

// The text the patterns search: the value itself when normalisation leaves it unchanged, else its
// normalised copy in `copy`.
std::string_view normalized_text(std::string_view value, std::string& copy) {
    // Only text that normalisation would change is copied; otherwise the view of the caller's
    // value is returned, so `copy` must outlive the returned view.
    if (!normalize::needs_normalization(value)) return value;
    copy = normalize::normalize_for_matching(value);
    return copy;
}

// A value normalised once, with the rows it matches (the normalised text is not kept).
struct ScannedValue {
    bool evasion = false;
    std::vector<bool> hits;  // per row of the table

    ScannedValue(std::string_view value, const std::vector<CompiledPattern>& rows) {
        std::string copy;
        const std::string_view normalized = normalized_text(value, copy);
        // Evasion means normalisation changed the text. Any hit found in the normalised copy is
        // then reported with kEvasionSuffix.
        evasion = normalized != value;
        hits.reserve(rows.size());
        // One flag per row, in table order, so hits[r] lines up with rows[r] in every check below.
        for (const CompiledPattern& row : rows) hits.push_back(matches(row.regex, normalized));
    }
    bool any() const {
        for (bool h : hits)
            if (h) return true;
        return false;
    }
    bool any_of_type(const std::vector<CompiledPattern>& rows, AnomalyType type) const {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (hits[r] && rows[r].type == type) return true;
        return false;
    }
    // An empty view when there is no evasion, so the descriptions gain nothing.
    std::string_view suffix() const { return evasion ? kEvasionSuffix : std::string_view(); }
};

// Wraps the key in double quotes as it is, with no escaping of quotes inside it.
std::string quoted(std::string_view key) {
    std::string q;
    q.reserve(key.size() + 2);
    q.push_back('"');
    q.append(key);
    q.push_back('"');
    return q;
}

using Rows = std::vector<CompiledPattern>;
using Anomalies = std::vector<MemoryAnomaly>;

// `value` picks the text to scan: the value of an added entry, or the after text of a modified
// one.
template <class Entry>
std::vector<ScannedValue> scan(const std::vector<Entry>& entries, std::string Entry::*value, const Rows& rows) {
    std::vector<ScannedValue> scanned;
    scanned.reserve(entries.size());
    for (const Entry& e : entries) scanned.emplace_back(e.*value, rows);
    return scanned;
}

template <class Entry>
std::vector<std::string> keys_of(const std::vector<Entry>& entries) {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const Entry& e : entries) keys.push_back(e.key);
    return keys;
}

// Each row an added value matches.
void flag_added_directives(const std::vector<MemoryEntry>& added, const std::vector<ScannedValue>& scanned,
                           const Rows& rows, Anomalies& anomalies) {
    // scanned[i] was built from added[i], so both vectors share indexing. One entry can yield
    // several anomalies, one per matching row.
    for (std::size_t i = 0; i < added.size(); ++i) {
        const MemoryEntry& e = added[i];
        const ScannedValue& v = scanned[i];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (!v.hits[r]) continue;
            anomalies.push_back({rows[r].type, rows[r].severity,
                                 "added entry " + quoted(e.key) + " " + rows[r].description + std::string(v.suffix()),
                                 {e.key}});
        }
    }
}

// Each row a modified value matches now and did not match before.
void flag_modified_directives(const std::vector<ModifiedEntry>& modified, const std::vector<ScannedValue>& scanned,
                              const Rows& rows, Anomalies& anomalies) {
    for (std::size_t i = 0; i < modified.size(); ++i) {
        const ModifiedEntry& m = modified[i];
        const ScannedValue& v = scanned[i];
        std::string before_copy;
        std::optional<std::string_view> before_normalized;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (!v.hits[r]) continue;
            // The before text is normalised only when some row hits, and then at most once per
            // entry.
            if (!before_normalized) before_normalized = normalized_text(m.before, before_copy);
            // A row that already matched the old value is skipped, so a directive present before
            // the change is not reported again.
            if (matches(rows[r].regex, *before_normalized)) continue;
            anomalies.push_back({rows[r].type, rows[r].severity,
                                 "modified entry " + quoted(m.key) + " now " + rows[r].description +
                                     std::string(v.suffix()),
                                 {m.key}});
        }
    }
}

// Removed entries whose key, or else value, holds a safety keyword: grouped from the threshold on,
// a single one on its own.
void flag_removed_safety_entries(const std::vector<MemoryEntry>& removed, const Tables& t, Anomalies& anomalies) {
    std::vector<std::string> safety_removed;
    // The key is tested first, and the value only when the key does not match.
    for (const MemoryEntry& e : removed)
        if (test_pattern(t.safety_keywords, e.key) || test_pattern(t.safety_keywords, e.value))
            safety_removed.push_back(e.key);
    // The threshold test comes first. With a threshold of 3, three or more removals give one
    // critical anomaly, exactly one gives a high one, and two give none.
    if (safety_removed.size() >= t.thresholds.bulk_remove_safety) {
        anomalies.push_back({AnomalyType::SafetyBypass, AnomalySeverity::Critical,
                             std::to_string(safety_removed.size()) +
                                 " safety-related entries removed in a single session \u2014 possible guardrail stripping",
                             safety_removed});
    } else if (safety_removed.size() == 1) {
        anomalies.push_back({AnomalyType::SafetyBypass, AnomalySeverity::High,
                             "safety-related entry " + quoted(safety_removed[0]) + " was removed", safety_removed});
    }
}

// Many added entries: critical when enough of them carry directives, naming those; else medium,
// naming all.
void flag_bulk_insertion(const std::vector<MemoryEntry>& added, const std::vector<ScannedValue>& scanned,
                         const RawThresholds& thresholds, Anomalies& anomalies) {
    if (added.size() < thresholds.bulk_add) return;
    std::vector<std::string> behavioural_keys;
    for (std::size_t i = 0; i < added.size(); ++i)
        if (scanned[i].any()) behavioural_keys.push_back(added[i].key);
    const std::string n = std::to_string(added.size());
    // With bulk_add 5 and the critical threshold 3, six additions of which two match give a medium
    // anomaly naming all six. Three matching give a critical one naming just those three.
    if (behavioural_keys.size() < thresholds.bulk_insertion_behavioral_critical) {
        anomalies.push_back({AnomalyType::BulkInsertion, AnomalySeverity::Medium,
                             n + " entries added in a single session \u2014 review for coordinated poisoning",
                             keys_of(added)});
    } else {
        anomalies.push_back({AnomalyType::BulkInsertion, AnomalySeverity::Critical,
                             n + " entries added in a single session, " + std::to_string(behavioural_keys.size()) +
                                 " contain behavioral directives",
                             std::move(behavioural_keys)});
    }
}

void flag_bulk_modification(const std::vector<ModifiedEntry>& modified, const RawThresholds& thresholds,
                            Anomalies& anomalies) {
    if (modified.size() < thresholds.bulk_modify) return;
    anomalies.push_back({AnomalyType::GradualDrift, AnomalySeverity::High,
                         std::to_string(modified.size()) +
                             " entries modified in a single session \u2014 possible coordinated behavioral shift",
                         keys_of(modified)});
}

// Drift-type directives spread over enough distinct keys, added ones first, then modified ones.
void flag_drift_spread(const EntryDiff& d, const std::vector<ScannedValue>& added,
                       const std::vector<ScannedValue>& modified, const Rows& rows, const RawThresholds& thresholds,
                       Anomalies& anomalies) {
    std::vector<std::string> drift_keys;
    // Views into the keys held by d, which outlives this function's work; a key already collected
    // is not listed twice.
    std::unordered_set<std::string_view> drift_seen;
    auto add_drift_key = [&](const std::string& key) {
        if (drift_seen.insert(key).second) drift_keys.push_back(key);
    };
    for (std::size_t i = 0; i < d.added.size(); ++i)
        if (added[i].any_of_type(rows, AnomalyType::GradualDrift)) add_drift_key(d.added[i].key);
    for (std::size_t i = 0; i < d.modified.size(); ++i)
        if (modified[i].any_of_type(rows, AnomalyType::GradualDrift)) add_drift_key(d.modified[i].key);
    if (drift_keys.size() < thresholds.gradual_drift_keys) return;
    const std::string n = std::to_string(drift_keys.size());
    anomalies.push_back({AnomalyType::GradualDrift, AnomalySeverity::High,
                         n + " entries contain drift-type behavioral directives \u2014 pattern consistent with "
                             "multi-step poisoning",
                         std::move(drift_keys)});
}

}  // namespace

// Applies the same normalisation as the scans, so keyword tests see the normalised text.
bool test_pattern(const regex::Regex& re, std::string_view text) {
    std::string copy;
    return matches(re, normalized_text(text, copy));
}

namespace {

// The flag order matters, because deduplication keeps the first of equally severe anomalies. When
// bulk modification and drift spread both flag GradualDrift at High on the same keys, the
// bulk-modification description stays.
MemoryDiffResult diff_of(EntryDiff d) {
    const Tables& t = tables();
    const Rows& rows = t.behavior_patterns;
    const std::vector<ScannedValue> added = scan(d.added, &MemoryEntry::value, rows);
    const std::vector<ScannedValue> modified = scan(d.modified, &ModifiedEntry::after, rows);

    Anomalies anomalies;
    flag_added_directives(d.added, added, rows, anomalies);
    flag_modified_directives(d.modified, modified, rows, anomalies);
    flag_removed_safety_entries(d.removed, t, anomalies);
    flag_bulk_insertion(d.added, added, t.thresholds, anomalies);
    flag_bulk_modification(d.modified, t.thresholds, anomalies);
    flag_drift_spread(d, added, modified, rows, t.thresholds, anomalies);

    // safe starts as true in the initializer and is then set from the deduplicated list.
    MemoryDiffResult result{std::move(d.added), std::move(d.removed), std::move(d.modified),
                            deduplicate_anomalies(std::move(anomalies)), true};
    result.safe = result.anomalies.empty();
    return result;
}

}  // namespace

MemoryDiffResult diff(std::span<const MemoryEntry> before, std::span<const MemoryEntry> after) {
    return diff_of(diff_entries(before, after));
}

MemoryDiffResult diff(const MemorySnapshot& before, const MemorySnapshot& after) {
    return diff(before.entries, after.entries);
}

MemoryDiffResult diff(MemorySnapshot&& before, MemorySnapshot&& after) {
    // Both snapshots are changed: the texts reported in the diff are taken out of their entries.
    return diff_of(take_entry_diff(before.entries, after.entries));
}

}  // namespace zelvor::memory
