// The main window's settings dialogs: the run settings editor, the choice of another settings file
// followed by the editor, and the master-file dialog.

#include "app/window/KSRSettingsFileDlg.h"
#include "app/window/Kestrion.h"
#include "app/window/MasterFileDlg.h"
#include "core/TextHelpers.h"
#include "windowrules/RunControlRules.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>

namespace {

// While a settings dialog is open the state timer does not start a run.
class SettingsDialogOpen {
public:
    // Inside the body, flag is the parameter and not the member; both refer to the caller's bool,
    // so that is what gets set.
    explicit SettingsDialogOpen(bool& flag) : flag(flag) { flag = true; }
    // The flag is cleared, not put back to its earlier value, so two of these objects on the same
    // flag must not be nested.
    ~SettingsDialogOpen() { flag = false; }
    SettingsDialogOpen(const SettingsDialogOpen&) = delete;
    SettingsDialogOpen& operator=(const SettingsDialogOpen&) = delete;

private:
    // Held by reference, so the bool must outlive this object.
    bool& flag;
};

} // namespace

void Kestrion::slotEditKSRSettingsFile() {
    if (runActive)
        return;
    // A failed read has warned; the editor shows what was read.
    readKSRFile(nullptr);
    // The read above can change multiRun, so this test has to come after it.
    if (multiRun)
        return;
    KSRSettingsFileDlg dialog(*this);
    dialog.setObjectName(QStringLiteral("KSRSettingsFileDlg"));
    dialog.setWindowTitle(QStringLiteral(" KSR Settings - %1").arg(getFileName(settingsFilePath)));
    dialog.setPalette(dialogPalette);
    dialog.fillDlg();
    // This lives until the slot returns, so the flag also covers writeKSRFile and the messages it
    // may show.
    const SettingsDialogOpen open(settingsDialogOpen);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog has checked and taken back its fields into its copy.
    static_cast<RunSettings&>(*this) = dialog.settings;
    // After a change of name the path, folder and file name must change together, and before
    // writeKSRFile, which writes to settingsFilePath. The file edited first then stays as it was
    // on disk.
    if (dialog.settingsFilePath != settingsFilePath) {
        settingsFilePath = dialog.settingsFilePath;
        settingsDirectory = getDirectoryWithSlash(settingsFilePath);
        settingsFileName = getFileName(settingsFilePath);
    }
    writeKSRFile();
}

void Kestrion::slotSetKSRSettingsFile() {
    if (runActive)
        return;
    // A selection that fails ends here, so the editor does not open on the settings file that was
    // current before.
    if (!selectKSRFile(QString()))
        return;
    showInfoText(waitingForRecordText(infoFontSize, settingsFileName));
    slotEditKSRSettingsFile();
}

// Accepted fields go into the members, from there into the master file, and back through
// readMasterKSRFile, which also works out settingsFilePath and the centred position. The window is
// moved and resized last, from those results.
void Kestrion::slotEditMasterKSRFileSettings() {
    MasterFileDlg dialog(this);
    dialog.setObjectName(QStringLiteral("MasterFileDlg"));
    dialog.setPalette(dialogPalette);
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        // findChildren also returns classes derived from QLineEdit; comparing the exact class name
        // gives the dark look to plain line edits only.
        if (QLatin1String(edit->metaObject()->className()) != QLatin1String("QLineEdit"))
            continue;
        QPalette palette = edit->palette();
        // All three groups are set so that an edit looks the same when it is disabled or its
        // window is inactive.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, edit->foregroundRole(), QColor(255, 255, 255));
            palette.setColor(group, edit->backgroundRole(), QColor(100, 100, 100));
            palette.setColor(group, QPalette::Text, QColor(255, 255, 255));
            palette.setColor(group, QPalette::Base, QColor(100, 100, 100));
        }
        edit->setPalette(palette);
    }

    dialog.KSRFolder->setText(settingsDirectory);
    dialog.KSRFile->setText(settingsFileName);
    dialog.AutoAdvanceRun->setChecked(autoAdvanceRun);
    dialog.AutoRunKSRFile->setChecked(autoStartRun);
    dialog.ScreenPosX->setText(QString::number(windowPosX));
    dialog.ScreenPosY->setText(QString::number(windowPosY));
    dialog.AutoScreenPosX->setChecked(centerHorizontally);
    dialog.AutoScreenPosY->setChecked(centerVertically);
    dialog.WindowSize1024Btn->setChecked(windowSizeMode == 1);
    dialog.WindowSize1280Btn->setChecked(windowSizeMode == 2);
    dialog.toggleAutoHorizontal();
    dialog.toggleAutoVertical();

    {
        // The inner block ends the object's life as soon as the dialog closes, so the flag is
        // already cleared while the master file is written and read.
        const SettingsDialogOpen open(settingsDialogOpen);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // With neither button checked, windowSizeMode keeps its value.
    if (dialog.WindowSize1024Btn->isChecked())
        windowSizeMode = 1;
    else if (dialog.WindowSize1280Btn->isChecked())
        windowSizeMode = 2;
    settingsDirectory = dialog.KSRFolder->text();
    settingsFileName = dialog.KSRFile->text();
    autoAdvanceRun = dialog.AutoAdvanceRun->isChecked();
    autoStartRun = dialog.AutoRunKSRFile->isChecked();
    centerHorizontally = dialog.AutoScreenPosX->isChecked();
    // A typed position counts only without centring; a centred one is worked out by
    // readMasterKSRFile. Text that is not an integer gives 0.
    if (!centerHorizontally)
        windowPosX = QLocale::c().toInt(dialog.ScreenPosX->text().trimmed());
    centerVertically = dialog.AutoScreenPosY->isChecked();
    if (!centerVertically)
        windowPosY = QLocale::c().toInt(dialog.ScreenPosY->text().trimmed());

    // Reading the master file starts the current settings file afresh; when it stays current, the
    // run shown (processed, analysed) keeps its state and its Record button.
    const QString previousFile = settingsFilePath;
    // These copies match the members that readMasterKSRFile resets; a further member reset there
    // needs its copy and its restore here.
    const QString previousTitle = title;
    const bool previousMultiRun = multiRun, previousAnalyzed = multiRunAnalyzed, previousProcessed = runProcessed;
    const int previousHighestRun = highestRunNumber;
    // The write must come first, since the read overwrites the members with what the file holds.
    // After a failed write, the read can therefore bring the earlier values back.
    writeMasterKSRFile();
    readMasterKSRFile();
    if (settingsFilePath == previousFile) {
        title = previousTitle;
        multiRun = previousMultiRun;
        multiRunAnalyzed = previousAnalyzed;
        runProcessed = previousProcessed;
        highestRunNumber = previousHighestRun;
    }
    // This waits for the read because centring may have replaced windowPosX and windowPosY there.
    move(windowPosX, windowPosY);
    slotUpdateWindowSize();
}
