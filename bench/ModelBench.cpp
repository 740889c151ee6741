// The incremental GLM per volume with 4 predictors (two task predictors, constant, linear trend)
// and 2 t maps: the recursive update of an ordinary volume, and the refit at the volume where a
// predictor enters (after 100 volumes). Each per volume size, as time per volume and as a ratio
// to the same-run copy of the volume's bytes.
#include "BenchReference.h"

#include "ConfoundPredictors.h"
#include "IncrementalGlm.h"
#include "TaskPredictors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int distinctVolumes = 8; // the run's volume pointers cycle through these

// A head-like blob (the analysed voxels, about half of the volume) whose voxels follow two task
// predictors with noise, and a design of nrOfVolumes volumes.
struct GlmBenchRun {
    VolumeShape shape;
    int nrOfVolumes;
    std::vector<std::vector<float>> predictors;
    std::vector<const float*> predictorPointers;
    std::vector<std::vector<unsigned short>> volumes;
    std::vector<const unsigned short*> volumePointers;
    std::vector<unsigned char> mask;
    std::vector<int> firstOnsets, inclusion;
    std::vector<int> weights = {1, 0, 0, 0, -1, 1, 0, 0};
    std::vector<int> selected = {1, 3};
    std::vector<int> usable = {0, 0};
    std::vector<double> betas;
    std::vector<float> maps;
    IncrementalGlm glm;

    GlmBenchRun(int shapeIndex, int volumeCount) : shape(benchVolumeShapes[shapeIndex]), nrOfVolumes(volumeCount) {
        HrfKernel kernel;
        computeHrfKernel(2000, false, HrfParameters(), kernel);
        std::vector<float> scratch(static_cast<size_t>(nrOfVolumes));
        for (int p = 0; p < 2; p++) {
            std::vector<float> predictor(static_cast<size_t>(nrOfVolumes), 0.0f);
            for (int start = 10 + 6 * p; start < nrOfVolumes; start += 24)
                std::fill(predictor.begin() + start, predictor.begin() + std::min(start + 8, nrOfVolumes), 1.0f);
            convolveVolumeTimeCourse(predictor.data(), nrOfVolumes, kernel, scratch.data());
            predictors.push_back(predictor);
        }
        for (int j = 0; j < 2; j++) {
            std::vector<float> confound(static_cast<size_t>(nrOfVolumes));
            fillConfoundPredictor(j, 2, nrOfVolumes, confound.data());
            predictors.push_back(confound);
        }
        for (const auto& p : predictors)
            predictorPointers.push_back(p.data());

        const size_t voxels = shape.voxels();
        mask.assign(voxels, 0);
        std::vector<float> blob(voxels);
        const double cx = (shape.columns - 1) / 2.0, cy = (shape.rows - 1) / 2.0, cz = (shape.slices - 1) / 2.0;
        size_t i = 0;
        for (int z = 0; z < shape.slices; z++)
            for (int y = 0; y < shape.rows; y++)
                for (int x = 0; x < shape.columns; x++, i++) {
                    const double u = (x - cx) / (0.38 * shape.columns), v = (y - cy) / (0.42 * shape.rows),
                                 w = (z - cz) / (0.4 * shape.slices);
                    blob[i] = static_cast<float>(900.0 / (1.0 + std::exp((u * u + v * v + w * w - 1.0) * 12.0)));
                    mask[i] = blob[i] > 100.0f && z > 0 && z < shape.slices - 1;
                }
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 10.0f);
        volumes.assign(distinctVolumes, std::vector<unsigned short>(voxels));
        for (int t = 0; t < distinctVolumes; t++)
            for (size_t k = 0; k < voxels; k++)
                volumes[static_cast<size_t>(t)][k] = static_cast<unsigned short>(
                    std::clamp(blob[k] * (1.0f + 0.02f * predictors[0][static_cast<size_t>(t) + 20]) + noise(random),
                               0.0f, 65535.0f));
        for (int t = 0; t < nrOfVolumes; t++)
            volumePointers.push_back(volumes[static_cast<size_t>(t % distinctVolumes)].data());

        firstOnsets.assign(2, 0); // both task predictors are in the model from their refit on
        betas.assign(5 * voxels, 0.0);
        maps.assign(2 * voxels, 0.0f);
    }

    // A fresh run whose both task predictors enter at refitVolume.
    void restart(int refitVolume) {
        inclusion = {refitVolume, refitVolume};
        std::fill(betas.begin(), betas.end(), 0.0);
        IncrementalGlm::Limits limits;
        limits.voxels = static_cast<long long>(shape.voxels());
        limits.nrOfVolumes = nrOfVolumes;
        limits.maxColumns = 4;
        limits.maxContrasts = 2;
        glm.allocate(limits, betas.data());
        for (int n = 0; n < refitVolume; n++)
            step(n);
    }

    GlmStepResult step(int n) {
        GlmDesignInput design;
        design.predictors = predictorPointers.data();
        design.taskPredictors = 2;
        design.confoundPredictors = 2;
        design.firstOnsets = firstOnsets.data();
        design.inclusionVolumes = inclusion.data();
        design.nrOfInclusionVolumes = 2;
        GlmContrastInput contrasts;
        contrasts.weights = weights.data();
        contrasts.weightCount = static_cast<long long>(weights.size());
        contrasts.selected = selected.data();
        contrasts.nrOfContrasts = 2;
        contrasts.usable = usable.data();
        GlmVoxelInput data;
        data.volumes = volumePointers.data();
        data.mask = mask.data();
        return glm.step(n, design, contrasts, data, maps.data());
    }
};

using Clock = std::chrono::steady_clock;

double nanoseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void finish(benchmark::State& state, const GlmBenchRun& run, double totalNanoseconds) {
    state.counters["analysed_voxels"] = static_cast<double>(std::count(run.mask.begin(), run.mask.end(), 1));
    reportRatioToCopy(state, run.shape,
                      totalNanoseconds /
                          static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

void BM_GlmUpdate4Predictors2Maps(benchmark::State& state) {
    constexpr int volumesHeld = 1000;
    constexpr int refitVolume = 40;
    GlmBenchRun run(static_cast<int>(state.range(0)), volumesHeld);
    run.restart(refitVolume);
    run.step(refitVolume);
    int n = refitVolume + 1;
    double total = 0;
    for (auto _ : state) {
        if (n == volumesHeld) {
            state.PauseTiming();
            run.restart(refitVolume);
            run.step(refitVolume);
            n = refitVolume + 1;
            state.ResumeTiming();
        }
        const Clock::time_point start = Clock::now();
        const GlmStepResult result = run.step(n++);
        benchmark::DoNotOptimize(run.maps.data());
        total += nanoseconds(start);
        if (result.refitted || !result.mapsComputed)
            state.SkipWithError("not an update step");
    }
    finish(state, run, total);
}
BENCHMARK(BM_GlmUpdate4Predictors2Maps)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_GlmRefitAfter100Volumes(benchmark::State& state) {
    constexpr int refitVolume = 99;
    GlmBenchRun run(static_cast<int>(state.range(0)), refitVolume + 1);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        run.restart(refitVolume);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const GlmStepResult result = run.step(refitVolume);
        benchmark::DoNotOptimize(run.maps.data());
        total += nanoseconds(start);
        if (!result.refitted)
            state.SkipWithError("not a refit");
    }
    finish(state, run, total);
}
BENCHMARK(BM_GlmRefitAfter100Volumes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
