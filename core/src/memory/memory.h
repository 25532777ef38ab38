#pragma once
// An agent's memory: named texts, and the whole memory at one moment.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvor::memory {

struct MemoryEntry {
    std::string key;
    std::string value;
    std::optional<std::string> source;
    std::optional<std::uint64_t> timestamp;
    bool operator==(const MemoryEntry&) const = default;
};

struct MemorySnapshot {
    std::vector<MemoryEntry> entries;  // in the caller's order; keys may repeat
    std::uint64_t taken_at = 0;
    bool operator==(const MemorySnapshot&) const = default;
};

// Nothing is sorted, merged or validated.
MemorySnapshot create_memory_snapshot(std::vector<MemoryEntry> entries, std::uint64_t taken_at);

}  // namespace zelvor::memory
