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
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the dialog of type Dialog once it runs modally; the act must close it.
template <typename Dialog> void whenModal(std::function<void(Dialog&)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start();
}

// A picture of the dialog for a person to look at, when KESTRION_SHOTS_DIR names a folder.
void saveShot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("KESTRION_SHOTS_DIR");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        widget.grab().save(folder + '/' + name + ".png");
}

RunSettings readBack(const QString& path) {
    RunSettings settings;
    const RunSettingsReadResult result = readRunSettingsFile(path, SettingsReadMode::Check, false, settings);
    EXPECT_EQ(result.status, SettingsReadStatus::Complete) << path.toStdString();
    for (const SettingsMessage& message : result.messages)
        ADD_FAILURE() << message.text.toStdString();
    return settings;
}

QColor baseOf(QWidget* field) {
    return field->palette().color(QPalette::Active, QPalette::Base);
}

class SettingsDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(dataHome.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        w.settingsDirectory = dir.path() + '/';
        w.initVars();
        w.stateTimer->stop();
        ASSERT_TRUE(QDir().mkpath(masterFileFolderPath()));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", previousDataHome); }

    // A settings file of the folder made current, with the golden text or the given one.
    QString useSettingsFile(const QString& name, const QByteArray& text) {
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
        whenModal<KSRSettingsFileDlg>(std::move(act));
        w.slotEditKSRSettingsFile();
    }

    QTemporaryDir dir;
    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    ScopedMainWindow main;
    Kestrion& w = main.window;
    RecordingDialogHandler dialogs;
};

TEST_F(SettingsDialogs, EditorFormAsTheUserSeesIt) {
    const QString path = useGolden("dicom-all-options.ksr");
    const QByteArray before = readFileBytes(path);
    bool shown = false;
    edit([&](KSRSettingsFileDlg& d) {
        shown = true;
        EXPECT_EQ(d.windowTitle(), " KSR Settings - run-1.ksr");
        QStringList tabs;
        for (int i = 0; i < d.KSRFileTabWidget->count(); ++i)
            tabs << d.KSRFileTabWidget->tabText(i);
        EXPECT_EQ(tabs, (QStringList{"General", "Folders", "Data Format", "Time Course", "Statistics", "Inplane",
                                     "VMR-SRF"}));
        QStringList types;
        for (int i = 0; i < d.DataTypeCmBx->count(); ++i)
            types << d.DataTypeCmBx->itemText(i);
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
        EXPECT_EQ(baseOf(d.WatchFolder), QColor(150, 0, 35));
        EXPECT_EQ(baseOf(d.Title), QColor(35, 150, 35));
        EXPECT_EQ(baseOf(d.FileVersion), QColor(25, 60, 150));
        EXPECT_EQ(d.WatchFolder->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::white));
        // Mosaic and DICOM pages show the same two numbers under other labels.
        EXPECT_EQ(d.SiemensDicomMosaicFirstVolumeNrSpinBox->value(), 7);
        EXPECT_NE(d.findChild<QPushButton*>("SelectWatchFolderBtn"), nullptr);
        EXPECT_FALSE(d.buttonSave->autoDefault());
        d.adjustSize();
        saveShot(d, "editor-general");
        d.KSRFileTabWidget->setCurrentIndex(2);
        QTest::qWait(60);
        saveShot(d, "editor-data-format");
        d.KSRFileTabWidget->setCurrentIndex(6);
        QTest::qWait(60);
        saveShot(d, "editor-vmr-srf");
        EXPECT_EQ(d.size().width(), 520);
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
    auto replaced = [&geI](std::initializer_list<std::pair<const char*, const char*>> changes) {
        QByteArray text = geI;
        for (const auto& [from, to] : changes) {
            EXPECT_TRUE(text.contains(from)) << from;
            text.replace(from, to);
        }
        return text;
    };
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
        RunSettings before = readBack(path);
        edit([](KSRSettingsFileDlg& d) { QTest::mouseClick(d.buttonSave, Qt::LeftButton); });
        const RunSettings after = readBack(path);
        before.DataType = before.DataType.toUpper(); // the entry's own spelling
        EXPECT_TRUE(after == before) << readFileBytes(path).toStdString();
        EXPECT_EQ(after.TR, before.TR);
        EXPECT_EQ(after.Threshold, before.Threshold);
        EXPECT_EQ(after.AutoContrastGenerationLevel, before.AutoContrastGenerationLevel);
        EXPECT_EQ(after.timeOutMs, before.timeOutMs);
        EXPECT_EQ(after.FMRVMRAlignFMRPosFile, before.FMRVMRAlignFMRPosFile);
        EXPECT_EQ(after.OverlayOnSRFMode, before.OverlayOnSRFMode);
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
    EXPECT_EQ(w.DataType, "GE_Y");
    EXPECT_EQ(readFileBytes(path), text);
    ASSERT_EQ(dialogs.messages.size(), 2) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("ERROR: Data type \"GE_Y\" not supported!"));
    EXPECT_TRUE(dialogs.messages[1].text.contains("GE_Y")) << dialogs.messages[1].text.toStdString();
}

TEST_F(SettingsDialogs, FieldsShowTheMembersAndTakeEditsBack) {
    useGolden("default-ge-i.ksr");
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
    EXPECT_EQ(dialog.TimeOutSecondsSpBx->value(), 2);
    EXPECT_EQ(dialog.TRSpinBox->value(), 1500);
    EXPECT_EQ(dialog.SliceThickness->text(), "3.5");
    EXPECT_EQ(dialog.DataTypeCmBx->currentText(), "DICOM");
    w.DataType = "GE_X_DICOM";
    dialog.fillDlg();
    EXPECT_EQ(dialog.DataTypeCmBx->currentText(), "GE_EXCITE");
    EXPECT_EQ(dialog.DataFormatsStWdg->currentWidget(), dialog.StackPageGE_I);
    w.DataType = "PHILIPS_ANALYZE_DRIN";
    dialog.fillDlg();
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("DRINReadAsInFileOp")->isChecked());
    EXPECT_FALSE(dialog.findChild<QRadioButton*>("DRINReadAsInFileOp")->isHidden());

    // Edits: typed, chosen and picked values reach the members.
    w.DataType = "DICOM";
    dialog.fillDlg();
    dialog.TRSpinBox->setValue(1800);
    dialog.TimeOutSecondsSpBx->setValue(3);
    dialog.SliceThickness->setText("abc");
    dialog.ProjectName->setText("run1.fmr");
    EXPECT_EQ(dialog.SlicePrefix->text(), "run1-");
    dialog.MultiSliceROISelectionSpBx->setValue(1);
    dialog.FirstFileNameDicom->setText("C:\\scans\\f-1-1.dcm");
    dialog.DataTypeCmBx->setCurrentIndex(7);
    emit dialog.DataTypeCmBx->activated(7);
    EXPECT_EQ(dialog.DataFormatsStWdg->currentWidget(), dialog.StackPageSiemensIma);
    dialog.SiemensPatientIDSpinBox->setValue(513);
    dialogs.fileAnswers = {dir.filePath("events.TDAT")};
    QTest::mouseClick(dialog.findChild<QPushButton*>("SelectPRTorTDATBtn"), Qt::LeftButton);
    EXPECT_EQ(dialog.ProtocolOrTDATLbl->text(), "TDATFile:");
    dialog.IntraSessionMCOp->setChecked(true);
    dialog.IntraSessionMCTargetFile->setText("ref.fmr");
    w.dicomFirstFileName = "kept.dcm";
    dialog.getKSRVarsFromDlg();
    EXPECT_EQ(w.TR, 1800.0f);
    EXPECT_EQ(w.timeOutMs, 3000);
    EXPECT_EQ(w.SliceThickness, 0.0f);
    EXPECT_EQ(w.ProjectName, "run1.fmr");
    EXPECT_EQ(w.SlicePrefix, "run1-");
    EXPECT_EQ(w.DataType, "SIEMENS_IMA");
    EXPECT_EQ(w.SiemensPatientID, 513);
    EXPECT_EQ(w.dicomFirstFileName, "kept.dcm") << "only the chosen page is taken back";
    EXPECT_EQ(w.TDatFile, dir.filePath("events.TDAT"));
    EXPECT_TRUE(w.StimulationProtocol.isEmpty());
    EXPECT_TRUE(w.RealTimeProtocol.isEmpty());
    EXPECT_TRUE(w.intraSessionMotionCorrection);
    EXPECT_EQ(w.IntraSessionMotionCorrectionFile, w.TargetFolder + "ref.fmr");
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Open File"});
}

TEST_F(SettingsDialogs, OptionsEnableTheirFields) {
    useGolden("default-ge-i.ksr");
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

    dialog.OverlayInplaneDataCmBx->setCurrentIndex(0);
    emit dialog.OverlayInplaneDataCmBx->activated(0);
    EXPECT_TRUE(dialog.OverlayInplaneFolder->isEnabled());
    dialog.OverlayOnVMRModeCmBx->setCurrentIndex(0);
    emit dialog.OverlayOnVMRModeCmBx->activated(0);
    EXPECT_FALSE(dialog.ACPCVMRFileEd->isEnabled());
    dialog.OverlayOnSRFModeCmBx->setCurrentIndex(2);
    emit dialog.OverlayOnSRFModeCmBx->activated(2);
    EXPECT_TRUE(dialog.SRFRHFileEd->isEnabled());
    EXPECT_EQ(dialog.SRFFileLHLbl->text(), "SRFLHFile:");
    dialog.DataTypeCmBx->setCurrentIndex(4);
    emit dialog.DataTypeCmBx->activated(4);
    EXPECT_FALSE(dialog.IntraSessionFMRPosFileEd->isHidden());
    EXPECT_EQ(baseOf(dialog.SliceThickness), QColor(150, 0, 35));
    dialog.DataTypeCmBx->setCurrentIndex(2);
    emit dialog.DataTypeCmBx->activated(2);
    EXPECT_EQ(baseOf(dialog.SliceThickness), QColor(25, 60, 150));

    // A file field of mode 0 is taken back as it was.
    w.ACPCVMRFile = "/anat/acpc.vmr";
    dialog.getKSRVarsFromDlg();
    EXPECT_EQ(w.ACPCVMRFile, "/anat/acpc.vmr");
    EXPECT_EQ(w.OverlayOnVMRMode, 0);
    EXPECT_EQ(w.OverlayOnSRFMode, 2);

    // During a run the file actions are off.
    w.runActive = true;
    dialog.fillDlg();
    for (QPushButton* button : {dialog.buttonNew, dialog.buttonSaveAs, dialog.buttonSave, dialog.SelectKSRFileBtn})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    w.runActive = false;
    dialog.fillDlg();
    EXPECT_TRUE(dialog.buttonSaveAs->isEnabled());
}

TEST_F(SettingsDialogs, FileActions) {
    const QString path = useGolden("default-ge-i.ksr");
    const QByteArray original = readFileBytes(path);

    // Save As: ".ksr" completed, the new file current and written; the old one untouched.
    const struct {
        const char* chosen;
        const char* written;
    } saveAs[] = {{"run-3", "run-3.ksr"}, {"notes.txt", "notes.txt.ksr"}, {"UPPER.KSR", "UPPER.KSR"}};
    for (const auto& c : saveAs) {
        SCOPED_TRACE(c.chosen);
        w.settingsFilePath = path;
        dialogs.fileAnswers = {dir.filePath(c.chosen)};
        const QString expected = dir.filePath(c.written);
        edit([&expected](KSRSettingsFileDlg& d) {
            d.Title->setText("renamed");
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
    dialogs.fileAnswers = {dir.filePath("missing/folder/run-4")};
    edit([](KSRSettingsFileDlg& d) {
        QTest::mouseClick(d.buttonSaveAs, Qt::LeftButton);
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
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
        EXPECT_FALSE(QFileInfo::exists(d.KSRSettingsFile->text()));
        QTest::mouseClick(d.buttonSave, Qt::LeftButton);
    });
    EXPECT_EQ(w.settingsFilePath, dir.filePath("untitled.ksr"));
    const RunSettings untitled = readBack(dir.filePath("untitled.ksr"));
    EXPECT_EQ(untitled.title, "untitled");
    EXPECT_EQ(untitled.SlicePrefix, "untitled-");
    EXPECT_EQ(untitled.StimulationProtocol, "untitled.prt");

    // Another settings file that is a multi-run file: the editor closes and writes nothing.
    const QString multi = dir.filePath("all.mksr");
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

TEST_F(SettingsDialogs, MenuEntriesAndTheRunState) {
    const QString path = useGolden("default-ge-i.ksr");
    w.slotFileMenuAboutToShow();
    for (QAction* action : {w.setKSRFileAction, w.editKSRFileAction, w.editMasterKSRFileAction})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    w.runActive = true;
    w.slotFileMenuAboutToShow();
    EXPECT_FALSE(w.editKSRFileAction->isEnabled());
    w.slotEditKSRSettingsFile(); // refused: no dialog runs, nothing is read
    w.slotSetKSRSettingsFile();
    EXPECT_TRUE(dialogs.chooserCaptions.isEmpty());
    w.runActive = false;
    w.slotFileMenuAboutToShow();

    // "Set New KSR File...": the chosen file becomes current and opens in the editor.
    const QString other = useGolden("siemens-ima.ksr", "scan-2.ksr");
    w.settingsFilePath = path;
    w.settingsFileName = "run-1.ksr";
    dialogs.fileAnswers = {other};
    QString shownFile;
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
        w.timerCheckState(true);
        EXPECT_FALSE(w.runActive);
        EXPECT_EQ(w.functionalDoc, nullptr);
        EXPECT_TRUE(w.LogInfos->toPlainText().contains("Click the \"Record\" button"));
        QTest::mouseClick(d.buttonCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(w.settingsDialogOpen);
}

TEST_F(SettingsDialogs, MasterFileDialog) {
    w.settingsFileName = "run-1.ksr";
    w.centerHorizontally = true;
    w.centerVertically = false;
    w.windowPosY = 40;
    w.windowSizeMode = 2;
    w.slotUpdateWindowSize();
    ASSERT_EQ(w.size(), QSize(1280, 1024));

    // Quit changes nothing.
    whenModal<MasterFileDlg>([](MasterFileDlg& d) {
        EXPECT_EQ(d.windowTitle(), " MasterKSR File");
        EXPECT_FALSE(d.ScreenPosX->isEnabled());
        EXPECT_TRUE(d.ScreenPosY->isEnabled());
        EXPECT_EQ(d.ScreenPosY->text(), "40");
        EXPECT_TRUE(d.WindowSize1280Btn->isChecked());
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

    // Save: a file of another folder, 1024 x 768, left position typed as no number.
    ASSERT_TRUE(QDir(dir.path()).mkpath("other"));
    writeFileBytes(dir.filePath("other/scan-7.ksr"), readFileBytes(goldenFile("default-ge-i.ksr")));
    dialogs.fileAnswers = {dir.filePath("other/scan-7.ksr")};
    whenModal<MasterFileDlg>([](MasterFileDlg& d) {
        QTest::mouseClick(d.KSRFileBrowseBtn, Qt::LeftButton);
        QTest::mouseClick(d.AutoScreenPosX, Qt::LeftButton);
        d.ScreenPosX->setText("abc");
        QTest::mouseClick(d.WindowSize1024Btn, Qt::LeftButton);
        QTest::mouseClick(d.AutoRunKSRFile, Qt::LeftButton);
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
    });
    w.slotEditMasterKSRFileSettings();
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Select KSR File"});
    EXPECT_EQ(w.size(), QSize(1024, 768));
    EXPECT_EQ(w.windowSizeMode, 1);
    EXPECT_EQ(w.settingsFilePath, dir.filePath("other/scan-7.ksr"));
    EXPECT_EQ(w.settingsDirectory, dir.filePath("other/"));
    EXPECT_FALSE(w.centerHorizontally);
    EXPECT_EQ(w.windowPosX, 0);
    EXPECT_TRUE(w.autoStartRun);
    const QString master = QString::fromUtf8(readFileBytes(masterPath));
    EXPECT_TRUE(master.contains(QRegularExpression("\\nWindowSize: *1\\n"))) << master.toStdString();
    EXPECT_TRUE(master.contains("\"scan-7.ksr\"")) << master.toStdString();
}

} // namespace
