// The refit's sums over a chunk of volumes: X'y per model column, the sum and the sum of squares
// of each voxel's samples. Every kernel the processor runs (AVX-512, AVX2, portable) must give the
// plain sequential sums to the bit, for every column-group remainder, chunk length and block width
// (the AVX-512 kernel takes sixteen voxels at a time and eight at the end), accumulating onto what
// the sums already hold.
#include "realtime/model/RefitSums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <utility>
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

// A case's block over the design, accumulating into xty and the sums and squares of sums.
RefitSumsBlock blockOf(const SumsCase& c, const std::vector<double>& design, double* xty, Sums& sums) {
    RefitSumsBlock block;
    block.volumes = c.volumes;
    block.stride = c.stride;
    block.design = design.data();
    block.columns = c.columns;
    block.xty = xty;
    block.sums = sums.sums.data();
    block.squares = sums.squares.data();
    return block;
}

Sums kernelSums(const SumsCase& c, const std::vector<unsigned short>& samples, const std::vector<double>& design,
                Sums sums, RefitSumsKernel kernel) {
    RefitSumsBlock block = blockOf(c, design, sums.xty.data(), sums);
    block.samples = samples.data();
    accumulateRefitSums(block, kernel);
    return sums;
}

// The same sums with the samples read where they lie (one buffer per volume, its block at an
// offset) and X'y kept in rows wider than the block, as the running sums of a run hold them.
Sums kernelSumsInPlace(const SumsCase& c, const std::vector<unsigned short>& samples, const std::vector<double>& design,
                       const Sums& start, RefitSumsKernel kernel) {
    constexpr int offset = 3 * refitSumsVoxelStep, wider = 5 * refitSumsVoxelStep;
    std::vector<std::vector<unsigned short>> volumes;
    std::vector<const unsigned short*> rows;
    for (int t = 0; t < c.volumes; t++) {
        std::vector<unsigned short> volume(static_cast<size_t>(offset + c.stride + wider), 7);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(t) * c.stride, c.stride, volume.begin() + offset);
        volumes.push_back(std::move(volume));
    }
    for (const auto& volume : volumes)
        rows.push_back(volume.data() + offset);
    const int xtyStride = c.stride + wider;
    std::vector<double> xty(static_cast<size_t>(c.columns) * xtyStride, -1.0);
    for (int j = 0; j < c.columns; j++)
        std::copy_n(start.xty.begin() + static_cast<std::ptrdiff_t>(j) * c.stride, c.stride,
                    xty.begin() + static_cast<std::ptrdiff_t>(j) * xtyStride);
    Sums sums = start;
    RefitSumsBlock block = blockOf(c, design, xty.data(), sums);
    block.rows = rows.data();
    block.xtyStride = xtyStride;
    accumulateRefitSums(block, kernel);
    for (int j = 0; j < c.columns; j++) {
        // The columns' gaps keep what they held.
        if (!std::all_of(xty.begin() + static_cast<std::ptrdiff_t>(j) * xtyStride + c.stride,
                         xty.begin() + static_cast<std::ptrdiff_t>(j + 1) * xtyStride,
                         [](double v) { return v == -1.0; }))
            sums.xty.clear();
        std::copy_n(xty.begin() + static_cast<std::ptrdiff_t>(j) * xtyStride, c.stride,
                    sums.xty.begin() + static_cast<std::ptrdiff_t>(j) * c.stride);
    }
    return sums;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(RefitSums, EveryKernelGivesTheSequentialSumsToTheBit) {
    const int step = refitSumsVoxelStep;
    const std::vector<SumsCase> cases = {
        {"one column, one volume", 1, 1, step},
        {"two columns", 2, 16, 2 * step},
        {"three columns, odd chunk", 3, 7, step},
        {"a full column group", 4, 16, 4 * step},
        {"a group and a remainder of one", 5, 13, 3 * step},
        {"two groups and a remainder of three", 11, 16, 2 * step},
        {"twenty columns, a wide block", 20, 5, 32 * step},
        {"nine columns: a wide group and one, odd voxel steps", 9, 16, 5 * step},
        {"eight columns, one voxel step", 8, 3, step},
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
        const std::vector<std::pair<RefitSumsKernel, const char*>> kernels = {
            {RefitSumsKernel::portable, "portable kernel"},
            {RefitSumsKernel::avx2, "AVX2 kernel"},
            {RefitSumsKernel::best, "widest kernel"}};
        for (const auto& [choice, kernel] : kernels) {
            if (!refitSumsKernelAvailable(choice))
                continue;
            const Sums got = kernelSums(c, samples, design, start, choice);
            EXPECT_TRUE(sameBits(got.xty, expected.xty)) << c.name << ", " << kernel << ": X'y";
            EXPECT_TRUE(sameBits(got.sums, expected.sums)) << c.name << ", " << kernel << ": sums";
            EXPECT_TRUE(sameBits(got.squares, expected.squares)) << c.name << ", " << kernel << ": squares";
            const Sums inPlace = kernelSumsInPlace(c, samples, design, start, choice);
            EXPECT_TRUE(sameBits(inPlace.xty, expected.xty)) << c.name << ", " << kernel << ", in place: X'y";
            EXPECT_TRUE(sameBits(inPlace.sums, expected.sums)) << c.name << ", " << kernel << ", in place: sums";
            EXPECT_TRUE(sameBits(inPlace.squares, expected.squares))
                << c.name << ", " << kernel << ", in place: squares";
        }
    }
}

// The residuals' sums from a fit: every kernel must give, for each voxel of the block, the bits of
// the operations in their stated order (none fused), also for blocks that end inside a step of
// eight voxels and for models wider than the registers.
TEST(RefitSums, FittedSumsAreSubtractedInOrderByEveryKernel) {
    struct FitCase {
        const char* name;
        int columns;
        int count;
        int stride;
    };
    const int step = refitSumsVoxelStep;
    const std::vector<FitCase> cases = {
        {"one column, one voxel", 1, 1, step},
        {"four columns, a block ending inside a step", 4, 3 * step - 3, 3 * step},
        {"nine columns", 9, 5 * step, 5 * step},
        {"thirty-two columns, a long block", 32, 70 * step - 1, 70 * step},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> beta(-50.0, 50.0), sample(0.0, 65535.0), predictor(-3.0, 3.0);
    for (const FitCase& c : cases) {
        const size_t cells = static_cast<size_t>(c.columns) * c.stride;
        std::vector<double> betas(cells), xty(cells), columnSums(static_cast<size_t>(c.columns));
        std::vector<double> cross(static_cast<size_t>(c.columns) * c.columns);
        std::vector<double> startSums(static_cast<size_t>(c.stride)), startSquares(static_cast<size_t>(c.stride));
        for (double& v : betas)
            v = beta(random);
        for (double& v : xty)
            v = sample(random) * predictor(random) * 100.0;
        for (double& v : columnSums)
            v = predictor(random) * 100.0;
        for (double& v : cross)
            v = predictor(random) * 1000.0;
        for (size_t i = 0; i < startSums.size(); i++) {
            startSums[i] = sample(random) * 100.0;
            startSquares[i] = sample(random) * sample(random) * 100.0;
        }

        std::vector<double> expectedSums = startSums, expectedSquares = startSquares;
        for (int i = 0; i < c.count; i++) {
            for (int j = 0; j < c.columns; j++) {
                const double b = betas[static_cast<size_t>(j) * c.stride + i];
                expectedSums[static_cast<size_t>(i)] -= columnSums[static_cast<size_t>(j)] * b;
                expectedSquares[static_cast<size_t>(i)] -= 2.0 * b * xty[static_cast<size_t>(j) * c.stride + i];
                for (int l = j; l < c.columns; l++) {
                    const double weight = (l == j ? 1.0 : 2.0) * cross[static_cast<size_t>(j) * c.columns + l];
                    expectedSquares[static_cast<size_t>(i)] +=
                        weight * b * betas[static_cast<size_t>(l) * c.stride + i];
                }
            }
        }
        expectedSums.resize(static_cast<size_t>(c.count));
        expectedSquares.resize(static_cast<size_t>(c.count));

        for (const RefitSumsKernel kernel : {RefitSumsKernel::portable, RefitSumsKernel::best}) {
            std::vector<double> sums = startSums, squares = startSquares;
            RefitResidualBlock block;
            block.betas = betas.data();
            block.xty = xty.data();
            block.stride = c.stride;
            block.count = c.count;
            block.columns = c.columns;
            block.columnSums = columnSums.data();
            block.cross = cross.data();
            block.sums = sums.data();
            block.squares = squares.data();
            subtractFittedSums(block, kernel);
            sums.resize(static_cast<size_t>(c.count));
            squares.resize(static_cast<size_t>(c.count));
            const char* name = kernel == RefitSumsKernel::portable ? "portable kernel" : "widest kernel";
            EXPECT_TRUE(sameBits(sums, expectedSums)) << c.name << ", " << name << ": sums";
            EXPECT_TRUE(sameBits(squares, expectedSquares)) << c.name << ", " << name << ": squares";
        }
    }
}

} // namespace
