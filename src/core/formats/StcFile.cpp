/*
 * Moves 16-bit samples between memory, where each volume is one block, and slice time-course
 * files, where all volumes of a slice lie together. stcSliceImageOffset defines the one-file
 * layout and also gives the expected file length for the size checks. Each reader checks
 * dimensions and length before it fills a target, then passes images through a scratch buffer that
 * converts the byte order. readStoredRunSlice chooses between the two file forms and hands over to
 * the matching reader.
 */
#include "core/formats/StcFile.h"

#include "core/AtomicFile.h"
#include "core/ByteOrder.h"
#include "core/formats/FmrFile.h"

#include <QDir>
#include <QFile>

#include <vector>

namespace {

qint64 imageBytes(int rows, int columns) {
    return static_cast<qint64>(rows) * columns * 2;
}

// Guards the length checks: a zero count would match an empty file, and two negative ones would
// multiply to a plausible size.
bool positive(int a, int b, int c, int d) {
    return a > 0 && b > 0 && c > 0 && d > 0;
}

// Reads one slice image at the file's current position.
bool readImage(QFile& file, std::vector<char>& scratch, qint64 samples, uint16_t* target) {
    // scratch must hold at least two bytes per sample. A short read returns before target is
    // touched.
    const qint64 bytes = samples * 2;
    if (file.read(scratch.data(), bytes) != bytes)
        return false;
    samplesFromLittleEndian(scratch.data(), samples, target);
    return true;
}

} // namespace

qint64 stcSliceImageOffset(int slice, int volume, int nrOfVolumes, int rows, int columns) {
    // With 100 volumes of 64 x 64 samples an image takes 8192 bytes, so slice 2, volume 5 starts
    // at image 205, byte 1679360. Passing the slice count with volume 0 gives the length of the
    // whole file.
    return (static_cast<qint64>(slice) * nrOfVolumes + volume) * imageBytes(rows, columns);
}

StcStatus writeStcFile(const QString& path, const uint16_t* const* volumes, int slices, int nrOfVolumes, int rows,
                       int columns, const std::function<void(int)>& beforeSlice, QString* errorText) {
    CheckedFileWriter writer(path, errorText);
    if (!writer.open())
        return StcStatus::OpenFailed;
    const qint64 samples = static_cast<qint64>(rows) * columns;
    std::vector<char> scratch(static_cast<size_t>(samples * 2));
    // The loops follow the file's order, slice outside and volume inside, so each step picks the
    // same slice out of another volume block.
    for (int s = 0; s < slices; s++) {
        if (beforeSlice)
            beforeSlice(s);
        for (int v = 0; v < nrOfVolumes; v++) {
            samplesToLittleEndian(volumes[v] + s * samples, samples, scratch.data());
            if (!writer.write(scratch.data(), samples * 2))
                return StcStatus::WriteFailed;
        }
    }
    // Success is reported only after the commit, which can fail even when every write went
    // through.
    if (!writer.commit())
        return StcStatus::WriteFailed;
    return StcStatus::Ok;
}

StcStatus readStcFile(const QString& path, uint16_t* const* volumes, int slices, int nrOfVolumes, int rows,
                      int columns) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return StcStatus::OpenFailed;
    if (!positive(slices, nrOfVolumes, rows, columns) ||
        file.size() != stcSliceImageOffset(slices, 0, nrOfVolumes, rows, columns))
        return StcStatus::SizeMismatch;
    const qint64 samples = static_cast<qint64>(rows) * columns;
    std::vector<char> scratch(static_cast<size_t>(samples * 2));
    // Images are stored in exactly this order, so reading runs straight through without a seek. If
    // a read fails midway, the images already converted stay in volumes.
    for (int s = 0; s < slices; s++)
        for (int v = 0; v < nrOfVolumes; v++)
            if (!readImage(file, scratch, samples, volumes[v] + s * samples))
                return StcStatus::SizeMismatch;
    return StcStatus::Ok;
}

StcStatus readStcVolume(const QString& path, int volume, int slices, int nrOfVolumes, int rows, int columns,
                        uint16_t* target) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return StcStatus::OpenFailed;
    if (!positive(slices, nrOfVolumes, rows, columns) || volume < 0 || volume >= nrOfVolumes ||
        file.size() != stcSliceImageOffset(slices, 0, nrOfVolumes, rows, columns))
        return StcStatus::SizeMismatch;
    const qint64 samples = static_cast<qint64>(rows) * columns;
    std::vector<char> scratch(static_cast<size_t>(samples * 2));
    for (int s = 0; s < slices; s++) {
        // The volume's images lie nrOfVolumes images apart, one per slice, hence a seek for each
        // of them.
        if (!file.seek(stcSliceImageOffset(s, volume, nrOfVolumes, rows, columns)) ||
            !readImage(file, scratch, samples, target + s * samples))
            return StcStatus::SizeMismatch;
    }
    return StcStatus::Ok;
}

StcStatus readPerSliceStcFile(const QString& path, int rows, int columns, int count, uint16_t* const* images) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return StcStatus::OpenFailed;
    char header[4];
    if (file.read(header, 4) != 4)
        return StcStatus::SizeMismatch;
    // Dimensions are compared before the length, so that a file of another matrix size is reported
    // as such and not as a size mismatch.
    if (loadInt16(header) != rows || loadInt16(header + 2) != columns)
        return StcStatus::WrongDimensions;
    // The 1 merely fills the fourth argument. For 100 images of 64 x 64 the file must have 4 +
    // 819200 bytes.
    if (!positive(rows, columns, count, 1) || file.size() != 4 + static_cast<qint64>(count) * imageBytes(rows, columns))
        return StcStatus::SizeMismatch;
    const qint64 samples = static_cast<qint64>(rows) * columns;
    std::vector<char> scratch(static_cast<size_t>(samples * 2));
    for (int v = 0; v < count; v++)
        if (!readImage(file, scratch, samples, images[v]))
            return StcStatus::SizeMismatch;
    return StcStatus::Ok;
}

StcStatus readSliceOfStcFile(const QString& path, int slice, int count, int rows, int columns,
                             uint16_t* const* images) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return StcStatus::OpenFailed;
    // slice + 1 lets slice 0 pass and refuses negative ones. The check must precede the modulo
    // below, which would divide by zero for an empty slice block.
    if (!positive(slice + 1, count, rows, columns))
        return StcStatus::SizeMismatch;
    const qint64 sliceBytes = static_cast<qint64>(count) * imageBytes(rows, columns);
    // The caller does not give the number of slices, so the length need only be whole slice blocks
    // and reach past the wanted one. With blocks of 819200 bytes, a 30-slice file serves slice 29
    // but not 30, which would need 31 blocks.
    if (file.size() % sliceBytes != 0 || file.size() < (slice + 1) * sliceBytes)
        return StcStatus::SizeMismatch;
    const qint64 samples = static_cast<qint64>(rows) * columns;
    std::vector<char> scratch(static_cast<size_t>(samples * 2));
    if (!file.seek(slice * sliceBytes))
        return StcStatus::SizeMismatch;
    for (int v = 0; v < count; v++)
        if (!readImage(file, scratch, samples, images[v]))
            return StcStatus::SizeMismatch;
    return StcStatus::Ok;
}

StcStatus readStoredRunSlice(const QString& folder, const QString& prefix, int slice, int volumes, int rows,
                             int columns, uint16_t* const* images, QString* path) {
    const QDir dir(folder);
    const QString single = dir.filePath(prefix + QString::number(slice) + QStringLiteral(".stc"));
    const QString whole = dir.filePath(fmrStoredPrefix(prefix) + QStringLiteral(".stc"));
    // When neither file exists the per-slice name is chosen, so the open fails there and path
    // names that file. For prefix "run1-" and slice 3 the candidates are "run1-3.stc" and
    // "run1.stc".
    const bool perSlice = QFile::exists(single) || !QFile::exists(whole);
    if (path)
        *path = perSlice ? single : whole;
    if (perSlice)
        return readPerSliceStcFile(single, rows, columns, volumes, images);
    // The slice number counts from 1 in file names but from 0 inside the one-file form.
    return readSliceOfStcFile(whole, slice - 1, volumes, rows, columns, images);
}

QString storedRunSliceFailureText(StcStatus status, const QString& path) {
    switch (status) {
    case StcStatus::Ok:
        break;
    case StcStatus::OpenFailed:
        return QStringLiteral("ERROR: Can not open .stc file: %1 !").arg(path);
    case StcStatus::WrongDimensions:
        return QStringLiteral("ERROR: Unexpected dimensions of the .stc file %1 !").arg(path);
    case StcStatus::SizeMismatch:
    // The readers here never return WriteFailed; it shares this text so that every status is
    // handled. Ok leaves the switch and yields an empty string.
    case StcStatus::WriteFailed:
        return QStringLiteral("ERROR: The .stc file %1 does not hold the volumes its project states !").arg(path);
    }
    return QString();
}
