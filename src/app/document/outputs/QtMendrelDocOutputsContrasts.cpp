// The document's contrast file: saving and loading its contrasts.

#include "app/document/QtMendrelDoc.h"

#include "app/window/Kestrion.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "realtime/outputs/ContrastFile.h"
#include "realtime/outputs/OutputsText.h"

#include <QFile>

namespace {

// The main window's BaselinePosInProtocol; 1, its value at start-up, without a main window.
int baselinePosition() {
    // Saves the document's contrasts to a text file and loads them back, using a file beside the
    // project with the extension .ctr unless the caller names another to load. Both directions
    // pass through a ContrastFileContent, so the document's set is not exposed to a half-read
    // file. Loading first clears the present contrasts, then checks format, version, fit and
    // completeness, and takes the entries over only when all of these pass.
    const Kestrion* window = getMainWindow();
    return window ? window->baselinePosInProtocol : 1;
}

QString contrastFileName(const QString& fmrFilePath) {
    return removeFileExtension(fmrFilePath) + QStringLiteral(".ctr");
}

} // namespace

void QtMendrelDoc::saveContrasts() {
    if (NrOfContrasts < 1)
        return;
    const QString name = contrastFileName(fmrFilePath);
    ContrastFileContent content;
    // Copies just the ContrastSet part of the document; the two baseline fields are not in it and
    // are set separately.
    static_cast<ContrastSet&>(content) = *this;
    // The main window's BaselineInContrasts: 1 from start-up on, and nothing changes it.
    content.baselineInContrasts = 1;
    content.baselinePosInProtocol = baselinePosition();
    // Asked before the file is opened, so contrasts that can not be written leave an earlier file
    // intact. An empty text means that there is no problem.
    const QString problem = contrastFileWriteProblem(content);
    if (!problem.isEmpty()) {
        warningMessageBox(problem);
        return;
    }
    QString reason;
    const FileWriteStatus result = writeFileAtomicallyStatus(name, formatContrastFile(content), &reason);
    if (result == FileWriteStatus::OpenFailed)
        warningMessageBox(QStringLiteral("ERROR: Unable to open contrasts file \"%1\"!").arg(name));
    else if (result == FileWriteStatus::WriteFailed)
        warningMessageBox(
            QStringLiteral("ERROR: Can not write contrasts file \"%1\" (%2) - the file is left as it was!")
                .arg(name, reason));
}

void QtMendrelDoc::loadContrasts(const QString& fileName) {
    const QString name = fileName.isEmpty() ? contrastFileName(fmrFilePath) : fileName;
    // The contrasts go first, also when the file is refused: the callers then generate the automatic
    // ones. The values' names and colours come from the protocol, not from the file; they stay.
    const QStringList valueNames = contrastValueNames;
    // Copied before clearContrasts, which would otherwise take the names and colours with it, and
    // put back right after.
    const QVector<int> valueR = valueColorR, valueG = valueColorG, valueB = valueColorB;
    clearContrasts();
    contrastValueNames = valueNames;
    valueColorR = valueR;
    valueColorG = valueG;
    valueColorB = valueB;

    QFile file(name);
    // From here on each refusal returns with the contrasts empty but the value names and colours
    // in place.
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(QStringLiteral("ERROR: Can not open contrast file \"%1\"!").arg(name));
        return;
    }
    // Latin-1 turns each byte into one character, so decoding can not fail and any bad content is
    // left for the parser to find.
    const QString text = QString::fromLatin1(file.readAll());
    file.close();
    ContrastFileContent content;
    const ContrastFileParse parse = parseContrastFile(text, content);
    if (parse.status == ContrastFileStatus::NotContrastFile) {
        warningMessageBox(
            QStringLiteral("ERROR: Can not read file. This file appears not to be a \"contrast (.ctr)\" file!"));
        return;
    }
    if (parse.status == ContrastFileStatus::NewerVersion) {
        warningMessageBox(QStringLiteral("ERROR: Can not read this new version of contrast files!"));
        return;
    }
    // Checked before the early end and invalid entries, so a file made for other predictors is
    // reported as such even when it is also cut short. Without a header there are no counts to
    // compare, and the later checks decide.
    if (parse.headerRead && !contrastFileFits(content, baselinePosition(), NrOfConditions, NrOfValues)) {
        warningMessageBox(QStringLiteral("ERROR: Contrast file contains values for %1 predictors\nwhich does not fit "
                                         "current contrasts with %2 predictors")
                              .arg(content.NrOfValues)
                              .arg(NrOfValues));
        return;
    }
    if (parse.status == ContrastFileStatus::EndsEarly) {
        warningMessageBox(
            QStringLiteral("ERROR: The contrast file \"%1\" ends before its last entry - no contrasts loaded!")
                .arg(name));
        return;
    }
    if (parse.status == ContrastFileStatus::InvalidEntry) {
        warningMessageBox(
            QStringLiteral("ERROR: The contrast file \"%1\" holds the invalid entry \"%2\" - no contrasts "
                           "loaded!")
                .arg(name, parse.entry));
        return;
    }
    // The entries must be in the document before they are expanded, since the expansion works on
    // the document's own contrasts.
    takeContrastEntries(*this, content);
    expandContrastsToPredictors();
}
