/*
 * Checks how the main window loads, validates and saves its run, multi-run and master settings
 * files. A typical test edits a golden text, writes it to the path in settingsFilePath, calls the
 * reader and then looks at the window's members and at the messages a RecordingDialogHandler
 * collected. The argument of readKSRFile selects the mode: with nullptr an error is reported and
 * the program goes on, while with a document the settings are also copied into it and an error in
 * the file ends the process. settingsFilePath has to be set before such a read or write, because
 * relative folders are resolved against the folder it lies in.
 */
#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"
#include "settings/MasterFile.h"
#include "support/ClusterTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/SettingsTestFiles.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QString goldenText(const char* name) {
    return QString::fromUtf8(readFileBytes(goldenFile(name)));
}

// The text is taken by value, so one golden string can serve several edits. The check guards
// against a pattern that no longer occurs in the golden file: the replacement would then do
// nothing and the test would run on a valid file. EXPECT is used because the fatal ASSERT form
// cannot stand in a function that returns a value.
QString replacedIn(QString text, const QString& from, const QString& to) {
    EXPECT_TRUE(text.contains(from)) << from.toStdString();
    return text.replace(from, to);
}

// The main window registers itself for getMainWindow(); unregistered again when the test ends.
RunSettings everyFieldChanged() {
    // Many numeric fields get running numbers, such as 12 for MatrixSizeX and 13 for MatrixSizeY,
    // so that two fields mixed up with each other would make the comparison fail. A field added to
    // RunSettings needs its own value here to be covered.
    RunSettings s;
    s.FileVersion = 3;
    s.multiRun = true;
    s.title = "t";
    s.ParadigmHelpFile = "h";
    s.IFISfMRIAnalysisTests = "a";
    s.IFISfMRIAnalysisOptions = "b";
    s.mergeTargetFolder = "/m/";
    s.multiRunProjectName = "p";
    s.multiRunGLMBase = "/m/p";
    s.mergeFiles = {"r1", "r2"};
    // Kept equal to the number of entries in mergeFiles, since readers of the list loop up to this
    // count.
    s.nrOfMergeFiles = 2;
    s.dataByteOrder = 2;
    s.ShowGODlgAfterPreparation = true;
    s.WatchFolder = "/w/";
    s.TargetFolder = "/t/";
    s.DataType = "DICOM";
    s.SiemensPatientID = 2;
    s.SiemensFirstStudyNr = 3;
    s.firstImageNr = 4;
    s.GESeriesNr = 5;
    s.PFileHeader = "P1";
    s.SliceTimeLooping = 6;
    s.firstFileNames[ScannerDataType::PhilipsRec] = "a.rec";
    s.firstFileNames[ScannerDataType::PhilipsAnalyzeDrin] = "a.img";
    s.firstFileNames[ScannerDataType::AnalyzeNw] = "b.img";
    s.firstFileNames[ScannerDataType::Dicom] = "a.dcm";
    s.firstFileNames[ScannerDataType::SiemensDicomMosaic] = "m.dcm";
    s.firstFileNames[ScannerDataType::Seq2dseqMpi] = "2dseq";
    s.nameDelimiters[ScannerDataType::Dicom] = "+";
    s.nameDelimiters[ScannerDataType::SiemensDicomMosaic] = "=";
    s.DicomNameExtension = "ima";
    s.DicomFirstVolumeNr = 7;
    s.DicomFirstImageNr = 8;
    s.InplaneFoVX = 9;
    s.InplaneFoVY = 10;
    s.SliceThickness = 1.5f;
    s.GapThickness = 2.5f;
    s.ImageTransformation = 0;
    s.timeOutMs = 11000;
    s.MatrixSizeX = 12;
    s.MatrixSizeY = 13;
    s.MosaicResolutionX = 14;
    s.MosaicResolutionY = 15;
    s.SiemensMosaicSequence = true;
    s.SiemensMosaicResolution = 16;
    s.SiemensFixedRunNumber = true;
    s.NrOfVolumes = 17;
    s.NrOfVolumesToSkip = 1;
    s.NrOfSlices = 18;
    s.SlicePrefix = "s";
    s.ProjectName = "p";
    s.TR = 19.5f;
    s.InterSliceTime = 20.5f;
    s.ROIColorsFile = "c";
    s.MultiSliceROISelection = 21;
    s.Threshold = 22.5f;
    s.ClusterSizePixels = 23;
    s.NrOfColumns = 24;
    s.NrOfRows = 25;
    s.forceTRDelay = true;
    s.TDatFile = "x.tdat";
    s.StimulationProtocol = "x.prt";
    s.RealTimeProtocol = "x.rtp";
    s.ContrastFile = "x.ctr";
    s.AutoContrastGenerationLevel = 26;
    s.DriftConfoundPredictors = 27;
    s.MotionCorrection = false;
    s.SpatialGaussianSmoothing = true;
    s.SpatialSmoothingFWHM = 28.5f;
    s.OverlayInplaneData = true;
    s.OverlayInplaneFolder = "/i/";
    s.OverlayInplaneDataType = "GE_MR";
    s.OverlayInplaneFirstFileName = "I.002";
    s.OverlayInplaneMatrixSizeX = 29;
    s.OverlayInplaneMatrixSizeY = 30;
    s.FlipSliceOrderInVolumeView = 0;
    s.intraSessionMotionCorrection = true;
    s.IntraSessionMotionCorrectionFile = "r.fmr";
    s.OverlayOnVMRMode = 3;
    s.FMRVMRAlignVMRPosFile = "v.pos";
    s.IntraSessionVMRFile = "i.vmr";
    s.FMRVMRAlignFMRPosFile = "f.pos";
    s.ACPCTransformationFile = "a.trf";
    s.ACPCVMRFile = "a.vmr";
    s.TalairachCerebrumBorderFile = "t.tal";
    s.TalairachVMRFile = "t.vmr";
    s.OverlayOnSRFMode = 2;
    s.SRFFile = "l.srf";
    s.SRFFileRH = "r.srf";
    s.FeedbackTargetFolder = "/f/";
    s.projectBaseName = "pb";
    s.analyzeFilePrefix = "ap";
    s.pFilePath = "/p/P1";
    s.dicomNamePrefix = "dp";
    s.dicomNumberWidth = 5;
    s.inplaneGEMRPrefix = "E1I";
    s.inplaneGEMRFirstNumber = 31;
    s.overlayTarget = 1;
    s.anatomicalViewContent = 0;
    s.srfOverlayDisplay = 1;
    return s;
}

TEST(KestrionRunSettings, MembersStartWithTheDefaultsAndAreTheSettings) {
    ScopedMainWindow main;
    // A reference to the base part of the window, not a copy, so the later comparison through it
    // sees what was assigned to the window.
    const RunSettings& settings = main.window;
    EXPECT_TRUE(settings == RunSettings());

    const RunSettings changed = everyFieldChanged();
    // The cast limits the assignment to the RunSettings part; the other members of the window,
    // such as its timer and file paths, are not touched.
    static_cast<RunSettings&>(main.window) = changed;
    EXPECT_TRUE(settings == changed);
    // The window's members are the settings, not members of their own that hide them; these carry
    // other names than their keys.
    EXPECT_EQ(main.window.title, "t");
    EXPECT_TRUE(main.window.multiRun);
    EXPECT_EQ(main.window.dataByteOrder, 2);
    EXPECT_TRUE(main.window.forceTRDelay);
    EXPECT_TRUE(main.window.intraSessionMotionCorrection);
    EXPECT_EQ(main.window.dicomNamePrefix, "dp");
    EXPECT_EQ(main.window.multiRunGLMBase, "/m/p");
    EXPECT_EQ(main.window.mergeFiles, (QStringList{"r1", "r2"}));
}

TEST(KestrionReadKSRFile, CheckModeWrongKeyWarnsStopsTheTimerAndFails) {
    QTemporaryDir dir;
    ScopedMainWindow main;
    Kestrion& w = main.window;
    w.settingsFilePath = dir.filePath("run-1.ksr");
    // The wrong key is one letter shorter and padded with one more space, so the line keeps its
    // length and only the key name differs from a valid file.
    writeFileBytes(w.settingsFilePath,
                   replacedIn(goldenText("default-ge-i.ksr"), "NrOfSlices:      ", "NrOfSlice:       ").toUtf8());
    // Started by hand so that the last check means something: a timer that never ran would be
    // inactive whether or not the failed read stopped it.
    w.stateTimer->start();
    RecordingDialogHandler dialogs;
    EXPECT_FALSE(w.readKSRFile(nullptr));
    // ASSERT ends the test here if no message arrived, because the lines below index into the
    // list.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text,
              "ERROR: Expected \"NrOfSlices:\" token but found \"NrOfSlice:\".\n\nCheck entry "
              "name and order of entries in settings file: \"" +
                  w.settingsFilePath + "\" !\n");
    EXPECT_TRUE(dialogs.messages[0].informative.isEmpty());
    EXPECT_FALSE(w.stateTimer->isActive());
}

// The stderr pattern of one message shown through the fallback dialog handler.
std::string messagePattern(const char* kind, const QString& text) {
    // The square brackets around the kind are escaped too; unescaped they would be a character
    // class that matches a single letter.
    std::string pattern = "\\[" + std::string(kind) + "\\] ";
    for (const char c : text.toStdString()) {
        // EXPECT_EXIT treats the expected output as a regular expression, while paths and messages
        // contain dots and parentheses. Each special character gets a backslash, so "(0)." becomes
        // "\(0\)\." and matches only itself. The special characters are ASCII, so the bytes of a
        // multi-byte UTF-8 character pass through unchanged.
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The wrong key that only gives a warning in check mode is fatal once a document is passed: the
// message goes to stderr as critical and the process exits with code 1. GoogleTest runs suites
// whose name ends in DeathTest before the others.
TEST(KestrionReadKSRFileDeathTest, PreparationModeErrorsEndTheProcess) {
    // The child process runs the test again: the folder must have the same name there.
    const QString folder = QDir::temp().filePath("kestrion_settings_death_test");
    QDir().mkpath(folder);
    const QString path = folder + "/run-1.ksr";
    const QString golden = goldenText("default-ge-i.ksr");
    // The expected messages contain the path, so the table can only be built after the fixed
    // folder name is known.
    const struct {
        const char* name;
        QString text; // empty: no file
        QString message;
    } cases[] = {
        {"wrong key", replacedIn(golden, "NrOfSlices:      ", "NrOfSlice:       "),
         "ERROR: Expected \"NrOfSlices:\" token but found \"NrOfSlice:\".\n\nCheck entry name and order of entries in "
         "settings file: \"" +
             path + "\" !\n"},
        {"missing file", "", "ERROR: \"" + path + "\" file not found!"},
        {"unsupported data type", replacedIn(golden, "GE_I\n", "GE_Y\n"),
         "ERROR: Data type \"GE_Y\" not supported!\n\nCheck settings file: \"" + path + "\"."},
        {"no volumes", replacedIn(golden, "NrOfVolumes:                      100", "NrOfVolumes: 0"),
         "ERROR: Problem reading \"NrOfVolumes\" value (0). Check respective entry in settings file!"},
    };
    for (const auto& c : cases) {
        // Removes the file of the previous case. Without this the "missing file" case, which
        // writes nothing, would find the "wrong key" text still in place.
        QFile::remove(path);
        if (!c.text.isEmpty())
            writeFileBytes(path, c.text.toUtf8());
        // The window and the document are created inside the statement, so they exist only in the
        // child process that is expected to exit. No RecordingDialogHandler is installed, which
        // lets the message reach stderr, where the pattern is matched.
        EXPECT_EXIT(
            {
                ScopedMainWindow main;
                main.window.settingsFilePath = path;
                QtMendrelDoc document;
                main.window.readKSRFile(&document);
            },
            ::testing::ExitedWithCode(1), messagePattern("critical", c.message))
            << c.name;
    }
    // The folder has a fixed name instead of being a QTemporaryDir, so nothing else deletes it.
    QDir(folder).removeRecursively();
}

// The state timer reads the file again and again, so an unchanged error must not open a new dialog
// at each tick. Unlike a wrong key, a wrong value still lets the read return true. The same window
// serves all steps, because what it remembers from one read decides whether the next one speaks.
TEST(KestrionReadKSRFile, ValueErrorsAreShownOncePerChangeOfTheFile) {
    QTemporaryDir dir;
    ScopedMainWindow main;
    Kestrion& w = main.window;
    w.settingsFilePath = dir.filePath("run-1.ksr");
    const QString golden = goldenText("default-ge-i.ksr");
    // The golden file has 100 volumes, so skipping 100 would leave none; the value must be
    // strictly smaller.
    const QString noVolumes = replacedIn(golden, "NrOfVolumesToSkip:                2", "NrOfVolumesToSkip: 100");
    const QString skipMessage = "ERROR: \"NrOfVolumesToSkip\" value (100) must be smaller than \"NrOfVolumes\" value "
                                "(100). Check respective entries in settings file!";
    // The steps build on each other and their order matters. An added comment changes the file but
    // not the error, so it stays quiet. Going back to the first error after a different one is
    // reported again, which shows that only the latest error is remembered. A corrected file
    // clears that memory, so the same error after it counts as new.
    const struct {
        const char* step;
        QString text;
        int newMessages;
    } steps[] = {
        {"first tick", noVolumes, 1},
        {"second tick, same file", noVolumes, 0},
        {"a comment added", noVolumes + "; edited\n", 0},
        {"another error", replacedIn(golden, "NrOfSlices:                       25", "NrOfSlices: 0"), 1},
        {"back to the first error", noVolumes, 1},
        {"corrected", golden, 0},
        {"broken again in the same way", noVolumes, 1},
    };
    RecordingDialogHandler dialogs;
    for (const auto& s : steps) {
        writeFileBytes(w.settingsFilePath, s.text.toUtf8());
        // The handler collects over all steps, so each step is judged by the growth of the list
        // and not by its size.
        const qsizetype before = dialogs.messages.size();
        EXPECT_TRUE(w.readKSRFile(nullptr)) << s.step;
        EXPECT_EQ(dialogs.messages.size() - before, s.newMessages) << s.step;
    }
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Critical);
    EXPECT_EQ(dialogs.messages[0].text, skipMessage);
}

TEST(KestrionReadKSRFile, PreparationModeFillsTheDocument) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("scans/Ser0002"));
    // Two series folders match the placeholder in "./scans/Ser<N>"; the checks below expect the
    // one with the highest number, 11 over 2, to be chosen.
    QDir().mkpath(dir.filePath("scans/Ser0011"));
    ScopedMainWindow main;
    Kestrion& w = main.window;
    w.settingsFilePath = dir.filePath("motor-2.ksr");
    QString text = goldenText("dicom-all-options.ksr");
    // Both folders are made relative so that the test can show them being resolved against the
    // temporary folder that holds the settings file.
    text = replacedIn(text, "\"./incoming/\"", "\"./scans/Ser<N>\"");
    text = replacedIn(text, "\"/results/data/study/\"", "\"./results\"");
    QDir().mkpath(dir.filePath("inplane"));
    writeFileBytes(w.settingsFilePath, text.toUtf8());

    QtMendrelDoc d;
    d.projectType = ".fmr";
    RecordingDialogHandler dialogs;
    EXPECT_TRUE(w.readKSRFile(&d));
    // The surfaces the file names do not exist: the preparation says that the overlay is off.
    EXPECT_EQ(dialogs.texts(), QStringList{"WARNING: The surface overlay is off: the surface file \"" +
                                           dir.filePath("lh.srf") + "\" is not a readable file."});
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);

    const QString series = dir.filePath("scans/Ser0011");
    EXPECT_EQ(w.WatchFolder, series);
    EXPECT_EQ(d.WatchFolder, series);
    EXPECT_EQ(d.currentWatchFolder, series);
    EXPECT_EQ(d.runWatchFolder, series);
    EXPECT_EQ(d.TargetFolder, dir.filePath("results/"));
    // The test never creates this folder, so its presence shows that the read in preparation mode
    // did.
    EXPECT_TRUE(QFileInfo(dir.filePath("results")).isDir());
    EXPECT_EQ(d.DataType, "DICOM");
    // The name is composed from the parts checked below: prefix "run", delimiter "-", volume 7 and
    // image 1 each padded to four digits, and extension "dcm", placed in the chosen series folder.
    EXPECT_EQ(d.firstFileNames[ScannerDataType::Dicom], series + "/run-0007-0001.dcm");
    EXPECT_EQ(d.DicomNameDelimiter, "-");
    EXPECT_EQ(d.DicomNameExtension, "dcm");
    EXPECT_EQ(d.DicomFirstVolumeNr, 7);
    EXPECT_EQ(d.DicomFirstImageNr, 1);
    EXPECT_EQ(w.dicomNamePrefix, "run");
    EXPECT_EQ(w.dicomNumberWidth, 4);
    EXPECT_EQ(d.SliceThickness, 3.5f);
    EXPECT_EQ(d.SliceGap, 0.5f);
    // The distance between slices is thickness plus gap: 3.5 + 0.5 = 4.0.
    EXPECT_EQ(d.sliceDistance, 4.0f);
    EXPECT_EQ(d.InplaneResolutionX, 3.0f); // DICOM takes the pixel size from its headers
    EXPECT_EQ(d.timeOutMs, 15000);
    EXPECT_EQ(d.ResolutionX, 64);
    EXPECT_EQ(d.ResolutionY, 64);
    EXPECT_EQ(d.scannerNrOfVolumes, 120);
    EXPECT_EQ(d.NrOfSkippedVolumes, 4);
    EXPECT_EQ(d.NrOfSlices, 30);
    EXPECT_EQ(d.Prefix, "motor-");
    EXPECT_EQ(d.fmrFileName, "motor-run2.fmr");
    EXPECT_EQ(d.fmrFilePath, dir.filePath("results/motor-run2.fmr"));
    EXPECT_EQ(d.TR, 2000.0f);
    EXPECT_EQ(d.InterSliceTime, 66.5f);
    EXPECT_EQ(d.Threshold, 3.5f);
    EXPECT_EQ(d.ClusterSizePixels, 6);
    EXPECT_EQ(d.NrOfColumns, 6);
    EXPECT_EQ(d.NrOfRows, 5);
    EXPECT_EQ(d.TDatFile, dir.filePath("motor.tdat"));
    EXPECT_EQ(d.ProtocolFile, "");
    EXPECT_EQ(d.RealTimeProtocol, "");
    EXPECT_TRUE(d.MotionCorrection);
    EXPECT_TRUE(d.SpatialGaussianSmoothing);
    EXPECT_EQ(d.SpatialSmoothingFWHM, 6.0f);
    EXPECT_TRUE(d.OverlayInplaneData);
    EXPECT_EQ(d.OverlayInplaneFolder, dir.filePath("inplane/"));
    EXPECT_EQ(d.OverlayInplaneDataType, "GE_MR");
    EXPECT_EQ(d.inplaneGEMRPrefix, "E1234S3I");
    EXPECT_EQ(d.inplaneGEMRFirstNumber, 1);
    EXPECT_EQ(d.FlipSliceOrderInVolumeView, 0);
    EXPECT_EQ(d.OverlayOnVMRMode, 3);
    EXPECT_EQ(w.anatomicalViewContent, 0);
    EXPECT_EQ(w.OverlayOnSRFMode, 0); // the surfaces do not exist
    EXPECT_EQ(w.dataByteOrder, 2);

    // The pixel size of the ANALYZE-like types is the field of view over the matrix.
    QString rec = goldenText("default-ge-i.ksr");
    // Cuts out everything from the data type entry up to the time-out entry, as the entries in
    // between depend on the data type, and puts those of the other type in their place. The reader
    // checks the order of entries, so the new block has to sit exactly there.
    rec.replace(rec.indexOf("DataType:"), rec.indexOf("TimeOutSeconds:") - rec.indexOf("DataType:"),
                "DataType: philipsrecdata FirstFileName: \"/rec/a.rec\" InplaneFoVX: 200 InplaneFoVY: 96 "
                "SliceThickness: 3 GapThickness: 1 ");
    writeFileBytes(w.settingsFilePath, rec.toUtf8());
    // A fresh document, so values left from the DICOM read cannot satisfy the checks.
    QtMendrelDoc philips;
    EXPECT_TRUE(w.readKSRFile(&philips));
    // The type is spelled differently in the file, "philipsrecdata", and is stored under its
    // standard name.
    EXPECT_EQ(philips.DataType, "PHILIPS_REC");
    EXPECT_EQ(philips.firstFileNames[ScannerDataType::PhilipsRec], "/rec/a.rec");
    // With a matrix of 64 x 64 the field of view gives 200 / 64 = 3.125 here and 96 / 64 = 1.5 for
    // Y.
    EXPECT_EQ(philips.InplaneResolutionX, 3.125f);
    EXPECT_EQ(philips.InplaneResolutionY, 1.5f);
    EXPECT_EQ(philips.OverlayInplaneFolder, "");

    // The state timer's reads of a file naming missing surfaces stay quiet.
    writeFileBytes(w.settingsFilePath, text.toUtf8());
    // Drops the warning of the first read; otherwise the check for silence would fail on an old
    // message.
    dialogs.clear();
    EXPECT_TRUE(w.readKSRFile(nullptr));
    EXPECT_EQ(w.OverlayOnSRFMode, 0);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('|').toStdString();
}

TEST(KestrionWriteKSRFile, WritesTheFileOrLeavesItUntouched) {
    QTemporaryDir dir;
    ScopedMainWindow main;
    Kestrion& w = main.window;
    w.settingsFilePath = dir.filePath("run-1.ksr");
    RecordingDialogHandler dialogs;
    ASSERT_TRUE(w.writeKSRFile());
    // An untouched window holds the default settings, so its output has to equal the golden file
    // byte for byte.
    EXPECT_EQ(readFileBytes(w.settingsFilePath), readFileBytes(goldenFile("default-ge-i.ksr")));
    const QByteArray before = readFileBytes(w.settingsFilePath);

    w.DataType = "VARIAN";
    EXPECT_FALSE(w.writeKSRFile());
    // Restored before the next attempt, so that each refusal has one cause only and the three
    // messages can be matched to the three attempts in order.
    w.DataType = "GE_I";
    w.multiRun = true;
    EXPECT_FALSE(w.writeKSRFile());
    w.multiRun = false;
    // One comparison after both refusals covers them both: the settings are checked before the
    // file is opened for writing, so its old content survives.
    EXPECT_EQ(readFileBytes(w.settingsFilePath), before);

    // The parent folder does not exist, and writing does not create it.
    w.settingsFilePath = dir.filePath("missing/run-1.ksr");
    EXPECT_FALSE(w.writeKSRFile());

    ASSERT_EQ(dialogs.messages.size(), 3);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Critical);
    EXPECT_EQ(dialogs.messages[0].text, "ERROR: Data type \"VARIAN\" not supported!\n\nCheck settings file: \"" +
                                            dir.filePath("run-1.ksr") + "\".");
    EXPECT_EQ(dialogs.messages[1].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[1].text, "ERROR: \"" + dir.filePath("run-1.ksr") +
                                            "\" is a multi-run settings file; writing it would lose its list of runs, "
                                            "so it is left unchanged.");
    EXPECT_EQ(dialogs.messages[2].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[2].text,
              "WARNING: Can not open KSR settings file for writing: " + dir.filePath("missing/run-1.ksr"));
}

TEST(KestrionWriteKSRFile, WatchFolderBelowTheSettingsFolderRoundTrips) {
    QTemporaryDir dir;
    ScopedMainWindow main;
    Kestrion& w = main.window;
    w.settingsFilePath = dir.filePath("run-1.ksr");
    w.WatchFolder = dir.filePath("incoming");
    w.TargetFolder = dir.filePath("results/");
    RecordingDialogHandler dialogs;
    ASSERT_TRUE(w.writeKSRFile());
    const QString text = QString::fromUtf8(readFileBytes(w.settingsFilePath));
    // The line breaks at both ends pin the whole line, including the column padding. A folder
    // below the settings file is written relative to it, which lets the study be moved as a whole.
    EXPECT_TRUE(text.contains("\nWatchFolder:                      \"./incoming\"\n"));
    EXPECT_TRUE(text.contains("\nTargetFolder:                     \"./results/\"\n"));

    // Cleared so that the values checked below can only come from the file.
    w.WatchFolder.clear();
    w.TargetFolder.clear();
    EXPECT_TRUE(w.readKSRFile(nullptr));
    // The watch folder was set and written without a final '/', and reading adds it; the target
    // folder already had one and comes back unchanged.
    EXPECT_EQ(w.WatchFolder, dir.filePath("incoming/"));
    EXPECT_EQ(w.TargetFolder, dir.filePath("results/"));
    EXPECT_EQ(w.FileVersion, 4);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(KestrionMultiRun, ListedRunsAndTheirProjects) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("joint"));
    // Four entries are enough here, because only the target folder and the project name are needed
    // to build a run's project path.
    const auto runFile = [](const QString& target, const QString& project) {
        return ("FileVersion: 4\nTitle: \"x\"\nTargetFolder: \"" + target + "\"\nProjectName: \"" + project + "\"\n")
            .toUtf8();
    };
    // Each run covers another way to write a path: backslashes without a final separator, a folder
    // that already ends in '/', an absolute project name that overrides the target folder, and a
    // folder relative to the run's own settings file.
    writeFileBytes(dir.filePath("run-1.ksr"), runFile("C:\\study\\run1", "motor-1"));
    writeFileBytes(dir.filePath("other/run-2.ksr"), runFile("/study/run2/", "motor-2.fmr"));
    writeFileBytes(dir.filePath("sub/run-3.ksr"), runFile("/study/run3", "/own/motor-3"));
    // The program writes a run's folders relative to its settings file.
    writeFileBytes(dir.filePath("sub/run-4.ksr"), runFile("./results", "motor-4"));
    ScopedMainWindow main;
    Kestrion& w = main.window;
    w.settingsFilePath = dir.filePath("all.mksr");
    // The list mixes entry forms as well: names with and without the ".ksr" ending, and paths that
    // are absolute or relative to the folder of the multi-run file.
    writeFileBytes(w.settingsFilePath,
                   ("FileVersion: 4 MergeType: 1 Title: \"joint\" ParadigmHelpFile: \"\" IFISfMRIAnalysisTests: tdat\n"
                    "IFISfMRIAnalysisOptions: tdat MergeAverageTimeCourse: 1 MergeSeparatePredictors: 1\n"
                    "TargetFolder: \"" +
                    dir.filePath("joint") + "\" ProjectName: \"motor-all\"\nMergeFiles:\n\"run-1\"\n\"" +
                    dir.filePath("other/run-2.ksr") + "\"\n\"sub/run-3.ksr\"\n\"sub/run-4\"\n")
                       .toUtf8());
    RecordingDialogHandler dialogs;
    ASSERT_TRUE(w.readKSRFile(nullptr));
    ASSERT_EQ(w.nrOfMergeFiles, 4);
    EXPECT_EQ(w.multiRunGLMBase, dir.filePath("joint/motor-all"));
    // The last path starts in "sub", where run-4.ksr lies, and not in the folder of the multi-run
    // file.
    const QStringList projects = {"C:/study/run1/motor-1", "/study/run2/motor-2.fmr", "/own/motor-3",
                                  dir.filePath("sub/results/motor-4")};
    for (int i = 0; i < w.nrOfMergeFiles; i++)
        EXPECT_EQ(w.readProjectPathFromKSRFile(w.mergeFiles[i]), projects[i]) << i;
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A missing run gives an empty path and a critical message, but the process goes on. The
    // message shows the name after completion: "run-9" has become a full path with the ".ksr"
    // ending.
    EXPECT_EQ(w.readProjectPathFromKSRFile("run-9"), "");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Critical);
    EXPECT_EQ(dialogs.messages[0].text, "ERROR: \"" + dir.filePath("run-9.ksr") + "\" file not found!");

    // A new document resets the multi-run project state of the main window.
    QtMendrelDoc document;
    EXPECT_EQ(w.multiRunProjectName, "");
    EXPECT_EQ(w.multiRunGLMBase, "");
    EXPECT_EQ(w.nrOfMergeFiles, 0);
}

// The master folder lies below XDG_DATA_HOME, set to a temporary folder for each test.
class KestrionMasterFile : public ::testing::Test {
protected:
    // The variable is changed before masterFileFolderPath() is called, since the path depends on
    // it. The redirection keeps the tests away from the master file in the user's own data folder.
    void SetUp() override {
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        masterPath = masterFileFolderPath() + "/MasterKSR";
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", previousDataHome); }

    // GoogleTest builds a new fixture object for each test, so each one starts with an empty data
    // folder, which is deleted with the object after TearDown.
    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    QString masterPath;
};

TEST_F(KestrionMasterFile, MissingFileIsWrittenWithDefaults) {
    // Only the folder is created, not the file; without the folder the defaults could not be
    // written and the read would fail.
    ASSERT_TRUE(QDir().mkpath(masterFileFolderPath()));
    ScopedMainWindow main;
    Kestrion& w = main.window;
    // Values left over from an earlier run are set on purpose, so that the checks below can tell a
    // reset from a member that was never touched.
    w.runProcessed = true;
    w.multiRunAnalyzed = true;
    w.multiRun = true;
    w.title = "old";
    w.highestRunNumber = 4;
    RecordingDialogHandler dialogs;
    EXPECT_TRUE(w.readMasterKSRFile());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(w.settingsDirectory, sampleSettingsFolder());
    EXPECT_EQ(w.settingsFileName, sampleSettingsFileName());
    // The two parts are joined without a separator, so the folder has to end in '/'.
    EXPECT_EQ(w.settingsFilePath, sampleSettingsFolder() + sampleSettingsFileName());
    EXPECT_TRUE(w.settingsDirectory.endsWith("/KSRData/SampleRun/"));
    EXPECT_EQ(w.windowSizeMode, 2);
    // Centred on the 800 x 600 offscreen screen, which is smaller than the window.
    EXPECT_EQ(w.windowPosX, 0);
    EXPECT_EQ(w.windowPosY, 0);
    EXPECT_FALSE(w.runProcessed);
    EXPECT_FALSE(w.multiRunAnalyzed);
    EXPECT_FALSE(w.multiRun);
    EXPECT_EQ(w.title, "");
    EXPECT_EQ(w.highestRunNumber, -1);

    MasterSettings defaults;
    defaults.settingsDirectory = sampleSettingsFolder();
    defaults.settingsFileName = sampleSettingsFileName();
    QString expected;
    QString problem;
    // The expected text comes from the same formatter with only the folder and file name filled
    // in, so the test shows that everything else in the written file is a default.
    ASSERT_TRUE(formatMasterFile(defaults, expected, problem));
    EXPECT_EQ(QString::fromUtf8(readFileBytes(masterPath)), expected);
}

TEST_F(KestrionMasterFile, ReadsAndWritesTheMembers) {
    QByteArray golden = readFileBytes(goldenFile("MasterKSR"));
    // The folder is given with backslashes and no final '/', so the read has to normalise it. That
    // is also why the file written back can equal the unedited golden file.
    golden.replace("\"C:/data/runs/\"", "\"C:\\data\\runs\"");
    writeFileBytes(masterPath, golden);
    ScopedMainWindow main;
    Kestrion& w = main.window;
    RecordingDialogHandler dialogs;
    EXPECT_TRUE(w.readMasterKSRFile());
    EXPECT_EQ(w.settingsDirectory, "C:/data/runs/");
    EXPECT_EQ(w.settingsFilePath, "C:/data/runs/sub1-2.ksr");
    EXPECT_TRUE(w.autoAdvanceRun);
    EXPECT_FALSE(w.autoStartRun);
    EXPECT_EQ(w.windowSizeMode, 1);
    EXPECT_TRUE(w.centerHorizontally);
    EXPECT_EQ(w.windowPosX, 0);
    EXPECT_FALSE(w.centerVertically);
    // Y is not centred, so the number from the file is kept, while X is computed from the screen.
    EXPECT_EQ(w.windowPosY, 40);

    // Written back: the centred position stays "Centered", the folder has its '/'.
    EXPECT_TRUE(w.writeMasterKSRFile());
    EXPECT_EQ(readFileBytes(masterPath), readFileBytes(goldenFile("MasterKSR")));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(KestrionMasterFile, WrongKeyWarnsAndStartsWithADefaultFile) {
    // The second key is wrong, so the read stops before the file name "r-1.ksr" could be used; the
    // defaults replace the whole file, not just the bad entry.
    writeFileBytes(masterPath, "FileVersion: 2\nKSRSettingsFolder: \"/runs\"\nKSRSettingsFile: \"r-1.ksr\"\n");
    ScopedMainWindow main;
    Kestrion& w = main.window;
    RecordingDialogHandler dialogs;
    EXPECT_TRUE(w.readMasterKSRFile());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text,
              "ERROR: Expected \"KSRSettingsDirectory:\" token but found \"KSRSettingsFolder:\"."
              "\n\nCheck entry name and order of entries in settings file: \"" +
                  masterPath + "\" !\n");
    EXPECT_EQ(w.settingsDirectory, sampleSettingsFolder());
    EXPECT_EQ(w.settingsFilePath, sampleSettingsFolder() + sampleSettingsFileName());
    EXPECT_TRUE(QString::fromUtf8(readFileBytes(masterPath)).contains(sampleSettingsFileName()));

    // The next start reads the default file without a message.
    ScopedMainWindow next;
    EXPECT_TRUE(next.window.readMasterKSRFile());
    // Still the one message of the first window: its read replaced the broken file, so the second
    // window finds a valid one.
    EXPECT_EQ(dialogs.messages.size(), 1);
}

TEST_F(KestrionMasterFile, FailuresToWriteAndToRead) {
    ScopedMainWindow main;
    Kestrion& w = main.window;
    RecordingDialogHandler dialogs;
    // The master folder does not exist: the default file cannot be written.
    EXPECT_FALSE(w.readMasterKSRFile());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, "ERROR: Can not update \"MasterKSR\" file !");

    // A master file that cannot be opened (here a folder): warning, members kept, true.
    ASSERT_TRUE(QDir().mkpath(masterPath));
    // Set after the first read and to a name that is not the default, so that finding it unchanged
    // shows that the failed read left the members alone.
    w.settingsFileName = "kept.ksr";
    EXPECT_TRUE(w.readMasterKSRFile());
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].text,
              "ERROR: \"MasterKSR\" file not found in folder: \"" + masterFileFolderPath() + "\"!");
    EXPECT_EQ(w.settingsFileName, "kept.ksr");
}

} // namespace
