// Reading one 64x64x30 volume from a Siemens DICOM mosaic (384 x 384) that is already on disk:
// reading the file, finding its pixel data and cutting the tiles, reported as the ratio to a
// plain open + pread + close of the same file into a reused buffer, made right before each read
// ("x_pread_*"), and against its byte floor (the file read, the volume written); with the heap
// allocations per file once the reader's buffer has its size ("allocs_per_file").
#include "AllocationCounter.h"
#include "BenchReference.h"
#include "DicomFileWait.h"
#include "DicomPixelData.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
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

} // namespace
