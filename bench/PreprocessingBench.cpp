// Per-volume motion correction and smoothing: each stage per volume size, as time per volume and as
// a ratio to the same-run copy of the volume's bytes.
#include "BenchReference.h"

#include "GaussianSmoothing.h"
#include "RigidMotion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Voxel sizes of typical runs of each matrix: 224 mm, 240 mm and 208 mm fields of view.
VolumeGrid benchGrid(int shapeIndex) {
    const VolumeShape& shape = benchVolumeShapes[shapeIndex];
    const float sizes[3][3] = {{3.5f, 3.5f, 4.0f}, {2.5f, 2.5f, 2.5f}, {2.0f, 2.0f, 2.0f}};
    return {shape.columns, shape.rows, shape.slices, sizes[shapeIndex][0], sizes[shapeIndex][1], sizes[shapeIndex][2]};
}

// A head-like blob with inner texture, and the same moved by a small rigid motion: what the fit
// meets from one volume to the next.
struct BenchRun {
    VolumeGrid grid;
    std::vector<uint16_t> target;
    std::vector<uint16_t> moved;

    explicit BenchRun(int shapeIndex)
        : grid(benchGrid(shapeIndex)), target(grid.voxelCount()), moved(grid.voxelCount()) {
        const double cx = (grid.columns - 1) / 2.0, cy = (grid.rows - 1) / 2.0, cz = (grid.slices - 1) / 2.0;
        std::size_t i = 0;
        for (int z = 0; z < grid.slices; z++)
            for (int y = 0; y < grid.rows; y++)
                for (int x = 0; x < grid.columns; x++) {
                    const double u = (x - cx) / (0.38 * grid.columns), v = (y - cy) / (0.42 * grid.rows),
                                 w = (z - cz) / (0.4 * grid.slices);
                    const double envelope = 1.0 / (1.0 + std::exp((u * u + v * v + w * w - 1.0) * 12.0));
                    const double texture = 1.0 + 0.25 * std::sin(6.3 * u + 0.7) * std::cos(5.1 * v) +
                                           0.2 * std::sin(5.8 * w + 1.3 * u) + 0.1 * std::sin(17.0 * u * v);
                    target[i++] = static_cast<uint16_t>(std::lround(900.0 * envelope * texture));
                }
        const float motion[MotionParameterCount] = {0.8f, -0.5f, 0.3f, 0.7f, -0.4f, 0.5f};
        resampleVolumeRigidBody(target.data(), moved.data(), grid, motion);
    }
};

using Clock = std::chrono::steady_clock;

double nanoseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void finish(benchmark::State& state, int shapeIndex, double totalNanoseconds) {
    reportRatioToCopy(state, benchVolumeShapes[shapeIndex],
                      totalNanoseconds /
                          static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

void BM_RigidResampling(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const BenchRun run(shapeIndex);
    std::vector<uint16_t> destination(run.grid.voxelCount());
    const float params[MotionParameterCount] = {-0.7f, 0.45f, -0.3f, -0.6f, 0.35f, -0.45f};
    double total = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        resampleVolumeRigidBody(run.moved.data(), destination.data(), run.grid, params);
        benchmark::DoNotOptimize(destination.data());
        total += nanoseconds(start);
    }
    finish(state, shapeIndex, total);
}
BENCHMARK(BM_RigidResampling)->DenseRange(0, 2);

void BM_MotionFit(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const BenchRun run(shapeIndex);
    const MotionSampling sampling = motionSamplingFor(run.grid);
    double total = 0;
    int iterations = 0;
    for (auto _ : state) {
        float params[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
        motionFitFailed = false;
        const Clock::time_point start = Clock::now();
        iterations = fitRigidMotion(run.target.data(), run.moved.data(), run.grid, sampling, params).iterations;
        benchmark::DoNotOptimize(params);
        total += nanoseconds(start);
    }
    state.counters["fit_iterations"] = iterations;
    finish(state, shapeIndex, total);
}
BENCHMARK(BM_MotionFit)->DenseRange(0, 2);

void BM_GaussianSmoothing4mm(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const BenchRun run(shapeIndex);
    SmoothingScratch scratch;
    scratch.prepare(run.grid);
    std::vector<uint16_t> volume(run.grid.voxelCount());
    double total = 0;
    for (auto _ : state) {
        std::memcpy(volume.data(), run.moved.data(), volume.size() * sizeof(uint16_t));
        const Clock::time_point start = Clock::now();
        smoothVolumeGaussian(volume.data(), run.grid, 4.0f, scratch);
        benchmark::DoNotOptimize(volume.data());
        total += nanoseconds(start);
    }
    finish(state, shapeIndex, total);
}
BENCHMARK(BM_GaussianSmoothing4mm)->DenseRange(0, 2);

// What the run does per volume: copy the volume as read, fit, resample it in place, smooth it.
void BM_MotionCorrectionAndSmoothing(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const BenchRun run(shapeIndex);
    const MotionSampling sampling = motionSamplingFor(run.grid);
    SmoothingScratch scratch;
    scratch.prepare(run.grid);
    std::vector<uint16_t> source(run.grid.voxelCount());
    std::vector<uint16_t> volume(run.grid.voxelCount());
    double total = 0;
    for (auto _ : state) {
        std::memcpy(volume.data(), run.moved.data(), volume.size() * sizeof(uint16_t));
        float params[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
        motionFitFailed = false;
        const Clock::time_point start = Clock::now();
        std::memcpy(source.data(), volume.data(), volume.size() * sizeof(uint16_t));
        fitRigidMotion(run.target.data(), source.data(), run.grid, sampling, params);
        resampleVolumeRigidBody(source.data(), volume.data(), run.grid, params);
        smoothVolumeGaussian(volume.data(), run.grid, 4.0f, scratch);
        benchmark::DoNotOptimize(volume.data());
        total += nanoseconds(start);
    }
    finish(state, shapeIndex, total);
}
BENCHMARK(BM_MotionCorrectionAndSmoothing)->DenseRange(0, 2);

} // namespace
