/*
 * Drives the settings editor and the master-file dialog on a real main window and checks what
 * reaches the window's members and the files on disk. A modal dialog blocks its caller, so a test
 * first hands an act to whenModal(), then opens the dialog; the act runs inside the dialog's event
 * loop and has to close it. Other tests build the editor themselves and call fillDlg() and
 * getKSRVarsFromDlg() without running it. The fixture supplies private folders, the current
 * settings file and a handler that answers file choosers and records messages; answers must be set
 * before the click that asks for them.
 */
#include "app/window/DocViewerMW.h"
#include "app/window/KSRSettingsFileDlg.h"
#include "app/window/Kestrion.h"
#include "app/window/MasterFileDlg.h"
#include "settings/MasterFile.h"
#include "settings/RunSettingsReader.h"
#include "support/ClusterTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/SettingsTestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the dialog of type Dialog once it runs modally; the act must close it.
template <typename Dialog> void whenModal(std::function<void(Dialog&)> act) {
    // The application owns the timer because it has to outlive this function, which returns before
    // the dialog is opened. For the same reason the lambda holds the act by value.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // The timer keeps trying until a visible modal dialog of the wanted type is there; with no
        // dialog, or one of another type in front, the cast gives null and the next tick tries
        // again.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the act, which may run an event loop of its own, for instance in qWait():
        // a timer still running would start the act a second time. Deletion is deferred because
        // the timer's own signal is being handled.
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start();
}

// A picture of the dialog for a person to look at, when KESTRION_SHOTS_DIR names a folder.
void saveShot(QWidget& widget, const QString& name) {
    // Without the variable the string is empty and no picture is taken, so ordinary runs leave no
    // files behind.
    const QString folder = qEnvironmentVariable("KESTRION_SHOTS_DIR");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        widget.grab().save(folder + '/' + name + ".png");
}

// Reads a settings file independently of the main window. A message from the reader counts as a
// failure even if the file was read to its end; the failures are not fatal, so the caller still
// gets the settings to compare.
RunSettings readBack(const QString& path) {
    RunSettings settings;
    const RunSettingsReadResult result = readRunSettingsFile(path, SettingsReadMode::Check, false, settings);
    EXPECT_EQ(result.status, SettingsReadStatus::Complete) << path.toStdString();
    for (const SettingsMessage& message : result.messages)
        ADD_FAILURE() << message.text.toStdString();
    return settings;
}

// Asks for the active colour group by name, so the answer does not depend on whether the dialog's
// window has the focus at the moment.
QColor baseOf(QWidget* field) {
    return field->palette().color(QPalette::Active, QPalette::Base);
}

// Types into a field as a person does: the field's text selected, then the keys; an empty text
// deletes the selection.
void typeInto(QWidget* field, const QString& text) {
    // The selection makes the first key replace the old text. An empty text has no keys to send,
    // so the old text would stay unless Delete removes it.
    field->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
    else if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
        box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, text);
}

bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    // qWait() processes events between the checks, so work that is driven by the event loop goes
    // on. The condition is asked once more at the end, so that a success in the last interval
    // still counts.
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

// Fixture with a main window, one temporary folder for the settings files and another for the
// application's data. The window itself is the RunSettings of the current file, which is why tests
// read settings such as w.TR straight from it.
class SettingsDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(dataHome.isValid());
        // The variable is redirected before masterFileFolderPath() is asked for and created below,
        // so the master file of a test lands in the temporary folder and not in the user's own
        // data. TearDown() puts the old value back.
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        w.settingsDirectory = dir.path() + '/';
        w.initVars();
        // With the timer stopped, nothing it triggers can come between the steps of a test; the
        // tests that need the state check call timerCheckState() themselves.
        w.stateTimer->stop();
        ASSERT_TRUE(QDir().mkpath(masterFileFolderPath()));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", previousDataHome); }

    // A settings file of the folder made current, with the golden text or the given one.
    QString useSettingsFile(const QString& name, const QByteArray& text) {
        // Makes the file current by path and name, without reading it: the window's setting
        // members keep their old values until the editor is opened and reads the file.
        const QString path = dir.filePath(name);
        writeFileBytes(path, text);
        w.settingsFilePath = path;
        w.settingsFileName = name;
        return path;
    }
    QString useGolden(const char* golden, const QString& name = QStringLiteral("run-1.ksr")) {
        return useSettingsFile(name, readFileBytes(goldenFile(golden)));
    }
    // Opens the editor on the current file; act closes it.
    void edit(std::function<void(KSRSettingsFileDlg&)> act) {
        // The order is fixed: the slot does not return until the editor is closed, so the act has
        // to be waiting beforehand. When edit() returns, the act has run and its captured results
        // can be checked.
        whenModal<KSRSettingsFileDlg>(std::move(act));
        w.slotEditKSRSettingsFile();
    }

    QTemporaryDir dir;
    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    // Declared before w, which refers to the window inside it and so must be initialised after it.
    ScopedMainWindow main;
    Kestrion& w = main.window;
    RecordingDialogHandler dialogs;
};

// Opens a complete DICOM file and looks at the form: tabs, data types, values, field colours.
// Cancel must then leave the file byte for byte as it was.
TEST_F(SettingsDialogs, EditorFormAsTheUserSeesIt) {
    const QString path = useGolden("dicom-all-options.ksr");
    const QByteArray before = readFileBytes(path);
    // The expectations in the act are not run if the editor does not open; this flag makes that a
    // failure instead of a silent pass.
    bool shown = false;
    edit([&](KSRSettingsFileDlg& d) {
        shown = true;
        EXPECT_EQ(d.windowTitle(), " KSR Settings - run-1.ksr");
        QStringList tabs;
        for (int i = 0; i < d.KSRFileTabWidget->count(); ++i)
            tabs << d.KSRFileTabWidget->tabText(i);
        // The order matters to other tests, which address the tabs by index: 1 is Folders, 2 Data
        // Format, 3 Time Course, 4 Statistics, 6 VMR-SRF.
        EXPECT_EQ(tabs, (QStringList{"General", "Folders", "Data Format", "Time Course", "Statistics", "Inplane",
                                     "VMR-SRF"}));
        QStringList types;
        for (int i = 0; i < d.DataTypeCmBx->count(); ++i)
            types << d.DataTypeCmBx->itemText(i);
        // The index in this list is the number that other tests pass to setCurrentIndex() and
        // activated(): 2 is GE_I, 4 is PHILIPS_ANALYZE_DRIN, 7 is SIEMENS_IMA.
        EXPECT_EQ(types, (QStringList{"GE_HDXT_DICOM", "GE_EXCITE", "GE_I", "PHILIPS_REC", "PHILIPS_ANALYZE_DRIN",
                                      "ANALYZE_NW", "DICOM", "SIEMENS_IMA", "SIEMENS_DICOM_MOSAIC", "2DSEQ_MPI"}));
        EXPECT_EQ(d.OverlayInplaneDataTypeCmBx->count(), 7);
        EXPECT_EQ(d.OverlayInplaneDataTypeCmBx->itemText(1), "GE_EXCITE_DICOM");
        // The DICOM file: its page, its values, the class colours.
        EXPECT_EQ(d.DataTypeCmBx->currentText(), "DICOM");
        EXPECT_EQ(d.DataFormatsStWdg->currentWidget(), d.StackPageDicom);
        EXPECT_EQ(d.FirstFileNameDicom->text(), "run-0007-0001.dcm");
        EXPECT_EQ(d.DicomFirstVolumeNrSpinBox->value(), 7);
        EXPECT_EQ(d.SliceThickness->text(), "3.5");
        EXPECT_EQ(d.Title->text(), "Motor localizer");
        // Three field classes by background colour. Red marks required fields; SliceThickness, for
        // example, changes between red and blue with the data type.
        EXPECT_EQ(baseOf(d.WatchFolder), QColor(150, 0, 35));
        EXPECT_EQ(baseOf(d.Title), QColor(35, 150, 35));
        EXPECT_EQ(baseOf(d.FileVersion), QColor(25, 60, 150));
        EXPECT_EQ(d.WatchFolder->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::white));
        // Mosaic and DICOM pages show the same two numbers under other labels.
        EXPECT_EQ(d.SiemensDicomMosaicFirstVolumeNrSpinBox->value(), 7);
        EXPECT_NE(d.findChild<QPushButton*>("SelectWatchFolderBtn"), nullptr);
        // An auto-default button of a Qt dialog is pressed by Enter, so Enter typed in a field
        // would otherwise save the file.
        EXPECT_FALSE(d.buttonSave->autoDefault());
        d.adjustSize();
        saveShot(d, "editor-general");
        d.KSRFileTabWidget->setCurrentIndex(2);
        // A change of tab resizes the dialog by a timer; the wait lets it fire before the picture
        // is taken.
        QTest::qWait(60);
        saveShot(d, "editor-data-format");
        d.KSRFileTabWidget->setCurrentIndex(6);
        QTest::qWait(60);
        saveShot(d, "editor-vmr-srf");
        // 520 pixels wide, or wider where the tab bar needs it (see EveryTextFitsItsRoomOnEveryPage).
        EXPECT_GE(d.size().width(), 520);
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('|').toStdString();
}

// Each golden file, opened and saved without an edit, reads back with the same values; so do
// files whose values the widgets cannot show.
TEST_F(SettingsDialogs, SavingUneditedFilesKeepsEveryValue) {
    const QByteArray geI = readFileBytes(goldenFile("default-ge-i.ksr"));
    // Makes a variant of the GE file by text replacement. The check that the old text is present
    // keeps a case from quietly turning into the unchanged file when the golden file is edited.
    auto replaced = [&geI](std::initializer_list<std::pair<const char*, const char*>> changes) {
        QByteArray text = geI;
        for (const auto& [from, to] : changes) {
            EXPECT_TRUE(text.contains(from)) << from;
            text.replace(from, to);
        }
        return text;
    };
    // The changed GE file holds values its widgets can not hold: the whole-number TR box would
    // show 1500 for 1500.7, the threshold field ends at 99.99, and the ROI slice field begins at
    // 1. Saving must write back what was read, not what is shown.
    const struct {
        const char* name;
        QByteArray text;
        const char* writtenDataType; // the DataType line of the saved file
    } cases[] = {
        {"default-ge-i", geI, "GE_I"},
        {"dicom-all-options", readFileBytes(goldenFile("dicom-all-options.ksr")), "DICOM"},
        {"philips-analyze-rtp", readFileBytes(goldenFile("philips-analyze-rtp.ksr")), "PHILIPS_ANALYZE_DRIN"},
        {"siemens-ima", readFileBytes(goldenFile("siemens-ima.ksr")), "SIEMENS_IMA"},
        {"fractions and values beyond the fields",
         replaced({{"TR:                               2000", "TR:                               1500.7"},
                   {"InterSliceTime:                   80", "InterSliceTime:                   62.5"},
                   {"Threshold:                        3", "Threshold:                        150.25"},
                   {"AutoContrastGenerationLevel:      2", "AutoContrastGenerationLevel:      0"},
                   {"MultiSliceROISelection:           1", "MultiSliceROISelection:           0"}}),
         "GE_I"},
        {"lower-case dicom",
         readFileBytes(goldenFile("dicom-all-options.ksr"))
             .replace("DataType:                         DICOM", "DataType:                         dicom"),
         "DICOM"},
        {"GE_X_DICOM",
         replaced({{"DataType:                         GE_I", "DataType:                         GE_X_DICOM"}}),
         "GE_X_DICOM"},
    };
    // The reader turns the surface overlay off while its files cannot be read: the golden files'
    // surfaces are made, relative to the settings folder and to the current folder.
    const CurrentFolder current(dir.path());
    for (const char* surface : {"lh.srf", "rh.srf", "C:/runs/brain.srf"})
        writeFileBytes(dir.filePath(surface), "surface");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = useSettingsFile(QStringLiteral("case.ksr"), c.text);
        // Read after the surface files have been made; otherwise the reader would switch the
        // surface overlay off in this copy already.
        RunSettings before = readBack(path);
        edit([](KSRSettingsFileDlg& d) { QTest::mouseClick(d.buttonSave, Qt::LeftButton); });
        const RunSettings after = readBack(path);
        before.DataType = before.DataType.toUpper(); // the entry's own spelling
        EXPECT_TRUE(after == before) << readFileBytes(path).toStdString();
        // The record was compared as a whole above; the single comparisons tell which value was
        // lost.
        EXPECT_EQ(after.TR, before.TR);
        EXPECT_EQ(after.Threshold, before.Threshold);
        EXPECT_EQ(after.AutoContrastGenerationLevel, before.AutoContrastGenerationLevel);
        EXPECT_EQ(after.timeOutMs, before.timeOutMs);
        EXPECT_EQ(after.FMRVMRAlignFMRPosFile, before.FMRVMRAlignFMRPosFile);
        EXPECT_EQ(after.OverlayOnSRFMode, before.OverlayOnSRFMode);
        // The line breaks on both sides pin the whole line, so GE_I does not match the beginning
        // of a longer type name.
        EXPECT_TRUE(QString::fromUtf8(readFileBytes(path))
                        .contains(QStringLiteral("\nDataType:                         %1\n").arg(c.writtenDataType)));
    }
}

// The reader stops at an unknown data type and the editor shows what it read; saving is refused
// and the file stays as it was.
TEST_F(SettingsDialogs, AnUnsupportedDataTypeLeavesTheFileIntact) {
    QByteArray text = readFileBytes(goldenFile("default-ge-i.ksr"));
    text.replace("DataType:                         GE_I", "DataType:                         GE_Y");
    const QString path = useSettingsFile(QStringLiteral("run-1.ksr"), text);
    QString shownType;
    edit([&shownType](KSRSettingsFileDlg& d) {
        shownType = d.DataTypeCmBx->currentText();
        QTest::mouseClick(d.buttonSave, Qt::LeftButton);
    });
    EXPECT_EQ(shownType, "GE_HDXT_DICOM"); // no entry: the combo keeps the one it showed
    // The window keeps the type that stands in the file, not the entry the combo box happens to
    // show, so the mismatch can be noticed on saving.
    EXPECT_EQ(w.DataType, "GE_Y");
    EXPECT_EQ(readFileBytes(path), text);
    // The first message comes from the reader when the editor opens, the second from the refused
    // save.
    ASSERT_EQ(dialogs.messages.size(), 2) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("ERROR: Data type \"GE_Y\" not supported!"));
    EXPECT_TRUE(dialogs.messages[1].text.contains("GE_Y")) << dialogs.messages[1].text.toStdString();
}

// Follows values both ways. Opening through the menu slot reads the file again; a dialog built by
// hand is filled from the window's members by fillDlg(), and getKSRVarsFromDlg() then collects the
// edits in the dialog's own settings.
TEST_F(SettingsDialogs, FieldsShowTheMembersAndTakeEditsBack) {
    useGolden("default-ge-i.ksr");
    // These values must be lost again: opening the editor reads the file, which says 10 seconds
    // and 2000.
    w.timeOutMs = 2500;
    w.TR = 1500.7f;
    edit([&](KSRSettingsFileDlg& d) {
        // Opening re-reads the file: its values, not the ones set above.
        EXPECT_EQ(d.TimeOutSecondsSpBx->value(), 10);
        EXPECT_EQ(d.TRSpinBox->value(), 2000);
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });

    // The members as the dialog finds them when it is filled.
    KSRSettingsFileDlg dialog(w);
    w.timeOutMs = 2500;
    w.TR = 1500.7f;
    w.SliceThickness = 3.5f;
    w.DataType = "dicom";
    w.ImageTransformation = 5;
    dialog.fillDlg();
    // The fields hold whole numbers and the fraction is cut, not rounded: 2500 ms are shown as 2
    // seconds, 1500.7 as 1500.
    EXPECT_EQ(dialog.TimeOutSecondsSpBx->value(), 2);
    EXPECT_EQ(dialog.TRSpinBox->value(), 1500);
    EXPECT_EQ(dialog.SliceThickness->text(), "3.5");
    // The entry is found without regard to case: the member says "dicom".
    EXPECT_EQ(dialog.DataTypeCmBx->currentText(), "DICOM");
    w.DataType = "GE_X_DICOM";
    dialog.fillDlg();
    // GE_X_DICOM has no entry of its own in the combo box and is shown under GE_EXCITE.
    EXPECT_EQ(dialog.DataTypeCmBx->currentText(), "GE_EXCITE");
    EXPECT_EQ(dialog.DataFormatsStWdg->currentWidget(), dialog.StackPageGE_I);
    w.DataType = "PHILIPS_ANALYZE_DRIN";
    dialog.fillDlg();
    // ImageTransformation was set to 5 above, which checks this button. isHidden() is asked
    // because the dialog is not shown, so isVisible() would be false for any field.
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("DRINReadAsInFileOp")->isChecked());
    EXPECT_FALSE(dialog.findChild<QRadioButton*>("DRINReadAsInFileOp")->isHidden());

    // Edits: typed, chosen and picked values reach the members.
    w.DataType = "DICOM";
    dialog.fillDlg();
    dialog.TRSpinBox->setValue(1800);
    dialog.TimeOutSecondsSpBx->setValue(3);
    dialog.SliceThickness->setText("abc");
    dialog.ProjectName->setText("run1.fmr");
    // The slice prefix follows the project name while it is edited: ".fmr" is dropped and a hyphen
    // added.
    EXPECT_EQ(dialog.SlicePrefix->text(), "run1-");
    dialog.MultiSliceROISelectionSpBx->setValue(1);
    dialog.FirstFileNameDicom->setText("C:\\scans\\f-1-1.dcm");
    dialog.DataTypeCmBx->setCurrentIndex(7);
    // Qt sends activated() when a user picks an entry, not on setCurrentIndex(), so the tests send
    // it themselves to have the dialog switch pages.
    emit dialog.DataTypeCmBx->activated(7);
    EXPECT_EQ(dialog.DataFormatsStWdg->currentWidget(), dialog.StackPageSiemensIma);
    dialog.SiemensPatientIDSpinBox->setValue(513);
    // The chooser is answered with a .TDAT file. The field then changes its label to "TDATFile:",
    // and taking the values back empties both protocol settings, because the field holds one kind
    // of file at a time.
    dialogs.fileAnswers = {dir.filePath("events.TDAT")};
    QTest::mouseClick(dialog.findChild<QPushButton*>("SelectPRTorTDATBtn"), Qt::LeftButton);
    EXPECT_EQ(dialog.ProtocolOrTDATLbl->text(), "TDATFile:");
    dialog.IntraSessionMCOp->setChecked(true);
    dialog.IntraSessionMCTargetFile->setText("ref.fmr");
    // Differs from the name typed on the DICOM page above. The type has since been changed to
    // SIEMENS_IMA, so the typed name must be ignored and this value must survive.
    dialog.settings.firstFileNames[ScannerDataType::Dicom] = "kept.dcm";
    // Copies just the RunSettings part of the window, the part that Save would replace.
    const RunSettings windowBefore = w;
    dialog.getKSRVarsFromDlg();
    // The edits reach the dialog's copy; the main window takes it only on Save.
    EXPECT_TRUE(static_cast<const RunSettings&>(w) == windowBefore);
    const RunSettings& taken = dialog.settings;
    EXPECT_EQ(taken.TR, 1800.0f);
    // The 3 seconds of the field come back as milliseconds.
    EXPECT_EQ(taken.timeOutMs, 3000);
    // The text "abc" is no number and gives 0 here. The range check that refuses it belongs to
    // saving, not to getKSRVarsFromDlg().
    EXPECT_EQ(taken.SliceThickness, 0.0f);
    EXPECT_EQ(taken.ProjectName, "run1.fmr");
    EXPECT_EQ(taken.SlicePrefix, "run1-");
    EXPECT_EQ(taken.DataType, "SIEMENS_IMA");
    EXPECT_EQ(taken.SiemensPatientID, 513);
    EXPECT_EQ(taken.firstFileNames[ScannerDataType::Dicom], "kept.dcm") << "only the chosen page is taken back";
    EXPECT_EQ(taken.TDatFile, dir.filePath("events.TDAT"));
    EXPECT_TRUE(taken.StimulationProtocol.isEmpty());
    EXPECT_TRUE(taken.RealTimeProtocol.isEmpty());
    EXPECT_TRUE(taken.intraSessionMotionCorrection);
    // A name without a folder is completed with the target folder.
    EXPECT_EQ(taken.IntraSessionMotionCorrectionFile, taken.TargetFolder + "ref.fmr");
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Open File"});
}

// Sets the options first in the members and then through the combo boxes, and looks at which
// fields become enabled, hidden or recoloured. Both ways must lead to the same state of the form.
TEST_F(SettingsDialogs, OptionsEnableTheirFields) {
    useGolden("default-ge-i.ksr");
    // The dialog is built before the members are changed; fillDlg() reads them when it is called,
    // so the order of these lines does not matter as long as it comes last.
    KSRSettingsFileDlg dialog(w);
    w.OverlayInplaneData = false;
    w.OverlayOnVMRMode = 2;
    w.OverlayOnSRFMode = 1;
    w.SiemensMosaicSequence = false;
    dialog.fillDlg();
    EXPECT_FALSE(dialog.OverlayInplaneFolder->isEnabled());
    EXPECT_FALSE(dialog.SiemensMosaicResolutionSpinBox->isEnabled());
    EXPECT_TRUE(dialog.ACPCVMRFileEd->isEnabled());
    EXPECT_EQ(baseOf(dialog.ACPCVMRFileEd), QColor(150, 0, 35));
    EXPECT_FALSE(dialog.TALVMRFileEd->isEnabled());
    EXPECT_TRUE(dialog.IntraSessionFMRPosFileEd->isHidden());
    EXPECT_EQ(dialog.SRFFileLHLbl->text(), "SRFFile:");
    EXPECT_FALSE(dialog.SRFRHFileEd->isEnabled());

    // In this box entry 0 is the one that switches the overlay on. In the two mode boxes below,
    // the index is the mode itself, so entry 0 is off.
    dialog.OverlayInplaneDataCmBx->setCurrentIndex(0);
    emit dialog.OverlayInplaneDataCmBx->activated(0);
    EXPECT_TRUE(dialog.OverlayInplaneFolder->isEnabled());
    dialog.OverlayOnVMRModeCmBx->setCurrentIndex(0);
    emit dialog.OverlayOnVMRModeCmBx->activated(0);
    EXPECT_FALSE(dialog.ACPCVMRFileEd->isEnabled());
    dialog.OverlayOnSRFModeCmBx->setCurrentIndex(2);
    emit dialog.OverlayOnSRFModeCmBx->activated(2);
    EXPECT_TRUE(dialog.SRFRHFileEd->isEnabled());
    // With mode 2 the two hemispheres have a file each: the label changes from "SRFFile:" to
    // "SRFLHFile:", and the field for the right one is enabled.
    EXPECT_EQ(dialog.SRFFileLHLbl->text(), "SRFLHFile:");
    // Entry 4 is PHILIPS_ANALYZE_DRIN, which needs the slice geometry typed in and a position
    // file. Entry 2, GE_I, turns the thickness field from red back to blue.
    dialog.DataTypeCmBx->setCurrentIndex(4);
    emit dialog.DataTypeCmBx->activated(4);
    EXPECT_FALSE(dialog.IntraSessionFMRPosFileEd->isHidden());
    EXPECT_EQ(baseOf(dialog.SliceThickness), QColor(150, 0, 35));
    dialog.DataTypeCmBx->setCurrentIndex(2);
    emit dialog.DataTypeCmBx->activated(2);
    EXPECT_EQ(baseOf(dialog.SliceThickness), QColor(25, 60, 150));

    // A file field of mode 0 is taken back as it was.
    dialog.settings.ACPCVMRFile = "/anat/acpc.vmr";
    // The field is disabled in mode 0, so its text does not replace the path in the settings,
    // which comes back when the option is switched on again.
    dialog.getKSRVarsFromDlg();
    EXPECT_EQ(dialog.settings.ACPCVMRFile, "/anat/acpc.vmr");
    EXPECT_EQ(dialog.settings.OverlayOnVMRMode, 0);
    EXPECT_EQ(dialog.settings.OverlayOnSRFMode, 2);

    // During a run the file actions are off.
    w.runActive = true;
    // The state of the run is read when the form is filled, so fillDlg() has to be called again
    // after runActive changes, here and below.
    dialog.fillDlg();
    for (QPushButton* button : {dialog.buttonNew, dialog.buttonSaveAs, dialog.buttonSave, dialog.SelectKSRFileBtn})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    w.runActive = false;
    dialog.fillDlg();
    EXPECT_TRUE(dialog.buttonSaveAs->isEnabled());
}

// Runs the editor's file buttons one after the other on the same window: Save As, a Save As that
// fails, New, and the choice of a multi-run file. The parts build on each other's state, so each
// sets the current file or clears the dialogs where it needs to.
TEST_F(SettingsDialogs, FileActions) {
    const QString path = useGolden("default-ge-i.ksr");
    const QByteArray original = readFileBytes(path);

    // Save As: ".ksr" completed, the new file current and written; the old one untouched.
    const struct {
        // Without a .ksr ending, the suffix is appended to the whole name, so "notes.txt" becomes
        // "notes.txt.ksr" and not "notes.ksr". "UPPER.KSR" already counts as having it.
        const char* chosen;
        const char* written;
    } saveAs[] = {{"run-3", "run-3.ksr"}, {"notes.txt", "notes.txt.ksr"}, {"UPPER.KSR", "UPPER.KSR"}};
    for (const auto& c : saveAs) {
        SCOPED_TRACE(c.chosen);
        // Save As made the file of the last pass current, so the original is put back before the
        // next one.
        w.settingsFilePath = path;
        dialogs.fileAnswers = {dir.filePath(c.chosen)};
        const QString expected = dir.filePath(c.written);
        edit([&expected](KSRSettingsFileDlg& d) {
            d.Title->setText("renamed");
            // Save As writes at once and leaves the editor open. The Cancel that follows does not
            // take it back: the new file stays current and keeps the new title.
            QTest::mouseClick(d.buttonSaveAs, Qt::LeftButton);
            EXPECT_EQ(d.KSRSettingsFile->text(), expected);
            QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
        });
        EXPECT_EQ(w.settingsFilePath, dir.filePath(c.written));
        EXPECT_EQ(w.settingsFileName, c.written);
        EXPECT_EQ(readBack(dir.filePath(c.written)).title, "renamed");
        EXPECT_EQ(readFileBytes(path), original);
    }
    EXPECT_EQ(dialogs.chooserCaptions, (QStringList{"Save KSR File", "Save KSR File", "Save KSR File"}));

    // A name that cannot be written: a warning, nothing current changes.
    w.settingsFilePath = path;
    w.settingsFileName = "run-1.ksr";
    // The folder does not exist, so the file can not be opened for writing.
    dialogs.fileAnswers = {dir.filePath("missing/folder/run-4")};
    edit([](KSRSettingsFileDlg& d) {
        QTest::mouseClick(d.buttonSaveAs, Qt::LeftButton);
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
    // The dialogs have not been cleared since the test began, so one message also means that the
    // three successful saves gave none.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "ERROR: Can not open .ksr file for saving !");
    EXPECT_EQ(w.settingsFilePath, path);

    // New: untitled.ksr in the settings folder, written only by Save.
    dialogs.clear();
    edit([](KSRSettingsFileDlg& d) {
        QTest::mouseClick(d.buttonNew, Qt::LeftButton);
        EXPECT_EQ(d.Title->text(), "untitled");
        EXPECT_EQ(d.ProjectName->text(), "untitled");
        EXPECT_EQ(d.SlicePrefix->text(), "untitled-");
        // The name is shown but the file is not there yet; it is written by the Save below, and a
        // Cancel would leave the folder without it.
        EXPECT_FALSE(QFileInfo::exists(d.KSRSettingsFile->text()));
        QTest::mouseClick(d.buttonSave, Qt::LeftButton);
    });
    EXPECT_EQ(w.settingsFilePath, dir.filePath("untitled.ksr"));
    const RunSettings untitled = readBack(dir.filePath("untitled.ksr"));
    EXPECT_EQ(untitled.title, "untitled");
    EXPECT_EQ(untitled.SlicePrefix, "untitled-");
    // The protocol name is derived from the new name as well.
    EXPECT_EQ(untitled.StimulationProtocol, "untitled.prt");

    // Another settings file that is a multi-run file: the editor closes and writes nothing.
    const QString multi = dir.filePath("all.mksr");
    // A complete multi-run file, so that it is turned away for its kind and not for a missing
    // entry.
    const QByteArray multiText = "FileVersion: 4 MergeType: 1 Title: \"joint\" ParadigmHelpFile: \"\" "
                                 "IFISfMRIAnalysisTests: tdat IFISfMRIAnalysisOptions: tdat MergeAverageTimeCourse: 0 "
                                 "MergeSeparatePredictors: 1 TargetFolder: \"" +
                                 dir.path().toUtf8() + "/\" ProjectName: \"all\" MergeFiles: \"run-1\"\n";
    writeFileBytes(multi, multiText);
    w.settingsFilePath = path;
    dialogs.fileAnswers = {multi};
    bool closed = false;
    edit([&closed](KSRSettingsFileDlg& d) {
        d.Title->setText("lost");
        QTest::mouseClick(d.SelectKSRFileBtn, Qt::LeftButton);
        // The choice of this file should close the editor by itself. If it does not, reject() ends
        // the modal loop, so the test fails and does not hang.
        closed = !d.isVisible();
        if (!closed)
            d.reject();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(dialogs.texts(),
              QStringList{"INFO: Multiple run KSR (.MKSR) files are not supported yet in the editor."});
    EXPECT_EQ(readFileBytes(multi), multiText);
    EXPECT_EQ(readFileBytes(path), original);
}

// Covers the File menu's entries for settings files before, during and after a run, then the entry
// that chooses a new file, and finally the automatic start while the editor is open.
TEST_F(SettingsDialogs, MenuEntriesAndTheRunState) {
    const QString path = useGolden("default-ge-i.ksr");
    w.slotFileMenuAboutToShow();
    for (QAction* action : {w.setKSRFileAction, w.editKSRFileAction, w.editMasterKSRFileAction})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    w.runActive = true;
    // The entries are enabled or disabled when the menu is about to open, so this slot has to run
    // after each change of runActive.
    w.slotFileMenuAboutToShow();
    EXPECT_FALSE(w.editKSRFileAction->isEnabled());
    w.slotEditKSRSettingsFile(); // refused: no dialog runs, nothing is read
    w.slotSetKSRSettingsFile();
    // An active run makes the slot return before it asks for a file, so no chooser was recorded.
    EXPECT_TRUE(dialogs.chooserCaptions.isEmpty());
    w.runActive = false;
    w.slotFileMenuAboutToShow();

    // "Set New KSR File...": the chosen file becomes current and opens in the editor.
    const QString other = useGolden("siemens-ima.ksr", "scan-2.ksr");
    // useGolden() has made the second file current; the first is put back so that the change of
    // file below comes from the menu entry.
    w.settingsFilePath = path;
    w.settingsFileName = "run-1.ksr";
    dialogs.fileAnswers = {other};
    QString shownFile;
    // Uses whenModal() directly, because the menu entry opens the editor itself after the choice;
    // edit() would open it by its own slot.
    whenModal<KSRSettingsFileDlg>([&shownFile](KSRSettingsFileDlg& d) {
        shownFile = d.KSRSettingsFile->text();
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
    w.setKSRFileAction->trigger();
    EXPECT_EQ(shownFile, other);
    EXPECT_EQ(w.settingsFileName, "scan-2.ksr");
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Open File"});

    // Auto-start waits while the editor is open.
    w.autoStartRun = true;
    edit([this](KSRSettingsFileDlg& d) {
        // The state check is called by hand while the editor is open. Although autoStartRun is
        // set, no run becomes active and no document is made; the log still asks for the Record
        // button.
        w.timerCheckState(true);
        EXPECT_FALSE(w.runActive);
        EXPECT_EQ(w.functionalDoc, nullptr);
        EXPECT_TRUE(w.LogInfos->toPlainText().contains("Click the \"Record\" button"));
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
    // The flag that holds the automatic start back must be cleared again once the editor is
    // closed.
    EXPECT_FALSE(w.settingsDialogOpen);
}

// Opens the master-file dialog twice. Quit must leave no file; Save must first refuse a bad
// position and then change the window, its members and the written file together.
TEST_F(SettingsDialogs, MasterFileDialog) {
    w.settingsFileName = "run-1.ksr";
    w.centerHorizontally = true;
    w.centerVertically = false;
    w.windowPosY = 40;
    // Mode 2 is 1280 x 1024 and mode 1 is 1024 x 768, as the sizes checked here and after Save
    // show.
    w.windowSizeMode = 2;
    w.slotUpdateWindowSize();
    ASSERT_EQ(w.size(), QSize(1280, 1024));

    // Quit changes nothing.
    whenModal<MasterFileDlg>([](MasterFileDlg& d) {
        EXPECT_EQ(d.windowTitle(), " MasterKSR File");
        // The left position is centred automatically, so its field is off; the top position is
        // not, so its field is on and shows 40.
        EXPECT_FALSE(d.ScreenPosX->isEnabled());
        EXPECT_TRUE(d.ScreenPosY->isEnabled());
        EXPECT_EQ(d.ScreenPosY->text(), "40");
        EXPECT_TRUE(d.WindowSize1280Btn->isChecked());
        // The position field follows its check box. Two clicks bring it back to where it began.
        QTest::mouseClick(d.AutoScreenPosX, Qt::LeftButton);
        EXPECT_TRUE(d.ScreenPosX->isEnabled());
        QTest::mouseClick(d.AutoScreenPosX, Qt::LeftButton);
        EXPECT_FALSE(d.ScreenPosX->isEnabled());
        EXPECT_EQ(d.KSRFolder->palette().color(QPalette::Active, QPalette::Base), QColor(100, 100, 100));
        d.adjustSize();
        saveShot(d, "master-file");
        QTest::mouseClick(d.QuitBtn, Qt::LeftButton);
    });
    w.editMasterKSRFileAction->trigger();
    const QString masterPath = QDir(masterFileFolderPath()).filePath("MasterKSR");
    EXPECT_FALSE(QFileInfo::exists(masterPath));

    // Save: a file of another folder, 1024 x 768, a left position typed first as no number, which
    // is refused with the field named, then as one.
    ASSERT_TRUE(QDir(dir.path()).mkpath("other"));
    writeFileBytes(dir.filePath("other/scan-7.ksr"), readFileBytes(goldenFile("default-ge-i.ksr")));
    dialogs.fileAnswers = {dir.filePath("other/scan-7.ksr")};
    bool refused = false;
    whenModal<MasterFileDlg>([&refused](MasterFileDlg& d) {
        QTest::mouseClick(d.KSRFileBrowseBtn, Qt::LeftButton);
        // Switches the automatic centring off, so that the typed position counts and is checked.
        QTest::mouseClick(d.AutoScreenPosX, Qt::LeftButton);
        d.ScreenPosX->setText("abc");
        QTest::mouseClick(d.WindowSize1024Btn, Qt::LeftButton);
        QTest::mouseClick(d.AutoRunKSRFile, Qt::LeftButton);
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
        // A refused Save leaves the dialog open; the corrected position is typed into the same
        // dialog and the second Save closes it.
        refused = d.isVisible();
        d.ScreenPosX->setText("12");
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
    });
    w.slotEditMasterKSRFileSettings();
    EXPECT_TRUE(refused);
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: \"Horizontal position, left\" must be a whole number from 0 to "
                                           "799, not \"abc\"."});
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Select KSR File"});
    EXPECT_EQ(w.size(), QSize(1024, 768));
    EXPECT_EQ(w.windowSizeMode, 1);
    EXPECT_EQ(w.settingsFilePath, dir.filePath("other/scan-7.ksr"));
    // The settings folder moves with the chosen file, and the master file names the file without
    // its folder.
    EXPECT_EQ(w.settingsDirectory, dir.filePath("other/"));
    EXPECT_FALSE(w.centerHorizontally);
    EXPECT_EQ(w.windowPosX, 12);
    EXPECT_TRUE(w.autoStartRun);
    const QString master = QString::fromUtf8(readFileBytes(masterPath));
    // The pattern allows any number of spaces after the colon, so the check does not depend on how
    // the file aligns its values.
    EXPECT_TRUE(master.contains(QRegularExpression("\\nWindowSize: *1\\n"))) << master.toStdString();
    EXPECT_TRUE(master.contains("\"scan-7.ksr\"")) << master.toStdString();
}

// Save refuses what is typed out of its field's range, or a required field emptied, naming the
// field on its tab; nothing is written.
TEST_F(SettingsDialogs, SaveRefusesTypedValuesOutsideTheirRange) {
    const QString hiddenName = "ERROR: \"ProjectName\" \".hidden\" begins with a dot: the run's files would begin "
                               "with it too, and a folder listing hides such names. Give the run a name that begins "
                               "with another character.";
    // A case names the field by its object name, the text typed into it, the exact refusal and the
    // tab the field lies on. Most limits are tested one step outside, such as 0 and 100001 for a
    // range of 1 to 100000. The last case sets two fields against each other: skipping 100 of 100
    // volumes would leave none.
    const struct {
        const char* name;
        const char* golden;
        const char* field;
        const char* typed;
        QString message;
        int tab;
    } cases[] = {
        {"no volumes", "default-ge-i.ksr", "NrOfVolumesSpinBox", "0",
         "ERROR: \"NrOfVolumes\" must be a whole number from 1 to 100000, not \"0\".", 3},
        {"one volume too many", "default-ge-i.ksr", "NrOfVolumesSpinBox", "100001",
         "ERROR: \"NrOfVolumes\" must be a whole number from 1 to 100000, not \"100001\".", 3},
        {"negative volumes", "default-ge-i.ksr", "NrOfVolumesSpinBox", "-3",
         "ERROR: \"NrOfVolumes\" must be a whole number from 1 to 100000, not \"-3\".", 3},
        {"TR 0", "default-ge-i.ksr", "TRSpinBox", "0",
         "ERROR: \"TR\" must be a whole number from 1 to 100000, not \"0\".", 3},
        {"more slices than a run holds", "default-ge-i.ksr", "NrOfSlicesSpinBox", "257",
         "ERROR: \"NrOfSlices\" must be a whole number from 1 to 256, not \"257\".", 2},
        {"slice thickness no number", "dicom-all-options.ksr", "SliceThickness", "abc",
         "ERROR: \"SliceThickness\" must be a number above 0 and at most 1000, not \"abc\".", 2},
        {"slice thickness 0", "dicom-all-options.ksr", "SliceThickness", "0",
         "ERROR: \"SliceThickness\" must be a number above 0 and at most 1000, not \"0\".", 2},
        {"gap emptied", "dicom-all-options.ksr", "GapThickness", "",
         "ERROR: \"GapThickness\" is empty: enter a number from 0 to 1000.", 2},
        {"threshold above the field", "default-ge-i.ksr", "ThresholdSpBx", "150",
         "ERROR: \"Threshold\" must be a number from 0 to 99.99, not \"150\".", 4},
        {"no ROI slices", "default-ge-i.ksr", "MultiSliceROISelectionSpBx", "0",
         "ERROR: \"MultiSliceROISelection\" must be a whole number from 1 to 99, not \"0\".", 3},
        {"project name emptied", "default-ge-i.ksr", "ProjectName", "",
         "ERROR: \"ProjectName\" is empty: the run's files would be named \".fmr\", \".stc\", \".glm\" and so on, "
         "and a folder listing hides such names. Give the run a project name.",
         3},
        {"hidden project name", "default-ge-i.ksr", "ProjectName", ".hidden", hiddenName, 3},
        {"watch folder emptied", "dicom-all-options.ksr", "WatchFolder", "",
         "ERROR: \"WatchFolder\" must not be empty.", 1},
        {"DICOM delimiter emptied", "dicom-all-options.ksr", "DicomNameDelimiter", "",
         "ERROR: \"DicomNameDelimiter\" must not be empty.", 2},
        {"mosaic resolution below the field", "siemens-ima.ksr", "SiemensMosaicResolutionSpinBox", "16",
         "ERROR: \"SiemensMosaicResolution\" must be a whole number from 32 to 100000, not \"16\".", 2},
        {"all volumes skipped", "default-ge-i.ksr", "NrOfVolumesToSkipSpinBox", "100",
         "ERROR: \"NrOfVolumesToSkip\" (100) must be smaller than \"NrOfVolumes\" (100).", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        const QString path = useGolden(c.golden);
        const QByteArray before = readFileBytes(path);
        bool stayedOpen = false;
        int tab = -1;
        edit([&](KSRSettingsFileDlg& d) {
            auto* field = d.findChild<QWidget*>(QLatin1String(c.field));
            ASSERT_NE(field, nullptr);
            // The person leaves the field before Save: a spin box then settles its text.
            d.activateWindow();
            // Focus moves between fields only in an active window, and the Tab key below depends
            // on it.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
            typeInto(field, QLatin1String(c.typed));
            // A widget with a focus proxy passes the focus on to it, so the proxy is then the one
            // that holds it.
            EXPECT_EQ(QApplication::focusWidget(), field->focusProxy() ? field->focusProxy() : field);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Makes sure that the field was really left, since the point of the Tab key is to let
            // a spin box settle its text before Save. The typed text must still be the one that is
            // judged and quoted.
            EXPECT_NE(QApplication::focusWidget(), field->focusProxy() ? field->focusProxy() : field);
            d.KSRFileTabWidget->setCurrentIndex(c.tab == 1 ? 2 : 1); // another tab than the field's
            QTest::mouseClick(d.buttonSave, Qt::LeftButton);
            stayedOpen = d.isVisible();
            // Save began on another tab, so this index shows that the refusal brought the field's
            // own tab to the front.
            tab = d.KSRFileTabWidget->currentIndex();
            // The refused editor is still open and has to be closed for edit() to return.
            QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
        });
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(tab, c.tab);
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(readFileBytes(path), before);
    }
}

// Alt+S saves with the focus still in the field: an emptied spin box, which still holds its last
// value, is refused too.
TEST_F(SettingsDialogs, SaveRefusesAnEmptiedSpinBox) {
    const QString path = useGolden("default-ge-i.ksr");
    const QByteArray before = readFileBytes(path);
    bool stayedOpen = false;
    edit([&stayedOpen](KSRSettingsFileDlg& d) {
        // Deletes the text and stays in the field. The spin box still answers value() with its
        // last number, so a check of value() alone would let the empty field pass.
        typeInto(d.NrOfVolumesSpinBox, "");
        // Called directly, without a click on the button, so that the focus stays where it is.
        d.accept();
        stayedOpen = d.isVisible();
        d.reject();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: \"NrOfVolumes\" is empty: enter a whole number from 1 to 100000."});
    EXPECT_EQ(readFileBytes(path), before);
}

// The counterpart of the refusals: values on the edge of their ranges are taken, written and
// passed to the main window.
TEST_F(SettingsDialogs, SaveTakesValuesInRangeAndFieldsOfOptionsThatAreOff) {
    const QString path = useGolden("default-ge-i.ksr");
    edit([](KSRSettingsFileDlg& d) {
        typeInto(d.NrOfVolumesSpinBox, "250");
        // The largest number that leaves a volume to record, since the skipped volumes must be
        // fewer than the 250 typed above.
        typeInto(d.NrOfVolumesToSkipSpinBox, "249");
        typeInto(d.TRSpinBox, "1");
        typeInto(d.ThresholdSpBx, "99.99");
        // The in-plane overlay is off: its fields are not checked.
        typeInto(d.OverlayInplaneMatrixSizeXSpinBox, "0");
        QTest::mouseClick(d.buttonSave, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
        // Closes the editor if Save was refused after all; the test would otherwise stay in the
        // modal loop.
        if (d.isVisible())
            d.reject();
    });
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('|').toStdString();
    const RunSettings saved = readBack(path);
    EXPECT_EQ(saved.NrOfVolumes, 250);
    EXPECT_EQ(saved.NrOfVolumesToSkip, 249);
    EXPECT_EQ(saved.TR, 1.0f);
    EXPECT_FLOAT_EQ(saved.Threshold, 99.99f);
    EXPECT_EQ(w.NrOfVolumes, 250);
}

// Each data-type entry shows the page, geometry class and fields its scanner type calls for.
TEST_F(SettingsDialogs, EachDataTypeShowsItsPage) {
    useGolden("default-ge-i.ksr");
    KSRSettingsFileDlg dialog(w);
    w.OverlayOnVMRMode = 1;
    dialog.fillDlg();
    // The rows stand in the order of the combo box, because the loop uses one index for both; the
    // first check in the loop compares the names.
    const struct {
        const char* entry;
        const char* page;
        bool geometryRequired;
        bool radios;     // ImageTransformation
        bool fmrPosFile; // the functional slices' POS file
    } cases[] = {
        {"GE_HDXT_DICOM", "GEHDxtFormat", false, false, false},
        {"GE_EXCITE", "StackPageGE_I", false, false, false},
        {"GE_I", "StackPageGE_I", false, false, false},
        {"PHILIPS_REC", "StackPagePhilipsAndAnalyze", true, false, false},
        {"PHILIPS_ANALYZE_DRIN", "StackPagePhilipsAndAnalyze", true, true, true},
        {"ANALYZE_NW", "StackPagePhilipsAndAnalyze", true, false, false},
        {"DICOM", "StackPageDicom", true, false, false},
        {"SIEMENS_IMA", "StackPageSiemensIma", false, false, false},
        {"SIEMENS_DICOM_MOSAIC", "StackPageSiemensDicomMosaic", true, false, false},
        {"2DSEQ_MPI", "StackPagePhilipsAndAnalyze", true, false, false},
    };
    // Fatal, since a longer combo box would make the loop read past the end of the table.
    ASSERT_EQ(dialog.DataTypeCmBx->count(), int(std::size(cases)));
    for (int i = 0; i < dialog.DataTypeCmBx->count(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(dialog.DataTypeCmBx->itemText(i), c.entry);
        dialog.DataTypeCmBx->setCurrentIndex(i);
        emit dialog.DataTypeCmBx->activated(i);
        EXPECT_EQ(dialog.DataFormatsStWdg->currentWidget()->objectName(), c.page);
        EXPECT_EQ(baseOf(dialog.SliceThickness), c.geometryRequired ? QColor(150, 0, 35) : QColor(25, 60, 150));
        // The dialog is not shown in this test, so isHidden() is used: it tells whether the field
        // itself was hidden, whatever the state of its window.
        EXPECT_EQ(!dialog.findChild<QRadioButton*>("DRINFlipAPAxisOp")->isHidden(), c.radios);
        EXPECT_EQ(!dialog.IntraSessionFMRPosFileEd->isHidden(), c.fmrPosFile);
    }
}

// Each data type's page shows the first file and the delimiter of the file's own type and gives
// edits back to that type only; the other types keep theirs.
TEST_F(SettingsDialogs, EachDataTypesFirstFileAndDelimiterAreItsOwn) {
    useGolden("default-ge-i.ksr");
    // Four of these types share one page and one first-file field, so the stored names have to be
    // kept apart by the type and not by the widget.
    const struct {
        const char* entry;
        ScannerDataType type;
        const char* firstFileField;
        const char* delimiterField; // null: the page has none
        bool slashes;               // typed backslashes become slashes
        QString chooser;            // caption and filter of the Browse button; empty: the page has none
    } cases[] = {
        {"PHILIPS_REC", ScannerDataType::PhilipsRec, "FirstFileNamePhilipsAndAnalyze", nullptr, true,
         "Select REC File|*.rec"},
        {"PHILIPS_ANALYZE_DRIN", ScannerDataType::PhilipsAnalyzeDrin, "FirstFileNamePhilipsAndAnalyze", nullptr, true,
         "Select IMG File|*.img"},
        {"ANALYZE_NW", ScannerDataType::AnalyzeNw, "FirstFileNamePhilipsAndAnalyze", nullptr, true,
         "Select IMG File|*.img"},
        {"DICOM", ScannerDataType::Dicom, "FirstFileNameDicom", "DicomNameDelimiter", true, ""},
        {"SIEMENS_DICOM_MOSAIC", ScannerDataType::SiemensDicomMosaic, "FirstFileNameSiemensDicomMosaic",
         "SiemensDicomMosaicNameDelimiter", false, ""},
        {"2DSEQ_MPI", ScannerDataType::Seq2dseqMpi, "FirstFileNamePhilipsAndAnalyze", nullptr, true,
         "Select 2DSEQ File|*.*"},
    };
    RunSettings before = w;
    for (const ScannerDataTypeRow& row : scannerDataTypes()) {
        // Gives each type a name and a delimiter that contain its own name, so that a value
        // landing at the wrong type shows in the comparison below.
        before.firstFileNames[row.type] = QString("%1.first").arg(row.name);
        before.nameDelimiters[row.type] = QString("%1.delimiter").arg(row.name);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Sets the settings part of the window back, so that no case sees what another has
        // changed.
        static_cast<RunSettings&>(w) = before;
        w.DataType = c.entry;
        KSRSettingsFileDlg dialog(w);
        dialog.fillDlg();
        auto* firstFile = dialog.findChild<QLineEdit*>(c.firstFileField);
        ASSERT_TRUE(firstFile);
        EXPECT_TRUE(dialog.DataFormatsStWdg->currentWidget()->isAncestorOf(firstFile));
        EXPECT_EQ(firstFile->text(), before.firstFileNames[c.type]);
        // The Browse button offers the type's files and puts the chosen file's name in the field.
        auto* browse = dialog.DataFormatsStWdg->currentWidget()->findChild<QPushButton*>("BrowseFirstFileNameBtn");
        EXPECT_EQ(browse != nullptr, !c.chooser.isEmpty());
        if (browse) {
            dialogs.clear();
            // The chooser returns a full path, but the field takes the file name alone.
            dialogs.fileAnswers = {"/scans/chosen.file"};
            QTest::mouseClick(browse, Qt::LeftButton);
            // Caption and filter are joined with a bar in the same form as in the table, which
            // checks both at once.
            EXPECT_EQ(dialogs.chooserCaptions.join("") + "|" + dialogs.chooserFilters.join(""), c.chooser);
            EXPECT_EQ(firstFile->text(), "chosen.file");
        }
        // The backslash shows the difference between the pages: most turn it into a slash, giving
        // "scans/typed", while the mosaic page keeps "scans\typed".
        firstFile->setText("scans\\typed");
        QLineEdit* delimiter = c.delimiterField ? dialog.findChild<QLineEdit*>(c.delimiterField) : nullptr;
        if (c.delimiterField) {
            ASSERT_TRUE(delimiter);
            EXPECT_EQ(delimiter->text(), before.nameDelimiters[c.type]);
            delimiter->setText("~");
        }
        dialog.getKSRVarsFromDlg();

        RunSettings expected = before;
        expected.DataType = c.entry;
        expected.firstFileNames[c.type] = c.slashes ? "scans/typed" : "scans\\typed";
        if (c.delimiterField)
            expected.nameDelimiters[c.type] = "~";
        // Goes through all types, not just the chosen one: the others must still have the values
        // set at the top.
        for (const ScannerDataTypeRow& row : scannerDataTypes()) {
            EXPECT_EQ(dialog.settings.firstFileNames[row.type], expected.firstFileNames[row.type]) << row.name;
            EXPECT_EQ(dialog.settings.nameDelimiters[row.type], expected.nameDelimiters[row.type]) << row.name;
        }
    }
}

// The arrows keep to the range that typing is checked against.
TEST_F(SettingsDialogs, ArrowsStopAtTheEndsOfTheRange) {
    useGolden("default-ge-i.ksr");
    KSRSettingsFileDlg dialog(w);
    dialog.fillDlg();
    dialog.NrOfVolumesSpinBox->setValue(2);
    dialog.NrOfVolumesSpinBox->stepBy(-1);
    // The second step down from 1 would give 0, which typing refuses; the value stays at 1.
    dialog.NrOfVolumesSpinBox->stepBy(-1);
    EXPECT_EQ(dialog.NrOfVolumesSpinBox->value(), 1);
    dialog.MatrixSizeXSpinBox->setValue(4064);
    // One step from 4064 reaches 4096, the top of the range, and a further step leaves it there.
    dialog.MatrixSizeXSpinBox->stepBy(1);
    EXPECT_EQ(dialog.MatrixSizeXSpinBox->value(), 4096);
    dialog.MatrixSizeXSpinBox->stepBy(1);
    EXPECT_EQ(dialog.MatrixSizeXSpinBox->value(), 4096);
    dialog.ThresholdSpBx->setValue(99.9);
    // The step ends at 99.99, the same upper limit that the refusal of a typed threshold names.
    dialog.ThresholdSpBx->stepBy(1);
    EXPECT_DOUBLE_EQ(dialog.ThresholdSpBx->value(), 99.99);
}

// Saving a golden file without an edit writes it again byte for byte.
TEST_F(SettingsDialogs, SavingAGoldenFileUneditedWritesTheSameBytes) {
    // The golden files name surfaces by relative paths. Without these files the reader would
    // switch the surface overlay off, and the saved text would no longer equal the golden one.
    const CurrentFolder current(dir.path());
    for (const char* surface : {"lh.srf", "rh.srf", "C:/runs/brain.srf"})
        writeFileBytes(dir.filePath(surface), "surface");
    for (const char* golden :
         {"default-ge-i.ksr", "dicom-all-options.ksr", "philips-analyze-rtp.ksr", "siemens-ima.ksr"}) {
        SCOPED_TRACE(golden);
        const QString path = useGolden(golden);
        edit([](KSRSettingsFileDlg& d) { QTest::mouseClick(d.buttonSave, Qt::LeftButton); });
        EXPECT_EQ(readFileBytes(path), readFileBytes(goldenFile(golden)));
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('|').toStdString();
}

// Browse and New act on the dialog's copy: Quit leaves the main window and the file as they were,
// Save gives both the new values.
TEST_F(SettingsDialogs, NothingReachesTheMainWindowBeforeSave) {
    const QString path = useGolden("dicom-all-options.ksr");
    const QByteArray before = readFileBytes(path);
    // Read from the file itself, so the later comparison does not rest on what the window held
    // before.
    const QString watch = readBack(path).WatchFolder;
    const QString chosen = dir.filePath("scans/");
    ASSERT_TRUE(QDir().mkpath(chosen));
    dialogs.fileAnswers = {chosen};
    edit([](KSRSettingsFileDlg& d) {
        QTest::mouseClick(d.findChild<QPushButton*>("SelectWatchFolderBtn"), Qt::LeftButton);
        // New replaces title and names in the form after Browse has changed the folder, so Cancel
        // has two kinds of changes to discard.
        QTest::mouseClick(d.buttonNew, Qt::LeftButton);
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
    EXPECT_EQ(w.WatchFolder, watch);
    EXPECT_EQ(w.settingsFilePath, path);
    EXPECT_EQ(w.ProjectName, "motor-run2");
    EXPECT_EQ(readFileBytes(path), before);

    // Answers the Browse button of the second editor, which starts again from the unchanged file.
    dialogs.fileAnswers = {chosen};
    edit([&chosen](KSRSettingsFileDlg& d) {
        QTest::mouseClick(d.findChild<QPushButton*>("SelectWatchFolderBtn"), Qt::LeftButton);
        EXPECT_EQ(d.WatchFolder->text(), chosen);
        QTest::mouseClick(d.buttonSave, Qt::LeftButton);
    });
    EXPECT_EQ(w.WatchFolder, chosen);
    EXPECT_EQ(readBack(path).WatchFolder, chosen);
}

// Every label, check box, radio button and push button shows its whole text at the size the dialog
// takes for each tab, and on the data-format tab for each data type's page.
TEST_F(SettingsDialogs, EveryTextFitsItsRoomOnEveryPage) {
    useGolden("dicom-all-options.ksr");
    KSRSettingsFileDlg dialog(w);
    dialog.fillDlg();
    // Shown without exec(), so the test goes on in its own flow and can change tabs and types in a
    // loop.
    dialog.show();
    auto cutTexts = [](QWidget* page) {
        QStringList cut;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            // Passes over fields that are hidden within this page, such as those of the data types
            // not chosen; they have no room to be measured.
            if (!widget->isVisibleTo(page))
                continue;
            QString text;
            int room = 0, needed = 0;
            // A label needs the width of its text within its contents. A button also needs room
            // for its frame or its indicator, so its size hint is used instead of the bare text.
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
                text = label->text();
                room = label->contentsRect().width();
                needed = label->fontMetrics().horizontalAdvance(text);
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty()) {
                text = button->text();
                room = button->width();
                needed = button->sizeHint().width();
            } else {
                continue;
            }
            // Names the text with both widths, so the failure tells by how many pixels it is cut.
            if (room < needed)
                cut << QStringLiteral("%1 (%2 of %3 pixels)").arg(text).arg(room).arg(needed);
        }
        return cut;
    };
    for (int tab = 0; tab < dialog.KSRFileTabWidget->count(); ++tab) {
        dialog.KSRFileTabWidget->setCurrentIndex(tab);
        dialog.slotResizeDlg(); // what the tab change's timer does
        dialog.layout()->activate();
        QWidget* page = dialog.KSRFileTabWidget->widget(tab);
        // Types 2, 5 and 9 are left out, as their pages are those of types 1 and 3. Type 4 shares
        // a page too but adds radio buttons, so it is measured. The -1 gives the other tabs one
        // pass without a change of type.
        const QList<int> types = tab == 2 ? QList<int>{0, 1, 3, 4, 6, 7, 8} : QList<int>{-1};
        for (int type : types) {
            if (type >= 0) {
                dialog.DataTypeCmBx->setCurrentIndex(type);
                emit dialog.DataTypeCmBx->activated(type);
                // Applies the new layout at once, so that the widths measured next belong to the
                // page now shown.
                dialog.layout()->activate();
            }
            EXPECT_TRUE(cutTexts(page).isEmpty()) << dialog.KSRFileTabWidget->tabText(tab).toStdString() << " " << type
                                                  << ": " << cutTexts(page).join(", ").toStdString();
        }
        // Every tab's title stays in view, without scroll arrows.
        const QTabBar* bar = dialog.KSRFileTabWidget->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << bar->tabText(i).toStdString();
        saveShot(dialog, QStringLiteral("editor-tab-%1").arg(tab));
    }
}

// Help shows the user's guide page on the editor, in a window the modal editor lets the user use.
TEST_F(SettingsDialogs, HelpShowsTheGuidesPageOnTheEditor) {
    // The folder is a global that the help viewer's files are found through; it is put back after
    // the editor is closed.
    const QString previousFolder = applicationFolder;
    applicationFolder = dir.filePath("app");
    ASSERT_TRUE(QDir().mkpath(applicationFolder + "/UsersGuide"));
    // The path of the guide comes from the build. The collection file and the compressed help file
    // lie side by side there and are copied together, since a Qt help collection refers to its
    // .qch file.
    const QString built = QStringLiteral(KESTRION_USERS_GUIDE);
    for (const QString& name : {QStringLiteral("KSRUsersGuide.qhc"), QStringLiteral("KSRUsersGuide.qch")})
        ASSERT_TRUE(QFile::copy(QFileInfo(built).dir().filePath(name), applicationFolder + "/UsersGuide/" + name));
    useGolden("default-ge-i.ksr");
    QString shownPage, shownText;
    bool usable = false;
    edit([&](KSRSettingsFileDlg& d) {
        EXPECT_EQ(d.buttonHelp->shortcut(), QKeySequence(Qt::Key_F1));
        QTest::mouseClick(d.buttonHelp, Qt::LeftButton);
        DocViewerMW* viewer = d.findChild<DocViewerMW*>();
        ASSERT_NE(viewer, nullptr);
        // The viewer is set up through the event loop, so its page can be read only after its home
        // address has been filled in.
        waitFor([viewer] { return !viewer->browser->homeUrl.isEmpty(); });
        // Copied out here because the viewer is a child of the editor and is not to be used after
        // it has closed.
        shownPage = viewer->browser->source().toString();
        shownText = viewer->browser->toPlainText();
        // A window of the modal editor's own takes input while the editor is open.
        usable = viewer->isVisible() && viewer->isWindow() && viewer->parentWidget() == &d;
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
    applicationFolder = previousFolder;
    EXPECT_EQ(shownPage, "qthelp://org.kestrion.usersguide/doc/settings.html");
    EXPECT_TRUE(shownText.contains("Red fields are required")) << shownText.toStdString();
    EXPECT_TRUE(usable);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('|').toStdString();
}

// "Set New KSR File..." and the editor's own Browse: a cancelled choice closes nothing and opens
// nothing.
TEST_F(SettingsDialogs, ACancelledChoiceOfSettingsFileChangesNothing) {
    const QString path = useGolden("default-ge-i.ksr");
    w.currentTimePoint = 20; // an analysis on screen; closing it sets -1
    bool editorOpened = false;
    {
        // A timer of its own instead of whenModal(), because no editor is expected: the helper
        // would go on waiting and act on the editor opened further down. This one ends with the
        // block, and it closes an editor that opens by mistake so that the test does not hang.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&editorOpened] {
            if (auto* editor = qobject_cast<KSRSettingsFileDlg*>(QApplication::activeModalWidget())) {
                editorOpened = true;
                editor->reject();
            }
        });
        watcher.start(5);
        w.setKSRFileAction->trigger();
    }
    // The chooser was asked but had no answer set, which counts as a cancelled choice.
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Open File"});
    EXPECT_FALSE(editorOpened);
    EXPECT_EQ(w.currentTimePoint, 20);
    EXPECT_EQ(w.settingsFilePath, path);

    QString titleAfterCancel;
    edit([&titleAfterCancel](KSRSettingsFileDlg& d) {
        d.Title->setText("typed");
        QTest::mouseClick(d.SelectKSRFileBtn, Qt::LeftButton);
        // Read after the cancelled Browse and before Cancel: the text typed but not saved must
        // still be in the field.
        titleAfterCancel = d.Title->text();
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
    EXPECT_EQ(titleAfterCancel, "typed");
    EXPECT_EQ(w.currentTimePoint, 20);
    EXPECT_EQ(w.settingsFilePath, path);
}

// The master-file dialog re-reads the master file; a processed run shown keeps its green Record
// button, a settings file changed there starts afresh.
TEST_F(SettingsDialogs, MasterFileDialogKeepsTheProcessedRunsRecordButton) {
    const QString path = useGolden("default-ge-i.ksr");
    w.runProcessed = true;
    // The state check turns the flag into button state 2, the state of a processed run.
    w.timerCheckState(true);
    ASSERT_EQ(w.recordButtonState, 2);
    whenModal<MasterFileDlg>([](MasterFileDlg& d) {
        QTest::mouseClick(d.WindowSize1024Btn, Qt::LeftButton);
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
    });
    w.slotEditMasterKSRFileSettings();
    EXPECT_EQ(w.size(), QSize(1024, 768));
    // Run again because a flag lost while the master file was read would show in the button only
    // at the next check.
    w.timerCheckState(true);
    EXPECT_EQ(w.recordButtonState, 2);
    EXPECT_TRUE(w.runProcessed);

    const QString other = useGolden("siemens-ima.ksr", "scan-2.ksr");
    // useGolden() has made the second file current, so the first is restored; the change must come
    // from the name typed in the dialog.
    w.settingsFilePath = path;
    w.settingsFileName = "run-1.ksr";
    whenModal<MasterFileDlg>([](MasterFileDlg& d) {
        // A bare name, which is looked up in the settings folder and becomes the full path
        // compared below.
        d.KSRFile->setText("scan-2.ksr");
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
    });
    w.slotEditMasterKSRFileSettings();
    EXPECT_EQ(w.settingsFilePath, other);
    EXPECT_FALSE(w.runProcessed);
    w.timerCheckState(true);
    // State 1 is the one record() in the scanner tests starts from: the new file has no processed
    // run yet.
    EXPECT_EQ(w.recordButtonState, 1);
}

} // namespace
