// The incremental GLM per volume with 4, 8, 16 and 32 predictors (task predictors, then constant
// and linear trend) and 2 t maps, the update also with 2 and 8 stage threads: the recursive update of an ordinary
// volume, and the refit at the volume where the predictors enter (after 100 volumes, and after 1000 volumes of the
// largest size with 20 predictors: a long run with a large design; and the same refit after the mask changed at
// volume 500, which drops the running sums, so that the refit reads every volume). Each per volume size, against
// its byte floor, with the spread over the measured volumes.
//
// The update is timed as the real-time step sees it: the step's read, motion and smoothing stages
// pass between two updates and leave none of the GLM state in the caches (at 64x64x30 with 4
// predictors the 4.9 MB state would otherwise stay in the last-level cache from one update to the
// next, which the step never allows). So before each timed update the state's cache lines (betas,
// residual sums, maps, mask and the new volume) are flushed to memory, outside the timed part.
// "ns_per_analysed_voxel" is the median per analysed voxel, for comparison with the step's GLM
// stage (realtime_bench), whose mask holds a different number of voxels; "mask_runs" counts the
// mask's runs of consecutive analysed voxels.
//
// Floors: the GLM state read and written once, N + Nm (18 + 16p + 4c) bytes for N voxels of which Nm are analysed,
// p predictors and c maps (mask, sample, betas and residual sum read and written, maps written); a refit reads
// the analysed voxels' samples of every earlier volume once besides (2 Nm per volume).
// A refit adds the volumes after those whose sums the earlier steps kept ("summed_volumes", whole chunks); the
// steps before it carry that work, a part of the voxels over one chunk each, in the update's figures.
// "sums_kept": whether the refit still had them (0 after the mask change).
#include "BenchReference.h"

#include "realtime/model/ConfoundPredictors.h"
#include "realtime/model/IncrementalGlm.h"
#include "realtime/model/TaskPredictors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int distinctVolumes = 8; // the update's volume pointers cycle through these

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
    int nrOfPredictors;
    std::vector<int> weights; // "task 0" and "task 1 - task 0"
    std::vector<int> selected = {1, 3};
    std::vector<int> usable = {0, 0};
    std::vector<double> betas;
    std::vector<float> maps;
    IncrementalGlm glm;

    // allDistinct: every volume in memory of its own (copies of the distinct ones), as a refit
    // reads them in a run.
    GlmBenchRun(int shapeIndex, int volumeCount, int predictorCount, bool allDistinct = false)
        : shape(benchVolumeShapes[shapeIndex]), nrOfVolumes(volumeCount), nrOfPredictors(predictorCount) {
        const int tasks = nrOfPredictors - 2;
        weights.assign(2 * static_cast<size_t>(nrOfPredictors), 0);
        weights[0] = 1;
        weights[static_cast<size_t>(nrOfPredictors)] = -1;
        weights[static_cast<size_t>(nrOfPredictors) + 1] = 1;
        HrfKernel kernel;
        computeHrfKernel(2000, false, HrfParameters(), kernel);
        std::vector<float> scratch(static_cast<size_t>(nrOfVolumes));
        // Blocks of 8 volumes with a period and a start of their own, so that no two are alike.
        for (int p = 0; p < tasks; p++) {
            std::vector<float> predictor(static_cast<size_t>(nrOfVolumes), 0.0f);
            for (int start = 10 + 3 * p; start < nrOfVolumes; start += 24 + 2 * p)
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
        if (allDistinct) {
            for (int t = distinctVolumes; t < nrOfVolumes; t++)
                volumes.push_back(volumes[static_cast<size_t>(t % distinctVolumes)]);
        }
        for (int t = 0; t < nrOfVolumes; t++)
            volumePointers.push_back(volumes[static_cast<size_t>(t % static_cast<int>(volumes.size()))].data());

        firstOnsets.assign(static_cast<size_t>(tasks), 0); // every task predictor is in the model from its refit on
        betas.assign(static_cast<size_t>(nrOfPredictors + 1) * voxels, 0.0);
        maps.assign(2 * voxels, 0.0f);
    }

    // A fresh run whose task predictors all enter at refitVolume; from volume maskChange on (when
    // given) one analysed voxel at the edge of the blob is no longer analysed.
    void restart(int refitVolume, int maskChange = -1) {
        if (changedVoxel >= 0)
            mask[static_cast<size_t>(changedVoxel)] = 1;
        changedVoxel = -1;
        inclusion.assign(static_cast<size_t>(nrOfPredictors - 2), refitVolume);
        std::fill(betas.begin(), betas.end(), 0.0);
        IncrementalGlm::Limits limits;
        limits.voxels = static_cast<long long>(shape.voxels());
        limits.nrOfVolumes = nrOfVolumes;
        limits.maxColumns = nrOfPredictors;
        limits.maxContrasts = 2;
        glm.allocate(limits, betas.data());
        for (int n = 0; n < refitVolume; n++) {
            if (n == maskChange) {
                changedVoxel = static_cast<int>(std::find(mask.begin(), mask.end(), 1) - mask.begin());
                mask[static_cast<size_t>(changedVoxel)] = 0;
            }
            step(n);
        }
    }
    int changedVoxel = -1;

    GlmStepResult step(int n) {
        GlmDesignInput design;
        design.predictors = predictorPointers.data();
        design.taskPredictors = nrOfPredictors - 2;
        design.confoundPredictors = 2;
        design.firstOnsets = firstOnsets.data();
        design.inclusionVolumes = inclusion.data();
        design.nrOfInclusionVolumes = nrOfPredictors - 2;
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

// Writes every cache line of bytes at first back to memory and drops it from all caches.
void flushFromCaches(const void* first, std::size_t bytes) {
#if defined(__SSE2__)
    const char* begin = static_cast<const char*>(first);
    for (std::size_t offset = 0; offset < bytes; offset += 64)
        _mm_clflush(begin + offset);
    if (bytes > 0)
        _mm_clflush(begin + bytes - 1);
#else
    (void)first;
    (void)bytes;
#endif
}

// The GLM state of the update of volume n out of the caches, as after the step's other stages.
void flushUpdateState(const GlmBenchRun& run, int n) {
    const std::size_t voxels = run.shape.voxels();
    flushFromCaches(run.betas.data(), run.betas.size() * sizeof(double));
    flushFromCaches(run.maps.data(), run.maps.size() * sizeof(float));
    flushFromCaches(run.mask.data(), voxels);
    flushFromCaches(run.volumePointers[static_cast<std::size_t>(n)], voxels * sizeof(unsigned short));
#if defined(__SSE2__)
    _mm_mfence();
#endif
}

double nanoseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The floor of the step of volume n (see above); earlierVolumes is n for a refit, 0 for an update.
double stepBytes(const GlmBenchRun& run, int earlierVolumes) {
    const double analysed = static_cast<double>(std::count(run.mask.begin(), run.mask.end(), 1));
    const double voxels = static_cast<double>(run.shape.voxels());
    const double maps = 2;
    return voxels + analysed * (18.0 + 16.0 * run.nrOfPredictors + 4.0 * maps) + 2.0 * analysed * earlierVolumes;
}

void finish(benchmark::State& state, const GlmBenchRun& run, const std::vector<double>& times, int earlierVolumes) {
    state.counters["analysed_voxels"] = static_cast<double>(std::count(run.mask.begin(), run.mask.end(), 1));
    state.counters["predictors"] = run.nrOfPredictors;
    double runs = 0;
    for (std::size_t v = 0; v < run.mask.size(); v++)
        runs += run.mask[v] != 0 && (v == 0 || run.mask[v - 1] == 0);
    state.counters["mask_runs"] = runs;
    reportAgainstFloor(state, "", times, stepBytes(run, earlierVolumes));
}

void BM_GlmUpdate2Maps(benchmark::State& state) {
    const StageThreadsFor threads(static_cast<int>(state.range(2)));
    constexpr int volumesHeld = 1000;
    constexpr int refitVolume = 120; // after the onset of every task predictor: a design of full rank
    GlmBenchRun run(static_cast<int>(state.range(0)), volumesHeld, static_cast<int>(state.range(1)));
    run.restart(refitVolume);
    run.step(refitVolume);
    int n = refitVolume + 1;
    std::vector<double> times;
    for (auto _ : state) {
        if (n == volumesHeld) {
            state.PauseTiming();
            run.restart(refitVolume);
            run.step(refitVolume);
            n = refitVolume + 1;
            state.ResumeTiming();
        }
        flushUpdateState(run, n);
        const Clock::time_point start = Clock::now();
        const GlmStepResult result = run.step(n++);
        benchmark::DoNotOptimize(run.maps.data());
        times.push_back(nanoseconds(start));
        if (result.refitted || !result.mapsComputed)
            state.SkipWithError("not an update step");
    }
    finish(state, run, times, 0);
    state.counters["ns_per_analysed_voxel"] = spreadOf(times).median / state.counters["analysed_voxels"];
}
BENCHMARK(BM_GlmUpdate2Maps)
    ->ArgsProduct({{0, 1, 2}, {4, 8, 16, 32}, {1}})
    ->ArgsProduct({{0, 1, 2}, {4, 32}, {2, 8}})
    ->ArgNames({"shape", "predictors", "threads"})
    ->Unit(benchmark::kMillisecond);

// The refit at volume refitVolume, every earlier volume in memory of its own; with maskChange, after
// a change of the mask at that volume.
void measureRefit(benchmark::State& state, int shapeIndex, int predictors, int refitVolume, int maskChange = -1) {
    GlmBenchRun run(shapeIndex, refitVolume + 1, predictors, true);
    std::vector<double> times;
    int summed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        run.restart(refitVolume, maskChange);
        summed = run.glm.volumesSummed();
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const GlmStepResult result = run.step(refitVolume);
        benchmark::DoNotOptimize(run.maps.data());
        times.push_back(nanoseconds(start));
        if (!result.refitted)
            state.SkipWithError("not a refit");
    }
    state.counters["volume"] = refitVolume;
    state.counters["summed_volumes"] = summed;
    state.counters["sums_kept"] = run.glm.volumesSummed() > 0; // by the last refit
    finish(state, run, times, refitVolume);
}

void BM_GlmRefitAfter100Volumes(benchmark::State& state) {
    measureRefit(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 99);
}
BENCHMARK(BM_GlmRefitAfter100Volumes)
    ->ArgsProduct({{0, 1, 2}, {4, 32}})
    ->ArgNames({"shape", "predictors"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A long run with a large design: the refit at volume 1000 of the largest volumes with 20 predictors.
void BM_GlmRefitAfter1000Volumes(benchmark::State& state) {
    measureRefit(state, 2, 20, 999);
}
BENCHMARK(BM_GlmRefitAfter1000Volumes)->Iterations(5)->Unit(benchmark::kMillisecond);

// The same after a mask change at volume 500: the running sums are gone and the refit reads every volume.
void BM_GlmRefitAfter1000VolumesWithoutSums(benchmark::State& state) {
    measureRefit(state, 2, 20, 999, 500);
    if (state.counters["sums_kept"] != 0)
        state.SkipWithError("the running sums were kept");
}
BENCHMARK(BM_GlmRefitAfter1000VolumesWithoutSums)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
