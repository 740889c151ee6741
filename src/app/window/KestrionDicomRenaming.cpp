// "Rename DICOM Files...": the folder dialog and the renaming of the chosen folder.
#include "app/window/Kestrion.h"

#include "scanner/DicomRenaming.h"
#include "core/MessageBoxes.h"
#include "app/window/RenameDicomFilesDlg.h"

#include <QDir>

// The dialog runs modally and only supplies a folder; checking that folder is left to
// renameDICOMFiles, so an empty choice is dealt with there.
void Kestrion::slotRenameDICOMFiles() {
    RenameDicomFilesDlg dialog(this);
    dialog.setPalette(mainPalette);
    dialog.setWindowTitle(QStringLiteral(" Rename DICOM Files"));
    if (dialog.exec() == QDialog::Accepted)
        renameDICOMFiles(dialog.selectedFolder());
}

// Checks the folder, hands it to renameDicomFilesInFolder and turns the returned counts into
// messages. A rename without collisions ends silently.
void Kestrion::renameDICOMFiles(const QString& folder) {
    // An empty text names no folder: nothing is renamed, whatever folder is current.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        informationMessageBox(QStringLiteral("INFO: Could not find files in selected directory!"), QString());
        return;
    }
    // This changes the current folder of the whole process and is not undone, so later relative
    // paths resolve against the chosen folder.
    QDir::setCurrent(folder);
    setWaitCursor();
    const DicomRenamingSummary summary = renameDicomFilesInFolder(folder);
    if (summary.filesFound == 0) {
        informationMessageBox(QStringLiteral("INFO: Could not find files in selected directory!"), QString());
        return;
    }
    restoreCursor();
    // Files whose new name was taken are reported as one count rather than one message each.
    if (summary.collisions > 0) {
        informationMessageBox(
            QStringLiteral("INFO: %1 file(s) kept their names: another file of the folder already has the new name.")
                .arg(summary.collisions),
            QString());
    }
}

// Unpacks the field structure into separate output arguments. All four are overwritten even when
// the result is false, so a caller must test the result before using them.
bool Kestrion::readDicomInfoForRenaming(const QString& fileName, int& seriesNumber, int& acquisitionNumber,
                                        int& instanceNumber, QString& patientName) {
    DicomRenamingFields fields;
    const bool found = readDicomFieldsForRenaming(fileName, fields);
    seriesNumber = fields.seriesNumber;
    acquisitionNumber = fields.acquisitionNumber;
    instanceNumber = fields.instanceNumber;
    patientName = fields.patientName;
    return found;
}
