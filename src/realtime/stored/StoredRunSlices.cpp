/*
 * Finds the .stc data of one slice of a stored run and reads it, or words the message for a read
 * that failed. Both public functions choose between the two file forms by the same test, made on
 * the disk anew at each call, so the message names the path that was read as long as the folder
 * has not changed in between.
 */
#include "realtime/stored/StoredRunSlices.h"

#include "core/TextHelpers.h"
#include "core/formats/FmrFile.h"

#include <QFile>

namespace {

QString perSliceFile(const QString& folder, const QString& prefix, int slice) {
    return joinPath(folder, prefix + QString::number(slice) + QStringLiteral(".stc"));
}

QString oneFile(const QString& folder, const QString& prefix) {
    return joinPath(folder, fmrStoredPrefix(prefix) + QStringLiteral(".stc"));
}

} // namespace

StcStatus readStoredRunSlice(const QString& folder, const QString& prefix, int slice, int volumes, int rows,
                             int columns, uint16_t* const* images) {
    const QString single = perSliceFile(folder, prefix, slice);
    const QString whole = oneFile(folder, prefix);
    // With neither file present the per-slice name is taken, so the failure is reported for that
    // path.
    if (QFile::exists(single) || !QFile::exists(whole))
        return readPerSliceStcFile(single, rows, columns, volumes, images);
    // The whole-run reader gets a zero-based index: slice 1 becomes 0.
    return readSliceOfStcFile(whole, slice - 1, volumes, rows, columns, images);
}

QString storedRunSliceFailureText(StcStatus status, const QString& folder, const QString& prefix, int slice) {
    const QString single = perSliceFile(folder, prefix, slice);
    const QString path =
        QFile::exists(single) || !QFile::exists(oneFile(folder, prefix)) ? single : oneFile(folder, prefix);
    switch (status) {
    // A successful read leaves the switch and yields an empty text.
    case StcStatus::Ok:
        break;
    case StcStatus::OpenFailed:
        return QStringLiteral("ERROR: Can not open .stc file: %1 !").arg(path);
    case StcStatus::WrongDimensions:
        return QStringLiteral("ERROR: Unexpected dimensions of the .stc file %1 !").arg(path);
    case StcStatus::SizeMismatch:
    case StcStatus::WriteFailed:
        return QStringLiteral("ERROR: The .stc file %1 does not hold the volumes its project states !").arg(path);
    }
    return QString();
}
