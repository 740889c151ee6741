// The standard GLM after a run: a 64x64x30 run of 300 volumes fitted to 6 predictors, against a
// plain pass over the same bytes (every sample of every volume read once and summed).
// The multi-run GLM: three stored runs of 196 volumes (the head phantom's 32x32x10 and 64x64x30;
// conditions Rest, TaskA and TaskB, the second run with the task order swapped), 5 columns, fitted slice by slice and
// row by row as the analysis reads them, against its byte floor: the runs' samples read once at the same-run copy rate.
// With KESTRION_BENCH_PHANTOM_DIR set it writes its design, samples, time and betas there for
// scripts/bench_multirun_numpy.py, which times numpy's lstsq on the same voxels.

#include "BenchReference.h"
#include "realtime/stored/MultiRunDesign.h"
#include "realtime/stored/MultiRunGlm.h"
#include "realtime/stored/StandardGlm.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int runVolumes = 300;
// The constructor of BenchRun must push exactly this many courses (4 task blocks, 1 constant, 1
// trend), because buildGlmDesign is told this count and reads that many pointers.
constexpr int runPredictors = 6;

// Synthetic input for the single-run fit. The two pointer vectors address the buffers owned by
// volumes and predictors, so those must not be resized or refilled after construction; benchRun
// hands the object out by const reference.
struct BenchRun {
    VolumeShape shape = benchVolumeShapes[0];
    std::vector<std::vector<unsigned short>> volumes;
    std::vector<const unsigned short*> volumePointers;
    std::vector<std::vector<float>> predictors;
    std::vector<const float*> predictorPointers;

    BenchRun() {
        // The fixed seed gives the same samples, 900 to 940, in every process, so timings of
        // different builds compare the same data.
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
            // Integer division numbers the blocks and odd blocks are on. For p = 0 a block lasts
            // 10 volumes, so volumes 0 to 9 give 0 and 10 to 19 give 1; for p = 3 it lasts 19. The
            // differing periods keep the columns from being copies of each other.
            for (int t = 0; t < runVolumes; t++)
                course[t] = ((t / (10 + 3 * p)) % 2 == 1) ? 1.0f : 0.0f;
            predictors.push_back(course);
        }
        predictors.emplace_back(runVolumes, 1.0f);
        std::vector<float> trend(runVolumes);
        // Runs from -1 at volume 0 to +1 at volume 299. The factor 2.0f makes the division a float
        // one; in integers it would drop the fraction.
        for (int t = 0; t < runVolumes; t++)
            trend[t] = -1.0f + 2.0f * t / (runVolumes - 1);
        predictors.push_back(trend);
        for (const auto& course : predictors)
            predictorPointers.push_back(course.data());
    }
};

// Built on the first call and kept, so the repeated calls the benchmark library makes while
// choosing an iteration count don't generate the run again.
const BenchRun& benchRun() {
    static const BenchRun run;
    return run;
}

// Mean time of one pass over five repetitions. The first result is kept for the rest of the
// process and returned whatever run is passed later, so it holds for one run only.
double plainPassNanoseconds(const BenchRun& run) {
    static double measured = 0.0;
    if (measured > 0.0)
        return measured;
    constexpr int repetitions = 5;
    // 64 bits are needed: one pass adds about 37 million samples near 920, some 34 thousand
    // million, which overflows 32 bits.
    uint64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; i++) {
        for (const unsigned short* volume : run.volumePointers)
            for (std::size_t v = 0; v < run.shape.voxels(); v++)
                total += volume[v];
        // Makes the sum count as used; otherwise the compiler could drop the loops and the pass
        // would time nothing.
        benchmark::DoNotOptimize(total);
    }
    measured = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / repetitions;
    return measured;
}

void BM_StandardGlmOfRun(benchmark::State& state) {
    const BenchRun& run = benchRun();
    const VolumeGrid grid{run.shape.columns, run.shape.rows, run.shape.slices};
    // Allocated once outside the timed region, one volume of floats per output layer.
    std::vector<float> values(static_cast<std::size_t>(glmLayerCount(runPredictors, false)) * grid.voxels());
    double nanoseconds = 0.0;
    for (auto _ : state) {
        // The timed part covers building the design and clearing the output as well as the fit, so
        // all three count towards ms_per_run.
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
    // The mean is divided by the 300 volumes, so the floor is one volume's bytes too: 2 per voxel.
    // With a single value in perVolume there is no spread to read from this report.
    reportAgainstFloor(state, "per_volume", perVolume, 2.0 * static_cast<double>(run.shape.voxels()));
}
BENCHMARK(BM_StandardGlmOfRun)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int multiRunRuns = 3;
constexpr int multiRunVolumes = 196;

// Three runs: blocks of 14 volumes, Rest, TaskA, Rest, TaskB, ... (run 2: TaskB first), made into
// the common design; every voxel its own level per run, its own task effects and noise.
struct MultiRunBench {
    VolumeShape shape;
    CombinedDesign design;
    // P x P values computed from design.matrix, so it must be computed again whenever the matrix
    // changes.
    std::vector<float> inverse;
    std::vector<int> studyVolumes = std::vector<int>(multiRunRuns, multiRunVolumes);
    // Per slice, the T slice images one after the other, as the analysis holds one slice.
    std::vector<std::vector<uint16_t>> slices;

    qint64 sliceVoxels() const { return static_cast<qint64>(shape.columns) * shape.rows; }
    // As the analysis holds a slice: the images at the fit's distance.
    qint64 imageStride() const { return multiRunSliceImageStride(sliceVoxels()); }

    explicit MultiRunBench(VolumeShape volume) : shape(volume) {
        std::vector<MultiRunProtocol> runs;
        for (int r = 0; r < multiRunRuns; r++) {
            MultiRunProtocol run{multiRunVolumes, 1000.0f, 1, {}};
            // The second run swaps the names, not the block pattern below: index 1 still comes
            // first in time but is TaskB there. The design therefore has to match conditions
            // across runs by name rather than by position.
            const QString names[3] = {"Rest", r == 1 ? "TaskB" : "TaskA", r == 1 ? "TaskA" : "TaskB"};
            for (const QString& name : names) {
                ProtocolCondition c;
                c.name = name;
                run.conditions.push_back(c);
            }
            for (int block = 0; block * 14 < multiRunVolumes; block++) {
                // Even blocks are Rest, and odd ones alternate between the two tasks: blocks 0 to
                // 5 give conditions 0, 1, 0, 2, 0, 1.
                const int condition = block % 2 == 0 ? 0 : (block % 4 == 1 ? 1 : 2);
                // Intervals count volumes from 1 and include both ends, so block 1 covers 15 to
                // 28. The minimum would shorten a last block that ran past the end; 196 is 14 full
                // blocks, so it changes nothing here.
                run.conditions[static_cast<std::size_t>(condition)].addInterval(
                    block * 14 + 1, std::min(block * 14 + 14, multiRunVolumes));
            }
            runs.push_back(run);
        }
        const MultiRunDesignSet set = buildMultiRunDesign(runs);
        std::vector<DesignMatrixData> files;
        for (int r = 0; r < multiRunRuns; r++) {
            DesignMatrixData d;
            d.nrOfPredictors = static_cast<int>(set.conditionNames.size()) - 1;
            d.nrOfDataPoints = multiRunVolumes;
            const std::vector<float>& columns = set.runDesigns[static_cast<std::size_t>(r)];
            // Turns the design from column after column into row after row. With two predictors,
            // the value of predictor 1 at time 2 moves from index 198 to index 5.
            for (int t = 0; t < multiRunVolumes; t++)
                for (int p = 0; p < d.nrOfPredictors; p++)
                    d.values.push_back(columns[static_cast<std::size_t>(p * multiRunVolumes + t)]);
            files.push_back(d);
        }
        // Fills design, so its sizes can be read and its inverse computed only after this call.
        combineStudyDesigns(files, studyVolumes, design);
        const int n = design.nrOfTimePoints, p = design.nrOfColumns;
        inverse.resize(static_cast<std::size_t>(p) * p);
        designPseudoInverse(design.matrix.data(), n, p, inverse.data());

        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 12.0f);
        const qint64 m = sliceVoxels();
        const qint64 stride = imageStride();
        // Sized by the stride, not the voxel count; any samples between the end of one image and
        // the start of the next stay zero.
        slices.assign(static_cast<std::size_t>(shape.slices),
                      std::vector<uint16_t>(static_cast<std::size_t>(n * stride)));
        for (int z = 0; z < shape.slices; z++)
            for (qint64 s = 0; s < m; s++) {
                // Effects of 0 to 36 for the first column and 0 to 20 for the second, shifted from
                // slice to slice. At s = 6, z = 2 they are 6 and 10.
                const float effectA = static_cast<float>((s + z) % 7) * 6.0f;
                const float effectB = static_cast<float>((s + 3 * z) % 5) * 5.0f;
                for (int t = 0; t < n; t++) {
                    const float* row = &design.matrix[static_cast<std::size_t>(t) * p];
                    const int run = t / multiRunVolumes;
                    // The base level steps by 40 at each run boundary (t = 195 is run 0, t = 196
                    // is run 1), so the fit needs a level per run to separate it from the task
                    // effects.
                    const float level = 900.0f + 40.0f * run + static_cast<float>(s % 13);
                    slices[static_cast<std::size_t>(z)][static_cast<std::size_t>(t * stride + s)] =
                        static_cast<uint16_t>(std::lround(level + effectA * row[0] + effectB * row[1] + noise(random)));
                }
            }
    }

    // Counts only the image samples, leaving out any gap between images, so the floor isn't raised
    // by bytes that carry no data.
    std::size_t sampleBytes() const {
        return slices.size() * static_cast<std::size_t>(design.nrOfTimePoints * sliceVoxels()) * 2;
    }
};

// The head phantom's grid (the demo's run) and the first of the benchmark sizes.
const VolumeShape multiRunShapes[2] = {{32, 32, 10}, benchVolumeShapes[0]};

// Each set is built once, on first need. The small one is initialised before the test, so asking
// for the large one first builds both.
const MultiRunBench& multiRunBench(int shape) {
    static const MultiRunBench small(multiRunShapes[0]);
    if (shape == 0)
        return small;
    static const MultiRunBench large(multiRunShapes[1]);
    return large;
}

// True only if the file opened and the write accepted every byte. The raw memory is written
// without a header, in the machine's byte order.
bool writeBenchFile(const QDir& dir, const QString& name, const void* data, qint64 bytes) {
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(static_cast<const char*>(data), bytes) == bytes;
}

void BM_MultiRunGlm(benchmark::State& state) {
    const MultiRunBench& bench = multiRunBench(static_cast<int>(state.range(0)));
    const int n = bench.design.nrOfTimePoints, p = bench.design.nrOfColumns;
    const qint64 m = bench.sliceVoxels();
    const qint64 voxels = m * bench.shape.slices;
    // Holds 2P + 3 layers, each a whole volume, so one voxel's values lie voxels apart: 13 layers
    // for 5 columns.
    std::vector<float> values(static_cast<std::size_t>(2 * p + 3) * static_cast<std::size_t>(voxels));
    std::vector<const uint16_t*> images(static_cast<std::size_t>(n));
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Constructed inside the timed region, so any preparation the fit does per design is part
        // of the result.
        MultiRunGlmFit fit(
            MultiRunGlmDesign{n, p, bench.design.matrix.data(), bench.inverse.data(), bench.studyVolumes});
        for (int z = 0; z < bench.shape.slices; z++) {
            for (int t = 0; t < n; t++)
                images[static_cast<std::size_t>(t)] =
                    bench.slices[static_cast<std::size_t>(z)].data() + t * bench.imageStride();
            // The first offset is within the slice, the second within the whole volume. In the
            // 32x32x10 grid, row 3 of slice 2 reads from 96 and writes from 2 * 1024 + 96 = 2144.
            for (int y = 0; y < bench.shape.rows; y++)
                fit.fitVoxels(images.data(), static_cast<qint64>(y) * bench.shape.columns, bench.shape.columns,
                              z * m + static_cast<qint64>(y) * bench.shape.columns, voxels, 100.0f, values.data());
        }
        benchmark::DoNotOptimize(values.data());
        times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    // Floor: the runs' samples read once.
    reportAgainstFloor(state, "", times, static_cast<double>(bench.sampleBytes()));
    const Spread spread = spreadOf(times);
    state.counters["ms_med"] = spread.median / 1e6;

    // Unset and empty both mean no export. The export comes after the timing loop, so it costs the
    // measurement nothing, and values still holds the last iteration's fit.
    const char* folder = std::getenv("KESTRION_BENCH_PHANTOM_DIR");
    if (!folder || !*folder)
        return;
    const QDir dir(QString::fromLocal8Bit(folder));
    const QString size =
        QStringLiteral("multirun_%1x%2x%3_").arg(bench.shape.columns).arg(bench.shape.rows).arg(bench.shape.slices);
    QByteArray description = QStringLiteral("shape %1 %2 %3\ntimepoints %4\npredictors %5\nours_ms %6 %7 %8\n"
                                            "floor_ms %9\n")
                                 .arg(bench.shape.columns)
                                 .arg(bench.shape.rows)
                                 .arg(bench.shape.slices)
                                 .arg(n)
                                 .arg(p)
                                 .arg(spread.min / 1e6)
                                 .arg(spread.median / 1e6)
                                 .arg(spread.max / 1e6)
                                 .arg(byteFloorNanoseconds(static_cast<double>(bench.sampleBytes())) / 1e6)
                                 .toLatin1();
    bool written = writeBenchFile(dir, size + "design.f32", bench.design.matrix.data(),
                                  static_cast<qint64>(bench.design.matrix.size() * sizeof(float)));
    QFile samples(dir.filePath(size + "samples.u16"));
    // Written image by image to skip any stride gap, giving a dense file ordered by slice, then
    // time, then voxel. After the first failure the && chain stops further writes.
    written = written && samples.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (const auto& slice : bench.slices)
        for (int t = 0; t < n; t++)
            written = written && samples.write(reinterpret_cast<const char*>(slice.data() + t * bench.imageStride()),
                                               m * 2) == m * 2;
    samples.close();
    // The betas: layers 2 .. P + 1.
    written = written && writeBenchFile(dir, size + "betas.f32", values.data() + 2 * voxels,
                                        static_cast<qint64>(p) * voxels * static_cast<qint64>(sizeof(float)));
    // Comes last and only if the design, samples and betas were all written.
    written = written && writeBenchFile(dir, size + "info.txt", description.constData(), description.size());
    if (!written)
        state.SkipWithError("the multi-run data could not be written");
}
// Arguments 0 and 1 select the small and the large grid. Nine fixed iterations give nine times,
// enough for a minimum, median and maximum.
BENCHMARK(BM_MultiRunGlm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

} // namespace
