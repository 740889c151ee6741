// Reading one scanner volume that is already on disk, each reported as the ratio to a plain open +
// pread + close of the same files into a reused buffer measured in the same run ("x_pread_*"), and
// against its byte floor (the files read, the volume written):
// - a 64x64x30 volume from a Siemens DICOM mosaic (384 x 384): reading the file, finding its pixel
//   data and cutting the tiles; the plain read made right before each read, and the heap
//   allocations per file once the reader's buffer has its size ("allocs_per_file");
// - a DICOM volume of each of the three sizes from its slice files, as the real-time run reads it:
//   for each file its path is written, the wait takes it at the first look and its slice is
//   copied into the volume; the plain reads of the same files made right before each read;
// - a GE Signa HDxt volume of each of the three sizes from its slice files: for each file the
//   candidate names of its running number are tested until one is there, the file is read and its
//   pixel data found, and its last slice is copied to the slice its image number gives.
#include "AllocationCounter.h"
#include "BenchReference.h"
#include "core/ByteOrder.h"
#include "scanner/DicomFileWait.h"
#include "scanner/DicomPixelData.h"
#include "scanner/MrdcFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int mosaicSide = 384;
const VolumeShape mosaicVolume{64, 64, 30};

void put16(QByteArray& bytes, uint16_t value) {
    bytes.append(static_cast<char>(value & 0xFF)).append(static_cast<char>(value >> 8));
}

void shortElement(QByteArray& bytes, uint16_t group, uint16_t element, const char* vr, const QByteArray& value) {
    put16(bytes, group);
    put16(bytes, element);
    bytes.append(vr, 2);
    put16(bytes, uint16_t(value.size()));
    bytes.append(value);
}

// A little-endian explicit file: preamble, meta group, a few header elements, the mosaic.
QByteArray mosaicFile() {
    QByteArray bytes(128, '\0');
    bytes.append("DICM");
    shortElement(bytes, 0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.1\0", 20));
    shortElement(bytes, 0x0008, 0x0070, "LO", "SIEMENS ");
    shortElement(bytes, 0x0009, 0x0010, "LO", QByteArray(4000, ' ')); // the size of a scanner's header
    put16(bytes, 0x7FE0);
    put16(bytes, 0x0010);
    bytes.append("OW", 2);
    put16(bytes, 0);
    const uint32_t length = mosaicSide * mosaicSide * 2;
    put16(bytes, uint16_t(length & 0xFFFF));
    put16(bytes, uint16_t(length >> 16));
    for (int i = 0; i < mosaicSide * mosaicSide; i++)
        put16(bytes, uint16_t((i * 7) % 4000));
    return bytes;
}

struct MosaicOnDisk {
    QTemporaryDir dir;
    QString path;
    MosaicOnDisk() : path(dir.filePath("run-0001-0001.dcm")) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(mosaicFile());
    }
};

const MosaicOnDisk& mosaicOnDisk() {
    static const MosaicOnDisk mosaic;
    return mosaic;
}

using Clock = std::chrono::steady_clock;

// The least a reader can do: open, one pread of the whole file into a buffer it already has, close.
bool plainRead(const QByteArray& path, std::vector<char>& buffer) {
    const int descriptor = ::open(path.constData(), O_RDONLY);
    if (descriptor < 0)
        return false;
    struct stat status {};
    bool complete = ::fstat(descriptor, &status) == 0;
    if (complete) {
        buffer.resize(static_cast<std::size_t>(status.st_size));
        complete = ::pread(descriptor, buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(buffer.size());
    }
    ::close(descriptor);
    return complete;
}

// The read's times beside the plain reads of the same files ("pread_us_*", "x_pread_*").
void reportAgainstPlainRead(benchmark::State& state, const std::vector<double>& times, const Spread& plain) {
    const Spread read = spreadOf(times);
    state.counters["pread_us_min"] = plain.min / 1e3;
    state.counters["pread_us_med"] = plain.median / 1e3;
    state.counters["x_pread_min"] = plain.min > 0 ? read.min / plain.min : 0;
    state.counters["x_pread_med"] = plain.median > 0 ? read.median / plain.median : 0;
}

void BM_PlainReadOfTheMosaicFile(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(mosaicOnDisk().path);
    std::vector<char> buffer;
    for (auto _ : state) {
        if (!plainRead(path, buffer)) {
            state.SkipWithError("the mosaic file could not be read");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_PlainReadOfTheMosaicFile);

void BM_ReadMosaicVolume(benchmark::State& state) {
    const QString path = mosaicOnDisk().path;
    const QByteArray nativePath = QFile::encodeName(path);
    const MosaicGeometry geometry{mosaicSide, mosaicSide, mosaicVolume.columns, mosaicVolume.rows, mosaicVolume.slices};
    const qint64 pixelBytes = 2LL * mosaicSide * mosaicSide;
    std::vector<uint16_t> volume(mosaicVolume.voxels());
    std::vector<char> plainBuffer;
    QByteArray buffer; // one buffer for the whole run, as the document's readers hold it
    std::vector<double> times, plainTimes;
    double allocations = 0;
    for (auto _ : state) {
        // The plain read of the same file right before each read: both meet the same machine.
        Clock::time_point start = Clock::now();
        if (!plainRead(nativePath, plainBuffer)) {
            state.SkipWithError("the mosaic file could not be read");
            return;
        }
        benchmark::DoNotOptimize(plainBuffer.data());
        plainTimes.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());

        start = Clock::now();
        const AllocationCount counter;
        const DicomFile file = loadDicomFile(path, pixelBytes, buffer);
        if (file.state != DicomFileState::Complete) {
            state.SkipWithError("the mosaic file is not complete");
            return;
        }
        cutMosaic(file.bytes.constData() + file.pixels.offset, false, geometry, volume.data());
        benchmark::DoNotOptimize(volume.data());
        benchmark::ClobberMemory();
        // The steady state: the first read sizes the buffer.
        if (!times.empty())
            allocations += static_cast<double>(counter.allocations());
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    const double fileBytes = static_cast<double>(mosaicFile().size());
    reportAgainstFloor(state, "", times, fileBytes + 2.0 * static_cast<double>(mosaicVolume.voxels()));
    reportAgainstPlainRead(state, times, spreadOf(plainTimes));
    state.counters["allocs_per_file"] = times.size() > 1 ? allocations / static_cast<double>(times.size() - 1) : 0;
}
BENCHMARK(BM_ReadMosaicVolume);

// A little-endian explicit slice file with a header of a scanner's size.
QByteArray geSliceFile(const VolumeShape& shape, int slice) {
    QByteArray bytes(128, '\0');
    bytes.append("DICM");
    shortElement(bytes, 0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.1\0", 20));
    shortElement(bytes, 0x0008, 0x0070, "LO", "GE MEDICAL SYSTEMS");
    shortElement(bytes, 0x0009, 0x0010, "LO", QByteArray(6000, ' '));
    put16(bytes, 0x7FE0);
    put16(bytes, 0x0010);
    bytes.append("OW", 2);
    put16(bytes, 0);
    const uint32_t samples = uint32_t(shape.columns) * uint32_t(shape.rows);
    put16(bytes, uint16_t((samples * 2) & 0xFFFF));
    put16(bytes, uint16_t((samples * 2) >> 16));
    for (uint32_t i = 0; i < samples; i++)
        put16(bytes, uint16_t((i * 7 + uint32_t(slice) * 101) % 4000));
    return bytes;
}

// The slice files of one volume in a folder of their own: file k, named names[k], holds slice
// slices[k].
struct SliceFilesOnDisk {
    QTemporaryDir dir;
    QStringList paths; // in the order of the names
    double bytes = 0;
    SliceFilesOnDisk(const VolumeShape& shape, const QStringList& names, const std::vector<int>& slices) {
        for (qsizetype k = 0; k < names.size(); k++) {
            const QString path = dir.filePath(names[k]);
            const QByteArray file = geSliceFile(shape, slices[std::size_t(k)]);
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(file);
            paths.append(path);
            bytes += static_cast<double>(file.size());
        }
    }
};

enum class SliceNaming { hdxt, dicom };

// Volume 0 of a run, made once per naming and size: a GE Signa HDxt run in the series folder s0,
// acquired interleaved; a DICOM run named as the run's reader names its files.
const SliceFilesOnDisk& sliceFilesOnDisk(SliceNaming naming, int shapeIndex) {
    static std::unique_ptr<SliceFilesOnDisk> volumes[2][3];
    std::unique_ptr<SliceFilesOnDisk>& volume = volumes[naming == SliceNaming::hdxt ? 0 : 1][shapeIndex];
    if (volume)
        return *volume;
    const VolumeShape& shape = benchVolumeShapes[shapeIndex];
    QStringList names;
    std::vector<int> slices;
    if (naming == SliceNaming::hdxt) {
        for (int s = 0; s < shape.slices; s += 2)
            slices.push_back(s);
        for (int s = 1; s < shape.slices; s += 2)
            slices.push_back(s);
        for (int k = 0; k < shape.slices; k++)
            names.append(mrdcFileName(k + 1, slices[std::size_t(k)] + 1));
    } else {
        for (int s = 0; s < shape.slices; s++) {
            slices.push_back(s);
            names.append(dicomScannerFileName("run", "-", 1, s + 1, 4, "dcm"));
        }
    }
    volume = std::make_unique<SliceFilesOnDisk>(shape, names, slices);
    return *volume;
}

// Open, one pread of the whole file into a buffer already there, close: for every file of a volume.
void plainReadOfFiles(const std::vector<QByteArray>& paths, std::vector<char>& buffer) {
    for (const QByteArray& path : paths) {
        const int descriptor = ::open(path.constData(), O_RDONLY);
        struct stat status {};
        if (descriptor >= 0 && ::fstat(descriptor, &status) == 0) {
            buffer.resize(static_cast<std::size_t>(status.st_size));
            benchmark::DoNotOptimize(::pread(descriptor, buffer.data(), buffer.size(), 0));
        }
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

std::vector<QByteArray> nativePaths(const QStringList& paths) {
    std::vector<QByteArray> native;
    for (const QString& path : paths)
        native.push_back(QFile::encodeName(path));
    return native;
}

Spread plainVolumeReadNanoseconds(const SliceFilesOnDisk& volume) {
    const std::vector<QByteArray> paths = nativePaths(volume.paths);
    std::vector<char> buffer;
    std::vector<double> times;
    for (int i = 0; i < 50; i++) {
        const Clock::time_point start = Clock::now();
        plainReadOfFiles(paths, buffer);
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    return spreadOf(times);
}

void BM_ReadDicomSliceVolume(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const VolumeShape& shape = benchVolumeShapes[shapeIndex];
    const SliceFilesOnDisk& onDisk = sliceFilesOnDisk(SliceNaming::dicom, shapeIndex);
    const QString folder = onDisk.dir.path();
    const QString prefix = QStringLiteral("run"), delimiter = QStringLiteral("-"), extension = QStringLiteral("dcm");
    const std::vector<QByteArray> plainPaths = nativePaths(onDisk.paths);
    const qint64 sliceSamples = qint64(shape.columns) * shape.rows;
    std::vector<uint16_t> volume(shape.voxels());
    std::vector<char> plainBuffer;
    QByteArray buffer; // one buffer for the whole run, as the document's readers hold it
    DicomFileRequest request;
    request.candidates = QStringList(QString());
    request.pixelBytes = sliceSamples * 2;
    request.timeOutMs = 1000;
    std::vector<double> times, plainTimes;
    double allocations = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        plainReadOfFiles(plainPaths, plainBuffer);
        plainTimes.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());

        start = Clock::now();
        const AllocationCount counter;
        for (int s = 0; s < shape.slices; s++) {
            writeDicomScannerFilePath(request.candidates[0], folder, prefix, delimiter, 1, s + 1, 4, extension);
            const DicomFile file = waitForDicomFile(request, buffer);
            if (file.state != DicomFileState::Complete) {
                state.SkipWithError("a slice file could not be read");
                return;
            }
            byteorder::copySamples16(volume.data() + s * sliceSamples, file.bytes.constData() + file.pixels.offset,
                                     std::size_t(sliceSamples), false);
        }
        benchmark::DoNotOptimize(volume.data());
        benchmark::ClobberMemory();
        // The steady state: the first read sizes the buffer.
        if (!times.empty())
            allocations += static_cast<double>(counter.allocations());
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    reportAgainstFloor(state, "", times, onDisk.bytes + 2.0 * static_cast<double>(shape.voxels()));
    reportAgainstPlainRead(state, times, spreadOf(plainTimes));
    state.counters["allocs_per_file"] =
        times.size() > 1 ? allocations / static_cast<double>((times.size() - 1) * std::size_t(shape.slices)) : 0;
}
BENCHMARK(BM_ReadDicomSliceVolume)->Arg(0)->Arg(1)->Arg(2);

void BM_ReadHdxtVolume(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const VolumeShape& shape = benchVolumeShapes[shapeIndex];
    const SliceFilesOnDisk& onDisk = sliceFilesOnDisk(SliceNaming::hdxt, shapeIndex);
    const QString folder = onDisk.dir.path();
    const qint64 sliceSamples = qint64(shape.columns) * shape.rows;
    std::vector<uint16_t> volume(shape.voxels());
    QByteArray buffer; // one buffer for the whole run, as the document's readers hold it
    std::vector<double> times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int k = 0; k < shape.slices; k++) {
            DicomFileRequest request;
            for (const QString& name : hdxtCandidateNames(k + 1, 1, shape.slices))
                request.candidates.append(folder + '/' + name);
            request.readyBytes = request.pixelBytes = sliceSamples * 2;
            const DicomFile file = waitForDicomFile(request, buffer);
            const char* samples = mrdcSliceBytes(file, request.pixelBytes);
            const int slice = static_cast<int>(request.candidates.indexOf(file.path));
            if (!samples || slice < 0) {
                state.SkipWithError("a slice file could not be read");
                return;
            }
            byteorder::copySamples16(volume.data() + slice * sliceSamples, samples, std::size_t(sliceSamples), false);
        }
        benchmark::DoNotOptimize(volume.data());
        benchmark::ClobberMemory();
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    reportAgainstFloor(state, "", times, onDisk.bytes + 2.0 * static_cast<double>(shape.voxels()));
    reportAgainstPlainRead(state, times, plainVolumeReadNanoseconds(onDisk));
}
BENCHMARK(BM_ReadHdxtVolume)->Arg(0)->Arg(1)->Arg(2);

} // namespace
