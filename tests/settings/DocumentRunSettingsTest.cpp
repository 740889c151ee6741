/*
 * Tests how takeRunSettings copies one run's settings and prepared paths into a document that
 * still holds another run, and which values it must leave alone. The first test is a table: each
 * row starts from the same old document, settings and prepared run, changes what it needs, and
 * compares the whole document with an expected one built in layers. The second covers a multi-run
 * file. The third sends the first file names and name delimiters through formatRunSettingsFile and
 * readRunSettingsFile before the document takes them, looping over scannerDataTypes() so that a
 * newly added type is covered too.
 */
#include "settings/DocumentRunSettings.h"
#include "settings/RunSettingsWriter.h"
#include "support/SettingsTestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A document that has held another run: every field differs from what the settings below give, so
// a field taken by mistake, or one left alone by mistake, changes the comparison.
DocumentRunSettings documentOfAnotherRun() {
    DocumentRunSettings d;
    d.fmrFilePath = "/old/old.fmr";
    d.fmrFileName = "old.fmr";
    d.TargetFolder = "/old/";
    // The integers run from 901 to 918 without a repeat, so a stale number in a failed comparison
    // points to one field. Keep new markers outside the range 11 to 24 used by settingsOfOneRun.
    d.scannerNrOfVolumes = 901;
    d.timeOutMs = 902;
    d.sliceDistance = 9.5f;
    d.FlipSliceOrderInVolumeView = 903;
    d.DataType = "OLD";
    d.WatchFolder = "/old/watch";
    d.currentWatchFolder = "/old/current";
    d.runWatchFolder = "/old/run";
    d.nrOfWatchFolders = 904;
    d.watchFolders = {"/old/w1"};
    // The switches can't carry a marker value, so they are false here and true in
    // settingsOfOneRun. A switch that isn't copied then stays false and shows.
    d.SiemensMosaicSequence = false;
    d.SiemensFixedRunNumber = false;
    d.SiemensMosaicResolution = 905;
    d.MosaicResolutionX = 906;
    d.MosaicResolutionY = 907;
    d.GEFirstImageNr = 908;
    d.GESeriesNr = 909;
    d.PFileHeader = "Pold";
    d.pFilePath = "/old/Pold";
    d.SliceTimeLooping = 910;
    // Several types have a name here at the same time. A run may replace only the entry of its own
    // type, so a DICOM run must leave "/old/a.rec" and the others in place.
    d.firstFileNames[ScannerDataType::PhilipsRec] = "/old/a.rec";
    d.firstFileNames[ScannerDataType::AnalyzeNw] = "/old/a.img";
    d.analyzeFilePrefix = "oldprefix";
    d.firstFileNames[ScannerDataType::PhilipsAnalyzeDrin] = "/old/p.img";
    d.ImageTransformation = 911;
    d.firstFileNames[ScannerDataType::Dicom] = "/old/a.dcm";
    d.DicomNameDelimiter = "#";
    d.DicomNameExtension = "old";
    d.DicomFirstVolumeNr = 912;
    d.DicomFirstImageNr = 913;
    d.firstFileNames[ScannerDataType::Seq2dseqMpi] = "/old/2dseq";
    d.OverlayInplaneData = false;
    d.OverlayInplaneFolder = "/old/inplane/";
    d.OverlayInplaneDataType = "OLDTYPE";
    d.OverlayInplaneFirstFileName = "old.001";
    d.OverlayInplaneMatrixSizeX = 914;
    d.OverlayInplaneMatrixSizeY = 915;
    d.inplaneGEMRPrefix = "OLDI";
    d.inplaneGEMRFirstNumber = 916;
    d.OverlayOnVMRMode = 917;
    d.MergeAverageTimeCourse = false;
    d.MergeSeparatePredictors = false;
    d.MotionCorrection = false;
    d.SpatialGaussianSmoothing = false;
    d.SpatialSmoothingFWHM = 9.25f;
    d.TDatFile = "/old/old.tdat";
    d.RealTimeProtocol = "/old/old.rtp";
    d.Threshold = 9.75f;
    d.ClusterSizePixels = 918;
    return d;
}

// Settings of one run, every value distinct so that two swapped fields show.
RunSettings settingsOfOneRun(const QString& dataType) {
    RunSettings s;
    s.FileVersion = 4;
    s.DataType = dataType;
    // This one number reaches the document's GEFirstImageNr for the GE I-file and GE X DICOM
    // types, and for both ANALYZE types as well.
    s.firstImageNr = 11;
    s.GESeriesNr = 12;
    s.PFileHeader = "P12345";
    s.pFilePath = "/scan/P12345";
    s.SliceTimeLooping = 13;
    s.analyzeFilePrefix = "vol";
    s.ImageTransformation = 3;
    // The document has a single DicomNameDelimiter while the settings keep one per type. The two
    // differ here so that the result tells which entry was used: "-" for DICOM, "_" for DICOM
    // mosaics.
    s.nameDelimiters[ScannerDataType::Dicom] = "-";
    s.nameDelimiters[ScannerDataType::SiemensDicomMosaic] = "_";
    s.DicomNameExtension = "ima";
    s.DicomFirstVolumeNr = 14;
    s.DicomFirstImageNr = 15;
    // Thickness and gap add up to the document's slice distance: 3.5 + 0.75 = 4.25, the value that
    // geometry expects. All three are exact in binary floating point, so comparing with == is
    // sound; keep that in mind when choosing other numbers.
    s.SliceThickness = 3.5f;
    s.GapThickness = 0.75f;
    s.timeOutMs = 16000;
    s.SiemensMosaicSequence = true;
    s.SiemensFixedRunNumber = true;
    s.SiemensMosaicResolution = 17;
    s.MosaicResolutionX = 18;
    s.MosaicResolutionY = 19;
    s.NrOfVolumes = 20;
    s.Threshold = 4.5f;
    s.ClusterSizePixels = 21;
    s.TDatFile = "/run/run.tdat";
    s.RealTimeProtocol = "/run/run.rtp";
    s.MotionCorrection = true;
    s.SpatialGaussianSmoothing = true;
    s.SpatialSmoothingFWHM = 5.5f;
    s.OverlayInplaneData = true;
    s.OverlayInplaneFolder = "/run/inplane/";
    // Lower case on purpose: the document is expected to hold "GE_MR", so this type name is
    // converted to upper case just like the run's own data type.
    s.OverlayInplaneDataType = "ge_mr";
    s.OverlayInplaneFirstFileName = "E1S2I1.MR";
    s.OverlayInplaneMatrixSizeX = 22;
    s.OverlayInplaneMatrixSizeY = 23;
    s.inplaneGEMRPrefix = "E1S2I";
    s.inplaneGEMRFirstNumber = 24;
    // Zero is a real value here and must replace the document's 903; it does not mean that the
    // setting is absent.
    s.FlipSliceOrderInVolumeView = 0;
    s.OverlayOnVMRMode = 2;
    return s;
}

// Leaves watchFolderList, nrOfWatchFolders and watchFolders at their defaults; the rows about
// folder lists set them on top of this.
PreparedRun preparedSingleFolder() {
    PreparedRun p;
    p.watchFolder = "/scan/Ser0003";
    p.targetFolder = "/run/";
    p.firstFileName = "/scan/Ser0003/first";
    p.fmrFileName = "run.fmr";
    p.fmrFilePath = "/run/run.fmr";
    p.mergeAverageTimeCourse = false;
    // Differs from the document's false, yet withWhatEveryRunGives does not expect it. A single
    // run that took the merge switches would therefore fail the comparison; they are taken only
    // from a multi-run file.
    p.mergeSeparatePredictors = true;
    return p;
}

// What every single run of a known data type gives the document.
DocumentRunSettings withWhatEveryRunGives(DocumentRunSettings d, const QString& upperDataType) {
    d.DataType = upperDataType;
    d.WatchFolder = "/scan/Ser0003";
    // A single watch folder fills three fields. With a list of folders they part ways: WatchFolder
    // is cleared, currentWatchFolder gets the last entry and runWatchFolder keeps its old value.
    d.currentWatchFolder = "/scan/Ser0003";
    d.runWatchFolder = "/scan/Ser0003";
    d.TargetFolder = "/run/";
    d.timeOutMs = 16000;
    d.SiemensMosaicSequence = true;
    d.SiemensFixedRunNumber = true;
    d.SiemensMosaicResolution = 17;
    d.MosaicResolutionX = 18;
    d.MosaicResolutionY = 19;
    d.scannerNrOfVolumes = 20;
    d.fmrFileName = "run.fmr";
    d.fmrFilePath = "/run/run.fmr";
    d.Threshold = 4.5f;
    d.ClusterSizePixels = 21;
    d.TDatFile = "/run/run.tdat";
    d.RealTimeProtocol = "/run/run.rtp";
    d.MotionCorrection = true;
    d.SpatialGaussianSmoothing = true;
    d.SpatialSmoothingFWHM = 5.5f;
    d.OverlayInplaneData = true;
    d.OverlayInplaneFolder = "/run/inplane/";
    d.OverlayInplaneDataType = "GE_MR";
    d.OverlayInplaneFirstFileName = "E1S2I1.MR";
    d.OverlayInplaneMatrixSizeX = 22;
    d.OverlayInplaneMatrixSizeY = 23;
    d.inplaneGEMRPrefix = "E1S2I";
    d.inplaneGEMRFirstNumber = 24;
    d.FlipSliceOrderInVolumeView = 0;
    d.OverlayOnVMRMode = 2;
    return d;
}

// One row of the table. The change is applied before the settings are taken, and
// expectedBeyondCommon runs after the common values are filled in, so it can also put an old value
// back where the common part doesn't apply.
struct TakeCase {
    const char* name;
    QString dataType;
    std::function<void(RunSettings&, PreparedRun&)> change; // on the settings of one run
    // The type that takeRunSettings should report, or nullopt when it takes no single run.
    std::optional<ScannerDataType> returned;
    std::function<void(DocumentRunSettings&)> expectedBeyondCommon; // null: nothing common either
    // The type name as the document should hold it, in upper case. It has a default so that the
    // row for an unknown type, which expects no change, can leave it out.
    QString upperDataType = QString();
};

const auto noChange = [](RunSettings&, PreparedRun&) {};
// Called only by rows whose type takes the slice distance. In the other rows the document must
// keep 9.5, so a type that starts to take the distance needs this call added. Being at namespace
// scope, it can be used in the rows' lambdas without a capture.
const auto geometry = [](DocumentRunSettings& d) { d.sliceDistance = 4.25f; };

} // namespace

// Every row compares the complete document, so it checks the fields that must stay as strictly as
// those that must change.
TEST(TakeRunSettings, EachDataTypeTakesItsOwnScannerInput) {
    const std::vector<TakeCase> cases = {
        {"GE I-files take the image and series numbers", "ge_i", noChange, ScannerDataType::GeI,
         [](DocumentRunSettings& d) {
             d.GEFirstImageNr = 11;
             d.GESeriesNr = 12;
         },
         "GE_I"},
        {"GE X DICOM likewise", "GE_X_DICOM", noChange, ScannerDataType::GeXDicom,
         [](DocumentRunSettings& d) {
             d.GEFirstImageNr = 11;
             d.GESeriesNr = 12;
         },
         "GE_X_DICOM"},
        {"GE Stanford takes a P-file and the slice looping", "GE_STANFORD", noChange, ScannerDataType::GeStanford,
         [](DocumentRunSettings& d) {
             d.PFileHeader = "P12345";
             d.pFilePath = "/scan/P12345";
             d.SliceTimeLooping = 13;
         },
         "GE_STANFORD"},
        {"GE Stanford without a P keeps the document's P-file", "GE_STANFORD",
         [](RunSettings& s, PreparedRun&) { s.PFileHeader = "none"; }, ScannerDataType::GeStanford,
         [](DocumentRunSettings& d) { d.SliceTimeLooping = 13; }, "GE_STANFORD"},
        {"Philips REC under its old name keeps that name", "PhilipsRecData", noChange, ScannerDataType::PhilipsRec,
         [](DocumentRunSettings& d) {
             d.firstFileNames[ScannerDataType::PhilipsRec] = "/scan/Ser0003/first";
             geometry(d);
         },
         "PHILIPSRECDATA"},
        {"ANALYZE takes its first file, prefix and first number", "ANALYZE_NW", noChange, ScannerDataType::AnalyzeNw,
         [](DocumentRunSettings& d) {
             d.firstFileNames[ScannerDataType::AnalyzeNw] = "/scan/Ser0003/first";
             d.analyzeFilePrefix = "vol";
             d.GEFirstImageNr = 11;
             geometry(d);
         },
         "ANALYZE_NW"},
        {"Philips ANALYZE of version 4 also the image transformation", "PHILIPS_ANALYZE_DRIN", noChange,
         ScannerDataType::PhilipsAnalyzeDrin,
         [](DocumentRunSettings& d) {
             d.firstFileNames[ScannerDataType::PhilipsAnalyzeDrin] = "/scan/Ser0003/first";
             d.analyzeFilePrefix = "vol";
             d.GEFirstImageNr = 11;
             d.ImageTransformation = 3;
             geometry(d);
         },
         "PHILIPS_ANALYZE_DRIN"},
        {"Philips ANALYZE of version 3 keeps the image transformation", "PHILIPS_ANALYZE_DRIN",
         [](RunSettings& s, PreparedRun&) { s.FileVersion = 3; }, ScannerDataType::PhilipsAnalyzeDrin,
         [](DocumentRunSettings& d) {
             d.firstFileNames[ScannerDataType::PhilipsAnalyzeDrin] = "/scan/Ser0003/first";
             d.analyzeFilePrefix = "vol";
             d.GEFirstImageNr = 11;
             geometry(d);
         },
         "PHILIPS_ANALYZE_DRIN"},
        {"DICOM takes its name parts with the DICOM delimiter", "dicom", noChange, ScannerDataType::Dicom,
         [](DocumentRunSettings& d) {
             d.firstFileNames[ScannerDataType::Dicom] = "/scan/Ser0003/first";
             d.DicomNameDelimiter = "-";
             d.DicomNameExtension = "ima";
             d.DicomFirstVolumeNr = 14;
             d.DicomFirstImageNr = 15;
             geometry(d);
         },
         "DICOM"},
        {"DICOM mosaics take the mosaic delimiter", "SIEMENS_DICOM_MOSAIC", noChange,
         ScannerDataType::SiemensDicomMosaic,
         [](DocumentRunSettings& d) {
             d.firstFileNames[ScannerDataType::SiemensDicomMosaic] = "/scan/Ser0003/first";
             d.DicomNameDelimiter = "_";
             d.DicomNameExtension = "ima";
             d.DicomFirstVolumeNr = 14;
             d.DicomFirstImageNr = 15;
             geometry(d);
         },
         "SIEMENS_DICOM_MOSAIC"},
        {"2dseq takes its file", "2DSEQ_MPI", noChange, ScannerDataType::Seq2dseqMpi,
         [](DocumentRunSettings& d) {
             d.firstFileNames[ScannerDataType::Seq2dseqMpi] = "/scan/Ser0003/first";
             geometry(d);
         },
         "2DSEQ_MPI"},
        {"Siemens IMA takes no file fields", "SIEMENS_IMA", noChange, ScannerDataType::SiemensIma,
         [](DocumentRunSettings&) {}, "SIEMENS_IMA"},
        {"GE HDxt takes no file fields", "GE_HDXT_DICOM", noChange, ScannerDataType::GeHdxtDicom,
         [](DocumentRunSettings&) {}, "GE_HDXT_DICOM"},
        {"a list of watch folders: the last is current, the single folder is cleared", "SIEMENS_IMA",
         [](RunSettings&, PreparedRun& p) {
             // The prepared run still has "/scan/Ser0003" as its single folder. Once this flag is
             // set that folder must be ignored, which is why WatchFolder is expected to be empty.
             p.watchFolderList = true;
             p.nrOfWatchFolders = 2;
             p.watchFolders = {"/scan/a", "/scan/b"};
         },
         ScannerDataType::SiemensIma,
         [](DocumentRunSettings& d) {
             d.nrOfWatchFolders = 2;
             d.watchFolders = {"/scan/a", "/scan/b"};
             d.WatchFolder.clear();
             d.currentWatchFolder = "/scan/b";
             // Puts back the old value that withWhatEveryRunGives has just replaced, because a run
             // with a list of folders does not touch this field.
             d.runWatchFolder = "/old/run";
         },
         "SIEMENS_IMA"},
        {"an empty list of watch folders leaves no current folder", "SIEMENS_IMA",
         [](RunSettings&, PreparedRun& p) { p.watchFolderList = true; }, ScannerDataType::SiemensIma,
         [](DocumentRunSettings& d) {
             d.nrOfWatchFolders = 0;
             d.watchFolders.clear();
             d.WatchFolder.clear();
             d.currentWatchFolder.clear();
             d.runWatchFolder = "/old/run";
         },
         "SIEMENS_IMA"},
        {"without the in-plane overlay its source stays the document's", "SIEMENS_IMA",
         [](RunSettings& s, PreparedRun&) { s.OverlayInplaneData = false; }, ScannerDataType::SiemensIma,
         [](DocumentRunSettings& d) {
             // The switch itself is taken even when it is off. OverlayInplaneFolder is not
             // restored here, so "/run/inplane/" is still expected: the folder is taken with or
             // without the overlay, unlike the type, file name, matrix and prefix fields below.
             d.OverlayInplaneData = false;
             d.OverlayInplaneDataType = "OLDTYPE";
             d.OverlayInplaneFirstFileName = "old.001";
             d.OverlayInplaneMatrixSizeX = 914;
             d.OverlayInplaneMatrixSizeY = 915;
             d.inplaneGEMRPrefix = "OLDI";
             d.inplaneGEMRFirstNumber = 916;
         },
         "SIEMENS_IMA"},
        {"an unknown data type gives nothing", "GE_Q", noChange, std::nullopt, nullptr},
    };
    for (const TakeCase& row : cases) {
        RunSettings settings = settingsOfOneRun(row.dataType);
        PreparedRun prepared = preparedSingleFolder();
        row.change(settings, prepared);
        DocumentRunSettings expected = documentOfAnotherRun();
        // The order matters: the common values go in first, then the row's own, which may override
        // them. Swapped, the folder list and overlay rows would lose the old values they restore.
        if (row.expectedBeyondCommon) {
            expected = withWhatEveryRunGives(expected, row.upperDataType);
            row.expectedBeyondCommon(expected);
        }

        DocumentRunSettings document = documentOfAnotherRun();
        EXPECT_EQ(takeRunSettings(document, settings, prepared), row.returned) << row.name;
        EXPECT_TRUE(document == expected) << row.name;
        // The run's readers find its first file under the type the document holds, an old name too.
        if (row.returned && scannerDataTypeRow(*row.returned).firstFileName) {
            EXPECT_EQ(runFirstFileName(document), prepared.firstFileName) << row.name;
        }
    }
}

// The data type is a known one, so the empty result comes from multiRun alone and not from a
// failed lookup of the type.
TEST(TakeRunSettings, AMultiRunFileGivesOnlyTheMergeSwitches) {
    RunSettings settings = settingsOfOneRun("DICOM");
    settings.multiRun = true;
    PreparedRun prepared = preparedSingleFolder();
    prepared.mergeAverageTimeCourse = true;
    prepared.mergeSeparatePredictors = false;
    DocumentRunSettings expected = documentOfAnotherRun();
    expected.MergeAverageTimeCourse = true;
    expected.MergeSeparatePredictors = false;

    DocumentRunSettings document = documentOfAnotherRun();
    EXPECT_EQ(takeRunSettings(document, settings, prepared), std::nullopt);
    EXPECT_TRUE(document == expected);
}

// A type's row is all the settings file and the document need of its first file and its name
// delimiter: written, read back in preparation and taken by the document, every type's own values
// arrive in its own place, and the other types' values stay where they were.
TEST(TakeRunSettings, EveryTypesFirstFileGoesThroughTheSettingsFileToTheDocument) {
    QTemporaryDir dir;
    // The trailing slash is needed because the expected path further down is made by plain
    // joining: watch + firstFile.
    const QString watch = dir.filePath("incoming/");
    QDir().mkpath(watch);
    const QString path = dir.filePath("run-1.ksr");

    // Every type that names a first file gets a name and a delimiter of its own.
    RunSettings written;
    written.WatchFolder = watch;
    written.TargetFolder = dir.filePath("target/");
    int n = 0;
    for (const ScannerDataTypeRow& row : scannerDataTypes()) {
        // Counts every type, also those with neither a name nor a delimiter, so the number is the
        // type's position in the table. The third type, for example, gets "first3.img" and the
        // delimiter "d", as far as it has these fields. The delimiters remain letters up to the
        // 25th type.
        ++n;
        if (row.firstFileName)
            written.firstFileNames[row.type] = QString("first%1.img").arg(n);
        if (row.nameDelimiter)
            written.nameDelimiters[row.type] = QString(QChar('a' + n));
    }

    for (const ScannerDataTypeRow& row : scannerDataTypes()) {
        const std::string name = row.name;
        // Only the data type changes from pass to pass, while the settings keep the names and
        // delimiters of all types. The writer therefore has to pick the right entry by type, and a
        // wrong pick shows because the values differ.
        written.DataType = QString::fromLatin1(row.name);
        QString text;
        SettingsMessage refusal;
        ASSERT_TRUE(formatRunSettingsFile(written, path, text, refusal)) << name << refusal.text.toStdString();
        const QString firstFile = written.firstFileNames[row.type];
        // This counts a substring, so a longer key with the same ending would be counted as well.
        // A type without a first file must write no such key at all.
        EXPECT_EQ(text.count("FirstFileName:"), row.firstFileName ? 1 : 0) << name;
        if (row.firstFileName) {
            EXPECT_TRUE(text.contains("\"" + firstFile + "\"\n")) << name;
        }
        EXPECT_EQ(text.count("DicomNameDelimiter:"), row.nameDelimiter ? 1 : 0) << name;
        writeFileBytes(path, text.toUtf8());

        RunSettings read;
        const RunSettingsReadResult result = readRunSettingsFile(path, SettingsReadMode::Preparation, false, read);
        ASSERT_EQ(result.status, SettingsReadStatus::Complete) << name;
        // The places of other types are compared with freshly built settings, not with empty
        // strings, so the check holds whatever the defaults are.
        const RunSettings defaults;
        for (const ScannerDataTypeRow& other : scannerDataTypes()) {
            const bool own = other.type == row.type;
            EXPECT_EQ(read.firstFileNames[other.type],
                      own ? written.firstFileNames[other.type] : defaults.firstFileNames[other.type])
                << name << " read into the place of " << other.name;
            EXPECT_EQ(read.nameDelimiters[other.type],
                      own ? written.nameDelimiters[other.type] : defaults.nameDelimiters[other.type])
                << name << " read into the place of " << other.name;
        }

        // The document's places of the other types keep what an earlier run left there.
        DocumentRunSettings document;
        for (const ScannerDataTypeRow& other : scannerDataTypes())
            document.firstFileNames[other.type] = QString("/earlier/%1").arg(other.name);
        document.DicomNameDelimiter = "#";
        // Takes the prepared run that the reader returned, not one built by hand, so the full path
        // of the first file comes from the preparation. A failed ASSERT ends the whole test, and
        // later types are then not tried.
        ASSERT_EQ(takeRunSettings(document, read, result.prepared), row.type) << name;
        // For a type without a first file the result must be empty, even though the document holds
        // an "/earlier/" name for it.
        EXPECT_EQ(runFirstFileName(document), row.firstFileName ? watch + firstFile : QString()) << name;
        for (const ScannerDataTypeRow& other : scannerDataTypes()) {
            if (other.type != row.type) {
                EXPECT_EQ(document.firstFileNames[other.type], QString("/earlier/%1").arg(other.name))
                    << name << " taken into the place of " << other.name;
            }
        }
        // A type without a delimiter must leave the "#" of the earlier run in the document's
        // single delimiter field.
        EXPECT_EQ(document.DicomNameDelimiter, row.nameDelimiter ? written.nameDelimiters[row.type] : "#") << name;
    }
}
