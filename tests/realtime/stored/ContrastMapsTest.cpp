/*
 * Checks how t maps are computed from the stored layers of a GLM fit and how several contrasts are
 * joined into a conjunction. Small fits are built by hand, one layer after another, and handed
 * over through a view together with the inverse matrix and the contrast weights. The expected
 * values follow from one example voxel, reused with small changes. The last test covers the
 * helpers that pick selected contrasts and recognise classifier contrasts by name.
 */
#include "realtime/stored/ContrastMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// GLM layers of single voxels with P = 4: R, SS, four betas, four X'y, mean.
struct VoxelFit {
    float r;
    float totalSS;
    float betas[4];
};

// Value v of layer l is stored at l * m + v, for m voxels. With two voxels, beta 1 of voxel 1 is
// in layer 3 and so at 3 x 2 + 1 = 7. The X'y and mean layers stay 0, so the expected t values
// must not depend on them.
std::vector<float> layersOf(const std::vector<VoxelFit>& voxels) {
    const std::size_t m = voxels.size();
    std::vector<float> values(11 * m, 0.0f);
    for (std::size_t v = 0; v < m; v++) {
        values[0 * m + v] = voxels[v].r;
        values[1 * m + v] = voxels[v].totalSS;
        for (int a = 0; a < 4; a++)
            values[(2 + a) * m + v] = voxels[v].betas[a];
    }
    return values;
}

// (X'X)+ = diag(0.02, 0.5, 1, 1): q of the first predictor is 0.02.
const std::vector<float> diagonalInverse = {0.02f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(ContrastMaps, TOfOneVoxel) {
    struct Case {
        const char* name;
        VoxelFit voxel;
        std::vector<float> weights;
        int nrOfTimePoints;
        std::vector<float> inverse;
        float expected;
    };
    // N = 100, P = 4, SS = 960, R = 0.5: s2 = (960 - 240) / 96 = 7.5; c.b = 3, q = 0.02.
    const VoxelFit example{0.5f, 960.0f, {3, 1, 0, 0}};
    // A negative q would put a negative number under the square root; the map must then hold 0
    // instead of NaN.
    std::vector<float> negativeInverse = diagonalInverse;
    negativeInverse[0] = -0.02f;
    // The example gives t = 3 / sqrt(7.5 x 0.02), about 7.75. With SS = 0.0001 the residual
    // variance is 0.000075 / 96, about 8e-7, and so below the limit. With 4 time points N - P is
    // 0, and with 3 it is -1; both give 0.
    const std::vector<Case> cases = {
        {"example voxel", example, {1, 0, 0, 0}, 100, diagonalInverse, 3.0f / std::sqrt(0.15f)},
        {"negative contrast", example, {-1, 0, 0, 0}, 100, diagonalInverse, -3.0f / std::sqrt(0.15f)},
        {"R of 0", {0.0f, 960.0f, {3, 1, 0, 0}}, {1, 0, 0, 0}, 100, diagonalInverse, 0.0f},
        {"negative R", {-0.5f, 960.0f, {3, 1, 0, 0}}, {1, 0, 0, 0}, 100, diagonalInverse, 0.0f},
        {"residual variance below 1e-5", {0.5f, 0.0001f, {3, 1, 0, 0}}, {1, 0, 0, 0}, 100, diagonalInverse, 0.0f},
        {"no degrees of freedom", example, {1, 0, 0, 0}, 4, diagonalInverse, 0.0f},
        {"fewer time points than predictors", example, {1, 0, 0, 0}, 3, diagonalInverse, 0.0f},
        {"negative q", example, {1, 0, 0, 0}, 100, negativeInverse, 0.0f},
        // A contrast of no estimable predictor would divide by 0.
        {"q of 0", example, {0, 0, 0, 0}, 100, diagonalInverse, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> values = layersOf({c.voxel});
        // Starts from 99 so that the cases expecting 0 prove that 0 was written.
        float map = 99.0f;
        const GlmFitView fit{values.data(), 1, 4, c.nrOfTimePoints, c.inverse.data()};
        computeContrastTMaps(fit, c.weights.data(), 1, nullptr, false, &map);
        EXPECT_FLOAT_EQ(map, c.expected);
    }
}

TEST(ContrastMaps, VoxelsOutsideTheMaskKeepTheirMapValues) {
    const std::vector<float> values = layersOf({{0.5f, 960.0f, {3, 1, 0, 0}}, {0.5f, 960.0f, {3, 1, 0, 0}}});
    const unsigned char mask[2] = {0, 1};
    const std::vector<float> weights = {1, 0, 0, 0, 0, 1, 0, 0};
    // Maps lie one after the other, so contrast c at voxel v is at c * 2 + v. Voxel 0 is masked
    // out, and its entries 0 and 2 must keep the different values they start with.
    std::vector<float> maps = {-7.0f, -7.0f, 5.0f, 5.0f};
    const GlmFitView fit{values.data(), 2, 4, 100, diagonalInverse.data()};
    computeContrastTMaps(fit, weights.data(), 2, mask, false, maps.data());
    EXPECT_EQ(maps[0], -7.0f);
    EXPECT_EQ(maps[2], 5.0f);
    EXPECT_FLOAT_EQ(maps[1], 3.0f / std::sqrt(0.15f));
    EXPECT_FLOAT_EQ(maps[3], 1.0f / std::sqrt(7.5f * 0.5f));
}

TEST(ContrastMaps, ConjunctionOfTValues) {
    struct Case {
        const char* name;
        std::vector<float> t;
        float expected;
    };
    // The result is the value closest to 0 if all signs agree, else 0. After a zero the walk must
    // stop: in {3, 0, 4} going on could let the 4 replace the 0.
    const std::vector<Case> cases = {
        {"both positive: the smaller", {4.1f, 2.7f}, 2.7f},
        {"both negative: the one closer to 0", {-3.0f, -5.0f}, -3.0f},
        {"signs differ", {3.0f, -2.0f}, 0.0f},
        {"one contrast", {-2.5f}, -2.5f},
        {"a zero ends the walk", {3.0f, 0.0f, 4.0f}, 0.0f},
        {"three positive", {5.0f, 6.0f, 3.5f}, 3.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(conjunctionOfTValues(c.t.data(), static_cast<int>(c.t.size())), c.expected) << c.name;
}

TEST(ContrastMaps, ConjunctionReplacesTheFirstMapOnly) {
    // Contrast 0 gives t = 3 / sqrt(0.15), contrast 1 a smaller positive t; at the second voxel
    // contrast 1 is negative.
    const std::vector<float> values = layersOf({{0.5f, 960.0f, {3, 1, 0, 0}}, {0.5f, 960.0f, {3, -1, 0, 0}}});
    const std::vector<float> weights = {1, 0, 0, 0, 0, 1, 0, 0};
    std::vector<float> maps(4, 0.0f);
    const GlmFitView fit{values.data(), 2, 4, 100, diagonalInverse.data()};
    computeContrastTMaps(fit, weights.data(), 2, nullptr, true, maps.data());
    // Contrast 1 has c.b = 1 and q = 0.5, so t is about 0.52, smaller than the 7.75 of contrast 0.
    // It therefore becomes the conjunction at the first voxel, while the second map keeps its own
    // t values, negative one included.
    const float second = 1.0f / std::sqrt(7.5f * 0.5f);
    EXPECT_FLOAT_EQ(maps[0], second);
    EXPECT_FLOAT_EQ(maps[1], 0.0f);
    EXPECT_FLOAT_EQ(maps[2], second);
    EXPECT_FLOAT_EQ(maps[3], -second);
}

TEST(ContrastMaps, SelectionAndClassifierContrasts) {
    EXPECT_EQ(selectedContrasts({0, 1, 0, 3, 2}, 5), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(selectedContrasts({1, 1, 1}, 2), (std::vector<int>{0, 1})) << "only NrOfContrasts count";
    EXPECT_EQ(selectedContrasts({1}, 3), (std::vector<int>{0})) << "a short selection list is not read past";
    EXPECT_TRUE(hasClassifierContrast({QStringLiteral("A vs. B"), QStringLiteral("SVM weights")}, 2));
    // The letters SVM count only in upper case and at the start of the name.
    EXPECT_FALSE(hasClassifierContrast({QStringLiteral("svm weights"), QStringLiteral("A SVM")}, 2));
}

} // namespace
