/*
 * Tests that LazyTable::get builds its value once. A builder that throws leaves the cell empty and
 * the next call builds again, and a built value keeps its address for every later call. Threads
 * calling get together see one build and one address.
 */
#include "data/lazy_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "error/error.h"

namespace {

TEST(LazyTable, AFailedBuildLeavesNothingAndTheNextCallBuildsAgain) {
    // Static, as every table is: a built value is never freed.
    static zelvor::LazyTable<std::string> cell;
    int builds = 0;
    // The builder counts its calls, so two throws in a row show that a failed build was not
    // cached.
    auto failing = [&]() -> std::string {
        ++builds;
        ZELVOR_INTERNAL_FAILURE("table: parse failed: broken");
    };
    EXPECT_THROW(cell.get(failing), zelvor::InternalError);
    EXPECT_THROW(cell.get(failing), zelvor::InternalError);
    EXPECT_EQ(builds, 2);

    const std::string& built = cell.get([&] {
        ++builds;
        return std::string("table");
    });
    EXPECT_EQ(built, "table");
    // Once built, the value is never built again, whatever builder a later call brings.
    EXPECT_EQ(&cell.get(failing), &built);
    EXPECT_EQ(builds, 3);
}

TEST(LazyTable, ConcurrentFirstCallersShareOneBuild) {
    static zelvor::LazyTable<int> cell;
    std::atomic<int> builds = 0;
    std::vector<const int*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        // Each thread stores the address it got. One build and one distinct address mean the
        // concurrent first callers all received the single value built.
        threads.emplace_back([&, k] {
            seen[k] = &cell.get([&] {
                ++builds;
                return 7;
            });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(std::set(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(*seen[0], 7);
}

}  // namespace
