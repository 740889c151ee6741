// Reading one volume of a GE Signa HDxt run that is already on disk, for the three volume sizes:
// for each slice file the candidate names of its running number are tested until one is there,
// the file is read and its pixel data found, and its last slice is copied to the slice its image
// number gives. Reported as the ratio to plain open + pread + close of the same files into a reused
// buffer, measured in the same run ("x_pread_*"), and against the byte floor (the files read, the
// volume written).
#include "BenchReference.h"
#include "ByteOrder.h"
#include "DicomFileWait.h"
#include "MrdcFiles.h"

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

using MrdcClock = std::chrono::steady_clock;

void putLittle16(QByteArray& bytes, uint16_t value) {
    bytes.append(static_cast<char>(value & 0xFF)).append(static_cast<char>(value >> 8));
}

void explicitElement(QByteArray& bytes, uint16_t group, uint16_t element, const char* vr, const QByteArray& value) {
    putLittle16(bytes, group);
    putLittle16(bytes, element);
    bytes.append(vr, 2);
    putLittle16(bytes, uint16_t(value.size()));
    bytes.append(value);
}

// A little-endian explicit slice file with a header of a scanner's size.
QByteArray geSliceFile(const VolumeShape& shape, int slice) {
    QByteArray bytes(128, '\0');
    bytes.append("DICM");
    explicitElement(bytes, 0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.1\0", 20));
    explicitElement(bytes, 0x0008, 0x0070, "LO", "GE MEDICAL SYSTEMS");
    explicitElement(bytes, 0x0009, 0x0010, "LO", QByteArray(6000, ' '));
    putLittle16(bytes, 0x7FE0);
    putLittle16(bytes, 0x0010);
    bytes.append("OW", 2);
    putLittle16(bytes, 0);
    const uint32_t samples = uint32_t(shape.columns) * uint32_t(shape.rows);
    putLittle16(bytes, uint16_t((samples * 2) & 0xFFFF));
    putLittle16(bytes, uint16_t((samples * 2) >> 16));
    for (uint32_t i = 0; i < samples; i++)
        putLittle16(bytes, uint16_t((i * 7 + uint32_t(slice) * 101) % 4000));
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
        const MrdcClock::time_point start = MrdcClock::now();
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
        times.push_back(std::chrono::duration<double, std::nano>(MrdcClock::now() - start).count());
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
        const MrdcClock::time_point start = MrdcClock::now();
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
        times.push_back(std::chrono::duration<double, std::nano>(MrdcClock::now() - start).count());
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
