#include "AnalyzeVolume.h"

#include <QFile>
#include <QtEndian>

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
    const qint32 sizeAsBigEndian = qFromBigEndian<qint32>(header.constData());
    AnalyzeGeometry g;
    g.bigEndian = sizeAsBigEndian == 348 || sizeAsBigEndian == 384;
    auto int16At = [&](int offset) {
        return g.bigEndian ? qFromBigEndian<qint16>(header.constData() + offset)
                           : qFromLittleEndian<qint16>(header.constData() + offset);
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
    if (geometry.bitsPerSample != 16 || count <= 0 || file.size() < count * 2)
        return AnalyzeStatus::Damaged;
    const QByteArray bytes = file.read(count * 2);
    if (bytes.size() != count * 2)
        return AnalyzeStatus::Damaged;
    samples.resize(static_cast<size_t>(count));
    if (geometry.bigEndian)
        qFromBigEndian<quint16>(bytes.constData(), count, samples.data());
    else
        qFromLittleEndian<quint16>(bytes.constData(), count, samples.data());
    return AnalyzeStatus::Ok;
}
