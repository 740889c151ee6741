// One volume of a real-time run as the document processes it, on one thread: reading the volume's
// DICOM slice files from the watch folder, motion correction against volume 0, Gaussian smoothing
// (4 mm), the incremental GLM with 4 predictors (two task predictors, constant, linear trend) and
// 2 t maps, and the map overlays. Measured for an ordinary volume well after the last refit (a
// recursive update) and for the volume at which the second task predictor enters the model (a
// refit over all volumes so far), for 64x64x30, 96x96x60 and 104x104x72 volumes.
//
// The path is the run's: the volume store is allocated as the run allocates it, a volume's pages are
// first written when the run writes them (the volumes before the measured ones by the steps before,
// the measured ones by their own read), the scanner writes each volume's slice files just before its
// step, and after each volume the store's next pages are prepared as the run loop prepares them. The
// run's thread waits for the scanner between volumes; here it waits for that preparation instead
// (not timed), since the bench writes the next files at once. With "ahead" 0 nothing is prepared: the
// path of a run before the store's pages were prepared, for comparison.
//
// Counters: each stage's time per volume (minimum, median, maximum), its byte floor and its ratio
// to the floor (see BenchReference.h), and its share of the median step ("*_pct"); the reader also
// in thread CPU time ("read_cpu_us": the rest of its wall time is spent in the waits for the
// files) and in heap allocations per slice file ("read_allocs_per_file"); the step's heap allocations (the most
// of any measured volume, "step_allocs_max"); the whole step the same way ("step_*"),
// against the pipeline floor of the job ("pipeline_*", see StageBytes), and its median as a share of a TR of 1 s
// and 2 s; the GLM stage's median per analysed voxel ("glm_ns_per_analysed_voxel") and the runs of its mask
// ("glm_mask_runs"). Page faults of the whole step (minor and major, from getrusage of the process, so the stage
// threads count too; the most of any measured volume, "step_faults_max", and the median, "step_faults"). The
// store's resident volumes after the last measured one ("store_volumes_ahead": the run keeps one volume of memory
// per volume, so these are the volumes prepared ahead, not the rest of the store).
//
// BM_RealTimeRunStart: the start of a 2,000-volume run at 104x104x72: the store allocated and the first volumes'
// pages asked for, timed ("start_ms"), and the store's resident volumes once they are prepared.
#include "AllocationCounter.h"
#include "BenchReference.h"

#include "app/document/QtMendrelDoc.h"
#include "scanner/DicomPixelData.h"
#include "scanner/preprocessing/RigidMotion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int runVolumes = 110;
constexpr int steadyStateVolume = 92; // well after the refit at which task B enters (volume 81)
constexpr float smoothingFwhm = 4.0f;

// The readers wait for their files in an event loop, as they do in the program.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "realtime_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Voxel sizes of typical runs of each matrix: 224 mm, 240 mm and 208 mm fields of view.
const float voxelSizes[3][3] = {{3.5f, 3.5f, 4.0f}, {2.5f, 2.5f, 2.5f}, {2.0f, 2.0f, 2.0f}};

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Minor and major page faults of the process so far.
double processPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// Whether the system holds every page of the block (the pages wholly inside it).
bool pagesResident(const void* block, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    if (end <= first)
        return true;
    std::vector<unsigned char> present((end - first) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, present.data()) != 0)
        return false;
    return std::all_of(present.begin(), present.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// Resident bytes of the process.
double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

struct StageTimes { // nanoseconds of one volume
    double read = 0, readCpu = 0, motion = 0, smoothing = 0, glm = 0, overlays = 0;
    double readAllocations = 0; // heap allocations of the read, all slice files
    double stepAllocations = 0; // heap allocations of the whole step
    double stepFaults = 0;      // page faults of the whole step
    double total() const { return read + motion + smoothing + glm + overlays; }
};

void put16(QByteArray& bytes, uint16_t value) {
    bytes.append(static_cast<char>(value & 0xFF)).append(static_cast<char>(value >> 8));
}

void shortElement(QByteArray& bytes, uint16_t group, uint16_t element, const char* vr, const QByteArray& value) {
    put16(bytes, group);
    put16(bytes, element);
    bytes.append(vr, 2);
    put16(bytes, static_cast<uint16_t>(value.size()));
    bytes.append(value);
}

// Everything of a little-endian explicit single-slice file up to its pixel samples: preamble, meta
// group, a scanner-sized header and the pixel-data element.
QByteArray sliceFileHeader(int columns, int rows) {
    QByteArray bytes(128, '\0');
    bytes.append("DICM");
    shortElement(bytes, 0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.1\0", 20));
    shortElement(bytes, 0x0008, 0x0070, "LO", "SIEMENS ");
    QByteArray size;
    put16(size, static_cast<uint16_t>(rows));
    shortElement(bytes, 0x0028, 0x0010, "US", size);
    size.clear();
    put16(size, static_cast<uint16_t>(columns));
    shortElement(bytes, 0x0028, 0x0011, "US", size);
    shortElement(bytes, 0x0029, 0x0010, "LO", QByteArray(6000, ' '));
    put16(bytes, 0x7FE0);
    put16(bytes, 0x0010);
    bytes.append("OW", 2);
    put16(bytes, 0);
    const uint32_t length = static_cast<uint32_t>(columns) * static_cast<uint32_t>(rows) * 2;
    put16(bytes, static_cast<uint16_t>(length & 0xFFFF));
    put16(bytes, static_cast<uint16_t>(length >> 16));
    return bytes;
}

void addCondition(QtMendrelDoc& doc, const QString& name, int red, int green, int blue, int firstStart, int length,
                  int period) {
    ProtocolCondition condition;
    condition.name = name;
    condition.r = red;
    condition.g = green;
    condition.b = blue;
    for (int start = firstStart; period > 0 && start < runVolumes; start += period)
        condition.addInterval(start, std::min(start + length - 1, runVolumes - 1));
    doc.conditions.push_back(condition);
    doc.NrOfConditions = static_cast<int>(doc.conditions.size());
}

// A DICOM run of a head-like blob with texture and two active regions, set up in the document as
// the run start does it: a protocol of rest and two tasks (task A from volume 10, task B from
// volume 80), predictors, constant and linear trend, the contrasts "A vs. Rest" and "B vs. Rest",
// the volume store, the motion-correction target and the intensity mask. The store holds every
// volume already as processed; the volumes that the benchmarks process are written as slice files
// into the watch folder first, moved by a small rigid motion, and read from there.
class RealTimeRun {
    QTemporaryDir folder; // the watch folder and the target folder; outlives the document

public:
    explicit RealTimeRun(int shapeIndex)
        : shape(benchVolumeShapes[shapeIndex]), header(sliceFileHeader(shape.columns, shape.rows)) {
        ensureApplication();
        doc.projectType = QStringLiteral(".fmr");
        doc.DataType = QStringLiteral("DICOM");
        doc.ResolutionX = shape.columns;
        doc.ResolutionY = shape.rows;
        doc.NrOfSlices = shape.slices;
        doc.NrOfVolumes = runVolumes;
        doc.TR = 2000.0f;
        doc.InplaneResolutionX = voxelSizes[shapeIndex][0];
        doc.InplaneResolutionY = voxelSizes[shapeIndex][1];
        doc.SliceThickness = voxelSizes[shapeIndex][2];
        doc.SliceGap = 0.0f;
        doc.sliceDistance = voxelSizes[shapeIndex][2];
        doc.MotionCorrection = true;
        doc.SpatialGaussianSmoothing = true;
        doc.SpatialSmoothingFWHM = smoothingFwhm;
        doc.WatchFolder = folder.path();
        doc.TargetFolder = folder.path() + QLatin1Char('/');
        doc.fmrFileName = QStringLiteral("bench.fmr");
        doc.DicomNameDelimiter = QStringLiteral("-");
        doc.DicomNameExtension = QStringLiteral("dcm");
        doc.DicomFirstVolumeNr = 1;
        doc.DicomFirstImageNr = 1;
        doc.timeOutMs = 5000;
        doc.ProtocolFile = QStringLiteral("bench.prt");

        // The design dump of the confound set-up goes to the current folder.
        const QString previousFolder = QDir::currentPath();
        QDir::setCurrent(folder.path());
        addCondition(doc, QStringLiteral("Rest"), 90, 90, 90, 0, 0, 0);
        addCondition(doc, QStringLiteral("A"), 200, 40, 10, 10, 10, 20);
        addCondition(doc, QStringLiteral("B"), 10, 200, 40, 80, 8, 16);
        doc.setContrastConditionNames();
        doc.setupConfoundPredictors(1);
        doc.createAutomaticContrasts(1);
        doc.createPredictorsFromProtocol();
        doc.createConfoundPredictors();
        QDir::setCurrent(previousFolder);

        makeAnatomy();
        doc.allocateVolumes();
        filled.assign(runVolumes, false);
        fill(0);
        doc.allocMotionCorrectionTargetVolume(shape.slices, shape.rows, shape.columns);
        std::memcpy(doc.motionCorrectionTarget, doc.volumeData[0], shape.voxels() * sizeof(unsigned short));
        doc.createIntensityMask();
        written.assign(runVolumes, false);
        moved.resize(shape.voxels());
        modelAllocated = restartModel();
    }

    ~RealTimeRun() { doc.endIncrementalGLM(); }

    bool ready() const {
        return folder.isValid() && modelAllocated && doc.NrOfPredictors == 2 && doc.fullNrOfPredictors == 4 &&
               doc.NrOfContrasts == 2 && doc.intensityMask != nullptr;
    }

    // The run start: refit volumes from the protocol, GLM state and maps.
    bool restartModel() {
        doc.endIncrementalGLM();
        doc.setupInclusionVolumes();
        return doc.allocateIncrementalGLM() && doc.allocateContrastMaps();
    }

    // The volume at which the second task predictor enters the model.
    int secondRefitVolume() const { return doc.inclusionVolumes.size() == 2 ? doc.inclusionVolumes[1] : -1; }

    // A fresh model brought to volume n - 1: the GLM steps of the volumes before (their volumes
    // written into the store as their steps wrote them), then the whole step of volume n - 1 (which
    // leaves every buffer of the step made and warm, and the next volumes prepared).
    bool startAt(int n, QString& problem) {
        if (!restartModel()) {
            problem = QStringLiteral("no memory for the GLM");
            return false;
        }
        for (int v = 0; v < n - 1; v++) {
            fill(v);
            modelStep(v);
        }
        StageTimes ignored;
        QtMendrelDoc::IncrementalGLMStep step;
        return processVolume(n - 1, ignored, step, problem);
    }

    // Everything the run does with volume n, each stage timed.
    bool processVolume(int n, StageTimes& times, QtMendrelDoc::IncrementalGLMStep& step, QString& problem) {
        if (n < 1 || n >= runVolumes) {
            problem = QStringLiteral("the run has no volume %1").arg(n);
            return false;
        }
        if (!written[static_cast<std::size_t>(n)] && !writeScannerVolume(n)) {
            problem = QStringLiteral("the slice files of volume %1 could not be written").arg(n);
            return false;
        }
        doc.volumePages.waitUntilPrepared(); // the wait for the scanner
        const AllocationCount stepCounter;
        const double faultsBefore = processPageFaults();
        Clock::time_point start = Clock::now();
        const double cpuStart = threadCpuNanoseconds();
        {
            const AllocationCount counter;
            doc.claimVolumesThrough(n); // as the run loop does before the read
            if (!doc.readNextDicomVolume(n, n + doc.NrOfSkippedVolumes)) {
                problem = QStringLiteral("volume %1 was not read").arg(n);
                return false;
            }
            times.readAllocations += static_cast<double>(counter.allocations());
        }
        times.readCpu += threadCpuNanoseconds() - cpuStart;
        times.read += nanosecondsSince(start);

        start = Clock::now();
        doc.motionCorrectVolume(n);
        times.motion += nanosecondsSince(start);

        start = Clock::now();
        const bool smoothed = doc.spatialGaussianSmoothing(n);
        times.smoothing += nanosecondsSince(start);
        if (!smoothed) {
            problem = QStringLiteral("volume %1 was not smoothed").arg(n);
            return false;
        }

        start = Clock::now();
        step = doc.updateIncrementalGLM(n);
        times.glm += nanosecondsSince(start);

        start = Clock::now();
        if (step.contrastsSetUp)
            doc.selectContrastMaps();
        if (step.mapsComputed)
            doc.updateMapOverlays();
        times.overlays += nanosecondsSince(start);
        times.stepAllocations += static_cast<double>(stepCounter.allocations());
        times.stepFaults += processPageFaults() - faultsBefore;
        filled[static_cast<std::size_t>(n)] = true;
        if (prepareAhead)
            doc.prepareVolumesAfter(n); // as the run loop does at the end of a volume
        return true;
    }

    // Volumes after volume n whose every page the store holds.
    int residentVolumesAfter(int n) const {
        int resident = 0;
        for (int v = n + 1; v < runVolumes; v++)
            resident += pagesResident(doc.volumeData[v], shape.voxels() * sizeof(unsigned short));
        return resident;
    }

    VolumeShape shape;
    QtMendrelDoc doc;
    bool prepareAhead = true;

private:
    // Volume t as the run's step would have left it, unless a step did.
    void fill(int t) {
        if (!filled[static_cast<std::size_t>(t)])
            cleanVolume(t, doc.volumeData[t]);
        filled[static_cast<std::size_t>(t)] = true;
    }

    // The GLM step of a volume that is not measured, with the contrast selection it may bring.
    void modelStep(int n) {
        if (doc.updateIncrementalGLM(n).contrastsSetUp)
            doc.selectContrastMaps();
    }

    void makeAnatomy() {
        const std::size_t voxels = shape.voxels();
        anatomy.resize(voxels);
        regionA.assign(voxels, 0.0f);
        regionB.assign(voxels, 0.0f);
        const double cx = (shape.columns - 1) / 2.0, cy = (shape.rows - 1) / 2.0, cz = (shape.slices - 1) / 2.0;
        std::size_t i = 0;
        for (int z = 0; z < shape.slices; z++)
            for (int y = 0; y < shape.rows; y++)
                for (int x = 0; x < shape.columns; x++, i++) {
                    const double u = (x - cx) / (0.38 * shape.columns), v = (y - cy) / (0.42 * shape.rows),
                                 w = (z - cz) / (0.4 * shape.slices);
                    const double envelope = 1.0 / (1.0 + std::exp((u * u + v * v + w * w - 1.0) * 12.0));
                    const double texture = 1.0 + 0.25 * std::sin(6.3 * u + 0.7) * std::cos(5.1 * v) +
                                           0.2 * std::sin(5.8 * w + 1.3 * u) + 0.1 * std::sin(17.0 * u * v);
                    anatomy[i] = static_cast<float>(900.0 * envelope * texture);
                    const double da = (u + 0.45) * (u + 0.45) + v * v + w * w;
                    const double db = (u - 0.45) * (u - 0.45) + (v - 0.2) * (v - 0.2) + w * w;
                    regionA[i] = da < 0.06 ? 1.0f : 0.0f;
                    regionB[i] = db < 0.06 ? 1.0f : 0.0f;
                }
        std::mt19937 random(11);
        std::normal_distribution<float> gaussian(0.0f, 8.0f);
        for (float& value : noise)
            value = gaussian(random);
    }

    static unsigned short sample(float value) {
        return static_cast<unsigned short>(std::lround(std::clamp(value, 0.0f, 65535.0f)));
    }

    float noiseOf(int t, std::size_t voxel) const {
        return noise[(voxel + static_cast<std::size_t>(t) * 40503u) % noise.size()];
    }

    // Volume t as it leaves the preprocessing: the anatomy with a 4% response in each active region.
    void cleanVolume(int t, unsigned short* volume) const {
        const float a = 0.04f * doc.predictorTimeCourse[0][t];
        const float b = 0.04f * doc.predictorTimeCourse[1][t];
        for (std::size_t i = 0; i < anatomy.size(); i++)
            volume[i] = sample(anatomy[i] * (1.0f + a * regionA[i] + b * regionB[i]) + noiseOf(t, i));
    }

    // The scanner's slice files of volume n: the volume moved by this volume's head motion.
    bool writeScannerVolume(int n) {
        std::vector<unsigned short> still(shape.voxels());
        cleanVolume(n, still.data());
        const float phase = 0.37f * static_cast<float>(n);
        const float motion[MotionParameterCount] = {0.6f * std::sin(phase),         -0.4f * std::cos(0.8f * phase),
                                                    0.3f * std::sin(1.3f * phase),  0.5f * std::cos(0.6f * phase),
                                                    -0.4f * std::sin(0.9f * phase), 0.3f * std::sin(1.1f * phase)};
        const VolumeGrid grid{shape.columns,          shape.rows,       shape.slices, doc.InplaneResolutionX,
                              doc.InplaneResolutionY, doc.sliceDistance};
        resampleVolumeRigidBody(still.data(), moved.data(), grid, motion);
        const std::size_t sliceSamples = static_cast<std::size_t>(shape.columns) * static_cast<std::size_t>(shape.rows);
        for (int s = 0; s < shape.slices; s++) {
            QByteArray bytes = header;
            bytes.reserve(header.size() + static_cast<qsizetype>(2 * sliceSamples));
            for (std::size_t k = 0; k < sliceSamples; k++)
                put16(bytes, moved[static_cast<std::size_t>(s) * sliceSamples + k]);
            const QString name = dicomScannerFileName(QString(), doc.DicomNameDelimiter,
                                                      doc.DicomFirstVolumeNr + n + doc.NrOfSkippedVolumes,
                                                      doc.DicomFirstImageNr + s, -1, doc.DicomNameExtension);
            QFile file(QDir(folder.path()).filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return false;
        }
        written[static_cast<std::size_t>(n)] = true;
        return true;
    }

    QByteArray header;
    std::vector<float> anatomy, regionA, regionB;
    std::vector<float> noise = std::vector<float>(65536);
    std::vector<unsigned short> moved;
    std::vector<bool> written, filled;
    bool modelAllocated = false;
};

// The bytes each stage moves per volume, counted from its code (the GLM's from its job alone), and
// the step's pipeline floor: the slice files read once, the resampled and smoothed volume written
// and read once (8 bytes per voxel for the pair), the GLM state and the overlays (12 bytes per voxel).
struct StageBytes {
    double read = 0, motion = 0, smoothing = 0, glm = 0, overlays = 0;
    double files = 0, voxels = 0;
    double analysed = 0; // voxels of the intensity mask
    double maskRuns = 0; // runs of consecutive analysed voxels
    double total() const { return read + motion + smoothing + glm + overlays; }
    double pipeline() const { return files + 8 * voxels + glm + 12 * voxels; }
};

StageBytes stageBytes(const RealTimeRun& run, bool refit, int volume) {
    const double voxels = static_cast<double>(run.shape.voxels());
    const double analysed = static_cast<double>(std::count_if(
        run.doc.intensityMask, run.doc.intensityMask + run.shape.voxels(), [](auto value) { return value != 0; }));
    const double maps = 2;
    const double columns = 4;
    StageBytes bytes;
    // The slice files (header and samples) read, the volume written.
    bytes.files =
        run.shape.slices * static_cast<double>(sliceFileHeader(run.shape.columns, run.shape.rows).size()) + 2 * voxels;
    bytes.voxels = voxels;
    bytes.analysed = analysed;
    for (std::size_t v = 0; v < run.shape.voxels(); v++)
        bytes.maskRuns += run.doc.intensityMask[v] != 0 && (v == 0 || run.doc.intensityMask[v - 1] == 0);
    bytes.read = bytes.files + 2 * voxels;
    // The volume copied aside (read, written); the estimate comparing the target with the one it
    // smoothed, copying the source and smoothing it in place, the fit reading both smoothed
    // volumes; the reslice reading the source and writing the volume.
    bytes.motion = 4 * voxels + 16 * voxels + 4 * voxels;
    bytes.smoothing = 4 * voxels; // read and written once
    // The GLM state read and written once: per voxel its mask entry; per analysed voxel its
    // sample, the betas and the residual sum read and written, the maps written. A refit reads the
    // analysed voxels' samples of every earlier volume besides.
    bytes.glm = voxels + analysed * (18.0 + 16.0 * columns + 4.0 * maps) + (refit ? 2.0 * analysed * volume : 0.0);
    // The maps read, one cluster-size image per map written.
    bytes.overlays = voxels * maps * 8;
    return bytes;
}

void reportStages(benchmark::State& state, const std::vector<StageTimes>& volumes, const StageBytes& bytes,
                  int slices) {
    std::vector<double> read, readCpu, motion, smoothing, glm, overlays, total, readAllocations, stepAllocations,
        stepFaults;
    for (const StageTimes& t : volumes) {
        stepFaults.push_back(t.stepFaults);
        readAllocations.push_back(t.readAllocations);
        stepAllocations.push_back(t.stepAllocations);
        read.push_back(t.read);
        readCpu.push_back(t.readCpu);
        motion.push_back(t.motion);
        smoothing.push_back(t.smoothing);
        glm.push_back(t.glm);
        overlays.push_back(t.overlays);
        total.push_back(t.total());
    }
    const double step = spreadOf(total).median;
    const auto stage = [&](const char* name, const std::vector<double>& times, double floorBytes) {
        reportAgainstFloor(state, name, times, floorBytes);
        state.counters[std::string(name) + "_pct"] = step > 0 ? 100.0 * spreadOf(times).median / step : 0;
    };
    stage("read", read, bytes.read);
    state.counters["read_cpu_us"] = spreadOf(readCpu).median / 1e3;
    state.counters["read_allocs_per_file"] = spreadOf(readAllocations).median / std::max(1, slices);
    state.counters["step_allocs_max"] = spreadOf(stepAllocations).max;
    state.counters["step_faults_max"] = spreadOf(stepFaults).max;
    state.counters["step_faults"] = spreadOf(stepFaults).median;
    stage("motion", motion, bytes.motion);
    stage("smooth", smoothing, bytes.smoothing);
    stage("glm", glm, bytes.glm);
    // For comparison with the model bench's update (model_bench), whose mask holds another number of voxels.
    state.counters["glm_analysed_voxels"] = bytes.analysed;
    state.counters["glm_mask_runs"] = bytes.maskRuns;
    state.counters["glm_ns_per_analysed_voxel"] = bytes.analysed > 0 ? spreadOf(glm).median / bytes.analysed : 0;
    stage("overlay", overlays, bytes.overlays);
    reportAgainstFloor(state, "step", total, bytes.total());
    reportAgainstFloor(state, "pipeline", total, bytes.pipeline());
    state.counters["tr1000_pct"] = 100.0 * step / 1e9;
    state.counters["tr2000_pct"] = 100.0 * step / 2e9;
}

// Ordinary volumes well after the last refit: the GLM updates recursively. With 1, 2 and 8 stage
// threads (the reslice and the GLM update split over them; the results are the same), and on one
// thread without the store's pages prepared ahead.
void BM_RealTimeStepSteadyState(benchmark::State& state) {
    const StageThreadsFor threads(static_cast<int>(state.range(1)));
    RealTimeRun run(static_cast<int>(state.range(0)));
    run.prepareAhead = state.range(2) != 0;
    QString problem;
    if (!run.ready() || !run.startAt(steadyStateVolume, problem)) {
        state.SkipWithError(problem.isEmpty() ? "the run could not be set up" : qPrintable(problem));
        return;
    }
    std::vector<StageTimes> measured;
    int n = steadyStateVolume;
    for (auto _ : state) {
        StageTimes times;
        QtMendrelDoc::IncrementalGLMStep step;
        if (!run.processVolume(n, times, step, problem)) {
            state.SkipWithError(qPrintable(problem));
            return;
        }
        if (step.contrastsSetUp || !step.mapsComputed || run.doc.currentNrOfPredictors != 4) {
            state.SkipWithError("not a recursive update of the full model");
            return;
        }
        state.SetIterationTime(times.total() / 1e9);
        measured.push_back(times);
        n++;
    }
    state.counters["volume"] = steadyStateVolume;
    run.doc.volumePages.waitUntilPrepared();
    state.counters["store_volumes_ahead"] = run.residentVolumesAfter(n - 1);
    reportStages(state, measured, stageBytes(run, false, steadyStateVolume), run.shape.slices);
}
BENCHMARK(BM_RealTimeStepSteadyState)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 8}, {1}})
    ->ArgsProduct({{0, 1, 2}, {1}, {0}})
    ->ArgNames({"shape", "threads", "ahead"})
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The volume at which the second task predictor enters: the model is refitted over all volumes so far.
void BM_RealTimeStepRefit(benchmark::State& state) {
    RealTimeRun run(static_cast<int>(state.range(0)));
    const int refit = run.secondRefitVolume();
    std::vector<StageTimes> measured;
    QString problem;
    for (auto _ : state) {
        if (!run.ready() || refit < 2 || !run.startAt(refit, problem)) {
            state.SkipWithError(problem.isEmpty() ? "the run could not be set up" : qPrintable(problem));
            return;
        }
        StageTimes times;
        QtMendrelDoc::IncrementalGLMStep step;
        if (!run.processVolume(refit, times, step, problem)) {
            state.SkipWithError(qPrintable(problem));
            return;
        }
        if (!step.contrastsSetUp || run.doc.currentNrOfPredictors != 4) {
            state.SkipWithError("not the refit of the full model");
            return;
        }
        state.SetIterationTime(times.total() / 1e9);
        measured.push_back(times);
    }
    state.counters["volume"] = refit;
    reportStages(state, measured, stageBytes(run, true, refit), run.shape.slices);
}
BENCHMARK(BM_RealTimeStepRefit)
    ->ArgsProduct({{0, 1, 2}})
    ->ArgNames({"shape"})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The start of a long run: the store of 2,000 volumes of 104x104x72 allocated and the pages of the
// volumes after the first asked for, as the run's start and first volume do. The store's memory
// grows with the volumes written, not at the start.
void BM_RealTimeRunStart(benchmark::State& state) {
    ensureApplication();
    const VolumeShape shape = benchVolumeShapes[2];
    std::vector<double> starts, residentVolumes;
    for (auto _ : state) {
        QtMendrelDoc doc;
        doc.projectType = QStringLiteral(".fmr");
        doc.ResolutionX = shape.columns;
        doc.ResolutionY = shape.rows;
        doc.NrOfSlices = shape.slices;
        doc.NrOfVolumes = 2000;
        const double residentBefore = residentBytes();
        const Clock::time_point start = Clock::now();
        doc.allocateVolumes();
        doc.prepareVolumesAfter(0);
        starts.push_back(nanosecondsSince(start));
        state.SetIterationTime(starts.back() / 1e9);
        doc.volumePages.waitUntilPrepared();
        residentVolumes.push_back((residentBytes() - residentBefore) /
                                  static_cast<double>(shape.voxels() * sizeof(unsigned short)));
    }
    state.counters["start_ms"] = spreadOf(starts).median / 1e6;
    state.counters["start_ms_max"] = spreadOf(starts).max / 1e6;
    state.counters["resident_volumes"] = spreadOf(residentVolumes).median;
}
BENCHMARK(BM_RealTimeRunStart)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
