// Single-trial estimation of a finished run: 80 one-volume trials of a 64x64x30 run of 300
// volumes, t values with z normalisation (the default), against the 2 s the estimation may take,
// as the offline dialog runs it: each map written into the data set's FMP file as it is made.
// Its floor: every trial's window read once (n samples per voxel) and one map written per trial.

#include "BenchReference.h"
#include "classify/SingleTrialEstimation.h"

#include <QTemporaryDir>

#include <chrono>
#include <random>
#include <vector>

namespace {

constexpr int trialRunVolumes = 300;
constexpr int trialsPerCondition = 40;

struct TrialBenchRun {
    VolumeShape shape = benchVolumeShapes[0];
    std::vector<std::vector<uint16_t>> volumes;
    std::vector<const uint16_t*> pointers;
    std::vector<ProtocolCondition> conditions;

    TrialBenchRun() {
        std::mt19937 random(9);
        std::uniform_int_distribution<int> noise(0, 40);
        volumes.assign(trialRunVolumes, std::vector<uint16_t>(shape.voxels()));
        for (auto& volume : volumes) {
            for (auto& sample : volume)
                sample = static_cast<uint16_t>(900 + noise(random));
            pointers.push_back(volume.data());
        }
        ProtocolCondition rest, a, b;
        rest.name = "Rest";
        a.name = "A";
        b.name = "B";
        rest.addInterval(1, 4);
        for (int i = 0; i < trialsPerCondition; i++) {
            a.addInterval(5 + 7 * i, 5 + 7 * i);
            b.addInterval(8 + 7 * i, 8 + 7 * i);
        }
        conditions = {rest, a, b};
    }
};

void BM_SingleTrialEstimation(benchmark::State& state) {
    static const TrialBenchRun run;
    HrfKernel kernel;
    computeHrfKernel(2000, false, HrfParameters{}, kernel);
    SingleTrialOptions options; // pre 2, post 5: windows of 8 volumes
    const TrialDataSet data{run.pointers.data(), trialRunVolumes, run.shape.columns, run.shape.rows, run.shape.slices};
    QTemporaryDir folder;
    const QString fmpPath = folder.filePath(QStringLiteral("run_Trials.fmp"));
    std::vector<double> perRun;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ClassificationFileResult written;
        const SingleTrialResult result =
            writeSingleTrialMaps(data, run.conditions, {1, 2}, options, kernel, fmpPath, written);
        perRun.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        if (!result.ok || !written.ok() || result.maps.names.size() != 2 * trialsPerCondition)
            state.SkipWithError("estimation failed");
    }
    const Spread spread = spreadOf(perRun);
    state.counters["ms_median"] = spread.median / 1e6;
    state.counters["target_ms"] = 2000.0;
    // Per trial: 8 window samples of 2 bytes read and one 4-byte estimate written per voxel.
    const double floorBytes = 2.0 * trialsPerCondition * static_cast<double>(run.shape.voxels()) * (8 * 2 + 4);
    reportAgainstFloor(state, "run", perRun, floorBytes);
}
BENCHMARK(BM_SingleTrialEstimation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
