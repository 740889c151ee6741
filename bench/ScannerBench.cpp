// Reading one scanner volume that is already on disk, each reported as the ratio to a plain open +
// pread + close of the same files into a reused buffer measured in the same run ("x_pread_*"), and
// against its byte floor (the files read, the volume written):
// - a 64x64x30 volume from a Siemens DICOM mosaic (384 x 384): reading the file, finding its pixel
//   data and cutting the tiles; the plain read made right before each read, and the heap
//   allocations per file once the reader's buffer has its size ("allocs_per_file");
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
    const Spread read = spreadOf(times);
    const Spread reference = spreadOf(plainTimes);
    state.counters["pread_us_min"] = reference.min / 1e3;
    state.counters["pread_us_med"] = reference.median / 1e3;
    state.counters["x_pread_min"] = reference.min > 0 ? read.min / reference.min : 0;
    state.counters["x_pread_med"] = reference.median > 0 ? read.median / reference.median : 0;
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

// Volume 0 of a run in the series folder s0, acquired interleaved.
struct HdxtVolumeOnDisk {
    QTemporaryDir dir;
    QStringList paths; // in acquisition order
    double bytes = 0;
    explicit HdxtVolumeOnDisk(const VolumeShape& shape) {
        std::vector<int> order;
        for (int s = 0; s < shape.slices; s += 2)
            order.push_back(s);
        for (int s = 1; s < shape.slices; s += 2)
            order.push_back(s);
        for (int k = 0; k < shape.slices; k++) {
            const QString path = dir.filePath(mrdcFileName(k + 1, order[std::size_t(k)] + 1));
            const QByteArray file = geSliceFile(shape, order[std::size_t(k)]);
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(file);
            paths.append(path);
            bytes += static_cast<double>(file.size());
        }
    }
};

const HdxtVolumeOnDisk& hdxtVolumeOnDisk(int shapeIndex) {
    static std::unique_ptr<HdxtVolumeOnDisk> volumes[3];
    if (!volumes[shapeIndex])
        volumes[shapeIndex] = std::make_unique<HdxtVolumeOnDisk>(benchVolumeShapes[shapeIndex]);
    return *volumes[shapeIndex];
}

// Open, one pread of the whole file into a buffer already there, close: for every file of the volume.
Spread plainVolumeReadNanoseconds(const HdxtVolumeOnDisk& volume) {
    std::vector<QByteArray> paths;
    for (const QString& path : volume.paths)
        paths.push_back(QFile::encodeName(path));
    std::vector<char> buffer;
    std::vector<double> times;
    for (int i = 0; i < 50; i++) {
        const Clock::time_point start = Clock::now();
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
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    return spreadOf(times);
}

void BM_ReadHdxtVolume(benchmark::State& state) {
    const int shapeIndex = static_cast<int>(state.range(0));
    const VolumeShape& shape = benchVolumeShapes[shapeIndex];
    const HdxtVolumeOnDisk& onDisk = hdxtVolumeOnDisk(shapeIndex);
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
    const Spread plain = plainVolumeReadNanoseconds(onDisk);
    const Spread read = spreadOf(times);
    state.counters["pread_us_min"] = plain.min / 1e3;
    state.counters["pread_us_med"] = plain.median / 1e3;
    state.counters["x_pread_min"] = plain.min > 0 ? read.min / plain.min : 0;
    state.counters["x_pread_med"] = plain.median > 0 ? read.median / plain.median : 0;
}
BENCHMARK(BM_ReadHdxtVolume)->Arg(0)->Arg(1)->Arg(2);

} // namespace
