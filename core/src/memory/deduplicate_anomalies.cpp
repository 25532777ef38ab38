/*
 * Merges duplicate anomalies in one pass, keyed by type text plus sorted key list. The output
 * keeps first-seen order.
 */
#include <algorithm>
#include <unordered_map>

#include "memory/memory_diff.h"

namespace zelvor::memory {

std::vector<MemoryAnomaly> deduplicate_anomalies(std::vector<MemoryAnomaly> anomalies) {
    std::vector<MemoryAnomaly> merged;
    std::unordered_map<std::string, std::size_t> position;
    for (MemoryAnomaly& a : anomalies) {
        std::vector<std::string> keys = a.entries;
        std::sort(keys.begin(), keys.end());  // byte order: char_traits<char> compares as unsigned
        // For example, a bulk_insertion anomaly on keys "b" and "a" gets the key
        // "bulk_insertion:a,b", so key order does not matter.
        std::string dedup_key(to_text(a.type));
        dedup_key += ':';
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0) dedup_key += ',';
            dedup_key += keys[i];
        }
        // A later, strictly more severe duplicate overwrites the stored one in its original slot.
        auto [it, inserted] = position.try_emplace(std::move(dedup_key), merged.size());
        if (inserted) merged.push_back(std::move(a));
        else if (a.severity > merged[it->second].severity) merged[it->second] = std::move(a);
    }
    return merged;
}

}  // namespace zelvor::memory
