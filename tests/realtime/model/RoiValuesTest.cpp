/*
 * Checks how a region's voxels are ranked by their model betas, how many of them are used and how
 * their samples add up to a time course, all on tiny volumes with sums done by hand. The three
 * steps build on each other: rankRoiVoxels orders voxel indices by score, bestVoxelCount turns a
 * ratio into a number of them, and sumRoiTimeCourse adds the chosen ones per volume. Each test
 * calls one step alone, so index lists and counts are written out instead of being passed on.
 */
#include "realtime/model/RoiValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Roi {
    std::vector<int> x, y, z;
    // The result points into these vectors, so it holds only while the Roi exists and no
    // coordinate is added.
    RoiVoxelList list() const { return {x.data(), y.data(), z.data(), static_cast<int>(x.size())}; }
};

// A ROI of n voxels along the first row of slice 0.
Roi rowRoi(int n) {
    Roi roi;
    for (int i = 0; i < n; i++) {
        roi.x.push_back(i);
        roi.y.push_back(0);
        roi.z.push_back(0);
    }
    return roi;
}

TEST(RoiValues, BestVoxelCount) {
    struct Case {
        const char* name;
        int voxels;
        float ratio;
        int ranked;
        bool selection;
        int expected;
    };
    // An expected 0 means no reduction. Otherwise the product is rounded and kept between 1 and
    // the ranked count: 5 * 0.5 = 2.5 gives 3, 10 * 0.01 = 0.1 gives 1, and 10 * 0.9 = 9 gives 4
    // when only 4 are ranked.
    const std::vector<Case> cases = {
        {"33 % of 10 voxels", 10, 0.33f, 10, true, 3},
        {"at least one voxel", 10, 0.01f, 10, true, 1},
        {"halves round up", 5, 0.5f, 5, true, 3},
        {"one voxel is never reduced", 1, 0.1f, 1, true, 0},
        {"ratio 1 keeps all", 10, 1.0f, 10, true, 0},
        {"selection off keeps all", 10, 0.33f, 10, false, 0},
        {"no ranking yet keeps all", 10, 0.33f, 0, true, 0},
        {"bounded by the ranked voxels", 10, 0.9f, 4, true, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bestVoxelCount(c.voxels, c.ratio, c.ranked, c.selection), c.expected) << c.name;
}

TEST(RoiValues, SumsReadSamplesAsUnsigned) {
    const VolumeGeometry geometry{4, 3, 2};
    std::vector<std::vector<unsigned short>> volumes(3, std::vector<unsigned short>(24, 0));
    Roi roi;
    roi.x = {1, 3, 0, 9};
    roi.y = {2, 0, 1, 0};
    roi.z = {1, 0, 1, 0}; // the last voxel lies outside the volume
    // The flat index is (z * 3 + y) * 4 + x, here 21, 3 and 16. A sample of 40000 would turn
    // negative if read as a signed short.
    const long long a = (1 * 3 + 2) * 4 + 1, b = 3, c = (1 * 3 + 1) * 4;
    for (int t = 0; t < 3; t++) {
        volumes[static_cast<size_t>(t)][a] = 40000;
        volumes[static_cast<size_t>(t)][b] = static_cast<unsigned short>(100 * (t + 1));
        volumes[static_cast<size_t>(t)][c] = 7;
    }
    std::vector<const unsigned short*> pointers = {volumes[0].data(), volumes[1].data(), volumes[2].data()};

    std::vector<float> sums(3, 0.0f);
    // Two of the three volumes are summed, 40000 + 100 + 7 and 40000 + 200 + 7, so the third sum
    // keeps its 0. The return value counts the voxels inside the volume.
    EXPECT_EQ(sumRoiTimeCourse(pointers.data(), 2, geometry, roi.list(), nullptr, 0, sums.data()), 3);
    EXPECT_EQ(sums, (std::vector<float>{40107.0f, 40207.0f, 0.0f}));

    std::vector<float> best(3, 0.0f);
    // Entry 3 is the voxel outside the volume and the count of 2 stops before entry 0, so voxel 1
    // alone is summed.
    const int chosen[] = {1, 3, 0};
    EXPECT_EQ(sumRoiTimeCourse(pointers.data(), 3, geometry, roi.list(), chosen, 2, best.data()), 1);
    EXPECT_EQ(best, (std::vector<float>{100.0f, 200.0f, 300.0f}));
}

TEST(RoiValues, RankingScoresAgainstTheConstant) {
    const VolumeGeometry geometry{4, 1, 1};
    const long long voxels = geometry.voxels();
    // Slots: two task betas, the constant, then the trend.
    std::vector<double> betas(static_cast<size_t>(4 * voxels), 0.0);
    // Betas lie slot after slot with one value per voxel; slot 3 stays at 0.
    auto set = [&](int slot, std::vector<double> values) {
        std::copy(values.begin(), values.end(), betas.begin() + slot * voxels);
    };
    set(0, {1.0, -6.0, 2.0, 0.5});
    set(1, {1.0, 2.0, -2.0, 0.25});
    set(2, {10.0, 100.0, 0.0, 1.0});
    const Roi roi = rowRoi(4);

    // The constant is the slot right after the task betas. With one task predictor that is slot 1,
    // so voxel 2 scores 2 / -2 = -1 and comes last.
    struct Case {
        const char* name;
        int taskPredictors;
        int mode;
        std::vector<int> expected;
    };
    // Mode -1, two task betas: (|b0 - mean| + |b1 - mean| + max|b|) / constant:
    // voxel 0: (0 + 0 + 1) / 10 = 0.1; voxel 1: (4 + 4 + 6) / 100 = 0.14; voxel 2 (constant 0 -> 1):
    // (2 + 2 + 2) / 1 = 6; voxel 3: (0.125 + 0.125 + 0.5) / 1 = 0.75.
    const std::vector<Case> cases = {
        {"spread and largest beta", 2, -1, {2, 3, 1, 0}},
        {"one task beta: its magnitude", 1, -1, {1, 3, 0, 2}}, // 1/1, 6/2, 2/-2, 0.5/0.25
        {"mode names a slot", 2, 1, {3, 0, 1, 2}},             // 1/10, 2/100, -2/1, 0.25/1
    };
    for (const Case& c : cases) {
        RoiRankingScratch scratch;
        // The stale 42 must vanish. All four voxels come back despite the ratio of 0.5, since
        // ranking does not cut the list.
        QList<int> sorted = {42};
        rankRoiVoxels(betas.data(), 4, c.taskPredictors, c.mode, 0.5f, roi.list(), geometry, scratch, sorted);
        EXPECT_EQ(std::vector<int>(sorted.begin(), sorted.end()), c.expected) << c.name;
    }
}

TEST(RoiValues, RankingIsEmptiedOrKeptWhereNoneApplies) {
    const VolumeGeometry geometry{4, 1, 1};
    std::vector<double> betas(16, 1.0);
    RoiRankingScratch scratch;
    struct Case {
        const char* name;
        int voxels;
        float ratio;
        int taskPredictors;
        int mode;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"ratio 1 uses all voxels", 4, 1.0f, 1, -1, {}},
        {"a single voxel is never ranked", 1, 0.5f, 1, -1, {}},
        {"a mode beyond the slots", 4, 0.5f, 1, 4, {}},
        {"no task predictor in the model keeps the ranking", 4, 0.5f, 0, -1, {7, 8}},
    };
    for (const Case& c : cases) {
        QList<int> sorted = {7, 8};
        // The temporary Roi lives until this call ends, which keeps its pointers valid.
        rankRoiVoxels(betas.data(), 4, c.taskPredictors, c.mode, c.ratio, rowRoi(c.voxels).list(), geometry, scratch,
                      sorted);
        EXPECT_EQ(std::vector<int>(sorted.begin(), sorted.end()), c.expected) << c.name;
    }
}

} // namespace
