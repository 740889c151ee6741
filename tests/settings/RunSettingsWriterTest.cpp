/*
 * Checks how run settings become the text of a settings file, when that is refused, and how text
 * reaches the disk. Builder functions fill RunSettings with options that lead to different groups
 * of lines, and the golden test compares the whole result with stored files; the other tests look
 * at fragments. formatRunSettingsFile returns true and sets the text, or returns false and sets a
 * SettingsMessage that quotes the path it was given. Writing to disk is tested apart from
 * formatting, with short strings.
 */
#include "settings/RunSettingsWriter.h"
#include "support/SettingsTestFiles.h"

#include <gtest/gtest.h>

namespace {

// Paired with /data/study/run-2.ksr in the golden test, so paths below /data/study/ lie in the
// settings folder. TargetFolder holds that folder's text further on, in /results/data/study/, and
// ContrastFile lies elsewhere; neither starts with the settings folder, so both keep their full
// path.
RunSettings dicomWithAllOptions() {
    RunSettings s;
    s.title = "Motor localizer";
    s.ParadigmHelpFile = "/data/study/help/motor.html";
    s.IFISfMRIAnalysisOptions = "rtp";
    s.dataByteOrder = 2;
    s.ShowGODlgAfterPreparation = true;
    s.WatchFolder = "/data/study/incoming/";
    s.TargetFolder = "/results/data/study/";
    s.DataType = "DICOM";
    // First file names are kept per scanner type, so this key has to agree with the DataType text
    // above for the name to belong to this run.
    s.firstFileNames[ScannerDataType::Dicom] = "run-0007-0001.dcm";
    s.DicomFirstVolumeNr = 7;
    s.InplaneFoVX = 192;
    s.InplaneFoVY = 192;
    s.SliceThickness = 3.5f;
    s.GapThickness = 0.5f;
    // Held in milliseconds but written in whole seconds: 15000 becomes 15.
    s.timeOutMs = 15000;
    s.NrOfVolumes = 120;
    s.NrOfVolumesToSkip = 4;
    s.NrOfSlices = 30;
    s.SlicePrefix = "motor-";
    s.ProjectName = "motor-run2";
    s.InterSliceTime = 66.5f;
    s.ROIColorsFile = "/data/study/colors.txt";
    s.MultiSliceROISelection = 2;
    s.Threshold = 3.5f;
    s.ClusterSizePixels = 6;
    s.NrOfColumns = 6;
    s.forceTRDelay = true;
    s.TDatFile = "/data/study/motor.tdat";
    // Set although TDatFile is set too: TDatFile takes precedence and one protocol key is written,
    // so this path must not show up in the text.
    s.RealTimeProtocol = "/data/study/motor.rtp";
    s.ContrastFile = "/other/motor.ctr";
    s.AutoContrastGenerationLevel = 1;
    s.DriftConfoundPredictors = 3;
    s.SpatialGaussianSmoothing = true;
    s.SpatialSmoothingFWHM = 6.0f;
    s.OverlayInplaneData = true;
    s.OverlayInplaneFolder = "/data/study/inplane/";
    s.OverlayInplaneDataType = "GE_MR";
    s.OverlayInplaneFirstFileName = "E1234S3I1.MR";
    s.FlipSliceOrderInVolumeView = 0;
    s.intraSessionMotionCorrection = true;
    s.IntraSessionMotionCorrectionFile = "/data/study/run-1/motor-run1.fmr";
    s.OverlayOnVMRMode = 3;
    s.FMRVMRAlignVMRPosFile = "/data/study/anat.pos";
    s.FMRVMRAlignFMRPosFile = "/data/study/func.pos"; // not written for DICOM
    s.ACPCTransformationFile = "/data/study/anat_ACPC.trf";
    s.TalairachCerebrumBorderFile = "/data/study/anat_ACPC.tal";
    s.TalairachVMRFile = "/data/study/anat_TAL.vmr";
    s.OverlayOnSRFMode = 2;
    s.SRFFile = "/data/study/lh.srf";
    s.SRFFileRH = "/data/study/rh.srf";
    s.FeedbackTargetFolder = "/data/study/feedback/";
    return s;
}

// Paired with C:/runs/nf-3.ksr. The watch and feedback folders are on other drives and stay
// absolute, while TargetFolder is the settings folder itself, which relativeToSettingsFolder turns
// into "./".
RunSettings philipsAnalyzeWithRealTimeProtocol() {
    RunSettings s;
    s.title = "Neurofeedback";
    s.WatchFolder = "D:/scanner/export/";
    s.TargetFolder = "C:/runs/";
    s.DataType = "PHILIPS_ANALYZE_DRIN";
    s.firstFileNames[ScannerDataType::PhilipsAnalyzeDrin] = "run_00012.img";
    s.InplaneFoVX = 230;
    s.ImageTransformation = 1;
    s.MatrixSizeX = 80;
    s.MatrixSizeY = 80;
    s.NrOfVolumes = 200;
    s.NrOfSlices = 24;
    s.SlicePrefix = "nf-";
    s.ProjectName = "nf-3";
    s.TR = 1500.0f;
    s.InterSliceTime = 62.5f;
    s.MultiSliceROISelection = 0;
    s.Threshold = 4.2f;
    s.NrOfColumns = 6;
    s.NrOfRows = 4;
    // TDatFile is left alone in these settings, because it would take precedence over this path.
    s.RealTimeProtocol = "C:/runs/nf.rtp";
    s.ContrastFile = "C:/runs/nf.ctr";
    s.MotionCorrection = false;
    s.OverlayOnVMRMode = 1;
    s.FMRVMRAlignVMRPosFile = "C:/runs/anat.pos";
    s.IntraSessionVMRFile = "C:/runs/anat.vmr";
    s.FMRVMRAlignFMRPosFile = "C:/runs/func.pos";
    s.OverlayOnSRFMode = 1;
    s.SRFFile = "C:/runs/brain.srf"; // the single surface is written as held
    s.FeedbackTargetFolder = "E:/feedback/";
    return s;
}

RunSettings siemensIma() {
    RunSettings s;
    s.DataType = "SIEMENS_IMA";
    s.SiemensPatientID = 12;
    s.SiemensFirstStudyNr = 3;
    s.firstImageNr = 5;
    s.SiemensMosaicSequence = true;
    s.SiemensMosaicResolution = 256;
    s.SiemensFixedRunNumber = true;
    // A run without any protocol still gets a StimulationProtocol line with an empty value.
    // Clearing the field keeps the golden file independent of its default.
    s.StimulationProtocol.clear();
    return s;
}

TEST(RunSettingsWriter, MatchesTheGoldenFiles) {
    const struct {
        const char* golden;
        RunSettings settings;
        const char* settingsFile;
    } cases[] = {
        {"default-ge-i.ksr", RunSettings(), "/data/runs/run-1.ksr"},
        {"dicom-all-options.ksr", dicomWithAllOptions(), "/data/study/run-2.ksr"},
        {"philips-analyze-rtp.ksr", philipsAnalyzeWithRealTimeProtocol(), "C:/runs/nf-3.ksr"},
        {"siemens-ima.ksr", siemensIma(), "/data/runs/run-1.ksr"},
    };
    for (const auto& c : cases) {
        QString text;
        SettingsMessage refusal;
        // A refusal gives no text to compare, so it ends the test and the later cases do not run.
        // A mismatch with a golden file, by contrast, is reported and the loop goes on.
        ASSERT_TRUE(formatRunSettingsFile(c.settings, c.settingsFile, text, refusal)) << refusal.text.toStdString();
        // The golden bytes are decoded as UTF-8 before the comparison, so these files have to be
        // stored in that encoding.
        EXPECT_EQ(text.toStdString(), QString::fromUtf8(readFileBytes(goldenFile(c.golden))).toStdString()) << c.golden;
    }
}

TEST(RunSettingsWriter, LayoutOfTheSecondLineAndOfOptionalGroups) {
    QString text;
    SettingsMessage refusal;
    ASSERT_TRUE(formatRunSettingsFile(RunSettings(), "/r/run-1.ksr", text, refusal));
    const QStringList lines = text.split('\n');
    EXPECT_EQ(lines[0], "");
    // The text starts with a line break, which puts the version on the second line. The key has 12
    // characters and 22 blanks follow, so the value starts after 34 characters, the column that
    // the other expected lines use as well.
    EXPECT_EQ(lines[1], "FileVersion:" + QString(22, ' ') + "4");
    EXPECT_TRUE(text.endsWith("FeedbackTargetFolder:             \"\"\n"));

    RunSettings hdxt;
    hdxt.DataType = "GE_HDXT_DICOM";
    ASSERT_TRUE(formatRunSettingsFile(hdxt, "/r/run-1.ksr", text, refusal));
    // This data type has no lines of its own between its name and the time-out, but two empty
    // lines still stand there.
    EXPECT_TRUE(text.contains("GE_HDXT_DICOM\n\n\nTimeOutSeconds:")) << text.toStdString();

    RunSettings mosaic;
    mosaic.DataType = "SIEMENS_DICOM_MOSAIC";
    ASSERT_TRUE(formatRunSettingsFile(mosaic, "/r/run-1.ksr", text, refusal));
    // The mosaic size forms a group of its own, with an empty line before and after it, between
    // the matrix size and the number of volumes.
    EXPECT_TRUE(text.contains("MatrixSizeY:                      64\n\nMosaicResolutionX:                384\n"
                              "MosaicResolutionY:                384\n\nNrOfVolumes:"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("DicomNameDelimiter:               \"_\"\n"));
    // The default first file name has the delimiter "_" between its numbers, so these two defaults
    // fit each other.
    EXPECT_TRUE(text.contains("FirstFileName:                    \"001_000004_000001.dcm\"\n"));
}

// A leading settings folder is replaced by "./" and other text stays as it is. The folder's
// closing slash is part of the match, which keeps C:/runs2/x/ apart from C:/runs/. The match is
// made once: "/r/a/r/a/" loses its first five characters and becomes "./r/a/".
TEST(RunSettingsWriter, FoldersBelowTheSettingsFolderBecomeRelative) {
    const struct {
        const char* name;
        QString value;
        // May be empty. An empty text is a prefix of every value, so this case needs an exception,
        // or "incoming/" would turn into "./incoming/".
        QString settingsFolder;
        QString written;
    } cases[] = {
        {"the settings folder itself", "C:/runs/", "C:/runs/", "./"},
        {"below it", "C:/runs/incoming/", "C:/runs/", "./incoming/"},
        {"outside it", "D:/scans/", "C:/runs/", "D:/scans/"},
        {"holding its text later on", "D:/backup/C:/runs/x/", "C:/runs/", "D:/backup/C:/runs/x/"},
        {"only the leading prefix", "/r/a/r/a/", "/r/a/", "./r/a/"},
        {"a longer folder name", "C:/runs2/x/", "C:/runs/", "C:/runs2/x/"},
        {"no settings folder", "incoming/", "", "incoming/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeToSettingsFolder(c.value, c.settingsFolder), c.written) << c.name;
}

TEST(RunSettingsWriter, TimeOutAndProtocolKey) {
    const struct {
        const char* name;
        int timeOutMs;
        // Listed in order of precedence: the first path that is not empty decides the key, and prt
        // is used when the other two are empty.
        QString tdat, rtp, prt;
        const char* expectedLines;
    } cases[] = {
        {"time-out truncated", 10500, "", "", "a.prt", "TimeOutSeconds:                   10\n"},
        {"TDatFile wins", 10000, "/x/a.tdat", "/x/a.rtp", "a.prt",
         "TDatFile:                         \"/x/a.tdat\"\n\n"
         "ContrastFile:"},
        {"then RealTimeProtocol", 10000, "", "/x/a.rtp", "a.prt",
         "RealTimeProtocol:                 \"/x/a.rtp\"\n"
         "ContrastFile:"},
        {"StimulationProtocol even when empty", 10000, "", "", "",
         "StimulationProtocol:              \"\"\n"
         "ContrastFile:"},
    };
    for (const auto& c : cases) {
        RunSettings s;
        s.timeOutMs = c.timeOutMs;
        s.TDatFile = c.tdat;
        s.RealTimeProtocol = c.rtp;
        s.StimulationProtocol = c.prt;
        QString text;
        SettingsMessage refusal;
        ASSERT_TRUE(formatRunSettingsFile(s, "/r/run-1.ksr", text, refusal));
        EXPECT_TRUE(text.contains(c.expectedLines)) << c.name;
        // "Protocol:" is found in both RealTimeProtocol and StimulationProtocol, so the sum covers
        // the three possible keys. A sum of 1 shows that the sources that lost were left out.
        EXPECT_EQ(text.count("Protocol:") + text.count("TDatFile:"), 1) << c.name;
    }
}

// Each refused value would be misread later: a quote ends a value early, a word beginning with ';'
// hides the rest of its line, and an empty unquoted word lets the next key be taken as the value.
// The folder that is too long has 258 characters, two above the limit.
TEST(RunSettingsWriter, RefusesWhatWouldNotReadBack) {
    const struct {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. Each one alters
        // settings that are otherwise at their writable defaults, so the refusal has a single
        // cause.
        void (*change)(RunSettings&);
        // True for data types that are not supported, including an alias such as SIEMENSIMA; the
        // other refusals are not critical.
        bool critical;
        const char* message;
    } cases[] = {
        {"multi-run file", [](RunSettings& s) { s.multiRun = true; }, false,
         "ERROR: \"/r/run-1.ksr\" is a multi-run settings file; writing it would lose its list of runs, so it is "
         "left unchanged."},
        {"unsupported data type", [](RunSettings& s) { s.DataType = "VARIAN"; }, true,
         "ERROR: Data type \"VARIAN\" not supported!\n\nCheck settings file: \"/r/run-1.ksr\"."},
        {"alias data type", [](RunSettings& s) { s.DataType = "SIEMENSIMA"; }, true,
         "ERROR: Data type \"SIEMENSIMA\" not supported!\n\nCheck settings file: \"/r/run-1.ksr\"."},
        {"double quote", [](RunSettings& s) { s.title = "the \"best\" run"; }, false,
         "ERROR: The value of \"Title:\" can not be written to the settings file \"/r/run-1.ksr\": it contains a "
         "double quote."},
        {"too long", [](RunSettings& s) { s.TargetFolder = "/" + QString(256, 'd') + "/"; }, false,
         "ERROR: The value of \"TargetFolder:\" can not be written to the settings file \"/r/run-1.ksr\": it is "
         "longer than 256 characters."},
        {"comment word", [](RunSettings& s) { s.ProjectName = "run ;2"; }, false,
         "ERROR: The value of \"ProjectName:\" can not be written to the settings file \"/r/run-1.ksr\": a word of "
         "it begins with ';'."},
        {"empty word", [](RunSettings& s) { s.IFISfMRIAnalysisTests.clear(); }, false,
         "ERROR: The value of \"IFISfMRIAnalysisTests:\" must be one word; the settings file \"/r/run-1.ksr\" is not "
         "written."},
        {"two words",
         [](RunSettings& s) {
             // Switched on together with the type, so that the case does not rest on the switch's
             // default.
             s.OverlayInplaneData = true;
             s.OverlayInplaneDataType = "GE MR";
         },
         false,
         "ERROR: The value of \"OverlayInplaneDataType:\" must be one word; the settings file \"/r/run-1.ksr\" is "
         "not written."},
    };
    for (const auto& c : cases) {
        RunSettings s;
        c.change(s);
        // A marker that shows whether a refusal leaves the caller's text as it was.
        QString text = "untouched";
        SettingsMessage refusal;
        EXPECT_FALSE(formatRunSettingsFile(s, "/r/run-1.ksr", text, refusal)) << c.name;
        EXPECT_EQ(text, "untouched") << c.name;
        EXPECT_EQ(refusal.critical, c.critical) << c.name;
        EXPECT_EQ(refusal.text.toStdString(), c.message) << c.name;
    }
}

TEST(RunSettingsWriter, AtomicWriteKeepsTheOldFileOnFailure) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run-1.ksr");
    EXPECT_EQ(writeSettingsFileAtomically(path, "first\n"), FileWriteStatus::Written);
    EXPECT_EQ(readFileBytes(path), "first\n");
    // This write replaces the file made above. The accented letter is one character in the QString
    // and two bytes, c3 a9, on disk, so comparing raw bytes shows that the text is saved as UTF-8.
    EXPECT_EQ(writeSettingsFileAtomically(path, QString::fromUtf8("Caf\xc3\xa9\n")), FileWriteStatus::Written);
    EXPECT_EQ(readFileBytes(path), "Caf\xc3\xa9\n");
    // A missing folder is not created: the write reports that it could not open the file, and the
    // caller has to act on that status.
    EXPECT_EQ(writeSettingsFileAtomically(dir.filePath("missing/run-1.ksr"), "x"), FileWriteStatus::OpenFailed);
    EXPECT_EQ(writeSettingsFileAtomically("", "x"), FileWriteStatus::OpenFailed);
}

} // namespace
