// Whole runs of scanner files as the main window's Record processes them (preparation, run start,
// the real-time loop, the stored run and its standard GLM): a mosaic run stores the slice positions of its protocol text
// in its functional project wherever the text puts the times, and a big-endian run stores the
// same slice time courses as the little-endian one.
#include "support/FileTestSupport.h"
#include "core/formats/FmrFile.h"
#include "app/window/Kestrion.h"
#include "core/formats/MapsFile.h"
#include "app/document/QtMendrelDoc.h"
#include "support/RecordingDialogHandler.h"
#include "settings/RunSettingsWriter.h"
#include "support/ScannerSimulator.h"
#include "support/SimulatedRunSettings.h"
#include "core/formats/StcFile.h"
#include "core/TextHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// Rest for the first half of the volumes, the task for the others (1-based volumes).
QByteArray restThenTask(int volumes) {
    // The blocks split at volumes / 2, rounded down, and together cover the whole run without a
    // gap: 12 volumes give Rest 1 to 6 and Task 7 to 12, 13 volumes would give Rest 1 to 6 and
    // Task 7 to 13.
    return "FileVersion:        2\n\nResolutionOfTime:   Volumes\n\nExperiment:         Scanner files\n\n"
           "BackgroundColor:    0 0 0\nTextColor:          255 255 255\n\n"
           "TimeCourseColor:    255 255 255\nTimeCourseThick:    3\n"
           "ReferenceFuncColor: 0 0 80\nReferenceFuncThick: 3\n\n"
           "NrOfConditions:  2\n\n"
           "Rest\n1\n   1   " +
           QByteArray::number(volumes / 2) + "\nColor: 160 160 160\n\nTask\n1\n   " +
           QByteArray::number(volumes / 2 + 1) + "   " + QByteArray::number(volumes) + "\nColor: 255 80 40\n";
}

// Fixture whose record() takes a run from the simulator's files to the stored project. A test may
// record several runs with the same window; they stay apart because each name gets its own watch
// folder, target folder, protocol and settings file. The recorded dialogs pile up over the runs,
// so a test that compares them per run has to clear them first.
class ScannerRecord : public ::testing::Test {
protected:
    // The current folder belongs to the process, not to the fixture, so it is remembered here and
    // put back by the destructor for the tests that follow.
    ScannerRecord() : savedFolder(QDir::currentPath()) {}
    ~ScannerRecord() override {
        // This body runs before the members are destroyed, so the analysis is closed and the
        // current folder is outside dir by the time the temporary folder is deleted.
        window.closeAnalysis();
        QDir::setCurrent(savedFolder);
    }

    // Writes the scanner's run into its own watch folder, then records it into its own target
    // folder; the target folder.
    QString record(const QString& name, RunSettings settings, const QStringList& simulatorArguments) {
        // Both paths end in a slash, because the tests get the stored files by appending a bare
        // name, as in target + "run1.stc".
        const QString watch = dir.filePath(name + "-watch/");
        const QString target = dir.filePath(name + "-target/");
        QDir().mkpath(watch);
        QDir().mkpath(target);
        QString output;
        // The simulator is called before the recording starts, so the window finds the files of
        // the run in the watch folder and does not have to keep pace with a scanner.
        EXPECT_TRUE(runScannerSimulator(QStringList{"run", "--out", watch} + simulatorArguments, &output))
            << output.toStdString();
        // The paths are filled in here, on a copy of the caller's settings, so a test describes
        // the run and leaves the folders to record(). The protocol is made from the same
        // NrOfVolumes, which keeps its blocks within the run.
        settings.WatchFolder = watch;
        settings.TargetFolder = target;
        settings.StimulationProtocol = dir.filePath(name + ".prt");
        EXPECT_TRUE(writeBytes(settings.StimulationProtocol, restThenTask(settings.NrOfVolumes)));
        const QString settingsPath = dir.filePath(name + ".ksr");
        QString text;
        SettingsMessage refusal;
        // The formatter can refuse settings; its own message is then printed as the reason of the
        // failure.
        EXPECT_TRUE(formatRunSettingsFile(settings, settingsPath, text, refusal)) << refusal.text.toStdString();
        EXPECT_TRUE(writeBytes(settingsPath, text.toUtf8()));
        // Folder, name and full path must name the same settings file, since the window keeps them
        // as three separate members.
        window.settingsDirectory = dir.path() + '/';
        window.settingsFileName = name + ".ksr";
        window.settingsFilePath = settingsPath;
        // Both are reset because the window is used again: a run before this one has left
        // runProcessed true, and the check after the call would then pass without a new run.
        window.recordButtonState = 1;
        window.runProcessed = false;
        // The call returns when the run is over, so its result can be checked on the next line and
        // its files read by the caller.
        window.slotRealTimeAnalysis();
        EXPECT_TRUE(window.runProcessed) << dialogs.texts().join('\n').toStdString();
        return target;
    }

    // Members are destroyed in reverse order: the window goes before dir, the folder that holds
    // the files of its runs.
    QString savedFolder;
    QTemporaryDir dir;
    Kestrion window;
    RecordingDialogHandler dialogs;
};

TEST_F(ScannerRecord, MosaicRunStoresTheProtocolsSlicePositions) {
    constexpr int slices = 36;
    // The two empty strings stand where the folders go; record() sets the watch and target folders
    // later.
    RunSettings settings = simulatedDicomRun(QString(), QString(), 64, 64, slices, 12, 2000.0f);
    settings.DataType = "SIEMENS_DICOM_MOSAIC";
    settings.firstFileNames[ScannerDataType::SiemensDicomMosaic] = "run-0001-0001.dcm";
    settings.nameDelimiters[ScannerDataType::SiemensDicomMosaic] = "-";
    // 36 slices fill a square mosaic of 6 by 6 tiles, and 6 tiles of 64 pixels make 384 in both
    // directions.
    settings.MosaicResolutionX = settings.MosaicResolutionY = 384;
    settings.MotionCorrection = false;
    settings.timeOutMs = 5000;
    // The same run is recorded twice, with the slice times placed first and then last in the
    // protocol text, and the same stored positions are expected from both.
    for (const char* times : {"first", "last"}) {
        const QString target = record(QStringLiteral("times-%1").arg(times), settings,
                                      {"--kind", "mosaic", "--slices", QString::number(slices), "--volumes", "12",
                                       "--protocol-times", times, "--slice-order", "0x2", "--position-tra", "-52.5"});
        FmrFileEntries fmr;
        FmrReadOptions options;
        options.wholeFile = true;
        ASSERT_EQ(readFmrEntries(QString::fromLatin1(readBytes(target + "run1.fmr")), options, fmr),
                  FmrReadStatus::Read)
            << times;
        ASSERT_TRUE(fmr.positions.has_value()) << times;
        const float first[3] = {-1.5f, -20.25f, -52.5f};
        // The slices are 3.5 mm apart along the third axis: slice 36 lies 35 steps from slice 1,
        // at -52.5 + 122.5 = 70.
        const float last[3] = {-1.5f, -20.25f, -52.5f + (slices - 1) * 3.5f};
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(fmr.positions->slice1Center[i], first[i]) << times << " axis " << i;
            EXPECT_FLOAT_EQ(fmr.positions->sliceNCenter[i], last[i]) << times << " axis " << i;
        }
        // The simulator was given the order as 0x2, which must be stored as the number 2. If the
        // entry is absent, the -1 makes the comparison fail without reading an empty optional.
        EXPECT_EQ(fmr.sliceAcquisitionOrder.value_or(-1), 2) << times;
        EXPECT_EQ(fmr.sliceAcquisitionOrderVerified.value_or(false), true) << times;
        EXPECT_FLOAT_EQ(fmr.tr, 2000.0f) << times;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(ScannerRecord, BigEndianRunStoresWhatTheLittleEndianRunStores) {
    RunSettings settings = simulatedDicomRun(QString(), QString(), 16, 12, 3, 12, 2000.0f);
    settings.MotionCorrection = false;
    settings.timeOutMs = 5000;
    settings.dataByteOrder = 1; // RawDataBigEndian 0
    const QStringList run = {"--kind", "slices", "--columns", "16", "--rows", "12", "--slices", "3", "--volumes", "12"};
    // Both runs use the same settings, byte order included, so the transfer syntax of the files is
    // the one thing that differs between them.
    const QString little = record("little", settings, run + QStringList{"--syntax", "le-explicit"});
    const QString big = record("big", settings, run + QStringList{"--syntax", "be-explicit"});
    // Without this check, equal contents would say nothing if neither run had stored a file.
    ASSERT_TRUE(QFile::exists(little + "run1.stc"));
    const QByteArray stc = readBytes(little + "run1.stc");
    EXPECT_EQ(readBytes(big + "run1.stc"), stc);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// A 10-volume task run of each headerless data type, recorded: the stored slice time courses hold
// the simulator's volumes.
TEST_F(ScannerRecord, HeaderlessRunsStoreTheSimulatorsVolumes) {
    // The name of a case also names its folders, settings file and manifest, so it has to be
    // unique within the table and usable as a file name.
    struct Case {
        const char* name;
        const char* dataType;
        QStringList simulatorArguments;
        // A plain function pointer, so the lambdas in the table can not capture anything; all they
        // change is the settings they are handed.
        void (*configure)(RunSettings&);
    };
    constexpr int columns = 16, rows = 12, slices = 5, volumes = 12;
    const std::vector<Case> cases = {
        {"analyze",
         "ANALYZE_NW",
         {"--kind", "analyze", "--big-endian"},
         [](RunSettings& s) {
             s.firstFileNames[ScannerDataType::AnalyzeNw] = "run00001.img";
             s.dataByteOrder = 2;
         }},
        {"drin",
         "PHILIPS_ANALYZE_DRIN",
         {"--kind", "analyze", "--drin-turn", "1"},
         [](RunSettings& s) {
             s.firstFileNames[ScannerDataType::PhilipsAnalyzeDrin] = "run00001.img";
             // Matches the "--drin-turn 1" above: the simulator turns the images, and this setting
             // has the reader turn them back, so that the checksums of the untouched volumes fit.
             s.ImageTransformation = 1;
         }},
        {"rec",
         "PHILIPS_REC",
         {"--kind", "rec", "--file-name", "run.rec"},
         [](RunSettings& s) { s.firstFileNames[ScannerDataType::PhilipsRec] = "run.rec"; }},
        {"2dseq",
         "2DSEQ_MPI",
         {"--kind", "2dseq", "--file-name", "2dseq"},
         [](RunSettings& s) { s.firstFileNames[ScannerDataType::Seq2dseqMpi] = "2dseq"; }},
    };
    for (const Case& c : cases) {
        RunSettings settings = simulatedDicomRun(QString(), QString(), columns, rows, slices, volumes, 2000.0f);
        settings.DataType = c.dataType;
        settings.MotionCorrection = false;
        settings.timeOutMs = 5000;
        // Called after the common settings, so that a case can override them.
        c.configure(settings);
        const QString manifest = dir.filePath(QStringLiteral("%1.json").arg(c.name));
        const QString target =
            record(c.name, settings,
                   c.simulatorArguments + QStringList{"--phantom", "task", "--task-onsets", "5", "--columns",
                                                      QString::number(columns), "--rows", QString::number(rows),
                                                      "--slices", QString::number(slices), "--volumes",
                                                      QString::number(volumes), "--manifest", manifest});
        const QStringList expected = manifestVolumes(manifest);
        // Fatal on purpose: the loop below indexes this list by volume.
        ASSERT_EQ(expected.size(), volumes) << c.name;
        // One buffer for a whole volume, 16 * 12 * 5 = 960 values, filled anew for each volume.
        // The cast makes the product a std::size_t from its first factor on.
        std::vector<uint16_t> volume(std::size_t(columns) * rows * slices);
        for (int v = 0; v < volumes; v++) {
            ASSERT_EQ(readStcVolume(target + "run1.stc", v, slices, volumes, rows, columns, volume.data()),
                      StcStatus::Ok)
                << c.name << " volume " << v;
            // The manifest holds one checksum for each volume the simulator made, so the stored
            // values are compared without keeping a second copy of the images.
            EXPECT_EQ(volumeMd5(volume.data(), qint64(volume.size())), expected[v]) << c.name << " volume " << v;
        }
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// GE MRDC runs whose scanner breaks off at volume 3: the loop says so, and the volumes read before
// are stored.
TEST_F(ScannerRecord, MrdcRunsThatBreakOffStoreTheVolumesRead) {
    struct Case {
        const char* name;
        const char* dataType;
        QStringList simulatorArguments;
        QString (*extraMessage)(const QString& watch); // the reader's own, before the loop's
    };
    constexpr int columns = 8, rows = 6, slices = 3, volumes = 12;
    const std::vector<Case> cases = {
        {"ge-x-missing", "GE_X_DICOM", {"--kind", "ge-x", "--series", "40", "--fault", "missing:3:1"}, nullptr},
        // The watch folder "s12-hdxt-watch" is a series folder of number 12.
        {"s12-hdxt-truncated",
         "GE_HDXT_DICOM",
         {"--kind", "hdxt", "--series", "12", "--fault", "truncated:3:2"},
         [](const QString& watch) {
             // Slice 2 of volume 3 is the second file acquired: running number 12 + 9 + 2, image 12.
             return QStringLiteral("ERROR: The pixel data of file \"%1\" end after 48 of 96 bytes !")
                 .arg(joinPath(watch, "i23.MRDC.12"));
         }},
    };
    for (const Case& c : cases) {
        // The messages are compared as a complete list for each case, so those of the case before
        // must be gone.
        dialogs.clear();
        RunSettings settings = simulatedDicomRun(QString(), QString(), columns, rows, slices, volumes, 2000.0f);
        settings.DataType = c.dataType;
        // The series number the ge-x case gives the simulator. The hdxt case runs as series 12,
        // the number its watch folder's name carries.
        settings.GESeriesNr = 40;
        settings.firstImageNr = 1;
        settings.MotionCorrection = false;
        // Both cases end by running into this time out, so a short one keeps the test short.
        settings.timeOutMs = 1000;
        const QString manifest = dir.filePath(QStringLiteral("%1.json").arg(c.name));
        const QString target =
            record(c.name, settings,
                   c.simulatorArguments + QStringList{"--columns", QString::number(columns), "--rows",
                                                      QString::number(rows), "--slices", QString::number(slices),
                                                      "--volumes", QString::number(volumes), "--manifest", manifest});
        // The order counts: the loop first gives up waiting, then finds no maps to save. A message
        // of the reader comes before both, hence the prepend below. The file cut short should hold
        // 8 * 6 pixels of 2 bytes, 96 in all, and ends at half of that.
        QStringList expected = {"TIME OUT ERROR: expected file did not arrive!", "ERROR: No maps to save available!"};
        if (c.extraMessage)
            expected.prepend(c.extraMessage(dir.filePath(QString(c.name) + "-watch")));
        EXPECT_EQ(dialogs.texts(), expected) << c.name;
        const QStringList acquired = manifestVolumes(manifest);
        // The manifest lists all 12 volumes of the planned run although the files break off; the
        // first three are compared.
        ASSERT_EQ(acquired.size(), volumes) << c.name;
        std::vector<uint16_t> volume(std::size_t(columns) * rows * slices);
        for (int v = 0; v < 3; v++) {
            // The stored file is read as one of 3 volumes, not 12: the fault lies in volume 3
            // counted from 0, so volumes 0, 1 and 2 were complete.
            ASSERT_EQ(readStcVolume(target + "run1.stc", v, slices, 3, rows, columns, volume.data()), StcStatus::Ok)
                << c.name << " volume " << v;
            EXPECT_EQ(volumeMd5(volume.data(), qint64(volume.size())), acquired[v]) << c.name << " volume " << v;
        }
    }
}


// Runs of the Siemens IMA and GE types that skip their first two volumes, recorded: the loop names
// the files of acquired volumes 2 onwards (study, image, mosaic and I-file list numbers), and the
// stored slice time courses hold them. A first file whose header gives no usable calibration is
// reported, and the run goes on with every volume.
TEST_F(ScannerRecord, SiemensAndGeRunsSkipTheirFirstVolumes) {
    struct Case {
        const char* name;
        QStringList simulatorArguments;
        void (*configure)(RunSettings&);
        QString message; // %1: the run's first file
    };
    constexpr int columns = 10, rows = 8, slices = 5, volumes = 14, skipped = 2;
    // Named because two cases share it, the plain run and the one with the broken header.
    auto siemens = [](RunSettings& s) { useSimulatedSiemensImaFiles(s); };
    const std::vector<Case> cases = {
        {"ima-slices", {"--kind", "ima"}, siemens, QString()},
        {"ima-mosaics",
         {"--kind", "ima", "--ima-mosaic", "20"},
         [](RunSettings& s) { useSimulatedSiemensImaFiles(s, 20); },
         QString()},
        {"ima-mosaics-fixed-run",
         {"--kind", "ima", "--ima-mosaic", "20", "--fixed-run"},
         [](RunSettings& s) { useSimulatedSiemensImaFiles(s, 20, true); },
         QString()},
        {"ge-i",
         {"--kind", "gei", "--first-image", "985"},
         [](RunSettings& s) {
             s.DataType = "GE_I";
             s.GESeriesNr = 5;
             // 14 volumes of 5 slices are 70 images, so a count that starts at 985 passes 999
             // within the run.
             s.firstImageNr = 985;
         },
         QString()},
        {"ge-stanford",
         {"--kind", "gestanford"},
         [](RunSettings& s) {
             s.DataType = "GE_STANFORD";
             s.PFileHeader = "P01234";
         },
         QString()},
        {"ima-broken-header",
         {"--kind", "ima", "--fault", "broken-header:0:0"},
         siemens,
         "ERROR: The header of file \"%1\" gives nan mm for the slice thickness: it can not be used !"},
    };
    for (const Case& c : cases) {
        RunSettings settings = simulatedDicomRun(QString(), QString(), columns, rows, slices, volumes, 2000.0f);
        settings.NrOfVolumesToSkip = skipped;
        settings.MotionCorrection = false;
        settings.timeOutMs = 5000;
        c.configure(settings);
        dialogs.clear();
        const QString manifest = dir.filePath(QStringLiteral("%1.json").arg(c.name));
        const QString target =
            record(c.name, settings,
                   c.simulatorArguments + QStringList{"--columns", QString::number(columns), "--rows",
                                                      QString::number(rows), "--slices", QString::number(slices),
                                                      "--volumes", QString::number(volumes), "--manifest", manifest});
        const QStringList expected = manifestVolumes(manifest);
        ASSERT_EQ(expected.size(), volumes) << c.name;
        std::vector<uint16_t> volume(std::size_t(columns) * rows * slices);
        for (int v = 0; v < volumes - skipped; v++) {
            // The stored file holds 14 - 2 = 12 volumes, so that is the volume count it is read
            // with.
            ASSERT_EQ(readStcVolume(target + "run1.stc", v, slices, volumes - skipped, rows, columns, volume.data()),
                      StcStatus::Ok)
                << c.name << " volume " << v;
            // Stored volume 0 is acquired volume 2, and stored volume 11 is acquired volume 13,
            // the last one.
            EXPECT_EQ(volumeMd5(volume.data(), qint64(volume.size())), expected[v + skipped])
                << c.name << " volume " << v;
        }
        // The first-volume image is the acquisition's very first volume.
        ASSERT_EQ(readFirstVolumeImage(target + "run1-firstvol.img", volume.data(), qint64(volume.size())),
                  FirstVolumeStatus::Ok)
            << c.name;
        // Taken from index 0 without the offset, unlike the time courses above: skipping volumes
        // does not move this image.
        EXPECT_EQ(volumeMd5(volume.data(), qint64(volume.size())), expected[0]) << c.name;
        const QString watch = dir.filePath(QStringLiteral("%1-watch/").arg(c.name));
        const QString message = c.message.isEmpty() ? QString() : c.message.arg(watch + "7-2-1.ima");
        // For a case without a message both sides are empty, so a dialog with any text at all
        // fails it. The broken-header case expects its one message, and its volumes have passed
        // the same checks as the others.
        EXPECT_EQ(dialogs.texts().join('\n').toStdString(), message.toStdString()) << c.name;
    }
}

} // namespace
