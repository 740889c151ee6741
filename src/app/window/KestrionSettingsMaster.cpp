// The main window's master file "MasterKSR".

#include "app/window/Kestrion.h"
#include "settings/MasterFile.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The values are matched by position, so their order must be that of the fields in MasterSettings.
// Swapping two neighbours of the same kind, such as windowPosX and windowPosY, would still
// compile.
MasterSettings masterSettingsOf(const Kestrion& w) {
    return {w.settingsDirectory,  w.settingsFileName, w.autoAdvanceRun, w.autoStartRun, w.windowSizeMode,
            w.centerHorizontally, w.centerVertically, w.windowPosX,     w.windowPosY};
}

// The counterpart of masterSettingsOf: a master setting added to one must be added to the other,
// or it is lost on the way to or from the file.
void storeMasterSettings(Kestrion& w, const MasterSettings& m) {
    w.settingsDirectory = m.settingsDirectory;
    w.settingsFileName = m.settingsFileName;
    w.autoAdvanceRun = m.autoAdvanceRun;
    w.autoStartRun = m.autoStartRun;
    w.windowSizeMode = m.windowSizeMode;
    w.centerHorizontally = m.centerHorizontally;
    w.centerVertically = m.centerVertically;
    w.windowPosX = m.windowPosX;
    w.windowPosY = m.windowPosY;
}

// The master settings of a first start: the sample run in the data folder.
MasterSettings defaultMasterSettings() {
    // Only folder and file name are set below; the other fields keep the defaults of
    // MasterSettings.
    MasterSettings master;
    master.settingsDirectory = sampleSettingsFolder();
    master.settingsFileName = sampleSettingsFileName();
    return master;
}

} // namespace

bool Kestrion::writeMasterKSRFile() {
    QString text;
    QString problem;
    if (!formatMasterFile(masterSettingsOf(*this), text, problem)) {
        warningMessageBox(problem);
        return false;
    }
    const QString path = joinPath(masterFileFolderPath(), QLatin1String(masterFileName));
    // The two failure statuses share one message here, unlike in writeKSRFile.
    if (writeSettingsFileAtomically(path, text) != FileWriteStatus::Written) {
        warningMessageBox(QStringLiteral("ERROR: Can not update \"MasterKSR\" file !"));
        return false;
    }
    return true;
}

// The result tells whether a needed write of the master file worked, not whether the file could be
// read: an unreadable file gives a message and true, with the members left as they are.
bool Kestrion::readMasterKSRFile() {
    const QString folder = masterFileFolderPath();
    const QString path = joinPath(folder, QLatin1String(masterFileName));
    if (!QFileInfo::exists(path)) {
        // Only folder and file name come from the defaults; the window's present size mode,
        // position and run switches go into the new file with them.
        const MasterSettings defaults = defaultMasterSettings();
        settingsDirectory = defaults.settingsDirectory;
        settingsFileName = defaults.settingsFileName;
        // After a successful write the new file is read like an existing one. After a failed one
        // the function ends before settingsFilePath is set.
        if (!writeMasterKSRFile())
            return false;
    }
    QString words;
    if (!readSettingsWords(path, words)) {
        warningMessageBox(QStringLiteral("ERROR: \"MasterKSR\" file not found in folder: \"%1\"!").arg(folder));
        return true;
    }

    // The parser starts from the window's present values, so a field it does not set stays as it
    // is.
    MasterSettings master = masterSettingsOf(*this);
    QString problem;
    bool written = true;
    if (!parseMasterFile(words, path, master, problem)) {
        // A damaged master file must not stop every start of the program.
        warningMessageBox(problem);
        // The whole object is replaced, so nothing taken from the damaged file before the error
        // survives.
        master = defaultMasterSettings();
        // The members must be stored before the write, because writeMasterKSRFile takes its values
        // from them.
        storeMasterSettings(*this, master);
        written = writeMasterKSRFile();
    }
    storeMasterSettings(*this, master);
    // The path is joined only now, from the folder and name just stored.
    settingsFilePath = joinPath(settingsDirectory, settingsFileName);

    title.clear();
    multiRun = false;
    multiRunAnalyzed = false;
    runProcessed = false;
    highestRunNumber = -1;

    // Width and height serve the centring only; the window is not resized here. A mode other than
    // 1 or 2 centres the window at its present size.
    int width = this->width();
    int height = this->height();
    if (windowSizeMode == 1) {
        width = 1024;
        height = 768;
    } else if (windowSizeMode == 2) {
        width = 1280;
        height = 1024;
    }
    // Without a primary screen the positions stay as read. QRect::right() is left + width - 1, so
    // a screen 1920 pixels wide starting at 0 passes 0 and 1919.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        if (centerHorizontally)
            windowPosX = centeredWindowPosition(area.left(), area.right(), width);
        if (centerVertically)
            windowPosY = centeredWindowPosition(area.top(), area.bottom(), height);
    }
    return written;
}
