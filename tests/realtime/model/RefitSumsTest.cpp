// The refit's sums over a chunk of volumes: X'y per model column, the sum and the sum of squares
// of each voxel's samples. Both kernels (the vector one where the processor has it, and the
// portable one) must give the plain sequential sums to the bit, for every column-group remainder,
// chunk length and block width, accumulating onto what the sums already hold.
#include "realtime/model/RefitSums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct SumsCase {
    const char* name;
    int columns;
    int volumes;
    int stride;
};

struct Sums {
    std::vector<double> xty, sums, squares;
};

// Start values of the sums (as after earlier chunks), the same for every kernel.
Sums startingSums(const SumsCase& c, std::mt19937& random) {
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    Sums start;
    start.xty.resize(static_cast<size_t>(c.columns) * c.stride);
    start.sums.resize(static_cast<size_t>(c.stride));
    start.squares.resize(static_cast<size_t>(c.stride));
    for (auto* buffer : {&start.xty, &start.sums, &start.squares})
        for (double& v : *buffer)
            v = value(random);
    return start;
}

Sums sequentialSums(const SumsCase& c, const std::vector<unsigned short>& samples, const std::vector<double>& design,
                    Sums sums) {
    for (int i = 0; i < c.stride; i++) {
        for (int t = 0; t < c.volumes; t++) {
            const double y = samples[static_cast<size_t>(t) * c.stride + i];
            for (int j = 0; j < c.columns; j++)
                sums.xty[static_cast<size_t>(j) * c.stride + i] += design[static_cast<size_t>(t) * c.columns + j] * y;
            sums.sums[static_cast<size_t>(i)] += y;
            sums.squares[static_cast<size_t>(i)] += y * y;
        }
    }
    return sums;
}

Sums kernelSums(const SumsCase& c, const std::vector<unsigned short>& samples, const std::vector<double>& design,
                Sums sums, bool portableOnly) {
    RefitSumsBlock block;
    block.samples = samples.data();
    block.volumes = c.volumes;
    block.stride = c.stride;
    block.design = design.data();
    block.columns = c.columns;
    block.xty = sums.xty.data();
    block.sums = sums.sums.data();
    block.squares = sums.squares.data();
    accumulateRefitSums(block, portableOnly);
    return sums;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(RefitSums, BothKernelsGiveTheSequentialSumsToTheBit) {
    const int step = refitSumsVoxelStep;
    const std::vector<SumsCase> cases = {
        {"one column, one volume", 1, 1, step},
        {"two columns", 2, 16, 2 * step},
        {"three columns, odd chunk", 3, 7, step},
        {"a full column group", 4, 16, 4 * step},
        {"a group and a remainder of one", 5, 13, 3 * step},
        {"two groups and a remainder of three", 11, 16, 2 * step},
        {"twenty columns, a wide block", 20, 5, 32 * step},
    };
    std::mt19937 random(42);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::uniform_real_distribution<float> predictor(-3.0f, 3.0f);
    for (const SumsCase& c : cases) {
        std::vector<unsigned short> samples(static_cast<size_t>(c.volumes) * c.stride);
        for (unsigned short& s : samples)
            s = static_cast<unsigned short>(sample(random));
        samples[0] = 65535; // the largest sample squared and summed
        std::vector<double> design(static_cast<size_t>(c.volumes) * c.columns);
        for (double& x : design)
            x = predictor(random); // design values come from float predictors
        const Sums start = startingSums(c, random);

        const Sums expected = sequentialSums(c, samples, design, start);
        for (const bool portableOnly : {true, false}) {
            const Sums got = kernelSums(c, samples, design, start, portableOnly);
            const char* kernel = portableOnly ? "portable kernel" : "default kernel";
            EXPECT_TRUE(sameBits(got.xty, expected.xty)) << c.name << ", " << kernel << ": X'y";
            EXPECT_TRUE(sameBits(got.sums, expected.sums)) << c.name << ", " << kernel << ": sums";
            EXPECT_TRUE(sameBits(got.squares, expected.squares)) << c.name << ", " << kernel << ": squares";
        }
    }
}

} // namespace
