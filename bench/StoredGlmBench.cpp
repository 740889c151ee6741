// The standard GLM after a run: a 64x64x30 run of 300 volumes fitted to 6 predictors, against a
// plain pass over the same bytes (every sample of every volume read once and summed).

#include "BenchReference.h"
#include "realtime/stored/StandardGlm.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int runVolumes = 300;
constexpr int runPredictors = 6;

struct BenchRun {
    VolumeShape shape = benchVolumeShapes[0];
    std::vector<std::vector<unsigned short>> volumes;
    std::vector<const unsigned short*> volumePointers;
    std::vector<std::vector<float>> predictors;
    std::vector<const float*> predictorPointers;

    BenchRun() {
        std::mt19937 random(3);
        std::uniform_int_distribution<int> noise(0, 40);
        volumes.assign(runVolumes, std::vector<unsigned short>(shape.voxels()));
        for (auto& volume : volumes) {
            for (auto& sample : volume)
                sample = static_cast<unsigned short>(900 + noise(random));
            volumePointers.push_back(volume.data());
        }
        // Four task predictors of blocks at different periods, the constant and a linear trend.
        for (int p = 0; p < 4; p++) {
            std::vector<float> course(runVolumes);
            for (int t = 0; t < runVolumes; t++)
                course[t] = ((t / (10 + 3 * p)) % 2 == 1) ? 1.0f : 0.0f;
            predictors.push_back(course);
        }
        predictors.emplace_back(runVolumes, 1.0f);
        std::vector<float> trend(runVolumes);
        for (int t = 0; t < runVolumes; t++)
            trend[t] = -1.0f + 2.0f * t / (runVolumes - 1);
        predictors.push_back(trend);
        for (const auto& course : predictors)
            predictorPointers.push_back(course.data());
    }
};

const BenchRun& benchRun() {
    static const BenchRun run;
    return run;
}

double plainPassNanoseconds(const BenchRun& run) {
    static double measured = 0.0;
    if (measured > 0.0)
        return measured;
    constexpr int repetitions = 5;
    uint64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; i++) {
        for (const unsigned short* volume : run.volumePointers)
            for (std::size_t v = 0; v < run.shape.voxels(); v++)
                total += volume[v];
        benchmark::DoNotOptimize(total);
    }
    measured = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / repetitions;
    return measured;
}

void BM_StandardGlmOfRun(benchmark::State& state) {
    const BenchRun& run = benchRun();
    const VolumeGrid grid{run.shape.columns, run.shape.rows, run.shape.slices};
    std::vector<float> values(static_cast<std::size_t>(glmLayerCount(runPredictors, false)) * grid.voxels());
    double nanoseconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const GlmDesign design = buildGlmDesign(run.predictorPointers.data(), runPredictors, runVolumes);
        std::fill(values.begin(), values.end(), 0.0f);
        fitStandardGlm(design, run.volumePointers.data(), grid, nullptr, true, values.data(), nullptr);
        benchmark::DoNotOptimize(values.data());
        nanoseconds += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    const double perRun = nanoseconds / static_cast<double>(state.iterations());
    const double pass = plainPassNanoseconds(run);
    state.counters["ms_per_run"] = perRun / 1e6;
    state.counters["pass_ms"] = pass / 1e6;
    state.counters["ratio_to_pass"] = pass > 0 ? perRun / pass : 0;
    // Floor: every sample of the run read once.
    const std::vector<double> perVolume(1, perRun / runVolumes);
    reportAgainstFloor(state, "per_volume", perVolume, 2.0 * static_cast<double>(run.shape.voxels()));
}
BENCHMARK(BM_StandardGlmOfRun)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
