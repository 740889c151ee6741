/*
 * Builds and splits the names of GE MRDC files, chooses the folder of an HDxt run, locates a
 * slice's samples in a loaded file and computes a slice's centre from its corner. Numbers are
 * parsed by two rules: the parts of a file name must be digits throughout, while a folder number
 * ends at its first non-digit.
 */
#include "scanner/MrdcFiles.h"

#include "core/TextHelpers.h"

#include <QDir>

#include <limits>

QString mrdcFileName(qint64 runningNr, qint64 imageNr) {
    return QStringLiteral("i%1.MRDC.%2").arg(runningNr).arg(imageNr);
}

const char* mrdcSliceBytes(const DicomFile& file, qint64 sliceBytes) {
    if (file.state != DicomFileState::Complete || sliceBytes <= 0)
        return nullptr;
    const qint64 size = file.bytes.size();
    const qint64 start = file.pixels.offset;
    // The length given in the file may reach past the bytes that were loaded, so the end is
    // clipped to them.
    const qint64 end = qMin(start + qint64(file.image.pixelLength), size);
    if (start < 0 || end - start < sliceBytes)
        return nullptr;
    // With pixel data from byte 1000 to 1500 and a slice of 400 bytes, this points at byte 1100.
    // The pointer refers into file.bytes and holds only while those bytes exist unchanged.
    return file.bytes.constData() + end - sliceBytes;
}

namespace {

// The whole text as a non-negative decimal number that fits an int; -1 otherwise.
qint64 wholeDecimal(const QString& text) {
    // Ten digits are enough for the largest int, 2147483647, and keep the sum far inside 64 bits;
    // leading zeros count towards the ten.
    if (text.isEmpty() || text.size() > 10)
        return -1;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= std::numeric_limits<int>::max() ? value : -1;
}

} // namespace

MrdcNumbers splitMrdcFileName(const QString& name) {
    MrdcNumbers numbers;
    const qsizetype firstDot = name.indexOf(QLatin1Char('.'));
    const qsizetype lastDot = name.lastIndexOf(QLatin1Char('.'));
    // Covers a name without a dot (-1) and one that starts with a dot (0). For the latter the
    // length below would be -1, which mid takes as the whole rest of the text.
    if (firstDot < 1)
        return numbers;
    const qint64 running = wholeDecimal(name.mid(1, firstDot - 1));
    const qint64 image = wholeDecimal(name.mid(lastDot + 1));
    if (running < 0 || image < 0)
        return numbers;
    numbers.valid = true;
    numbers.runningNr = running;
    numbers.imageNr = image;
    return numbers;
}

QStringList hdxtCandidateNames(qint64 runningNr, qint64 firstImageNr, int slices) {
    QStringList names;
    for (int i = 0; i < slices; i++)
        names.append(mrdcFileName(runningNr, firstImageNr + i));
    return names;
}

int hdxtFolderNumber(const QString& folderName) {
    qint64 value = 0;
    for (qsizetype i = 1; i < folderName.size(); i++) {
        const QChar c = folderName[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        // Tested after each digit, so a long run of digits is refused before the 64-bit value can
        // overflow.
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return static_cast<int>(value);
}

HdxtWatchFolder resolveHdxtWatchFolder(const QString& watchFolder) {
    QString folder = watchFolder;
    // Without this, a closing '/' would leave an empty last component. Only the local copy is
    // shortened; a series folder is returned as it was given.
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString last = getFileName(folder);
    HdxtWatchFolder result;
    if (last.startsWith(QLatin1Char('s'))) {
        result.kind = HdxtFolderKind::Series;
        result.watchFolder = watchFolder;
        result.seriesNr = hdxtFolderNumber(last);
        return result;
    }
    if (!last.startsWith(QLatin1Char('e')))
        return result;
    const QStringList series = QDir(folder).entryList(
        {QStringLiteral("s*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::CaseSensitive, QDir::Name | QDir::IgnoreCase);
    // Stands when the loop below finds no series folder.
    result.kind = HdxtFolderKind::ExamWithoutSeries;
    // Below 0, so that a folder whose name gives no number, and so counts as 0, can still be
    // chosen.
    int best = -1;
    for (const QString& name : series) {
        const int number = hdxtFolderNumber(name);
        // Numbers are compared, not names: of s10, s2 and s9, s10 wins. The strict comparison
        // keeps the first of equal numbers.
        if (number > best) {
            best = number;
            result.kind = HdxtFolderKind::Exam;
            result.watchFolder = joinPath(folder, name);
            result.seriesNr = number;
        }
    }
    return result;
}

void sliceCentreFromCorner(const float position[3], const float rowDirection[3], const float columnDirection[3],
                           int columns, int rows, float pixelWidth, float pixelHeight, float centre[3]) {
    // For 64 columns of width 3.75 this is 120, so a corner at -120 with row direction 1 reaches 0
    // on that axis.
    const double halfWidth = double(columns) * double(pixelWidth) / 2.0;
    const double halfHeight = double(rows) * double(pixelHeight) / 2.0;
    for (int i = 0; i < 3; i++) {
        const float alongRow = static_cast<float>(double(position[i]) + double(rowDirection[i]) * halfWidth);
        centre[i] = static_cast<float>(double(alongRow) + double(columnDirection[i]) * halfHeight);
    }
}
