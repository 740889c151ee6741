/*
 * Exercises readRunSettingsFile, which fills a RunSettings from a run or multi-run settings file,
 * and the helpers that resolve the names in it. Many tests take a golden text, swap one stretch,
 * write it to a temporary folder through readText and check status, messages and fields. Check
 * mode shows value errors and reads on, while Preparation mode stops with Fatal at the first one
 * and, on success, fills result.prepared. The settings argument is input and output at once, so
 * the start values called "before" reveal what the reader keeps and what it resets. The round trip
 * ties the reader to formatRunSettingsFile: write, read, compare, write again.
 */
#include "settings/RunSettingsReader.h"
#include "settings/RunSettingsWriter.h"
#include "support/FileTestSupport.h"
#include "support/SettingsTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

// The golden text keeps its column padding, and the replacements below search for key, padding and
// value together. Changing the alignment of the golden files therefore breaks those searches.
QString goldenText(const char* name) {
    return QString::fromUtf8(readFileBytes(goldenFile(name)));
}

// A default settings file whose text is changed by replacing `from` with `to`.
QString changedDefaultFile(const QString& from, const QString& to) {
    QString text = goldenText("default-ge-i.ksr");
    // Without this check a search text that no longer occurs would leave the default file
    // unchanged, and a test could pass without testing its change. It has to be EXPECT, because
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(text.contains(from)) << from.toStdString();
    return text.replace(from, to);
}

// Pairs the result with the settings as they stand after the read, so that fields can be checked
// even when the read failed.
struct ReadOutcome {
    RunSettingsReadResult result;
    RunSettings settings;
};

// The settings parameter is the state before the read and is taken by value, so the caller's
// object stays as it was and can be used for a second read. A real file is written because the
// reader resolves "./" names against the folder of the path it gets. The false passed on is the
// flag that the in-plane folder test sets to true.
ReadOutcome readText(const QString& path, const QString& text, SettingsReadMode mode = SettingsReadMode::Check,
                     RunSettings settings = RunSettings()) {
    writeFileBytes(path, text.toUtf8());
    ReadOutcome outcome;
    outcome.result = readRunSettingsFile(path, mode, false, settings);
    outcome.settings = settings;
    return outcome;
}

// Drops the critical and valueError flags, so tests that care about them look at the messages
// themselves.
QStringList messageTexts(const RunSettingsReadResult& result) {
    QStringList texts;
    for (const SettingsMessage& m : result.messages)
        texts.append(m.text);
    return texts;
}

// Every key of a data type set to a value other than its default, with the values the reader
// derives from them; the files and folders it names lie in the settings folder.
struct RoundTripCase {
    const char* name;
    // The temporary folder is created later, once per case, so the paths below it can only be
    // filled in by a function that is handed the folder.
    std::function<void(RunSettings&, const QString& dir)> configure;
};

// Starting point that a case then changes. It mixes values of keys with values that the reader
// derives, such as projectBaseName, and the derived ones must be exactly what the reader computes,
// or the comparison after the round trip fails.
RunSettings commonSettings(const QString& dir) {
    RunSettings s;
    s.FileVersion = 4;
    // The two escaped bytes are one accented letter in UTF-8, which shows that text outside ASCII
    // survives writing and reading.
    s.title = QString::fromUtf8("Round trip \xc3\xa9");
    s.ParadigmHelpFile = "help.html";
    s.IFISfMRIAnalysisTests = "tests";
    s.IFISfMRIAnalysisOptions = "options";
    s.dataByteOrder = 2;
    s.ShowGODlgAfterPreparation = true;
    // Folders need their closing slash here, because the reader adds one: without it the value
    // read back would differ from the value written.
    s.WatchFolder = dir + "/incoming/";
    s.TargetFolder = "/elsewhere/target/";
    // The file holds whole seconds, so this must be a multiple of 1000 to come back unchanged:
    // 7000 is written as 7 and read as 7 * 1000.
    s.timeOutMs = 7000;
    s.MatrixSizeX = 96;
    s.MatrixSizeY = 80;
    s.NrOfVolumes = 150;
    s.NrOfVolumesToSkip = 3;
    s.NrOfSlices = 33;
    s.SlicePrefix = "rt-";
    s.ProjectName = "rt-run";
    s.projectBaseName = "rt-run";
    // This and the other fractions used for the round trip are sums of powers of two, so a float
    // holds them exactly and the comparison needs no tolerance.
    s.TR = 1750.5f;
    s.InterSliceTime = 52.25f;
    s.ROIColorsFile = dir + "/colors.txt";
    s.MultiSliceROISelection = 3;
    s.Threshold = 2.75f;
    s.ClusterSizePixels = 9;
    s.NrOfColumns = 7;
    s.NrOfRows = 6;
    s.forceTRDelay = true;
    s.StimulationProtocol = dir + "/run.prt";
    s.ContrastFile = dir + "/contrasts.ctr";
    s.AutoContrastGenerationLevel = 1;
    s.DriftConfoundPredictors = 4;
    s.MotionCorrection = false;
    s.SpatialGaussianSmoothing = true;
    s.SpatialSmoothingFWHM = 5.5f;
    s.OverlayInplaneData = true;
    s.OverlayInplaneFolder = dir + "/inplane/";
    s.OverlayInplaneDataType = "DICOM";
    s.OverlayInplaneFirstFileName = "in-0001-0001.dcm";
    s.OverlayInplaneMatrixSizeX = 512;
    s.OverlayInplaneMatrixSizeY = 384;
    // This is the value the reader gives when the in-plane overlay is on. The case without the
    // overlay sets it to -1.
    s.overlayTarget = 1;
    s.FlipSliceOrderInVolumeView = 0;
    s.intraSessionMotionCorrection = true;
    s.IntraSessionMotionCorrectionFile = dir + "/run-1/rt-run1.fmr";
    s.FeedbackTargetFolder = dir + "/feedback/";
    return s;
}

// The three protocol keys are alternatives for one place in the file, so at most one of the fields
// may be set. The one that commonSettings filled is cleared first; a key that is neither of the
// two tested here sets it again.
void useProtocol(RunSettings& s, const QString& key, const QString& dir) {
    s.StimulationProtocol.clear();
    if (key == "TDatFile")
        s.TDatFile = dir + "/events.tdat";
    else if (key == "RealTimeProtocol")
        s.RealTimeProtocol = dir + "/stream.rtp";
    else
        s.StimulationProtocol = dir + "/run.prt";
}

// Fills the files that belong to one overlay mode. The settings must match what the mode stores: a
// field set here without a key in the file would come back with its default and fail the
// comparison. Mode 3 therefore sets the Talairach files but leaves ACPCVMRFile empty, while mode 2
// does the reverse.
void useVmrMode(RunSettings& s, int mode, const QString& dir, bool functionalPositions) {
    s.OverlayOnVMRMode = mode;
    s.anatomicalViewContent = 0;
    s.FMRVMRAlignVMRPosFile = dir + "/anat.pos";
    // Of the cases below, PHILIPS_ANALYZE_DRIN is the one that asks for this second position file.
    if (functionalPositions)
        s.FMRVMRAlignFMRPosFile = dir + "/func.pos";
    if (mode == 1) {
        s.IntraSessionVMRFile = dir + "/anat.vmr";
        // Mode 1 works with the session's own anatomy, so the transformation file that modes 2 and
        // 3 share must stay unset.
        return;
    }
    s.ACPCTransformationFile = dir + "/anat_ACPC.trf";
    if (mode == 2) {
        s.ACPCVMRFile = dir + "/anat_ACPC.vmr";
    } else {
        s.TalairachCerebrumBorderFile = dir + "/anat.tal";
        s.TalairachVMRFile = dir + "/anat_TAL.vmr";
    }
}

// The surface files must really exist. The reader sets OverlayOnSRFMode to 0 when a named surface
// cannot be read, and the settings read back would then differ from those written.
void useSurfaces(RunSettings& s, int mode, const QString& dir) {
    s.OverlayOnSRFMode = mode;
    s.SRFFile = dir + "/lh.srf";
    if (mode == 2)
        s.SRFFileRH = dir + "/rh.srf";
    writeFileBytes(dir + "/lh.srf", "surface");
    writeFileBytes(dir + "/rh.srf", "surface");
}

// Used for the data types whose block in the file carries the geometry keys. The two field-of-view
// values differ, so an exchange of X and Y would be noticed.
void useGeometry(RunSettings& s) {
    s.InplaneFoVX = 250;
    s.InplaneFoVY = 240;
    s.SliceThickness = 2.5f;
    s.GapThickness = 0.25f;
}

TEST(RunSettingsReader, EveryKeyOfEveryDataTypeRoundTrips) {
    // The derived members are spelled out by hand in each case rather than computed, so a change
    // in how the reader splits file names shows up here as a difference.
    const RoundTripCase cases[] = {
        {"SIEMENS_IMA",
         [](RunSettings& s, const QString& dir) {
             // The mosaic fields belong to this data type. For a GE_I file the reader resets
             // SiemensMosaicSequence, as the test of the file versions shows.
             s.DataType = "SIEMENS_IMA";
             s.SiemensPatientID = 7;
             s.SiemensFirstStudyNr = 9;
             s.firstImageNr = 11;
             s.SiemensMosaicSequence = true;
             s.SiemensMosaicResolution = 512;
             s.SiemensFixedRunNumber = true;
             useProtocol(s, "TDatFile", dir);
             useVmrMode(s, 1, dir, false);
         }},
        {"GE_HDXT_DICOM",
         [](RunSettings& s, const QString& dir) {
             s.DataType = "GE_HDXT_DICOM";
             useProtocol(s, "RealTimeProtocol", dir);
             useVmrMode(s, 2, dir, false);
             // Without the in-plane overlay its keys are not in the file and keep their defaults.
             const RunSettings defaults;
             // commonSettings switched the overlay on, so its fields have to be put back to their
             // defaults one by one. The same goes for the motion correction file, which is cleared
             // together with its switch.
             s.OverlayInplaneData = false;
             s.OverlayInplaneFolder.clear();
             s.OverlayInplaneDataType = defaults.OverlayInplaneDataType;
             s.OverlayInplaneFirstFileName = defaults.OverlayInplaneFirstFileName;
             s.OverlayInplaneMatrixSizeX = defaults.OverlayInplaneMatrixSizeX;
             s.OverlayInplaneMatrixSizeY = defaults.OverlayInplaneMatrixSizeY;
             s.overlayTarget = -1;
             s.intraSessionMotionCorrection = false;
             s.IntraSessionMotionCorrectionFile.clear();
         }},
        {"GE_I",
         [](RunSettings& s, const QString& dir) {
             s.DataType = "GE_I";
             s.GESeriesNr = 5;
             s.firstImageNr = 17;
             // With GE_MR the in-plane name is split before its last number: "E1234S3I1.MR" gives
             // the prefix "E1234S3I" and the first number 1. The digits inside the prefix stay
             // where they are.
             s.OverlayInplaneDataType = "GE_MR";
             s.OverlayInplaneFirstFileName = "E1234S3I1.MR";
             s.inplaneGEMRPrefix = "E1234S3I";
             s.inplaneGEMRFirstNumber = 1;
             useVmrMode(s, 3, dir, false);
             useSurfaces(s, 2, dir);
         }},
        {"GE_X_DICOM",
         [](RunSettings& s, const QString& dir) {
             s.DataType = "GE_X_DICOM";
             s.GESeriesNr = 6;
             s.firstImageNr = 2;
             useSurfaces(s, 1, dir);
         }},
        {"GE_STANFORD",
         [](RunSettings& s, const QString& dir) {
             s.DataType = "GE_STANFORD";
             // The header name has a folder, so the derived path equals it. A name without a
             // folder would be joined to the watch folder instead.
             s.PFileHeader = dir + "/exam/P12288.7.hdr";
             s.pFilePath = dir + "/exam/P12288.7.hdr";
             s.SliceTimeLooping = 2;
         }},
        {"PHILIPS_REC",
         [](RunSettings& s, const QString&) {
             s.DataType = "PHILIPS_REC";
             s.firstFileNames[ScannerDataType::PhilipsRec] = "scan.rec";
             useGeometry(s);
         }},
        {"PHILIPS_ANALYZE_DRIN",
         [](RunSettings& s, const QString& dir) {
             s.DataType = "PHILIPS_ANALYZE_DRIN";
             // The last five characters before the extension are the image number and the rest is
             // the prefix: "run_00012" splits into "run_" and 12.
             s.firstFileNames[ScannerDataType::PhilipsAnalyzeDrin] = "run_00012.img";
             s.analyzeFilePrefix = "run_";
             s.firstImageNr = 12;
             s.ImageTransformation = 0;
             useGeometry(s);
             useVmrMode(s, 2, dir, true);
             useSurfaces(s, 2, dir);
         }},
        {"ANALYZE_NW",
         [](RunSettings& s, const QString& dir) {
             s.DataType = "ANALYZE_NW";
             // The five-digit rule matters here, because the digits run together: "fmri00100003"
             // splits into "fmri001" and 00003, not into "fmri" and a longer number.
             s.firstFileNames[ScannerDataType::AnalyzeNw] = "fmri00100003.img";
             s.analyzeFilePrefix = "fmri001";
             s.firstImageNr = 3;
             useGeometry(s);
             useVmrMode(s, 1, dir, false);
         }},
        {"DICOM",
         [](RunSettings& s, const QString& dir) {
             s.DataType = "DICOM";
             // The volume number 7, the prefix "run" and the width 4 come from the name. The image
             // number is 2 although the name ends in 0001, and the extension is IMA although the
             // name ends in dcm, so these two are shown to come from their own keys.
             s.firstFileNames[ScannerDataType::Dicom] = "run-0007-0001.dcm";
             s.DicomNameExtension = "IMA";
             s.DicomFirstVolumeNr = 7;
             s.DicomFirstImageNr = 2;
             s.dicomNamePrefix = "run";
             s.dicomNumberWidth = 4;
             useGeometry(s);
             useProtocol(s, "TDatFile", dir);
         }},
        {"SIEMENS_DICOM_MOSAIC",
         [](RunSettings& s, const QString& dir) {
             s.DataType = "SIEMENS_DICOM_MOSAIC";
             // The same split with an underscore: prefix "002", volume 5, and a last number of six
             // digits, which gives the width 6. The image number is again the value of its key and
             // here agrees with the name.
             s.firstFileNames[ScannerDataType::SiemensDicomMosaic] = "002_000005_000010.dcm";
             s.nameDelimiters[ScannerDataType::SiemensDicomMosaic] = "_";
             s.DicomFirstVolumeNr = 5;
             s.DicomFirstImageNr = 10;
             s.dicomNamePrefix = "002";
             s.dicomNumberWidth = 6;
             s.MosaicResolutionX = 448;
             s.MosaicResolutionY = 512;
             useGeometry(s);
             useVmrMode(s, 3, dir, false);
         }},
        {"2DSEQ_MPI",
         [](RunSettings& s, const QString& dir) {
             s.DataType = "2DSEQ_MPI";
             // This first file name has a folder and no extension, and must come back unchanged.
             s.firstFileNames[ScannerDataType::Seq2dseqMpi] = dir + "/pdata/1/2dseq";
             useGeometry(s);
             useProtocol(s, "RealTimeProtocol", dir);
         }},
    };
    for (const RoundTripCase& c : cases) {
        // A new folder for each case keeps the surface files of one case from making another one
        // pass.
        QTemporaryDir dir;
        const QString path = dir.filePath("rt-2.ksr");
        RunSettings written = commonSettings(dir.path());
        c.configure(written, dir.path());
        QString text;
        SettingsMessage refusal;
        // There is no text to read back after a refusal, so the test has to stop here and show the
        // reason.
        ASSERT_TRUE(formatRunSettingsFile(written, path, text, refusal)) << c.name << refusal.text.toStdString();
        // A folder below the settings folder is written relative to it, so the file stays usable
        // when both move together. The reader turns it back into the full path.
        EXPECT_TRUE(text.contains("\"./incoming/\"")) << c.name;

        const ReadOutcome read = readText(path, text);
        EXPECT_EQ(read.result.status, SettingsReadStatus::Complete) << c.name;
        EXPECT_TRUE(read.result.messages.isEmpty()) << c.name << messageTexts(read.result).join('|').toStdString();
        // The comparison covers derived members too, so an error in deriving a value fails here
        // even when the key itself was read correctly.
        EXPECT_TRUE(read.settings == written) << c.name;

        // Written once more, the file is the same to the byte.
        QString again;
        // The second pass catches differences that the comparison of the members cannot show, such
        // as a number or a path that is spelled another way after reading.
        ASSERT_TRUE(formatRunSettingsFile(read.settings, path, again, refusal)) << c.name;
        EXPECT_EQ(again, text) << c.name;
    }
}

// A wrong key stops reading in both modes with the same text but different weight. Check mode
// gives Failed, asks for the state timer to stop and marks the message as not critical;
// Preparation gives Fatal, leaves the timer flag false and marks it as critical.
TEST(RunSettingsReader, WrongKeyFailsInCheckModeAndIsFatalInPreparation) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run-1.ksr");
    // One letter is missing and one blank is added, so the value stays in its column and the key
    // is the sole difference.
    const QString text = changedDefaultFile("NrOfSlices:      ", "NrOfSlice:       ");
    const QString message = "ERROR: Expected \"NrOfSlices:\" token but found \"NrOfSlice:\".\n\nCheck entry name and "
                            "order of entries in settings file: \"" +
                            path + "\" !\n";

    const ReadOutcome check = readText(path, text);
    EXPECT_EQ(check.result.status, SettingsReadStatus::Failed);
    EXPECT_TRUE(check.result.stopStateTimer);
    ASSERT_EQ(check.result.messages.size(), 1);
    EXPECT_FALSE(check.result.messages[0].critical);
    EXPECT_EQ(check.result.messages[0].text, message);
    // The value is stored before its key is checked.
    EXPECT_EQ(check.settings.NrOfSlices, 25);
    // The 25 alone could also be a start value. With 31 in the text the number can only come from
    // the file, which proves that it is stored although its key is refused.
    const ReadOutcome changed = readText(path, QString(text).replace("25", "31"));
    EXPECT_EQ(changed.settings.NrOfSlices, 31);

    const ReadOutcome preparation = readText(path, text, SettingsReadMode::Preparation);
    EXPECT_EQ(preparation.result.status, SettingsReadStatus::Fatal);
    EXPECT_FALSE(preparation.result.stopStateTimer);
    ASSERT_EQ(preparation.result.messages.size(), 1);
    EXPECT_TRUE(preparation.result.messages[0].critical);
    EXPECT_EQ(preparation.result.messages[0].text, message);
}

// Three liberties of the format in one file: a key in lower case without its colon, a comment
// behind a value, and a quoted text that runs over a line break.
TEST(RunSettingsReader, KeysIgnoreCaseAndColonAndComments) {
    QTemporaryDir dir;
    QString text = changedDefaultFile("NrOfVolumes:      ", "nrofvolumes       ");
    // The comment holds another number, so a reader that did not cut at the semicolon would trip
    // over it.
    text.replace("NrOfSlices:                       25", "NrOfSlices: 30 ; 25 in the old protocol\n");
    text.replace("Title:                            \"\"", "Title: \"two  blanks and\r\na break\"\r\n");
    const ReadOutcome read = readText(dir.filePath("run-1.ksr"), text);
    EXPECT_EQ(read.result.status, SettingsReadStatus::Complete);
    EXPECT_EQ(read.settings.NrOfVolumes, 100);
    EXPECT_EQ(read.settings.NrOfSlices, 30);
    // Blank stretches inside quotes shrink to one blank, and CRLF counts as a blank: the double
    // blank after "two" and the break before "a" both end up as single blanks.
    EXPECT_EQ(read.settings.title, "two blanks and a break");
}

// Unlike the other keys tested here, a wrong name in this place gives no message. Its value is
// skipped, the earlier colours file stays, and reading goes on with the next key.
TEST(RunSettingsReader, RoiColorsKeyIsTestedSilently) {
    QTemporaryDir dir;
    RunSettings before;
    before.ROIColorsFile = "/old/colors.txt";
    const ReadOutcome read =
        readText(dir.filePath("run-1.ksr"),
                 changedDefaultFile("ROIColorsFile:                    \"\"", "ROIColourFile: \"./new.txt\""),
                 SettingsReadMode::Check, before);
    EXPECT_EQ(read.result.status, SettingsReadStatus::Complete);
    EXPECT_TRUE(read.result.messages.isEmpty());
    EXPECT_EQ(read.settings.ROIColorsFile, "/old/colors.txt");
}

// A value error differs from a wrong key: the words are still in step, so Check mode can note it
// and go on to the end. One bad value may then cause a second message: with 0 volumes, the 2
// volumes to skip are no longer smaller either. Preparation stops at the first message.
TEST(RunSettingsReader, ValueErrorsAreShownAndReadingGoesOnInCheckMode) {
    const QString noSlices =
        "ERROR: Problem reading \"NrOfSlices\" value (%1). Check respective entries in settings file!";
    const struct {
        const char* name;
        QString from, to;
        QStringList messages;
    } cases[] = {
        {"no volumes (then also too many to skip)",
         "NrOfVolumes:                      100",
         "NrOfVolumes: 0",
         {"ERROR: Problem reading \"NrOfVolumes\" value (0). Check respective entry in settings file!",
          "ERROR: \"NrOfVolumesToSkip\" value (2) must be smaller than \"NrOfVolumes\" value (0). Check respective "
          "entries in settings file!"}},
        {"skip equal to volumes",
         "NrOfVolumesToSkip:                2",
         "NrOfVolumesToSkip: 100",
         {"ERROR: \"NrOfVolumesToSkip\" value (100) must be smaller than \"NrOfVolumes\" value (100). Check "
          "respective entries in settings file!"}},
        {"no slices", "NrOfSlices:                       25", "NrOfSlices: 0", {noSlices.arg(0)}},
        {"more slices than the document holds",
         "NrOfSlices:                       25",
         "NrOfSlices: 257",
         {noSlices.arg(257)}},
        {"matrix size",
         "MatrixSizeY:                      64",
         "MatrixSizeY: 0",
         {"ERROR: Problem reading MatrixSizeX / MatrixSizeY values. Check respective entries in settings file!"}},
        {"protocol key",
         "StimulationProtocol:",
         "Protocol:",
         {"ERROR: Expected \"StimulationProtocol:\" or \"RealTimeProtocol:\" or \"TDatFile:\" token but found "
          "\"Protocol:\".\nCheck entry name and order of entries in settings file!"}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString text = changedDefaultFile(c.from, c.to);
        RunSettings before;
        // A start value unlike the one in the file tells a field that was skipped from one that
        // was read.
        before.StimulationProtocol = "kept.prt";
        before.OverlayOnVMRMode = 2; // reset only when reading reaches the overlay keys
        const ReadOutcome check = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Check, before);
        EXPECT_EQ(check.result.status, SettingsReadStatus::Complete) << c.name;
        EXPECT_FALSE(check.result.stopStateTimer) << c.name;
        EXPECT_EQ(messageTexts(check.result), c.messages) << c.name;
        for (const SettingsMessage& m : check.result.messages) {
            EXPECT_TRUE(m.critical) << c.name;
            EXPECT_TRUE(m.valueError) << c.name;
        }
        // Starting at 2, the field becomes 0 when the reader gets to the overlay keys, so this
        // proves that the error did not end the read.
        EXPECT_EQ(check.settings.OverlayOnVMRMode, 0) << c.name;
        // In the row that renames the protocol key the value has no field to go to, so the old one
        // stays. The other rows read the name that stands in the default file.
        EXPECT_EQ(check.settings.StimulationProtocol, c.to == "Protocol:" ? "kept.prt" : "untitled.prt") << c.name;

        const ReadOutcome preparation = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Preparation);
        EXPECT_EQ(preparation.result.status, SettingsReadStatus::Fatal) << c.name;
        // Even the row with two messages has one here, because reading ends before the second
        // check.
        EXPECT_EQ(messageTexts(preparation.result), QStringList{c.messages.first()}) << c.name;
    }

    QTemporaryDir dir;
    // The accepted side of the boundary: with 100 volumes, skipping 99 leaves one volume, while
    // skipping 100 is refused above.
    const ReadOutcome oneLess = readText(
        dir.filePath("run-1.ksr"), changedDefaultFile("NrOfVolumesToSkip:                2", "NrOfVolumesToSkip: 99"));
    EXPECT_TRUE(oneLess.result.messages.isEmpty());
    EXPECT_EQ(oneLess.settings.NrOfVolumesToSkip, 99);
}

// An unknown data type stops the read in both modes. The keys after it depend on the type, so
// there is no list left to compare the following words with. The weight of the message follows the
// same pattern as for a wrong key.
TEST(RunSettingsReader, UnsupportedDataTypeNeverEndsCheckMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run-1.ksr");
    const QString text = changedDefaultFile("DataType:                         GE_I", "DataType: VARIAN");
    const QString message = "ERROR: Data type \"VARIAN\" not supported!\n\nCheck settings file: \"" + path + "\".";

    const ReadOutcome check = readText(path, text);
    EXPECT_EQ(check.result.status, SettingsReadStatus::Failed);
    EXPECT_TRUE(check.result.stopStateTimer);
    ASSERT_EQ(check.result.messages.size(), 1);
    EXPECT_FALSE(check.result.messages[0].critical);
    EXPECT_EQ(check.result.messages[0].text, message);

    const ReadOutcome preparation = readText(path, text, SettingsReadMode::Preparation);
    EXPECT_EQ(preparation.result.status, SettingsReadStatus::Fatal);
    ASSERT_EQ(preparation.result.messages.size(), 1);
    EXPECT_TRUE(preparation.result.messages[0].critical);
    EXPECT_EQ(preparation.result.messages[0].text, message);
}

// The two aliases are replaced by the proper names, regardless of case. A proper name in another
// case is accepted too but stored as written: "ge_i" stays "ge_i", so the stored type is not sure
// to be in upper case.
TEST(RunSettingsReader, DataTypeAliasesAreStoredUnderTheirNames) {
    const struct {
        const char* written;
        const char* stored;
        const char* block;
    } cases[] = {
        {"SIEMENSIMA", "SIEMENS_IMA",
         "SiemensPatientID: 1 SiemensFirstStudyNr: 1 SiemensFirstImageNr: 1 TimeOutSeconds: 10 MatrixSizeX: 64 "
         "MatrixSizeY: 64 SiemensMosaicSequence: 0 SiemensMosaicResolution: 256 SiemensFixedRunNumber: 0"},
        {"philipsrecdata", "PHILIPS_REC",
         "FirstFileName: \"a.rec\" InplaneFoVX: 1 InplaneFoVY: 1 SliceThickness: 1 GapThickness: 0 TimeOutSeconds: "
         "10 MatrixSizeX: 64 MatrixSizeY: 64"},
        {"ge_i", "ge_i", "GESeriesNr: 1 GEFirstImageNr: 1 TimeOutSeconds: 10 MatrixSizeX: 64 MatrixSizeY: 64"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QString text = goldenText("default-ge-i.ksr");
        // The block between these two keys belongs to the data type, so it is exchanged as a
        // whole. Leaving keys of the old type behind would stop the read with a wrong-key message.
        const qsizetype from = text.indexOf("DataType:");
        const qsizetype to = text.indexOf("NrOfVolumes:");
        text.replace(from, to - from, QString("DataType: %1 %2\n").arg(c.written, c.block));
        const ReadOutcome read = readText(dir.filePath("run-1.ksr"), text);
        EXPECT_EQ(read.result.status, SettingsReadStatus::Complete) << c.written;
        EXPECT_EQ(read.settings.DataType, c.stored) << c.written;
    }
}

// The key list grows with the file version, so the same words are right in one version and wrong
// in another. The cases build version 2 from the version 1 text by changing the number, inserting
// ForceTRDelay and adding the keys at the end.
TEST(RunSettingsReader, FileVersionsDecideTheKeys) {
    // This text ends after the in-plane keys, which is a complete file in version 1. It has
    // RawDataBigEndian for the byte order and no key for the dialog after preparation.
    const QString version1 =
        "FileVersion: 1 MergeType: 0 Title: \"old\" ParadigmHelpFile: \"\" IFISfMRIAnalysisTests: tdat "
        "IFISfMRIAnalysisOptions: tdat RawDataBigEndian: 1 WatchFolder: \"w\" TargetFolder: \"t\" DataType: GE_I "
        "GESeriesNr: 2 GEFirstImageNr: 3 TimeOutSeconds: 5 MatrixSizeX: 64 MatrixSizeY: 64 NrOfVolumes: 10 "
        "NrOfVolumesToSkip: 1 NrOfSlices: 5 SlicePrefix: \"s-\" ProjectName: \"p\" TR: 1000 InterSliceTime: 50 "
        "Threshold: 2 ClusterSizePixels: 3 NrOfColumns: 2 NrOfRows: 3 StimulationProtocol: \"a.prt\" "
        "MotionCorrection: 0 OverlayInplaneData: 0 ";
    // These keys follow the flip keys in version 2. They are kept apart because
    // FeedbackTargetFolder may come after them or be absent.
    const QString tail = "IntraSessionMotionCorrection: 0 OverlayOnVMRMode: 0 OverlayOnSRFMode: 0 ";
    // In version 1 a missing flip key gives 1, and so does the value 7, while 0 stays 0. Without a
    // feedback key the feedback folder becomes the target folder "t/".
    const struct {
        const char* name;
        QString text;
        int flip;
        QString feedback;
    } cases[] = {
        {"version 1 ending after the in-plane keys", version1, 1, "t/"},
        {"version 1 with its flip key", version1 + "FlipSliceOrder: 0 ", 0, "t/"},
        {"version 1 flip value other than 0", version1 + "flipsliceorder 7 ", 1, "t/"},
        {"version 2 without feedback folder",
         QString(version1)
                 .replace("FileVersion: 1", "FileVersion: 2")
                 .replace("NrOfRows: 3", "NrOfRows: 3 ForceTRDelay: 1") +
             "FlipSliceOrderInMultiSliceView: 1 FlipSliceOrderInVolumeView: 0 " + tail,
         0, "t/"},
        {"version 2 with feedback folder",
         QString(version1)
                 .replace("FileVersion: 1", "FileVersion: 2")
                 .replace("NrOfRows: 3", "NrOfRows: 3 ForceTRDelay: 1") +
             "FlipSliceOrderInMultiSliceView: 0 FlipSliceOrderInVolumeView: 1 " + tail + "FeedbackTargetFolder: \"f\"",
         1, "f/"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        RunSettings before;
        // These values would come from a file read earlier into the same settings, and they make
        // visible which fields a shorter file clears.
        before.OverlayOnVMRMode = 2;
        before.ACPCVMRFile = "/old/acpc.vmr";
        before.ShowGODlgAfterPreparation = true;
        before.SiemensMosaicSequence = true;
        const ReadOutcome read = readText(dir.filePath("p-1.ksr"), c.text, SettingsReadMode::Check, before);
        EXPECT_EQ(read.result.status, SettingsReadStatus::Complete) << c.name;
        EXPECT_TRUE(read.result.messages.isEmpty()) << c.name << messageTexts(read.result).join('|').toStdString();
        EXPECT_EQ(read.settings.FlipSliceOrderInVolumeView, c.flip) << c.name;
        EXPECT_EQ(read.settings.FeedbackTargetFolder, c.feedback) << c.name;
        // The old flag RawDataBigEndian: 1 is stored as the byte order value 2.
        EXPECT_EQ(read.settings.dataByteOrder, 2) << c.name;
        EXPECT_EQ(read.settings.firstImageNr, 3) << c.name;
        // Keys that the old versions lack keep their values; the overlay tail is reset.
        EXPECT_TRUE(read.settings.ShowGODlgAfterPreparation) << c.name;
        EXPECT_FALSE(read.settings.SiemensMosaicSequence) << c.name; // only SIEMENS_IMA files have mosaics
        // The overlay fields are reset even for the version 1 texts, which end before an overlay
        // key appears. Otherwise an overlay of the previous file would stay on.
        EXPECT_EQ(read.settings.OverlayOnVMRMode, 0) << c.name;
        EXPECT_EQ(read.settings.ACPCVMRFile, "") << c.name;
    }
}

TEST(RunSettingsReader, FeedbackFolderKeepsAnEarlierValue) {
    QTemporaryDir dir;
    QString text = goldenText("default-ge-i.ksr");
    // Cutting the text here removes the key and whatever follows it, which still leaves a complete
    // file.
    text.truncate(text.indexOf("FeedbackTargetFolder:"));
    RunSettings before;
    before.FeedbackTargetFolder = "/feedback/";
    const ReadOutcome read = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Check, before);
    EXPECT_EQ(read.result.status, SettingsReadStatus::Complete);
    // With an empty start value the target folder would take this place, as the test of the file
    // versions shows. A value that is already set wins over that default.
    EXPECT_EQ(read.settings.FeedbackTargetFolder, "/feedback/");
}

// A leading "./" stands for the settings folder, backslashes become slashes, and a closing slash
// is added if it is missing. An empty value stays empty: a slash added to it would turn it into
// the root folder. "../x" gets no folder put in front.
TEST(RunSettingsReader, FolderValuesAreResolved) {
    const struct {
        const char* name;
        QString watchFolder;
        QString expected; // "%1" is the settings folder
    } cases[] = {
        {"relative to the settings folder", "./incoming", "%1/incoming/"},
        {"the settings folder itself", "./", "%1/"},
        {"backslashes", "D:\\scans\\run1", "D:/scans/run1/"},
        {"absolute", "/scans/", "/scans/"},
        {"a dot folder that is no prefix", "../x", "../x/"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const ReadOutcome read =
            readText(dir.filePath("run-1.ksr"), changedDefaultFile("WatchFolder:                      \"\"",
                                                                   "WatchFolder: \"" + c.watchFolder + "\""));
        // The placeholder is exchanged with replace, which leaves the rows without one untouched.
        EXPECT_EQ(read.settings.WatchFolder, QString(c.expected).replace("%1", dir.path())) << c.name;
    }
}

// The pattern stands for a four-digit series number, and the result is an existing folder of that
// form, or 0000 if there is none. Gaps do not end the search, since Ser0011 is found after
// Ser0002. Ser0100 also exists in that row but must not be chosen.
TEST(RunSettingsReader, WatchFolderSeriesPatterns) {
    const struct {
        const char* name;
        QStringList existing;
        QString pattern;
        QString expected; // below the temporary folder
    } cases[] = {
        {"highest series", {"Ser0002", "Ser0011", "Ser0100"}, "Ser<N>", "Ser0011"},
        {"no series yet", {}, "Ser<n>/", "Ser0000"},
        {"a file is no series", {"Ser0005"}, "Ser<N>", "Ser0000"},
        {"plain numbers", {"0001", "0003"}, "<N>", "0003"},
        {"no pattern", {"Ser0002"}, "Ser2", "Ser2"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        for (const QString& name : c.existing) {
            // The row is recognised by its name, so renaming it would create a folder here and
            // change what is tested.
            if (QString(c.name) == "a file is no series")
                writeFileBytes(dir.filePath("scans/" + name), "x");
            else
                QDir().mkpath(dir.filePath("scans/" + name));
        }
        EXPECT_EQ(applyWatchFolderPatterns(dir.filePath("scans/") + c.pattern), dir.filePath("scans/") + c.expected)
            << c.name;
    }

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("scans/Ser0002"));
    QDir().mkpath(dir.filePath("scans/Ser0011"));
    const QString text = changedDefaultFile("WatchFolder:                      \"\"",
                                            "WatchFolder: \"" + dir.filePath("scans/Ser<N>") + "\"");
    // Check mode leaves the pattern as it is and merely adds the closing slash, so no search of
    // the disk shows in the result.
    const ReadOutcome check = readText(dir.filePath("run-1.ksr"), text);
    EXPECT_EQ(check.settings.WatchFolder, dir.filePath("scans/Ser<N>/"));
    const ReadOutcome preparation = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Preparation);
    EXPECT_EQ(preparation.result.status, SettingsReadStatus::Complete);
    // Preparation replaces the pattern in the settings as well as in the prepared run. The
    // resolved folder has no closing slash, unlike other watch folders.
    EXPECT_EQ(preparation.settings.WatchFolder, dir.filePath("scans/Ser0011"));
    EXPECT_EQ(preparation.result.prepared.watchFolder, dir.filePath("scans/Ser0011"));
}

// The volume number is the field between two delimiters: "run-0007-0001.dcm" gives 7. The flag
// says that the name has such a field, not that it is a number, so "run-x-0001.dcm" gives true
// with the value 0. One delimiter, or an empty one, gives false.
TEST(RunSettingsReader, FileNameNumbers) {
    const struct {
        const char* name;
        QString fileName, delimiter;
        bool found;
        int volume;
    } cases[] = {
        {"two number fields", "run-0007-0001.dcm", "-", true, 7}, {"no delimiter", "abc.dcm", "-", false, 0},
        {"one delimiter", "abc-0001.dcm", "-", false, 0},         {"not a number", "run-x-0001.dcm", "-", true, 0},
        {"longer delimiter", "a__12__3.dcm", "__", true, 12},     {"empty delimiter", "a-1-2.dcm", "", false, 0},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected value makes the test fail if the function
        // leaves the flag unset.
        bool found = !c.found;
        EXPECT_EQ(volumeNumberFromFileName(c.fileName, c.delimiter, found), c.volume) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }

    // The key in the text says 3. A number field in the name overrides it with 7, and a field that
    // is no number overrides it too, with 0. The 3 stays when the name has no such field; the
    // width is then -1, and the whole base name is the prefix.
    const struct {
        const char* name;
        const char* block;
        int expectedVolume;
        QString prefix;
        int width;
    } dicom[] = {
        {"volume number from the name", "\"run-0007-0001.dcm\" DicomNameDelimiter: \"-\"", 7, "run", 4},
        {"key value kept", "\"abc.dcm\" DicomNameDelimiter: \"-\"", 3, "abc", -1},
        {"not a number", "\"run-x-001.dcm\" DicomNameDelimiter: \"-\"", 0, "run", 3},
    };
    for (const auto& c : dicom) {
        QTemporaryDir dir;
        QString text = goldenText("default-ge-i.ksr");
        const qsizetype from = text.indexOf("DataType:");
        const qsizetype to = text.indexOf("TimeOutSeconds:");
        // %1 carries both the quoted file name and the delimiter key, because the two stand next
        // to each other in the block.
        text.replace(from, to - from,
                     QString("DataType: DICOM FirstFileName: %1 DicomNameExtension: \"dcm\" DicomFirstVolumeNr: 3 "
                             "DicomFirstImageNr: 1 InplaneFoVX: 192 InplaneFoVY: 192 SliceThickness: 3 "
                             "GapThickness: 0 ")
                         .arg(c.block));
        const ReadOutcome read = readText(dir.filePath("run-1.ksr"), text);
        EXPECT_EQ(read.result.status, SettingsReadStatus::Complete) << c.name;
        EXPECT_EQ(read.settings.DicomFirstVolumeNr, c.expectedVolume) << c.name;
        EXPECT_EQ(read.settings.dicomNamePrefix, c.prefix) << c.name;
        EXPECT_EQ(read.settings.dicomNumberWidth, c.width) << c.name;
    }
}

// Five characters before the extension are read as the image number, and what stands in front of
// them, folder included, is the prefix. A base name shorter than that, such as "a", gives an empty
// prefix and the number 0 without an error.
TEST(RunSettingsReader, AnalyzeAndInplaneFileNames) {
    const struct {
        const char* name;
        const char* dataType;
        QString fileName;
        QString prefix;
        int imageNumber;
    } cases[] = {
        {"ANALYZE_NW", "ANALYZE_NW", "fmri00100003.img", "fmri001", 3},
        {"ANALYZE_NW in a folder", "ANALYZE_NW", "/data/fmri00100003.img", "/data/fmri001", 3},
        {"PHILIPS_ANALYZE_DRIN", "PHILIPS_ANALYZE_DRIN", "run_00012.img", "run_", 12},
        {"shorter than the number", "ANALYZE_NW", "a.img", "", 0},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QString text = goldenText("default-ge-i.ksr");
        const qsizetype from = text.indexOf("DataType:");
        const qsizetype to = text.indexOf("TimeOutSeconds:");
        // This key belongs to the block of one of the two types. In the block of the other it
        // would be an unexpected word and stop the read.
        const QString transformation = QString(c.dataType) == "PHILIPS_ANALYZE_DRIN" ? "ImageTransformation: 0 " : "";
        text.replace(from, to - from,
                     QString("DataType: %1 FirstFileName: \"%2\" InplaneFoVX: 192 InplaneFoVY: 96 SliceThickness: 3 "
                             "GapThickness: 1 %3")
                         .arg(c.dataType, c.fileName, transformation));
        const ReadOutcome read = readText(dir.filePath("run-1.ksr"), text);
        EXPECT_EQ(read.result.status, SettingsReadStatus::Complete) << c.name;
        EXPECT_EQ(read.settings.analyzeFilePrefix, c.prefix) << c.name;
        EXPECT_EQ(read.settings.firstImageNr, c.imageNumber) << c.name;
    }

    QTemporaryDir dir;
    // Preparation refuses an in-plane folder that does not exist, so it has to be created before
    // the read.
    QDir().mkpath(dir.filePath("inplane"));
    const ReadOutcome read = readText(
        dir.filePath("run-1.ksr"),
        changedDefaultFile("OverlayInplaneData:               0",
                           "OverlayInplaneData: 1 OverlayInplaneFolder: \"./inplane\" OverlayInplaneDataType: GE_MR "
                           "OverlayInplaneFirstFileName: \"E1234S3I1.MR\" OverlayInplaneMatrixSizeX: 256 "
                           "OverlayInplaneMatrixSizeY: 256"),
        SettingsReadMode::Preparation);
    EXPECT_EQ(read.result.status, SettingsReadStatus::Complete);
    EXPECT_EQ(read.settings.inplaneGEMRPrefix, "E1234S3I");
    // The number is what follows the last letter of the base name, here the single 1 after "I".
    EXPECT_EQ(read.settings.inplaneGEMRFirstNumber, 1);
    EXPECT_EQ(read.settings.OverlayInplaneFolder, dir.filePath("inplane/"));
    EXPECT_EQ(read.settings.overlayTarget, 1);
}

// A header with a folder is used as it is, apart from its slashes. A bare name is cut at its "P"
// and joined to the watch folder: "hdr_P00512.7" becomes "P00512.7" below "/watch/". Without a "P"
// the path is left alone, so a value from an earlier file stays.
TEST(RunSettingsReader, StanfordPFilePath) {
    const struct {
        const char* name;
        QString header;
        QString watchFolder;
        QString pFilePath;
    } cases[] = {
        {"with a folder", "D:\\exam\\P12288.7.hdr", "/w/", "D:/exam/P12288.7.hdr"},
        {"without a folder: the watch folder", "hdr_P00512.7", "/watch/", "/watch/P00512.7"},
        {"no P", "header.txt", "/watch/", "unchanged"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QString text = goldenText("default-ge-i.ksr");
        const qsizetype from = text.indexOf("DataType:");
        const qsizetype to = text.indexOf("TimeOutSeconds:");
        text.replace(from, to - from,
                     QString("DataType: GE_STANFORD PFileHeader: \"%1\" SliceTimeLooping: 0 ").arg(c.header));
        RunSettings before;
        before.WatchFolder = c.watchFolder;
        before.pFilePath = "unchanged";
        text.replace("WatchFolder:                      \"\"", "WatchFolder: \"" + c.watchFolder + "\"");
        const ReadOutcome read = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Check, before);
        EXPECT_EQ(read.result.status, SettingsReadStatus::Complete) << c.name;
        EXPECT_EQ(read.settings.pFilePath, c.pFilePath) << c.name;
    }
}

// On success the prepared run holds the resolved folders and the project file name. The extension
// .fmr is added when it is missing and not doubled when it is there, and the target folder comes
// back with a closing slash.
TEST(RunSettingsReader, PreparationModeHandsTheRunToTheDocument) {
    const struct {
        const char* name;
        QString projectName;
        QString fmrFileName;
    } cases[] = {
        {"name without extension", "subj1-run2", "subj1-run2.fmr"},
        {"name with extension", "subj1.fmr", "subj1.fmr"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QString text = changedDefaultFile("ProjectName:                      \"untitled\"",
                                          "ProjectName: \"" + c.projectName + "\"");
        // Neither "results" nor "day 1" exists yet, so both levels must be created. The blank in
        // the name has to survive as well.
        text.replace("TargetFolder:                     \"\"", "TargetFolder: \"./results/day 1\"");
        text.replace("WatchFolder:                      \"\"", "WatchFolder: \"/scanner/\"");
        const ReadOutcome read = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Preparation);
        // The members of the prepared run mean nothing unless the read completed, so the test
        // stops here otherwise.
        ASSERT_EQ(read.result.status, SettingsReadStatus::Complete) << c.name;
        const PreparedRun& p = read.result.prepared;
        EXPECT_TRUE(QFileInfo(dir.filePath("results/day 1")).isDir()) << c.name;
        EXPECT_EQ(p.targetFolder, dir.filePath("results/day 1/")) << c.name;
        EXPECT_EQ(p.fmrFileName, c.fmrFileName) << c.name;
        EXPECT_EQ(p.fmrFilePath, dir.filePath("results/day 1/") + c.fmrFileName) << c.name;
        EXPECT_EQ(p.watchFolder, "/scanner/") << c.name;
    }

    // A target folder that cannot be created ends preparation.
    QTemporaryDir dir;
    // A plain file where a folder is needed makes the creation fail whatever the permissions of
    // the user running the test are.
    writeFileBytes(dir.filePath("blocked"), "a file");
    const QString target = dir.filePath("blocked/results/");
    const ReadOutcome blocked =
        readText(dir.filePath("run-1.ksr"),
                 changedDefaultFile("TargetFolder:                     \"\"", "TargetFolder: \"" + target + "\""),
                 SettingsReadMode::Preparation);
    EXPECT_EQ(blocked.result.status, SettingsReadStatus::Fatal);
    // The message quotes the folder after it was resolved, and the double blanks around it are
    // part of the text.
    EXPECT_EQ(messageTexts(blocked.result),
              QStringList{"ERROR: Target folder  \"" + target +
                          "\"  does not exist and could not be created!\n\nCheck \"" + dir.filePath("run-1.ksr") +
                          "\" file and/or create target folder;\nthen rerun Kestrion."});
}

// Joining with the watch folder happens in the prepared run and not in the settings. The settings
// keep the name as written, so saving them again does not put a full path into the file. A name
// that has its own folder is not joined.
TEST(RunSettingsReader, FirstFileNamesJoinTheWatchFolder) {
    const struct {
        const char* name;
        QString fileName;
        QString expected;
    } cases[] = {
        {"bare name", "scan.rec", "/scanner/scan.rec"},
        {"name with a folder", "/other/scan.rec", "/other/scan.rec"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QString text = goldenText("default-ge-i.ksr");
        text.replace("WatchFolder:                      \"\"", "WatchFolder: \"/scanner\"");
        const qsizetype from = text.indexOf("DataType:");
        const qsizetype to = text.indexOf("TimeOutSeconds:");
        text.replace(from, to - from,
                     QString("DataType: PHILIPS_REC FirstFileName: \"%1\" InplaneFoVX: 192 InplaneFoVY: 96 "
                             "SliceThickness: 3 GapThickness: 1 ")
                         .arg(c.fileName));
        const ReadOutcome read = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Preparation);
        ASSERT_EQ(read.result.status, SettingsReadStatus::Complete) << c.name;
        EXPECT_EQ(read.result.prepared.firstFileName, c.expected) << c.name;
        EXPECT_EQ(read.settings.firstFileNames[ScannerDataType::PhilipsRec], c.fileName) << c.name;
    }
}

// The list file starts with a count, followed by folder names between blanks or line ends. More
// names than counted are ignored: 0x2 takes /a and /b and leaves /c. Fewer names than counted, or
// a first word that is no number, is an error.
TEST(RunSettingsReader, WatchFolderLists) {
    const struct {
        const char* name;
        QByteArray list;
        SettingsReadStatus preparationStatus;
        QStringList folders; // "%1" is the settings folder
        QString message;
    } cases[] = {
        {"three folders",
         "3\n/scans/a\n./b\r\nC:\\scans\\c\n",
         SettingsReadStatus::Complete,
         {"/scans/a/", "%1/b/", "C:/scans/c/"},
         ""},
        {"hexadecimal count", "0x2 /a /b /c", SettingsReadStatus::Complete, {"/a/", "/b/"}, ""},
        {"no count",
         "none /a",
         SettingsReadStatus::Fatal,
         {},
         "ERROR: Can not find directories in watch folder list file."},
        {"fewer folders than counted",
         "3 /a /b",
         SettingsReadStatus::Fatal,
         {},
         "ERROR: Can not find directories in watch folder list file."},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        // The list lies in a subfolder, but its entry "./b" is expected below the settings folder,
        // so relative entries do not start from the folder of the list.
        writeFileBytes(dir.filePath("lists/folders.txt"), c.list);
        const QString text =
            changedDefaultFile("WatchFolder:                      \"\"", "WATCHFOLDERLIST: \"lists/folders.txt\"");
        // The list key takes the place of the WatchFolder key, so the old folder must be left as
        // it is in the settings.
        RunSettings before;
        before.WatchFolder = "/kept/";
        // Check mode completes even for the rows with a bad count, which means that errors in the
        // contents of the list come up in Preparation alone.
        const ReadOutcome check = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Check, before);
        EXPECT_EQ(check.result.status, SettingsReadStatus::Complete) << c.name;
        EXPECT_EQ(check.settings.WatchFolder, "/kept/") << c.name;

        const ReadOutcome preparation = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Preparation);
        EXPECT_EQ(preparation.result.status, c.preparationStatus) << c.name;
        if (c.preparationStatus == SettingsReadStatus::Complete) {
            QStringList expected;
            for (const QString& folder : c.folders)
                expected.append(QString(folder).replace("%1", dir.path()));
            EXPECT_TRUE(preparation.result.prepared.watchFolderList) << c.name;
            EXPECT_EQ(preparation.result.prepared.watchFolders, expected) << c.name;
            EXPECT_EQ(preparation.result.prepared.nrOfWatchFolders, expected.size()) << c.name;
        } else {
            EXPECT_EQ(messageTexts(preparation.result), QStringList{c.message}) << c.name;
        }
    }

    QTemporaryDir dir;
    const QString text =
        changedDefaultFile("WatchFolder:                      \"\"", "WatchFolderList: \"missing.txt\"");
    const QString message = "ERROR: Can not open watch folder list file.\nCheck KSR file.";
    // A list file that cannot be opened is an error in Check mode too, in contrast to bad
    // contents.
    const ReadOutcome check = readText(dir.filePath("run-1.ksr"), text);
    EXPECT_EQ(check.result.status, SettingsReadStatus::Failed);
    EXPECT_TRUE(check.result.stopStateTimer);
    EXPECT_EQ(messageTexts(check.result), QStringList{message});
    const ReadOutcome preparation = readText(dir.filePath("run-1.ksr"), text, SettingsReadMode::Preparation);
    EXPECT_EQ(preparation.result.status, SettingsReadStatus::Fatal);
    EXPECT_EQ(messageTexts(preparation.result), QStringList{message});
}

// The folder is required when a run is prepared for the first time. With the third argument true,
// or in Check mode, the same file reads to the end although the folder is missing.
TEST(RunSettingsReader, InplaneFolderMustExistInPreparation) {
    QTemporaryDir dir;
    const QString text = changedDefaultFile(
        "OverlayInplaneData:               0",
        "OverlayInplaneData: 1 OverlayInplaneFolder: \"./missing\" OverlayInplaneDataType: GE_I "
        "OverlayInplaneFirstFileName: \"I.001\" OverlayInplaneMatrixSizeX: 256 OverlayInplaneMatrixSizeY: 256");
    const QString path = dir.filePath("run-1.ksr");
    // The file is written and read directly, because readText fixes that third argument to false.
    writeFileBytes(path, text.toUtf8());

    RunSettings settings;
    const RunSettingsReadResult preparation = readRunSettingsFile(path, SettingsReadMode::Preparation, false, settings);
    EXPECT_EQ(preparation.status, SettingsReadStatus::Fatal);
    EXPECT_EQ(messageTexts(preparation), QStringList{"ERROR: Inplane data folder  \"" + dir.filePath("missing/") +
                                                     "\"  does not exist!\n\nCheck \"" + path +
                                                     "\" file and/or create target folder;\nthen rerun Kestrion."});

    // Fresh settings for each read keep the result of the refused one from leaking into the next.
    RunSettings reloaded;
    EXPECT_EQ(readRunSettingsFile(path, SettingsReadMode::Preparation, true, reloaded).status,
              SettingsReadStatus::Complete);
    RunSettings checked;
    EXPECT_EQ(readRunSettingsFile(path, SettingsReadMode::Check, false, checked).status, SettingsReadStatus::Complete);
}

// A named surface file that cannot be read switches the overlay off and says which file; a FIFO of
// that name is not read (nor waited on). Without a name the overlay stays on for an empty 3-D view.
TEST(RunSettingsReader, UnreadableSurfacesSwitchTheSurfaceOverlayOff) {
    QTemporaryDir dir;
    writeFileBytes(dir.filePath("lh.srf"), "surface");
    // Without the FIFO its row would find a missing file and pass for another reason, so the test
    // must stop here.
    ASSERT_TRUE(makeFifo(dir.filePath("pipe.srf")));
    const auto off = [&](const char* file) {
        return QStringLiteral("WARNING: The surface overlay is off: the surface file \"%1\" is not a readable file.")
            .arg(dir.filePath(file));
    };
    // One missing surface out of two switches the whole overlay off, and the reason names the one
    // that is missing, not the first one listed. "./" resolves to the settings folder with a
    // closing slash, which is a folder and so no readable surface.
    const struct {
        const char* name;
        QString keys;
        int mode;
        QString reason;
    } cases[] = {
        {"one readable surface", "OverlayOnSRFMode: 1 SRFFile: \"./lh.srf\"", 1, ""},
        {"one missing surface", "OverlayOnSRFMode: 1 SRFFile: \"./none.srf\"", 0, off("none.srf")},
        {"one of two missing", "OverlayOnSRFMode: 2 SRFFileLH: \"./lh.srf\" SRFFileRH: \"./rh.srf\"", 0, off("rh.srf")},
        {"left missing", "OverlayOnSRFMode: 2 SRFFileLH: \"./gone.srf\" SRFFileRH: \"./lh.srf\"", 0, off("gone.srf")},
        {"a fifo", "OverlayOnSRFMode: 1 SRFFile: \"./pipe.srf\"", 0, off("pipe.srf")},
        {"a folder", "OverlayOnSRFMode: 1 SRFFile: \"./\"", 0,
         QStringLiteral("WARNING: The surface overlay is off: the surface file \"%1\" is not a readable file.")
             .arg(dir.path() + "/")},
        {"no surface named", "OverlayOnSRFMode: 1 SRFFile: \"\"", 1, ""},
        {"no right surface named", "OverlayOnSRFMode: 2 SRFFileLH: \"./lh.srf\" SRFFileRH: \"\"", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOutcome read;
        // Opening a FIFO for reading waits until something opens it for writing, so a reader that
        // opened it could hang. The read therefore runs inside this helper, and the assertion
        // fails if the helper reports false.
        ASSERT_TRUE(returnsBesideFifo(dir.filePath("pipe.srf"), [&] {
            read =
                readText(dir.filePath("run-1.ksr"), changedDefaultFile("OverlayOnSRFMode:                 0", c.keys));
        }));
        EXPECT_EQ(read.result.status, SettingsReadStatus::Complete);
        // The reason travels in its own member, not among the messages, and the status stays
        // Complete: a lost surface is no error of the settings file.
        EXPECT_TRUE(read.result.messages.isEmpty());
        EXPECT_EQ(read.settings.OverlayOnSRFMode, c.mode);
        EXPECT_EQ(read.result.surfaceOverlayOff, c.reason);
    }
}

// A missing file follows the usual split, Failed in Check mode and Fatal in Preparation. A file
// without content gives Failed in both modes, with a message that is not critical.
TEST(RunSettingsReader, MissingAndEmptyFiles) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.ksr");
    RunSettings settings;
    const RunSettingsReadResult check = readRunSettingsFile(missing, SettingsReadMode::Check, false, settings);
    EXPECT_EQ(check.status, SettingsReadStatus::Failed);
    EXPECT_EQ(messageTexts(check), QStringList{"ERROR: \"" + missing + "\" file not found!"});
    EXPECT_TRUE(check.messages[0].critical);
    EXPECT_EQ(readRunSettingsFile(missing, SettingsReadMode::Preparation, false, settings).status,
              SettingsReadStatus::Fatal);

    const QString empty = dir.filePath("empty.ksr");
    // Comments and blank lines count as no content, so the test works on what is left after
    // stripping and not on the file size.
    writeFileBytes(empty, " ; only a comment\r\n\n");
    for (const SettingsReadMode mode : {SettingsReadMode::Check, SettingsReadMode::Preparation}) {
        const RunSettingsReadResult result = readRunSettingsFile(empty, mode, false, settings);
        EXPECT_EQ(result.status, SettingsReadStatus::Failed);
        ASSERT_EQ(result.messages.size(), 1);
        EXPECT_FALSE(result.messages[0].critical);
        EXPECT_EQ(result.messages[0].text, "ERROR - No content in file \"" + empty + "\" found!");
    }
    // The same object went through all four reads, so this shows that none of them changed a field
    // before giving up.
    EXPECT_TRUE(settings == RunSettings());
}

// Bytes are edited instead of text, because readText would encode the title as UTF-8 and the case
// under test would be lost.
TEST(RunSettingsReader, WindowsFilesReadAsWritten) {
    QTemporaryDir dir;
    QByteArray bytes = readFileBytes(goldenFile("default-ge-i.ksr"));
    bytes.replace("\n", "\r\n");
    // A lone E9 byte is not valid UTF-8 but is the accented letter in Latin-1. The reader must
    // accept it and give the same letter that the two-byte UTF-8 form in the expected title stands
    // for.
    bytes.replace("Title:                            \"\"", "Title: \"Caf\xe9 run\"");
    bytes.replace("WatchFolder:                      \"\"", "WatchFolder: \"C:\\scans\\today\"");
    const QString path = dir.filePath("run-1.ksr");
    writeFileBytes(path, bytes);
    RunSettings settings;
    const RunSettingsReadResult result = readRunSettingsFile(path, SettingsReadMode::Check, false, settings);
    EXPECT_EQ(result.status, SettingsReadStatus::Complete);
    EXPECT_EQ(settings.title, QString::fromUtf8("Caf\xc3\xa9 run"));
    EXPECT_EQ(settings.WatchFolder, "C:/scans/today/");
    // The target folder in this file is empty, so the feedback folder taken from it is empty too
    // and gets no slash.
    EXPECT_EQ(settings.FeedbackTargetFolder, "");
}

// MergeType 1 turns the file into a multi-run file with a key list of its own. The names are
// stored as listed, without folder or extension added, and fields of a single run such as
// NrOfSlices keep the values they had.
TEST(RunSettingsReader, MultiRunFiles) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("joint"));
    const QString general =
        "\nFileVersion: 4\nMergeType: 1\nTitle: \"Three runs\"\nParadigmHelpFile: \"\"\nIFISfMRIAnalysisTests: tdat\n"
        "IFISfMRIAnalysisOptions: tdat\nMergeAverageTimeCourse: 0\nMergeSeparatePredictors: 1\n";
    // The run names stand on two lines, since the list goes on to the end of the text and line
    // ends separate names like blanks do.
    const QString text =
        general + "TargetFolder: \"" + dir.filePath("joint") +
        "\"\nProjectName: \"all-runs\"\nMergeFiles: \"run-1\" \"/data/b/run-2.ksr\"\n\"c/run-3.ksr\"\n";
    RunSettings before;
    before.NrOfSlices = 20;
    const ReadOutcome check = readText(dir.filePath("all.mksr"), text, SettingsReadMode::Check, before);
    EXPECT_EQ(check.result.status, SettingsReadStatus::Complete);
    EXPECT_TRUE(check.settings.multiRun);
    EXPECT_EQ(check.settings.nrOfMergeFiles, 3);
    EXPECT_EQ(check.settings.mergeFiles, (QStringList{"run-1", "/data/b/run-2.ksr", "c/run-3.ksr"}));
    EXPECT_EQ(check.settings.mergeTargetFolder, dir.filePath("joint/"));
    EXPECT_EQ(check.settings.multiRunProjectName, "all-runs");
    // Target folder and project name are joined here without an extension.
    EXPECT_EQ(check.settings.multiRunGLMBase, dir.filePath("joint/all-runs"));
    EXPECT_EQ(check.settings.NrOfSlices, 20);

    const ReadOutcome preparation = readText(dir.filePath("all.mksr"), text, SettingsReadMode::Preparation);
    EXPECT_EQ(preparation.result.status, SettingsReadStatus::Complete);
    // The two merge options are handed over in the prepared run. The 0 and the 1 in the text
    // differ, so an exchange of the two would be noticed.
    EXPECT_FALSE(preparation.result.prepared.mergeAverageTimeCourse);
    EXPECT_TRUE(preparation.result.prepared.mergeSeparatePredictors);

    const ReadOutcome noRuns =
        readText(dir.filePath("none.mksr"), general + "TargetFolder: \"\" ProjectName: \"x\" MergeFiles:");
    EXPECT_EQ(noRuns.result.status, SettingsReadStatus::Complete);
    EXPECT_EQ(noRuns.settings.nrOfMergeFiles, 0);

    const QString missingTarget =
        general + "TargetFolder: \"" + dir.filePath("gone") + "\" ProjectName: \"x\" MergeFiles:";
    const QString message = "ERROR: Target folder  \"" + dir.filePath("gone/") + "\"  does not exist!\n\nCheck \"" +
                            dir.filePath("gone.mksr") + "\" file and/or create target folder;\nthen rerun Kestrion.";
    // A single run has its target folder created in Preparation, but here the folder must exist
    // beforehand, and Check mode already fails without it.
    const ReadOutcome checkGone = readText(dir.filePath("gone.mksr"), missingTarget);
    EXPECT_EQ(checkGone.result.status, SettingsReadStatus::Failed);
    EXPECT_TRUE(checkGone.result.stopStateTimer);
    EXPECT_EQ(messageTexts(checkGone.result), QStringList{message});
    const ReadOutcome preparationGone =
        readText(dir.filePath("gone.mksr"), missingTarget, SettingsReadMode::Preparation);
    EXPECT_EQ(preparationGone.result.status, SettingsReadStatus::Fatal);
    EXPECT_EQ(messageTexts(preparationGone.result), QStringList{message});
}

// The helpers used to find the stored project of a listed run. A relative name starts from the
// folder of the current file, an absolute one stands by itself, and .ksr is added if it is
// missing.
TEST(RunSettingsReader, ProjectPathOfAListedRun) {
    const struct {
        const char* name;
        QString listed;
        QString current;
        QString completed;
    } names[] = {
        {"bare name", "run3", "/data/s/all.mksr", "/data/s/run3.ksr"},
        {"with extension", "run3.ksr", "/data/s/all.mksr", "/data/s/run3.ksr"},
        {"with a folder", "/other/run3", "/data/s/all.mksr", "/other/run3.ksr"},
        {"with a relative folder", "b/run3.ksr", "/data/s/all.mksr", "/data/s/b/run3.ksr"},
        {"no current folder", "run3", "all.mksr", "run3.ksr"},
    };
    for (const auto& c : names)
        EXPECT_EQ(completeRunSettingsFileName(c.listed, c.current), c.completed) << c.name;

    // These words are searched for two keys and others are skipped, so the strict key order of the
    // reader does not apply. The target folder counts only if it comes before the project name: in
    // the second row it comes after and the result is "p". A project name with its own folder
    // ignores the target folder.
    const struct {
        const char* name;
        QString words;
        QString path;
    } cases[] = {
        {"in file order", "FileVersion: 4 TargetFolder: \"/t\" ProjectName: \"p-1\" ", "/t/p-1"},
        {"any case, no colon", "projectname \"p\" targetfolder: \"x\" ", "p"},
        {"target after other keys", "a: 1 TARGETFOLDER \"C:\\r\\\" ProjectName: \"p\" ", "C:/r/p"},
        {"name with its own folder", "TargetFolder: \"/t/\" ProjectName: \"/own/p\" ", "/own/p"},
        {"no project name", "TargetFolder: \"/t/\" ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectPathFromSettingsWords(c.words), c.path) << c.name;
}

// Hostile numbers in every kind of number key: a word that is no number, or a float that is not
// finite or outside what its key can mean, refuses the file like a wrong key and leaves the
// member as it was; an int outside its range is the key's value error, which check mode shows and
// reads on. Every other value is taken.
TEST(RunSettingsReader, HostileNumbersAreRefusedWithTheKey) {
    enum class Outcome { Taken, Refused, ValueError };
    struct Key {
        const char* golden;
        QString line; // the key's line in the golden file
        QString name; // the key without its colon
        bool isFloat;
        // Returns the field as text, so that float and int fields fit into one table and can be
        // compared with the words in the file.
        std::function<QString(const RunSettings&)> member;
        QStringList refused;    // values that refuse the file
        QStringList valueError; // values that give the key's value error
        QString valueErrorMessage;
    };
    // Ten significant digits are more than the nine needed to tell two floats apart, so different
    // values cannot look the same.
    const auto floatText = [](float value) { return QString::number(static_cast<double>(value), 'g', 10); };
    // 1e60 belongs here for both kinds of field: it is no integer word, and it is far beyond the
    // range of a float.
    const QStringList notNumbers = {"nan", "inf", "1e60", "abc"};
    const QString matrixMessage =
        "ERROR: Problem reading MatrixSizeX / MatrixSizeY values. Check respective entries in settings file!";
    // The lists show where the limits lie. TR and InterSliceTime refuse 0, negative values and
    // 2147483647; SliceThickness refuses 0 but SpatialSmoothingFWHM and GapThickness take it;
    // Threshold takes negative values too. Among the int keys, MatrixSizeX and NrOfSlices have a
    // range, while ClusterSizePixels and TimeOutSeconds take each integer tried.
    const std::vector<Key> keys = {
        {"default-ge-i.ksr",
         "TR:                               2000",
         "TR",
         true,
         [&](const RunSettings& s) { return floatText(s.TR); },
         {"nan", "inf", "-1", "0", "1e60", "2147483647", "-2147483648", "abc"},
         {},
         ""},
        {"default-ge-i.ksr",
         "InterSliceTime:                   80",
         "InterSliceTime",
         true,
         [&](const RunSettings& s) { return floatText(s.InterSliceTime); },
         {"nan", "inf", "-1", "0", "1e60", "2147483647", "-2147483648", "abc"},
         {},
         ""},
        {"default-ge-i.ksr",
         "Threshold:                        3",
         "Threshold",
         true,
         [&](const RunSettings& s) { return floatText(s.Threshold); },
         notNumbers,
         {},
         ""},
        {"default-ge-i.ksr",
         "SpatialSmoothingFWHM:             4",
         "SpatialSmoothingFWHM",
         true,
         [&](const RunSettings& s) { return floatText(s.SpatialSmoothingFWHM); },
         {"nan", "inf", "-1", "1e60", "-2147483648", "abc"},
         {},
         ""},
        {"dicom-all-options.ksr",
         "SliceThickness:                   3.5",
         "SliceThickness",
         true,
         [&](const RunSettings& s) { return floatText(s.SliceThickness); },
         {"nan", "inf", "-1", "0", "1e60", "-2147483648", "abc"},
         {},
         ""},
        {"dicom-all-options.ksr",
         "GapThickness:                     0.5",
         "GapThickness",
         true,
         [&](const RunSettings& s) { return floatText(s.GapThickness); },
         {"nan", "inf", "-1", "1e60", "-2147483648", "abc"},
         {},
         ""},
        {"default-ge-i.ksr",
         "MatrixSizeX:                      64",
         "MatrixSizeX",
         false,
         [](const RunSettings& s) { return QString::number(s.MatrixSizeX); },
         notNumbers,
         {"-1", "0", "2147483647", "-2147483648"},
         matrixMessage},
        {"default-ge-i.ksr",
         "NrOfSlices:                       25",
         "NrOfSlices",
         false,
         [](const RunSettings& s) { return QString::number(s.NrOfSlices); },
         notNumbers,
         {"-1", "0", "2147483647", "-2147483648"},
         "ERROR: Problem reading \"NrOfSlices\" value (%1). Check respective entries in settings file!"},
        {"default-ge-i.ksr",
         "ClusterSizePixels:                4",
         "ClusterSizePixels",
         false,
         [](const RunSettings& s) { return QString::number(s.ClusterSizePixels); },
         notNumbers,
         {},
         ""},
        {"default-ge-i.ksr",
         "TimeOutSeconds:                   10",
         "TimeOutSeconds",
         false,
         [](const RunSettings& s) { return QString::number(s.timeOutMs); },
         notNumbers,
         {},
         ""},
    };
    const QStringList hostile = {"nan", "inf", "-1", "0", "1e60", "2147483647", "-2147483648", "abc"};
    for (const Key& key : keys) {
        const QString golden = goldenText(key.golden);
        ASSERT_TRUE(golden.contains(key.line)) << key.line.toStdString();
        // readText starts from a fresh RunSettings as well, so this is the value that must still
        // be there after a refusal.
        const QString defaultValue = key.member(RunSettings());
        for (const QString& value : hostile) {
            SCOPED_TRACE(key.name.toStdString() + " " + value.toStdString());
            // A value in neither list counts as taken. Whoever adds a hostile value has to decide
            // for each key whether it belongs in one of the lists.
            const Outcome outcome = key.refused.contains(value)      ? Outcome::Refused
                                    : key.valueError.contains(value) ? Outcome::ValueError
                                                                     : Outcome::Taken;
            QTemporaryDir dir;
            const QString path = dir.filePath("run-1.ksr");
            const QString text = QString(golden).replace(key.line, key.name + ": " + value);
            const ReadOutcome check = readText(path, text);
            const QString refusal = "ERROR: Problem reading \"" + key.name + "\" value (" + value +
                                    "). Check respective entry in settings file!";
            switch (outcome) {
            case Outcome::Refused:
                EXPECT_EQ(check.result.status, SettingsReadStatus::Failed);
                EXPECT_TRUE(check.result.stopStateTimer);
                EXPECT_EQ(messageTexts(check.result), QStringList{refusal});
                // value(0) gives an empty message when the list is empty, so a failed comparison
                // above does not turn into an access past the end.
                EXPECT_FALSE(check.result.messages.value(0).critical);
                // This differs from a wrong key, where the number is stored before the refusal: a
                // word that is no usable number must not reach the field.
                EXPECT_EQ(key.member(check.settings), defaultValue) << "the member keeps its value";
                break;
            case Outcome::ValueError:
                EXPECT_EQ(check.result.status, SettingsReadStatus::Complete);
                EXPECT_EQ(messageTexts(check.result), QStringList{key.valueErrorMessage.arg(value)});
                EXPECT_TRUE(check.result.messages.value(0).valueError);
                break;
            case Outcome::Taken:
                EXPECT_EQ(check.result.status, SettingsReadStatus::Complete);
                EXPECT_TRUE(check.result.messages.isEmpty()) << messageTexts(check.result).join('|').toStdString();
                // The timeout is stored in milliseconds and must not overflow. The product is
                // formed in 64 bits and then limited: -1 gives -1000, while 2147483647 seconds end
                // at INT_MAX instead of wrapping round.
                if (key.name == "TimeOutSeconds")
                    EXPECT_EQ(check.settings.timeOutMs,
                              static_cast<int>(std::clamp<qint64>(value.toLongLong() * 1000, INT_MIN, INT_MAX)));
                else if (key.isFloat)
                    EXPECT_EQ(key.member(check.settings), floatText(value.toFloat()));
                else
                    EXPECT_EQ(key.member(check.settings), value);
                break;
            }
            // The wrapper makes this a comparison of the characters; two plain char pointers would
            // be compared by address. The rows based on the DICOM file are tested in Check mode
            // alone.
            if (outcome == Outcome::Refused && key.golden == QLatin1String("default-ge-i.ksr")) {
                const ReadOutcome preparation = readText(path, text, SettingsReadMode::Preparation);
                EXPECT_EQ(preparation.result.status, SettingsReadStatus::Fatal);
                EXPECT_EQ(messageTexts(preparation.result), QStringList{refusal});
                EXPECT_TRUE(preparation.result.messages.value(0).critical);
            }
        }
    }
}

// 1 and 4096 are the accepted ends of the range, and 0 and 4097 lie just outside it. The Y size
// alone is changed, yet the message names both keys, because the two sizes share one check.
TEST(RunSettingsReader, InplaneMatrixOutsideTheEditorsRangeIsAValueError) {
    const QString message = "ERROR: Problem reading OverlayInplaneMatrixSizeX / OverlayInplaneMatrixSizeY values. "
                            "Check respective entries in settings file!";
    const QString golden = goldenText("dicom-all-options.ksr");
    const QString line = "OverlayInplaneMatrixSizeY:        ";
    ASSERT_TRUE(golden.contains(line));
    const struct {
        const char* value;
        bool valueError;
    } cases[] = {{"4096", false}, {"1", false}, {"4097", true}, {"0", true}, {"-2147483648", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QTemporaryDir dir;
        QString text = golden;
        const qsizetype at = text.indexOf(line);
        // The line is replaced up to its end, so the test does not depend on the value that the
        // golden file holds there.
        const qsizetype end = text.indexOf('\n', at);
        text.replace(at, end - at, "OverlayInplaneMatrixSizeY: " + QString::fromLatin1(c.value));
        const ReadOutcome check = readText(dir.filePath("run-1.ksr"), text);
        EXPECT_EQ(check.result.status, SettingsReadStatus::Complete);
        EXPECT_EQ(messageTexts(check.result), c.valueError ? QStringList{message} : QStringList());
        // The number is stored even when it is outside the range, so after a value error in Check
        // mode the field can hold something like -2147483648.
        EXPECT_EQ(check.settings.OverlayInplaneMatrixSizeY, QString::fromLatin1(c.value).toInt());
    }
}

} // namespace
