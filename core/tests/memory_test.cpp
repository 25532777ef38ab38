#include "memory/memory.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zelvor::memory;

TEST(MemorySnapshot, KeepsEntriesAsGiven) {
    std::vector<MemoryEntry> entries = {
        {"k", "first", std::nullopt, std::nullopt},
        {"k", "second", std::string(), std::numeric_limits<std::uint64_t>::max()},
        {"", "", std::nullopt, 0},
    };
    MemorySnapshot s = create_memory_snapshot(entries, 0);
    EXPECT_EQ(s.entries, entries);  // duplicate keys kept, in order
    EXPECT_EQ(s.taken_at, 0u);
    // An empty source is present and differs from an absent one.
    EXPECT_NE(s.entries[0].source, s.entries[1].source);
    EXPECT_TRUE(create_memory_snapshot({}, 7).entries.empty());
}
