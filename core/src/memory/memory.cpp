/*
 * Packages entries and a time into a snapshot, moving the vector in.
 */
#include "memory/memory.h"

namespace zelvor::memory {

MemorySnapshot create_memory_snapshot(std::vector<MemoryEntry> entries, std::uint64_t taken_at) {
    return MemorySnapshot{std::move(entries), taken_at};
}

}  // namespace zelvor::memory
