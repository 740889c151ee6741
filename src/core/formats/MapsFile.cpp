/*
 * Builds the names of two files that lie beside a run's project, and writes or reads their binary
 * contents. The maps writer puts out one header and then a record per slice, map by map, through a
 * single CheckedFileWriter that is committed last. The first-volume image is bare samples with no
 * header, so its reader can check nothing but the length against the count the caller expects.
 */
#include "core/formats/MapsFile.h"

#include "core/AtomicFile.h"
#include "core/ByteOrder.h"
#include "core/TextHelpers.h"

#include <QFile>

#include <vector>

QString mapsFilePath(const QString& fmrPath, bool svmWeights) {
    const qsizetype dot = fmrPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("Maps.mps");
    return fmrPath.left(dot) + (svmWeights ? QStringLiteral("_svm-weights") : QString()) + QStringLiteral(".mps");
}

QString firstVolumeFilePath(const QString& fmrPath) {
    return removeFileExtension(fmrPath) + QStringLiteral("-firstvol.img");
}

bool writeMapsFile(const QString& path, const MapsFileContent& c, QString* errorText) {
    CheckedFileWriter writer(path, errorText);
    if (!writer.open())
        return false;

    // The map type is folded into the slice count as a multiple of 10000: 20 slices of a type 3
    // map are stored as 20020. Other types than 2, 3 and 4 store the plain count.
    int typeCode = 0;
    if (c.mapType == 2)
        typeCode = 10000;
    else if (c.mapType == 3)
        typeCode = 20000;
    else if (c.mapType == 4)
        typeCode = 30000;
    QByteArray header;
    appendInt16(header, c.nrOfSlices + typeCode);
    appendInt16(header, c.nrOfMaps);
    appendInt16(header, c.rows);
    appendInt16(header, c.columns);
    appendInt16(header, c.clusterSize);
    appendFloat32(header, c.lowerThreshold);
    appendFloat32(header, c.upperThreshold);
    // Present for type 3 alone, so the fields after it move by two bytes. A reader must take the
    // type from the first field before it can place the rest.
    if (c.mapType == 3)
        appendInt16(header, c.type3Parameter);
    appendInt16(header, 9999);
    appendInt16(header, 2);
    header.append(c.name.toLatin1());
    header.append('\0');
    if (!writer.write(header))
        return false;

    const qint64 sliceValues = static_cast<qint64>(c.rows) * c.columns;
    // One buffer serves every slice: a 16-bit slice number, then the slice's values as 32-bit
    // floats, which therefore start at byte 2.
    std::vector<char> record(static_cast<size_t>(2 + sliceValues * 4));
    for (int m = 0; m < c.nrOfMaps; m++) {
        for (int s = 0; s < c.nrOfSlices; s++) {
            qToLittleEndian<qint16>(static_cast<qint16>(s), record.data());
            // With 20 slices, slice 3 of map 1 begins 23 slice images into maps. The cast keeps
            // the product in 64 bits.
            const float* values = c.maps + (static_cast<qint64>(m) * c.nrOfSlices + s) * sliceValues;
            qToLittleEndian<float>(values, sliceValues, record.data() + 2);
            if (!writer.write(record.data(), static_cast<qint64>(record.size())))
                return false;
        }
    }
    if (!writer.commit())
        return false;
    return true;
}

bool writeFirstVolumeFile(const QString& path, const uint16_t* samples, qint64 count, QString* errorText) {
    QByteArray bytes(count * 2, Qt::Uninitialized);
    samplesToLittleEndian(samples, count, bytes.data());
    return writeFileAtomically(path, bytes, errorText);
}

FirstVolumeStatus readFirstVolumeImage(const QString& path, uint16_t* samples, qint64 count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FirstVolumeStatus::OpenFailed;
    if (file.size() < count * 2)
        return FirstVolumeStatus::TooShort;
    if (file.size() > count * 2)
        return FirstVolumeStatus::TooLong;
    // The file can still yield less than its size promised, so samples is filled only after the
    // full byte count has arrived.
    const QByteArray bytes = file.read(count * 2);
    if (bytes.size() != count * 2)
        return FirstVolumeStatus::TooShort;
    samplesFromLittleEndian(bytes.constData(), count, samples);
    return FirstVolumeStatus::Ok;
}
