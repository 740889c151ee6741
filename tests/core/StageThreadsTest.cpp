// Fixed parts of a stage's work and the threads that run them.
#include "core/StageThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Restores the stage threads that a test changed.
struct StageThreadsRestored {
    // Read when the object is built, so a test declares it before its first setStageThreads. The
    // destructor then restores the setting even when an ASSERT leaves the test early.
    int threads = stageThreads();
    ~StageThreadsRestored() { setStageThreads(threads); }
};

TEST(StageThreads, PartsCoverEveryIndexOnceInNearlyEqualRanges) {
    struct Case {
        const char* name;
        long long count;
        int parts;
    };
    const std::vector<Case> cases = {
        {"one part", 10, 1},        {"even split", 12, 4},
        {"uneven split", 30, 8},    {"more parts than items", 3, 8},
        {"nothing to split", 0, 3}, {"a large volume", 778752, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(partBegin(c.count, 0, c.parts), 0) << c.name;
        EXPECT_EQ(partBegin(c.count, c.parts, c.parts), c.count) << c.name;
        for (int part = 0; part < c.parts; part++) {
            // A part ends where the next begins. 30 items in 8 parts give sizes of 3 or 4; 3 items
            // in 8 parts give 0 or 1, so empty parts are allowed.
            const long long size = partBegin(c.count, part + 1, c.parts) - partBegin(c.count, part, c.parts);
            EXPECT_GE(size, c.count / c.parts) << c.name << " part " << part;
            EXPECT_LE(size, c.count / c.parts + 1) << c.name << " part " << part;
        }
    }
}

TEST(StageThreads, EveryPartRunsOnceInEveryRound) {
    const StageThreadsRestored restored;
    // The count goes up and down, so threads are both added and taken away between rounds.
    for (int threads : {1, 2, 3, 8, 2, 5}) {
        setStageThreads(threads);
        ASSERT_EQ(stageThreads(), threads);
        // Many short rounds: a worker that misses a round would leave its part undone or hang here.
        for (int round = 0; round < 200; round++) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(threads));
            std::atomic<int> wrongParts{0};
            runStageParts([&](int part, int parts) {
                // Checked before the index is used, as runs has just one counter per thread. Wrong
                // parts are counted here and asserted on the calling thread.
                if (parts != threads || part < 0 || part >= parts)
                    wrongParts++;
                else
                    runs[static_cast<size_t>(part)]++;
            });
            // Read without further waiting: runStageParts must not return before its parts have
            // finished.
            ASSERT_EQ(wrongParts, 0) << threads << " threads, round " << round;
            for (int part = 0; part < threads; part++)
                ASSERT_EQ(runs[static_cast<size_t>(part)], 1)
                    << threads << " threads, round " << round << ", part " << part;
        }
    }
}

TEST(StageThreads, SettingIsClampedToTheThreadsAStageUses) {
    const StageThreadsRestored restored;
    struct Case {
        int requested, expected;
    };
    // The row 8 to 8 needs a maximum of at least 8, and 64 must come down to that maximum.
    for (const Case& c : std::vector<Case>{{0, 1}, {-3, 1}, {1, 1}, {8, 8}, {64, maximumStageThreads}}) {
        setStageThreads(c.requested);
        EXPECT_EQ(stageThreads(), c.expected) << c.requested;
    }
}

} // namespace
