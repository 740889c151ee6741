// Per-volume motion correction and smoothing on the analytic noisy head: each stage per volume
// size against its byte floor (with the spread over the measured volumes), and the accuracy of the
// motion estimate against the known motion.
//
// With KESTRION_BENCH_PHANTOM_DIR set, the accuracy benchmark also writes its volumes, the true
// motions and its own estimates there, for scripts/bench_motion_dipy.py to put dipy's figure beside it.
#include "BenchReference.h"
#include "MotionPhantom.h"

#include "scanner/preprocessing/GaussianSmoothing.h"
#include "scanner/preprocessing/RigidMotion.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double noiseSigma = 20.0; // against about 1000 in the brain: a magnitude image's SNR of 50

// Voxel sizes of typical runs of each matrix: 224 mm, 240 mm and 208 mm fields of view.
VolumeGrid gridOf(const VolumeShape& shape, int shapeIndex) {
    const float sizes[3][3] = {{3.5f, 3.5f, 4.0f}, {2.5f, 2.5f, 2.5f}, {2.0f, 2.0f, 2.0f}};
    return {shape.columns, shape.rows, shape.slices, sizes[shapeIndex][0], sizes[shapeIndex][1], sizes[shapeIndex][2]};
}

const float benchMotion[MotionParameterCount] = {0.8f, -0.5f, 0.3f, 0.7f, -0.4f, 0.5f};

// The head as target, and the head after a small motion: what the fit meets from one volume to the next.
struct BenchRun {
    VolumeGrid grid;
    std::vector<uint16_t> target;
    std::vector<uint16_t> moved;

    explicit BenchRun(int shapeIndex)
        : grid(gridOf(benchVolumeShapes[shapeIndex], shapeIndex)),
          target(phantomVolume(grid, std::vector<float>(MotionParameterCount, 0.0f).data(), noiseSigma, 1)),
          moved(phantomVolume(grid, benchMotion, noiseSigma, 2)) {}
};

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Bytes per voxel of each stage's floor, counted from its code: a 16-bit volume read is 2, written 2.
constexpr double resliceBytes = 4; // source read, destination written
// The estimate: the target compared with the one its smoothed copy was made from, the source
// copied and smoothed in place, the smoothed target and source read by the fit.
constexpr double fitBytes = 4 + 4 + 4 + 4;
constexpr double smoothingBytes = 4; // the volume read and written once
constexpr double copyBytes = 4;      // the volume as read copied aside

void BM_RigidResampling(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const BenchRun run(shapeIndex);
    std::vector<uint16_t> destination(run.grid.voxelCount());
    const float params[MotionParameterCount] = {-0.7f, 0.45f, -0.3f, -0.6f, 0.35f, -0.45f};
    std::vector<double> times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        resampleVolumeRigidBody(run.moved.data(), destination.data(), run.grid, params);
        benchmark::DoNotOptimize(destination.data());
        times.push_back(nanosecondsSince(start));
    }
    reportAgainstFloor(state, "", times, resliceBytes * static_cast<double>(run.grid.voxelCount()));
}
BENCHMARK(BM_RigidResampling)->DenseRange(0, 2);

void BM_MotionFit(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const BenchRun run(shapeIndex);
    const MotionSampling sampling = motionSamplingFor(run.grid);
    MotionFitWorkspace workspace;
    workspace.prepare(run.grid);
    std::vector<double> times;
    MotionFitResult result;
    for (auto _ : state) {
        float params[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
        motionFitFailed = false;
        const Clock::time_point start = Clock::now();
        result = estimateRigidMotion(run.target.data(), run.moved.data(), run.grid, sampling, params, workspace);
        benchmark::DoNotOptimize(params);
        times.push_back(nanosecondsSince(start));
    }
    state.counters["fit_iterations"] = result.iterations;
    state.counters["used_voxels"] = result.usedVoxels;
    reportAgainstFloor(state, "", times, fitBytes * static_cast<double>(run.grid.voxelCount()));
}
BENCHMARK(BM_MotionFit)->DenseRange(0, 2);

void BM_GaussianSmoothing4mm(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const BenchRun run(shapeIndex);
    SmoothingScratch scratch;
    scratch.prepare(run.grid);
    std::vector<uint16_t> volume(run.grid.voxelCount());
    std::vector<double> times;
    for (auto _ : state) {
        std::memcpy(volume.data(), run.moved.data(), volume.size() * sizeof(uint16_t));
        const Clock::time_point start = Clock::now();
        smoothVolumeGaussian(volume.data(), run.grid, 4.0f, scratch);
        benchmark::DoNotOptimize(volume.data());
        times.push_back(nanosecondsSince(start));
    }
    reportAgainstFloor(state, "", times, smoothingBytes * static_cast<double>(run.grid.voxelCount()));
}
BENCHMARK(BM_GaussianSmoothing4mm)->DenseRange(0, 2);

// The motion fit's smoothing of each incoming volume: from the volume as read into the fit's copy.
void BM_GaussianSmoothingMotionFit(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const BenchRun run(shapeIndex);
    SmoothingScratch scratch;
    scratch.prepare(run.grid);
    std::vector<uint16_t> smoothed(run.grid.voxelCount());
    const float width = motionFitSmoothingWidth(run.grid);
    std::vector<double> times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        smoothVolumeGaussian(run.moved.data(), smoothed.data(), run.grid, width, scratch);
        benchmark::DoNotOptimize(smoothed.data());
        times.push_back(nanosecondsSince(start));
    }
    reportAgainstFloor(state, "", times, smoothingBytes * static_cast<double>(run.grid.voxelCount()));
}
BENCHMARK(BM_GaussianSmoothingMotionFit)->DenseRange(0, 2);

// What the run does per volume: copy the volume as read, fit, resample it in place, smooth it.
void BM_MotionCorrectionAndSmoothing(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const BenchRun run(shapeIndex);
    const MotionSampling sampling = motionSamplingFor(run.grid);
    SmoothingScratch scratch;
    scratch.prepare(run.grid);
    MotionFitWorkspace workspace;
    workspace.prepare(run.grid);
    std::vector<uint16_t> source(run.grid.voxelCount());
    std::vector<uint16_t> volume(run.grid.voxelCount());
    std::vector<double> times;
    for (auto _ : state) {
        std::memcpy(volume.data(), run.moved.data(), volume.size() * sizeof(uint16_t));
        float params[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
        motionFitFailed = false;
        const Clock::time_point start = Clock::now();
        std::memcpy(source.data(), volume.data(), volume.size() * sizeof(uint16_t));
        estimateRigidMotion(run.target.data(), source.data(), run.grid, sampling, params, workspace);
        resampleVolumeRigidBody(source.data(), volume.data(), run.grid, params);
        smoothVolumeGaussian(volume.data(), run.grid, 4.0f, scratch);
        benchmark::DoNotOptimize(volume.data());
        times.push_back(nanosecondsSince(start));
    }
    reportAgainstFloor(state, "", times,
                       (copyBytes + fitBytes + resliceBytes + smoothingBytes) *
                           static_cast<double>(run.grid.voxelCount()));
}
BENCHMARK(BM_MotionCorrectionAndSmoothing)->DenseRange(0, 2);

// The accuracy sizes: 64x64x32 (3.5 x 3.5 x 4 mm), 96x96x60 (2.5 mm), 104x104x72 (2 mm).
VolumeGrid accuracyGrid(int index) {
    const VolumeShape shapes[3] = {{64, 64, 32}, {96, 96, 60}, {104, 104, 72}};
    return gridOf(shapes[index], index);
}

// Head motions of a few millimetres and degrees, as between volumes of a restless run.
const float accuracyMotions[][MotionParameterCount] = {
    {1.2f, -0.8f, 0.6f, 1.5f, -1.0f, 0.8f},
    {-0.5f, 1.5f, -1.0f, -0.7f, 1.2f, -1.4f},
    {2.0f, 0.4f, 1.2f, 0.5f, 0.6f, 2.0f},
};
constexpr int accuracyPairs = 3;

bool writeBytes(const QString& path, const void* data, std::size_t bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(static_cast<const char*>(data), static_cast<qint64>(bytes)) == static_cast<qint64>(bytes);
}

// Fit and reslice of each moved head against the unmoved one, each with its own noise. Error: the
// largest distance over the brain between where the estimate and the truth put a voxel. Two
// phantoms: voxels that average their box (centres 0), and voxels that take the head at their
// centre alone, whose sharp edges alias (centres 1).
void BM_MotionAccuracyNoisyHead(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const PhantomVoxels voxels = state.range(1) == 0 ? PhantomVoxels::BoxAverage : PhantomVoxels::Centre;
    const VolumeGrid grid = accuracyGrid(index);
    const float still[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
    const std::vector<uint16_t> target = phantomVolume(grid, still, noiseSigma, 100, voxels);
    std::vector<std::vector<uint16_t>> moved;
    for (int k = 0; k < accuracyPairs; k++)
        moved.push_back(phantomVolume(grid, accuracyMotions[k], noiseSigma, 101 + static_cast<unsigned>(k), voxels));
    const std::vector<double> brain = brainPositions(grid);
    const MotionSampling sampling = motionSamplingFor(grid);
    MotionFitWorkspace workspace;
    workspace.prepare(grid);
    std::vector<uint16_t> corrected(grid.voxelCount());

    std::vector<double> errors, times;
    float estimates[accuracyPairs][MotionParameterCount] = {};
    for (auto _ : state) {
        errors.clear();
        for (int k = 0; k < accuracyPairs; k++) {
            float params[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
            motionFitFailed = false;
            const Clock::time_point start = Clock::now();
            estimateRigidMotion(target.data(), moved[static_cast<std::size_t>(k)].data(), grid, sampling, params,
                                workspace);
            resampleVolumeRigidBody(moved[static_cast<std::size_t>(k)].data(), corrected.data(), grid, params);
            benchmark::DoNotOptimize(corrected.data());
            times.push_back(nanosecondsSince(start));
            errors.push_back(largestPositionError(brain, params, accuracyMotions[k]));
            std::copy(params, params + MotionParameterCount, estimates[k]);
        }
    }
    const Spread error = spreadOf(errors);
    state.counters["error_mm_min"] = error.min;
    state.counters["error_mm_med"] = error.median;
    state.counters["error_mm_max"] = error.max;
    reportAgainstFloor(state, "fit_reslice", times, (fitBytes + resliceBytes) * static_cast<double>(grid.voxelCount()));

    const char* folder = std::getenv("KESTRION_BENCH_PHANTOM_DIR");
    if (!folder || !*folder)
        return;
    const QDir dir(QString::fromLocal8Bit(folder));
    // The second phantom's files are told apart by their prefix.
    const QString size = QStringLiteral("%1%2x%3x%4")
                             .arg(voxels == PhantomVoxels::Centre ? QStringLiteral("centres_") : QString())
                             .arg(grid.columns)
                             .arg(grid.rows)
                             .arg(grid.slices);
    QByteArray description = QStringLiteral("grid %1 %2 %3 %4 %5 %6\n")
                                 .arg(grid.columns)
                                 .arg(grid.rows)
                                 .arg(grid.slices)
                                 .arg(static_cast<double>(grid.pixelWidth))
                                 .arg(static_cast<double>(grid.pixelHeight))
                                 .arg(static_cast<double>(grid.sliceDistance))
                                 .toLatin1();
    const Spread time = spreadOf(times);
    description += QStringLiteral("ours_us %1\n").arg(time.median / 1e3).toLatin1();
    bool written = writeBytes(dir.filePath(size + QStringLiteral("_target.raw")), target.data(), target.size() * 2);
    for (int k = 0; k < accuracyPairs; k++) {
        const QString name = QStringLiteral("%1_moved_%2.raw").arg(size).arg(k);
        written = written && writeBytes(dir.filePath(name), moved[static_cast<std::size_t>(k)].data(),
                                        moved[static_cast<std::size_t>(k)].size() * 2);
        description += QStringLiteral("pair %1").arg(name).toLatin1();
        for (float value : accuracyMotions[k])
            description += QStringLiteral(" %1").arg(static_cast<double>(value), 0, 'g', 9).toLatin1();
        for (float value : estimates[k])
            description += QStringLiteral(" %1").arg(static_cast<double>(value), 0, 'g', 9).toLatin1();
        description += '\n';
    }
    written = written && writeBytes(dir.filePath(size + QStringLiteral(".txt")), description.constData(),
                                    static_cast<std::size_t>(description.size()));
    if (!written)
        state.SkipWithError("the phantom files could not be written");
}
BENCHMARK(BM_MotionAccuracyNoisyHead)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"size", "centres"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
