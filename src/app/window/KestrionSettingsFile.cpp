// The main window's run settings file: reading it in check or preparation mode, writing it, and
// finding the stored project of a listed run.

#include "app/window/Kestrion.h"
#include "app/window/KestrionSettingsMembers.h"
#include "core/MessageBoxes.h"
#include "app/document/QtMendrelDoc.h"
#include "settings/RunSettingsWriter.h"

#include <QDir>

namespace {

void showSettingsMessage(const SettingsMessage& message) {
    if (message.critical)
        criticalMessageBox(message.text);
    else
        warningMessageBox(message.text);
}

} // namespace

QString Kestrion::homeFolderWithSlash() {
    return QDir::homePath() + QLatin1Char('/');
}

bool Kestrion::readKSRFile(QtMendrelDoc* document) {
    const bool preparation = document != nullptr;
    RunSettings settings = runSettingsOf(*this);
    const RunSettingsReadResult result =
        readRunSettingsFile(settingsFilePath, preparation ? SettingsReadMode::Preparation : SettingsReadMode::Check,
                            preparation && document->reloadingStoredRun, settings);
    storeRunSettings(*this, settings);
    if (preparation && result.status == SettingsReadStatus::Complete)
        applyRunSettingsToDocument(*document, settings, result.prepared);

    // The state timer reads the file once a second: a value error is shown again only after the
    // file has changed.
    const QString fingerprint = settingsFilePath + QLatin1Char('\n') + result.words;
    const bool valueErrorsShown = !preparation && fingerprint == shownSettingsValueErrors;
    bool valueErrors = false;
    if (result.stopStateTimer)
        stopStateTimerIfActive();
    for (const SettingsMessage& message : result.messages) {
        valueErrors = valueErrors || message.valueError;
        if (!(message.valueError && valueErrorsShown))
            showSettingsMessage(message);
    }
    if (!preparation)
        shownSettingsValueErrors = valueErrors ? fingerprint : QString();
    if (result.status == SettingsReadStatus::Fatal)
        fatalExit();
    return result.status == SettingsReadStatus::Complete;
}

bool Kestrion::writeKSRFile() {
    QString text;
    SettingsMessage refusal;
    if (!formatRunSettingsFile(runSettingsOf(*this), settingsFilePath, text, refusal)) {
        showSettingsMessage(refusal);
        return false;
    }
    switch (writeSettingsFileAtomically(settingsFilePath, text)) {
    case FileWriteStatus::Written:
        return true;
    case FileWriteStatus::OpenFailed:
        warningMessageBox(
            QStringLiteral("WARNING: Can not open KSR settings file for writing: %1").arg(settingsFilePath));
        return false;
    case FileWriteStatus::WriteFailed:
        warningMessageBox(QStringLiteral("WARNING: Can not write KSR settings file: %1").arg(settingsFilePath));
        return false;
    }
    return false;
}

QString Kestrion::readProjectPathFromKSRFile(const QString& settingsFile) {
    const QString fileName = completeRunSettingsFileName(settingsFile, settingsFilePath);
    QString words;
    if (!readSettingsWords(fileName, words)) {
        criticalMessageBox(QStringLiteral("ERROR: \"%1\" file not found!").arg(fileName));
        return QString();
    }
    return projectPathFromSettingsWords(words);
}
