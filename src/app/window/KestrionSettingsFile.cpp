// The main window's run settings file: reading it in check or preparation mode, writing it, and
// finding the stored project of a listed run.

#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "settings/DocumentRunSettings.h"
#include "settings/RunSettingsReader.h"
#include "settings/RunSettingsWriter.h"

#include <QDir>

namespace {

void showSettingsMessage(const SettingsMessage& message) {
    if (message.critical)
        criticalMessageBox(message.text);
    else
        warningMessageBox(message.text);
}

// The document's part of a complete preparation-mode read, and the stored run's header values that
// the settings of a single run give.
void applyRunSettingsToDocument(QtMendrelDoc& d, const RunSettings& s, const PreparedRun& p) {
    // Without a data type the document gets nothing beyond what takeRunSettings has stored.
    const std::optional<ScannerDataType> type = takeRunSettings(d, s, p);
    if (!type)
        return;
    const ScannerDataTypeRow& row = scannerDataTypeRow(*type);
    if (row.geometryInSettings) {
        d.SliceThickness = s.SliceThickness;
        d.SliceGap = s.GapThickness;
    }
    if (row.pixelSizeFromFoV) {
        // The casts make this a floating-point division: a field of view of 200 with a matrix size
        // of 64 gives 3.125, not 3.
        d.InplaneResolutionX = static_cast<float>(s.InplaneFoVX) / static_cast<float>(s.MatrixSizeX);
        d.InplaneResolutionY = static_cast<float>(s.InplaneFoVY) / static_cast<float>(s.MatrixSizeY);
    }
    d.ResolutionX = s.MatrixSizeX;
    d.ResolutionY = s.MatrixSizeY;
    d.NrOfSkippedVolumes = s.NrOfVolumesToSkip;
    d.NrOfSlices = s.NrOfSlices;
    d.Prefix = s.SlicePrefix;
    d.TR = s.TR;
    d.InterSliceTime = s.InterSliceTime;
    d.NrOfColumns = s.NrOfColumns;
    d.NrOfRows = s.NrOfRows;
    d.ProtocolFile = s.StimulationProtocol;
}

} // namespace

QString Kestrion::homeFolderWithSlash() {
    return QDir::homePath() + QLatin1Char('/');
}

// A null document asks for a check, any other for a preparation that also fills the document. The
// values are read straight into the window's own RunSettings part, so a failed read may leave some
// of them changed. True only for a complete read.
bool Kestrion::readKSRFile(QtMendrelDoc* document) {
    const bool preparation = document != nullptr;
    RunSettings& settings = *this;
    // The && keeps a null document from being dereferenced in check mode.
    const RunSettingsReadResult result =
        readRunSettingsFile(settingsFilePath, preparation ? SettingsReadMode::Preparation : SettingsReadMode::Check,
                            preparation && document->reloadingStoredRun, settings);
    // An incomplete read leaves the document untouched, although the window's settings may have
    // changed.
    if (preparation && result.status == SettingsReadStatus::Complete)
        applyRunSettingsToDocument(*document, settings, result.prepared);

    // The state timer reads the file once a second: a value error is shown again only after the
    // file has changed.
    const QString fingerprint = settingsFilePath + QLatin1Char('\n') + result.words;
    // For example, a bad value is shown at the first check and hidden at the next one with the
    // same path and words; an edit changes the words and so the fingerprint, and the message
    // returns. Preparation hides nothing.
    const bool valueErrorsShown = !preparation && fingerprint == shownSettingsValueErrors;
    bool valueErrors = false;
    // The timer is stopped before the messages, because an open message box keeps the event loop
    // running and the timer could start another read behind it.
    if (result.stopStateTimer)
        stopStateTimerIfActive();
    for (const SettingsMessage& message : result.messages) {
        // Hidden messages count too; otherwise the fingerprint would be dropped after one silent
        // check and the same error shown again at the next.
        valueErrors = valueErrors || message.valueError;
        if (!(message.valueError && valueErrorsShown))
            showSettingsMessage(message);
    }
    // A check without value errors empties the memory, so an error that comes back later is shown
    // again. Preparation leaves the memory alone.
    if (!preparation)
        shownSettingsValueErrors = valueErrors ? fingerprint : QString();
    if (preparation && !result.surfaceOverlayOff.isEmpty())
        warningMessageBox(result.surfaceOverlayOff);
    // This comes after the loop so that the reason is shown before the program ends.
    if (result.status == SettingsReadStatus::Fatal)
        fatalExit();
    return result.status == SettingsReadStatus::Complete;
}

// The whole text is formatted before the file is touched, so refused settings leave the stored
// file as it was. Each failure shows its message and gives false.
bool Kestrion::writeKSRFile() {
    QString text;
    SettingsMessage refusal;
    if (!formatRunSettingsFile(*this, settingsFilePath, text, refusal)) {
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
    // The cases above all return; this line only gives the function an end for any other value.
    // Leaving out a default lets the compiler warn about a status added later.
    return false;
}

// This looks into the file of a listed run without going through readKSRFile, so the window's own
// settings stay those of the current run. An unreadable file gives an empty string after a
// message.
QString Kestrion::readProjectPathFromKSRFile(const QString& settingsFile) {
    const QString fileName = completeRunSettingsFileName(settingsFile, settingsFilePath);
    QString words;
    if (!readSettingsWords(fileName, words)) {
        criticalMessageBox(QStringLiteral("ERROR: \"%1\" file not found!").arg(fileName));
        return QString();
    }
    return runProjectPath(words, fileName);
}
