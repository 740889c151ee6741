// Reading one 64x64x30 volume from a Siemens DICOM mosaic (384 x 384) that is already on disk:
// reading the file, finding its pixel data and cutting the tiles, reported as the ratio to a
// plain read of the same file measured in the same run ("ratio_to_read"), and to the copy.
#include "BenchReference.h"
#include "DicomFileWait.h"
#include "DicomPixelData.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <vector>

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

QByteArray plainRead(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Nanoseconds of one plain read of the file (measured once per process).
double plainReadNanoseconds() {
    static double measured = -1;
    if (measured >= 0)
        return measured;
    constexpr int repetitions = 300;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; i++) {
        QByteArray bytes = plainRead(mosaicOnDisk().path);
        benchmark::DoNotOptimize(bytes.data());
    }
    return measured =
               std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / repetitions;
}

void BM_PlainReadOfTheMosaicFile(benchmark::State& state) {
    const QString path = mosaicOnDisk().path;
    for (auto _ : state) {
        QByteArray bytes = plainRead(path);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainReadOfTheMosaicFile);

void BM_ReadMosaicVolume(benchmark::State& state) {
    const QString path = mosaicOnDisk().path;
    const MosaicGeometry geometry{mosaicSide, mosaicSide, mosaicVolume.columns, mosaicVolume.rows, mosaicVolume.slices};
    const qint64 pixelBytes = 2LL * mosaicSide * mosaicSide;
    std::vector<uint16_t> volume(mosaicVolume.voxels());
    const double reference = plainReadNanoseconds();
    QByteArray buffer; // one buffer for the whole run, as the document's readers hold it
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const DicomFile file = loadDicomFile(path, pixelBytes, buffer);
        if (file.state != DicomFileState::Complete) {
            state.SkipWithError("the mosaic file is not complete");
            return;
        }
        cutMosaic(file.bytes.constData() + file.pixels.offset, false, geometry, volume.data());
        benchmark::DoNotOptimize(volume.data());
        benchmark::ClobberMemory();
    }
    const double perVolume =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    reportRatioToCopy(state, mosaicVolume, perVolume);
    state.counters["ratio_to_read"] = reference > 0 ? perVolume / reference : 0;
}
BENCHMARK(BM_ReadMosaicVolume);

} // namespace
