/*
 * Reads an image pair in two steps: the header gives the sizes, sample width and byte order, and
 * these then decide how many bytes of the image are read and whether they are swapped. The outputs
 * are assigned only after the checks, so a failed read leaves them as they were.
 */
#include "core/formats/AnalyzeVolume.h"

#include "core/ByteOrder.h"

#include <QFile>

namespace {

constexpr qint64 headerSize = 348;
constexpr int dimOffset = 40;    // short dim[8]: count, then the sizes
constexpr int bitpixOffset = 72; // short bitpix

} // namespace

AnalyzeStatus readAnalyzeGeometry(const QString& headerPath, AnalyzeGeometry& geometry) {
    QFile file(headerPath);
    if (!file.open(QIODevice::ReadOnly))
        return AnalyzeStatus::OpenFailed;
    const QByteArray header = file.read(headerSize);
    if (header.size() != headerSize)
        return AnalyzeStatus::Damaged;
    const uint32_t sizeAsBigEndian = byteorder::load32(header.constData(), true);
    AnalyzeGeometry g;
    // 348 is 0x0000015C; stored little-endian it reads here as 0x5C010000. Any value other than
    // the two tested counts as little-endian.
    g.bigEndian = sizeAsBigEndian == 348 || sizeAsBigEndian == 384;
    auto int16At = [&](int offset) {
        return static_cast<int16_t>(byteorder::load16(header.constData() + offset, g.bigEndian));
    };
    for (int i = 0; i < 3; i++)
        g.dims[i] = int16At(dimOffset + 2 * (i + 1));
    g.bitsPerSample = int16At(bitpixOffset);
    geometry = g;
    return AnalyzeStatus::Ok;
}

AnalyzeStatus readAnalyzeSamples(const QString& imagePath, const AnalyzeGeometry& geometry,
                                 std::vector<uint16_t>& samples) {
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return AnalyzeStatus::OpenFailed;
    const qint64 count = geometry.sampleCount();
    // At least one volume: an image file may hold further volumes (a fourth dimension) after it.
    if (geometry.bitsPerSample != 16 || count <= 0 || file.size() < count * 2)
        return AnalyzeStatus::Damaged;
    // The file size was compared first, so sizes larger than the file never determine a buffer.
    const QByteArray bytes = file.read(count * 2);
    if (bytes.size() != count * 2)
        return AnalyzeStatus::Damaged;
    samples.resize(static_cast<size_t>(count));
    const int fileOrder = geometry.bigEndian ? byteorder::bigEndian : byteorder::littleEndian;
    byteorder::copySamples16(samples.data(), bytes.constData(), static_cast<std::size_t>(count),
                             fileOrder != byteorder::nativeCode());
    return AnalyzeStatus::Ok;
}
