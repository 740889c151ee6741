/*
 * Renames the files of a folder after the patient name and the series, acquisition and instance
 * numbers in their DICOM headers. For each directory entry, renameDicomFilesInFolder reads the
 * fields, has dicomRenamingFileName build a name from them and renames the file unless that name
 * is taken. A file that fails a step keeps its name and the loop goes on to the next.
 */
#include "scanner/DicomRenaming.h"

#include "scanner/DicomHeader.h"
#include "core/MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

constexpr int maxNameLength = 64;

QString atLeastFourDigits(int number) {
    // Pads but does not cut: 7 becomes 0007, and 12345 keeps its five digits.
    return QString::asprintf("%i", number).rightJustified(4, QLatin1Char('0'));
}

// Path separators are not in the set, so a patient name can not lead into another folder.
bool isKeptNameCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_') ||
           c == QLatin1Char('.') || c == QLatin1Char('^');
}

} // namespace

// False means "do not rename", with a message box when the file can not be opened or is not DICOM,
// and silently otherwise. fields may be partly filled even then.
bool readDicomFieldsForRenaming(const QString& fileName, DicomRenamingFields& fields) {
    fields = DicomRenamingFields();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(QStringLiteral("Error: File \"%1\" not found!").arg(fileName), QString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    DicomHeaderInfo info;
    const DicomHeaderResult result = parseDicomHeader(bytes.constData(), bytes.size(), info);
    if (result.status == DicomHeaderStatus::NotDicom) {
        warningMessageBox(QStringLiteral("ERROR: File \"%1\" is not a DICOM file!").arg(fileName), QString());
        return false;
    }
    // A name longer than the header record holds is marked as skipped: the file keeps its name.
    if (std::strcmp(info.patientName, "<skipped>") == 0)
        return false;
    fields.seriesNumber = info.seriesNumber;
    fields.acquisitionNumber = info.acquisitionNumber;
    fields.instanceNumber = info.instanceNumber;
    fields.patientName = QString::fromLatin1(info.patientName);
    // 0 is a valid number; a negative one in any of the three stops the renaming.
    return fields.seriesNumber >= 0 && fields.acquisitionNumber >= 0 && fields.instanceNumber >= 0 &&
           !fields.patientName.isEmpty();
}

QString dicomRenamingFileName(const DicomRenamingFields& fields) {
    // Blanks that pad an odd-length value to an even one are no part of the name.
    QString name = fields.patientName;
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // "DOE^JOHN A " loses its last blank, and the inner one becomes an underscore. With the
    // numbers 3, 1 and 12 the result is DOE^JOHN_A-0003-0001-0012.dcm.
    name.truncate(maxNameLength);
    for (QChar& c : name) {
        if (!isKeptNameCharacter(c))
            c = QLatin1Char('_');
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name + QLatin1Char('-') + atLeastFourDigits(fields.seriesNumber) + QLatin1Char('-') +
           atLeastFourDigits(fields.acquisitionNumber) + QLatin1Char('-') + atLeastFourDigits(fields.instanceNumber) +
           QStringLiteral(".dcm");
}

DicomRenamingSummary renameDicomFilesInFolder(const QString& folder) {
    DicomRenamingSummary summary;
    const QDir dir(folder);
    // An empty path would make QDir stand for the current directory, whose files would then be
    // renamed.
    if (folder.isEmpty() || !dir.exists())
        return summary;
    const QString folderPath = dir.absolutePath();
    // Regular files only (no folders, no symbolic links, no hidden files), by name ignoring case;
    // the list is complete before the first file gets its new name.
    const QFileInfoList entries = dir.entryInfoList(QStringList{QStringLiteral("*")}, QDir::Files | QDir::NoSymLinks,
                                                    QDir::Name | QDir::IgnoreCase);
    summary.filesFound = static_cast<int>(entries.size());
    for (const QFileInfo& entry : entries) {
        DicomRenamingFields fields;
        if (!readDicomFieldsForRenaming(entry.absoluteFilePath(), fields))
            continue;
        const QString newName = dicomRenamingFileName(fields);
        // A file that already has its name is passed over before the collision test, which would
        // otherwise find the file itself. A second run thus changes nothing for it.
        if (newName.isEmpty() || newName == entry.fileName())
            continue;
        const QString newPath = dir.absoluteFilePath(newName);
        if (QFileInfo(newPath).absolutePath() != folderPath)
            continue;
        // An existing file is not overwritten: of two files with equal fields the first gets the
        // name and the second is counted here.
        if (QFileInfo::exists(newPath)) {
            summary.collisions++;
            continue;
        }
        // A failed rename is in neither count, so renamed and collisions need not add up to
        // filesFound.
        if (QFile::rename(entry.absoluteFilePath(), newPath))
            summary.renamed++;
    }
    return summary;
}
