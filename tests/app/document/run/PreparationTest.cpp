// Run preparation over settings files written here and runs that the scanner simulator writes
// into a watch folder: the prepared document, the protocol sources, the header geometry of
// mosaics, the motion-correction target, the in-plane images, the plug-in maps, reloading, and
// the refusals, time-outs and fatal ends.
#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"
#include "settings/RunSettingsWriter.h"
#include "support/DicomBuilder.h"
#include "support/FileTestSupport.h"
#include "support/ProtocolTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"
#include "support/ScannerSimulator.h"
#include "support/SimulatedRunSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Removes trailing slashes one at a time, so "target/" becomes "target" and a text of slashes
// alone becomes empty. QDir::currentPath() reports a folder without the slash that the fixture's
// folder names carry, so the two can be compared only after this.
QString withoutSlash(QString folder) {
    while (folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

// A single-slice DICOM run of 64 x 64 x 30 voxels, files "run-VVVV-IIII.dcm", 5 volumes of which
// 2 are skipped, no protocol, no motion correction.
RunSettings dicomRun(const QString& watchFolder, const QString& targetFolder) {
    RunSettings s = simulatedDicomRun(watchFolder, targetFolder, 64, 64, 30, 5, 2000.0f);
    // Milliseconds. A preparation that waits for a file which does not come spends at least this
    // long, so the value sets the running time of the time-out test.
    s.timeOutMs = 1000;
    // The document counts what is left after skipping: 5 - 2 = 3, the number the tests expect in
    // NrOfVolumes and allocatedVolumeCount.
    s.NrOfVolumesToSkip = 2;
    s.MotionCorrection = false;
    return s;
}

// Formats the settings first and touches the disk only when the formatter accepts them, so refused
// settings leave the file at the path as it was. The failure it records does not stop the test;
// the caller has to look at the result.
bool writeSettings(const RunSettings& s, const QString& path) {
    QString text;
    SettingsMessage refusal;
    if (!formatRunSettingsFile(s, path, text, refusal)) {
        ADD_FAILURE() << refusal.text.toStdString();
        return false;
    }
    return writeBytes(path, text.toUtf8());
}

// Opening part of an event file. The test of the condition sources expects two conditions to come
// out of it.
const QByteArray tdatHeader = facesRunTdatHeader(false);

// Opening part of a real-time protocol. The count in NrOfConditions goes with the two quoted
// condition lines after the header fields; change them together, as the test of the condition
// sources expects 2.
const QByteArray rtpHeader = "FileVersion: 1\n"
                             "ResolutionOfTime: Volumes\n"
                             "DesignFile: none\n"
                             "NrOfConditions: 2\n"
                             "\"Rest\" 128 128 128 no\n"
                             "\"Faces\" 255 0 0 yes\n"
                             "Contrasts: auto1\n"
                             "BackgroundColor: 0 0 0\n"
                             "TextColor: 255 255 255\n"
                             "TimeCourseColor: 255 255 255\n"
                             "TimeCourseThick: 2\n";

// Gives each test its own temporary folder, a window and the settings of a small DICOM run. A test
// changes the settings, puts files into the watch folder and calls prepare(). The watch folder
// exists from the start, the target folder does not: a test that writes into it beforehand has to
// make it.
class Preparation : public ::testing::Test {
protected:
    // The current folder is noted before anything else because a preparation makes the target
    // folder the current one for the whole process.
    Preparation() : savedCurrentFolder(QDir::currentPath()) {
        QDir().mkpath(watchFolder());
        settings = dicomRun(watchFolder(), targetFolder());
        window.settingsFilePath = settingsPath();
    }
    // The documents are locals of the test bodies and are gone by now, so the window has to drop
    // its pointer before its own destructor runs. The current folder is left here because the
    // temporary folder, which contains it, is deleted when the members are destroyed after this
    // body.
    ~Preparation() override {
        window.functionalDoc = nullptr;
        QDir::setCurrent(savedCurrentFolder);
    }

    // The closing slash matters: tests append file names to these folders directly.
    QString watchFolder() const { return dir.filePath("watch/"); }
    QString targetFolder() const { return dir.filePath("target/"); }
    QString settingsPath() const { return dir.filePath("run-1.ksr"); }

    // Writes the run into the watch folder; the MD5 of every acquired volume.
    QStringList simulate(const QStringList& arguments, const QString& folder = QString()) {
        // Without a folder the files go to the watch folder; the in-plane and the GE series tests
        // pass their own.
        const QString out = folder.isEmpty() ? watchFolder() : folder;
        // Each call uses the same manifest file, so the returned list describes the latest
        // simulation. A test that needs an earlier list keeps the one it was given.
        const QString manifest = dir.filePath("manifest.json");
        QString output;
        // A failing simulator does not end the test here, and the list may then be empty. Tests
        // that index the list assert its size first.
        EXPECT_TRUE(runScannerSimulator(QStringList{"run", "--out", out, "--manifest", manifest} + arguments, &output))
            << output.toStdString();
        return manifestVolumes(manifest);
    }

    // Writes the settings and prepares the document as the functional document of the run.
    bool prepare(QtMendrelDoc& d) {
        // The settings travel through the file, as in a real run: the document finds them by the
        // window's settingsFilePath. A change to the settings member therefore has no effect on a
        // document until prepare() writes them again.
        if (!writeSettings(settings, settingsPath()))
            return false;
        // The window keeps this pointer after the call. A document that dies before the test ends,
        // such as one declared inside a loop, must be taken out of functionalDoc first.
        window.functionalDoc = &d;
        return d.prepareRealTimeAnalysis();
    }

    // Hashes one whole volume with the document's own dimensions, so the result equals a manifest
    // entry only if both the size and the samples are right. The first factor is widened so that
    // the product is computed in 64 bits.
    static QString md5(const QtMendrelDoc& d, const unsigned short* volume) {
        return volumeMd5(volume, qint64(d.ResolutionX) * d.ResolutionY * d.NrOfSlices);
    }

    // Members are destroyed in reverse order: the recorder goes first, then the window, and the
    // folder with all its files after them.
    QString savedCurrentFolder;
    QTemporaryDir dir;
    Kestrion window; // before the documents: it owns their plot windows' parents
    // Collects the messages so that a test can compare their exact texts and order. It keeps them
    // from one preparation to the next, so loops clear it between cases.
    RecordingDialogHandler dialogs;
    RunSettings settings;
};

// The settings name five volumes but only 0 and 1 are on disk. Preparation succeeds all the same,
// which shows that it does not wait for the rest of the run.
TEST_F(Preparation, DicomRunHoldsItsDimensionsStoreAndFirstVolume) {
    const QStringList volumes = simulate({"--volumes", "2"});
    ASSERT_EQ(volumes.size(), 2);
    settings.DataType = "dicom"; // accepted in any letter case
    settings.MotionCorrection = true;
    window.showPluginMaps = true; // without plug-in maps they are not shown
    QtMendrelDoc d;
    ASSERT_TRUE(prepare(d)) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();

    EXPECT_EQ(d.NrOfVolumes, 3);
    EXPECT_EQ(d.projectType, ".fmr");
    // One slice image for each slice of each volume that is kept: 3 x 30 = 90.
    EXPECT_EQ(d.nrOfSliceImages, 90);
    ASSERT_EQ(d.allocatedVolumeCount, 3);
    // The store for the kept volumes starts out as zeros although volume 0 has been read: that
    // volume goes into the separate firstVolume buffer.
    for (int v = 0; v < 3; v++)
        EXPECT_TRUE(
            std::all_of(d.volumeData[v], d.volumeData[v] + 64 * 64 * 30, [](unsigned short x) { return x == 0; }));
    ASSERT_NE(d.firstVolume, nullptr);
    // This is acquired volume 0, even though the run skips its first two volumes.
    EXPECT_EQ(md5(d, d.firstVolume), volumes[0]);
    EXPECT_NE(d.secondVolume, nullptr);
    EXPECT_GT(d.volumeMax, 0);
    EXPECT_GT(d.intensityMax, d.intensityMin);

    // Volume 0 of this run is the motion-correction target; the loop fills it.
    ASSERT_NE(d.motionCorrectionTarget, nullptr);
    EXPECT_NE(d.motionParametersPlot, nullptr);

    EXPECT_EQ(d.mapType, 1);
    EXPECT_EQ(d.LayoutZoomLevel, 1);
    EXPECT_EQ(d.currentVolume, 0);
    // The size is asserted before slice 29, the last one, is looked at.
    ASSERT_EQ(d.slicePixmaps.size(), 30);
    EXPECT_EQ(d.slicePixmaps[29].size(), QSize(64, 64));
    EXPECT_TRUE(d.ShowAMRFile);

    // Single DICOM slices carry no header geometry step, and their numbering is the settings'.
    EXPECT_EQ(d.positionsFromHeader, 0);
    EXPECT_EQ(d.GEFirstImageNr, 0);
    EXPECT_EQ(QDir::currentPath(), withoutSlash(targetFolder()));
    EXPECT_FALSE(window.showPluginMaps);
    EXPECT_EQ(d.pluginMaps, nullptr);
}

// The settings start with a thickness, gap and TR that differ from those in the file, so each
// value checked below can only be right if it was taken from the file. The second half removes the
// sources of the slice positions and expects a refusal.
TEST_F(Preparation, MosaicGeometryComesFromTheFirstFilesHeaderAndProtocol) {
    const QStringList volumes =
        simulate({"--kind", "mosaic", "--slices", "36", "--volumes", "1", "--pixel-spacing", "2.5\\3"});
    ASSERT_EQ(volumes.size(), 1);
    settings.DataType = "SIEMENS_DICOM_MOSAIC";
    settings.firstFileNames[ScannerDataType::SiemensDicomMosaic] = "run-0001-0001.dcm";
    settings.nameDelimiters[ScannerDataType::SiemensDicomMosaic] = "-";
    // A mosaic side of 384 holds 384 / 64 = 6 slices, so the image has 6 x 6 = 36 tiles, one for
    // each slice set below.
    settings.MosaicResolutionX = settings.MosaicResolutionY = 384;
    settings.NrOfSlices = 36;
    settings.SliceThickness = 4.0f; // the header's values replace these
    settings.GapThickness = 1.0f;
    settings.TR = 1500.0f; // the protocol's replaces this
    QtMendrelDoc d;
    ASSERT_TRUE(prepare(d)) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(md5(d, d.firstVolume), volumes[0]);

    EXPECT_FLOAT_EQ(d.SliceThickness, 3.0f);
    EXPECT_FLOAT_EQ(d.SliceGap, 0.5f);
    // Centre to centre: thickness 3 plus gap 0.5.
    EXPECT_FLOAT_EQ(d.sliceDistance, 3.5f);
    EXPECT_FLOAT_EQ(d.InplaneResolutionY, 2.5f); // Pixel Spacing holds the row spacing first
    EXPECT_FLOAT_EQ(d.InplaneResolutionX, 3.0f);
    // Voxel size times matrix: 64 rows of 2.5 make 160, 64 columns of 3 make 192. The unequal
    // spacings reveal swapped axes.
    EXPECT_FLOAT_EQ(d.defaultFoVRows, 160.0f);
    EXPECT_FLOAT_EQ(d.defaultFoVCols, 192.0f);
    EXPECT_FLOAT_EQ(d.TR, 2000.0f);
    const float first[3] = {-1.5f, -20.25f, -40.0f};
    // 36 slices have 35 steps between the first and the last centre: -40 + 35 x 3.5 = 82.5.
    const float last[3] = {-1.5f, -20.25f, -40.0f + 35 * 3.5f};
    const float row[3] = {1, 0, 0};
    const float column[3] = {0, 1, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(d.slice1Center[i], first[i]) << i;
        EXPECT_FLOAT_EQ(d.sliceNCenter[i], last[i]) << i;
        EXPECT_EQ(d.rowDirection[i], row[i]) << i;
        EXPECT_EQ(d.columnDirection[i], column[i]) << i;
        // The geometry is held twice, in the document and in its slicePositions block; both copies
        // have to agree.
        EXPECT_EQ(d.slicePositions.slice1Center[i], d.slice1Center[i]) << i;
        EXPECT_EQ(d.slicePositions.sliceNCenter[i], d.sliceNCenter[i]) << i;
        EXPECT_EQ(d.slicePositions.rowDir[i], row[i]) << i;
        EXPECT_EQ(d.slicePositions.colDir[i], column[i]) << i;
    }
    EXPECT_EQ(d.positionsFromHeader, 1);
    EXPECT_EQ(d.slicePositions.posInfosVerified, 1);
    EXPECT_EQ(d.slicePositions.coordinateSystem, 1);
    EXPECT_EQ(d.slicePositions.nRows, 64);
    EXPECT_EQ(d.slicePositions.nCols, 64);
    EXPECT_FLOAT_EQ(d.slicePositions.fovRows, 160.0f);
    EXPECT_FLOAT_EQ(d.slicePositions.fovCols, 192.0f);
    EXPECT_FLOAT_EQ(d.slicePositions.sliceThickness, 3.0f);
    EXPECT_FLOAT_EQ(d.slicePositions.gapThickness, 0.5f);

    // A mosaic of another maker without the protocol text: its slices cannot be placed.
    const QString file = watchFolder() + "run-0001-0001.dcm";
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    in.close();
    // Both replacements have the length of the text they replace. DICOM stores the byte length in
    // front of each value, so a longer or shorter text would break the elements after it.
    bytes.replace("SIEMENS", "ACMEXYZ").replace("sPosition", "xPosition");
    ASSERT_TRUE(writeBytes(file, bytes));
    // A second document is used because the first already holds verified positions. The settings
    // are unchanged, so the edited file alone causes the refusal.
    QtMendrelDoc other;
    EXPECT_FALSE(prepare(other));
    EXPECT_EQ(dialogs.texts(), QStringList({"ERROR: Can not get the slice positions of the Siemens DICOM mosaic \"" +
                                            file + "\" from its protocol or its header!"}));
    EXPECT_EQ(other.slicePositions.posInfosVerified, 0);
}

TEST_F(Preparation, ConditionsComeFromTheNamedSource) {
    simulate({"--volumes", "1"});
    const QString target = targetFolder();
    // The preparation would come too late to provide this folder: the protocol files must lie in
    // it beforehand.
    QDir().mkpath(target);
    ASSERT_TRUE(writeBytes(target + "run.tdat", tdatHeader));
    ASSERT_TRUE(writeBytes(target + "run.rtp", rtpHeader));
    ASSERT_TRUE(QFile::copy(sourcePath("tests/protocol/data/RunProtocol.prt"), target + "RunProtocol.prt"));
    struct Case {
        const char* name;
        QString tdat, rtp, prt;
        bool eventFile, stream;
        int nrOfConditions;
        int streamTimeMs; // 777 before the preparation
    };
    // The two streamed sources, event file and real-time protocol, set both times back to 0. A
    // stimulation protocol leaves them alone, as does a run without conditions, so 777 survives
    // there.
    const std::vector<Case> cases = {
        {"event file", target + "run.tdat", "", "", true, false, 2, 0},
        {"real-time protocol", "", target + "run.rtp", "", false, true, 2, 0},
        {"stimulation protocol", "", "", target + "RunProtocol.prt", false, false, 2, 777},
        {"none", "", "", "<none>", false, false, 0, 777},
    };
    for (const Case& c : cases) {
        settings.TDatFile = c.tdat;
        settings.RealTimeProtocol = c.rtp;
        settings.StimulationProtocol = c.prt;
        QtMendrelDoc d;
        // A value that no preparation here would produce, so a reset to 0 can be told from a field
        // that was left untouched.
        d.timeOfLastScan = d.conditionTimeMs = 777;
        ASSERT_TRUE(prepare(d)) << c.name << ": " << dialogs.texts().join('\n').toStdString();
        // Names in the target folder, the current folder from now on, lose their folder.
        EXPECT_EQ(d.TDatFile, c.tdat.isEmpty() ? "" : "run.tdat") << c.name;
        EXPECT_EQ(d.RealTimeProtocol, c.rtp.isEmpty() ? "" : "run.rtp") << c.name;
        EXPECT_EQ(d.ProtocolFile, c.prt.startsWith('/') ? "RunProtocol.prt" : c.prt) << c.name;
        EXPECT_EQ(d.tdatFile.isOpen(), c.eventFile) << c.name;
        EXPECT_EQ(d.rtpFile.isOpen(), c.stream) << c.name;
        EXPECT_EQ(d.NrOfConditions, c.nrOfConditions) << c.name;
        EXPECT_EQ(d.timeOfLastScan, c.streamTimeMs) << c.name;
        EXPECT_EQ(d.conditionTimeMs, c.streamTimeMs) << c.name;
        EXPECT_FALSE(d.acceptNewConditions) << c.name;
        EXPECT_TRUE(dialogs.messages.isEmpty()) << c.name << ": " << dialogs.texts().join('\n').toStdString();
        dialogs.clear();
        // The document ends with this pass of the loop, so the window must let go of it here. If
        // an assertion leaves the test earlier, the fixture's destructor does the same.
        window.functionalDoc = nullptr;
    }
}

TEST_F(Preparation, UnreadableStimulationProtocolMeansNoRun) {
    settings.StimulationProtocol = targetFolder() + "missing.prt";
    // With the GO box asked for and the watch folder empty, one single message proves that the
    // protocol is read before the box is shown and before the first file is awaited.
    settings.ShowGODlgAfterPreparation = true;
    QtMendrelDoc d;
    EXPECT_FALSE(prepare(d));
    // The reader's own message, and nothing waited for.
    EXPECT_EQ(dialogs.texts(),
              QStringList({"ERROR: Unable to open referenced protocol file > missing.prt < for reading!"}));
    EXPECT_EQ(d.firstVolume, nullptr);
}

// Answers the GO box only after a while, as a user does; everything is recorded.
class SlowGoAnswer final : public DialogHandler {
public:
    // Puts itself in the recorder's place for as long as it lives, and its destructor puts the
    // recorder back. It must therefore be destroyed before the recorder, which holds when it is a
    // local of a test and the recorder a member of the fixture.
    SlowGoAnswer(RecordingDialogHandler& recorder, int delayMs) : recorder(recorder), delayMs(delayMs) {
        setDialogHandler(this);
    }
    ~SlowGoAnswer() override { setDialogHandler(&recorder); }
    int showMessage(const MessageRequest& request) override {
        // The request is recorded before the delay, so the order of the messages stays the order
        // in which they were raised.
        const int result = recorder.showMessage(request);
        if (request.kind == MessageKind::Go) {
            // The clock starts when the pause is over, at the moment the answer is given. Time
            // measured with it leaves out the wait at the box.
            QThread::msleep(static_cast<unsigned long>(delayMs));
            answered.start();
        }
        return result;
    }
    // Only the GO box is delayed; this and the remaining questions go straight to the recorder.
    bool askYesNo(const MessageRequest& request) override { return recorder.askYesNo(request); }
    QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& filter) override {
        return recorder.chooseOpenFile(parent, caption, folder, filter);
    }
    QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& folder,
                           const QString& filter) override {
        return recorder.chooseSaveFile(parent, caption, folder, filter);
    }
    QString chooseFolder(QWidget* parent, const QString& caption, const QString& folder) override {
        return recorder.chooseFolder(parent, caption, folder);
    }
    QString askText(QWidget* parent, const QString& caption, const QString& label, const QString& value,
                    bool* ok) override {
        return recorder.askText(parent, caption, label, value, ok);
    }
    int askInteger(QWidget* parent, const QString& caption, const QString& label, int value, int min, int max,
                   bool* ok) override {
        return recorder.askInteger(parent, caption, label, value, min, max, ok);
    }
    double askDouble(QWidget* parent, const QString& caption, const QString& label, double value, double min,
                     double max, int decimals, bool* ok) override {
        return recorder.askDouble(parent, caption, label, value, min, max, decimals, ok);
    }
    // Stays invalid until a GO box has been answered, which is how the test knows that the box
    // appeared at all.
    QElapsedTimer answered;

private:
    RecordingDialogHandler& recorder;
    int delayMs;
};

// No simulator runs here, so the watch folder stays empty and the first file cannot come.
TEST_F(Preparation, FirstFileThatNeverArrivesTimesOutAfterTheGoBox) {
    settings.ShowGODlgAfterPreparation = true;
    settings.timeOutMs = 1000;
    // With a pause of 400 and a time-out of 1000, a time-out counted from before the box would
    // leave about 600 after the answer. The check for at least 1000 below tells the two apart.
    SlowGoAnswer user(dialogs, 400);
    QtMendrelDoc d;
    EXPECT_FALSE(prepare(d));
    ASSERT_TRUE(user.answered.isValid());
    EXPECT_GE(user.answered.elapsed(), 1000); // the whole time-out after the answer
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Go);
    EXPECT_EQ(dialogs.messages[0].text, "Press return or click the GO button to start!");
    EXPECT_EQ(dialogs.messages[1].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[1].text, "TIME OUT: Expected first file did not arrive!");
    EXPECT_EQ(dialogs.messages[1].informative, "");
}

TEST_F(Preparation, RunsThatCanNotBeDividedIntoSlicesAreRefused) {
    // A multi-run settings file gives the document no dimensions.
    QDir().mkpath(targetFolder());
    const QByteArray multiRun = "FileVersion: 4\nMergeType: 1\nTitle: \"\"\nParadigmHelpFile: \"\"\n"
                                "IFISfMRIAnalysisTests: tdat\nIFISfMRIAnalysisOptions: tdat\n"
                                "MergeAverageTimeCourse: 1\nMergeSeparatePredictors: 1\nTargetFolder: \"" +
                                targetFolder().toUtf8() + "\"\nProjectName: \"all\"\nMergeFiles: \"run-1\" \"run-2\"\n";
    // This text is written directly, and the document is called without prepare(), because
    // prepare() would replace the file with the fixture's single-run settings.
    ASSERT_TRUE(writeBytes(settingsPath(), multiRun));
    QtMendrelDoc multi;
    window.functionalDoc = &multi;
    EXPECT_FALSE(multi.prepareRealTimeAnalysis());
    EXPECT_EQ(multi.volumeData, nullptr);

    // Siemens mosaics narrower than one slice.
    settings.DataType = "SIEMENS_IMA";
    settings.SiemensMosaicSequence = true;
    // A mosaic of side 48 cannot hold even one slice of 64 x 64, so no number of tiles can be
    // derived from it.
    settings.SiemensMosaicResolution = 48;
    QtMendrelDoc narrow;
    EXPECT_FALSE(prepare(narrow));
    EXPECT_EQ(narrow.volumeData, nullptr);

    const QString check = "\n\nCheck settings file: \"" + settingsPath() + "\".";
    // The recorder is not cleared between the two attempts, so both refusals are expected in
    // order. The sizes in the first are the document's own values: the multi-run file holds
    // neither a matrix nor a slice count.
    EXPECT_EQ(dialogs.texts(),
              QStringList({"ERROR: Matrix size 0 x 0 with 16 slices can not be used for a run!" + check,
                           "ERROR: Siemens mosaic resolution 48 is smaller than the matrix size 64!" + check}));
}

TEST_F(Preparation, EmptySettingsFileMeansNoRun) {
    // A line that starts with a semicolon counts as no content, so this file is treated like an
    // empty one even though it has bytes in it.
    ASSERT_TRUE(writeBytes(settingsPath(), "; nothing but a comment\n"));
    QtMendrelDoc d;
    window.functionalDoc = &d;
    EXPECT_FALSE(d.prepareRealTimeAnalysis());
    EXPECT_EQ(dialogs.texts(), QStringList({"ERROR - No content in file \"" + settingsPath() + "\" found!"}));
    EXPECT_EQ(d.volumeData, nullptr);
}

TEST_F(Preparation, ReloadTalksToNoScannerAndKeepsTheNumbering) {
    // A GE MRDC run without scanner files, an event file and a target run that do not exist and the
    // GO box: none of them matters when a stored run is shown again.
    settings.DataType = "GE_X_DICOM";
    // Differs from the 2 x 30 + 1 = 61 that a live run would compute, so the check on
    // GEFirstImageNr shows that the number was not recalculated.
    settings.firstImageNr = 7;
    settings.ShowGODlgAfterPreparation = true;
    settings.TDatFile = targetFolder() + "missing.tdat";
    settings.MotionCorrection = true;
    settings.intraSessionMotionCorrection = true;
    settings.IntraSessionMotionCorrectionFile = dir.filePath("missing.fmr");
    // Plug-in maps do not depend on the scanner, so they are expected even though nothing else is
    // read or allocated for a live run.
    window.pluginMapCount = 2;
    QtMendrelDoc d;
    // Has to be set before the preparation, which chooses by it to leave out the waiting, the
    // streams, the motion-correction target and the GO box.
    d.reloadingStoredRun = true;
    ASSERT_TRUE(prepare(d)) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();

    EXPECT_EQ(d.NrOfVolumes, 3);
    EXPECT_EQ(d.allocatedVolumeCount, 3);
    // No volume has been read, which is also why there are no slice images below.
    EXPECT_EQ(d.firstVolume, nullptr);
    EXPECT_FALSE(d.tdatFile.isOpen());
    EXPECT_EQ(d.motionCorrectionTarget, nullptr);
    EXPECT_EQ(d.motionParametersPlot, nullptr);
    EXPECT_TRUE(d.slicePixmaps.isEmpty());
    EXPECT_EQ(d.GEFirstImageNr, 7); // a live GE MRDC run would start at 2 x 30 + 1
    EXPECT_EQ(d.mapType, 1);
    EXPECT_EQ(d.nrOfPluginMaps, 2);
    EXPECT_NE(d.pluginMaps, nullptr);
}

// An earlier run of the session stored with its first volume, as the end of a run stores it.
QString storeEarlierRun(Kestrion& window, const QString& folder, int columns, unsigned short* firstSamples) {
    // The file names are appended to the folder as it stands, so it must end with a slash.
    QDir().mkpath(folder);
    QtMendrelDoc earlier;
    earlier.projectType = ".fmr";
    earlier.ResolutionX = columns;
    earlier.ResolutionY = 64;
    earlier.NrOfSlices = 30;
    earlier.NrOfVolumes = 2;
    earlier.TargetFolder = folder;
    earlier.fmrFileName = "earlier.fmr";
    earlier.Prefix = "earlier-";
    // Takes its sizes from the fields above; they have to be set before this call.
    earlier.allocateVolumes();
    const int samples = columns * 64 * 30;
    for (int i = 0; i < samples; i++) {
        // The values run from 1000 to 2999 and repeat after 2000 samples, so shifted or mixed-up
        // data will not compare equal. For example, sample 300 gets 1000 + 2100 % 2000 = 1100.
        earlier.volumeData[0][i] = static_cast<unsigned short>(1000 + (i * 7) % 2000);
        // The second volume is flat, so a target read from the wrong volume is noticed at once.
        earlier.volumeData[1][i] = 5;
    }
    // The caller's buffer must hold columns x 64 x 30 samples, 122880 for 64 columns. Null means
    // that the caller does not need them.
    if (firstSamples)
        std::copy(earlier.volumeData[0], earlier.volumeData[0] + samples, firstSamples);
    // The window stands at index 1, the second of the two volumes, while the run is stored. It is
    // put to -1 afterwards so that the stored run leaves no time point behind for the preparation
    // under test.
    window.currentTimePoint = 1;
    EXPECT_TRUE(earlier.saveFMRFile());
    earlier.saveSTCFile(nullptr, 0, 0);
    window.currentTimePoint = -1;
    return folder + "earlier.fmr";
}

TEST_F(Preparation, AcrossRunMotionCorrectionTargetIsVolumeZeroOfTheEarlierRun) {
    simulate({"--volumes", "1"});
    settings.MotionCorrection = true;
    settings.intraSessionMotionCorrection = true;
    std::vector<unsigned short> earlierFirst(64 * 64 * 30);
    const QString matching = storeEarlierRun(window, dir.filePath("earlier/"), 64, earlierFirst.data());
    // 80 columns against the current run's 64: the file can be found and read but does not fit.
    const QString otherGeometry = storeEarlierRun(window, dir.filePath("wide/"), 80, nullptr);
    const QString missing = dir.filePath("missing/earlier.fmr");
    struct Case {
        QString targetFMR;
        QString message; // empty: prepared
    };
    // The two refusals come before the match, so the last case also shows that a refused target
    // leaves nothing behind that hinders a later preparation.
    const std::vector<Case> cases = {
        {missing, "Can not find target FMR \"" + missing + "\" for across-run, same-session motion correction"},
        {otherGeometry, "The provided across-run, same-session target FMR file does not match current (source) FMR "
                        "file!"},
        {matching, ""},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        settings.IntraSessionMotionCorrectionFile = c.targetFMR;
        QtMendrelDoc d;
        EXPECT_EQ(prepare(d), c.message.isEmpty()) << c.targetFMR.toStdString();
        EXPECT_EQ(dialogs.texts(), c.message.isEmpty() ? QStringList() : QStringList({c.message}));
        if (c.message.isEmpty()) {
            ASSERT_NE(d.motionCorrectionTarget, nullptr);
            // The samples are compared with the earlier run's pattern, not with the volume in the
            // watch folder: this run's own volume 0 would be the target without the across-run
            // setting.
            EXPECT_TRUE(std::equal(earlierFirst.begin(), earlierFirst.end(), d.motionCorrectionTarget));
        }
        window.functionalDoc = nullptr;
    }
}

TEST_F(Preparation, InplaneImagesLeaveTheRunsFirstVolume) {
    const QStringList functional = simulate({"--volumes", "1"});
    const QString inplaneFolder = dir.filePath("inplane/");
    // The in-plane images are 128 x 96, unlike the functional 64 x 64 in both directions, so an
    // image made with the wrong size is noticed. They go to a folder of their own and cannot be
    // taken for files of the run.
    const QStringList inplanes =
        simulate({"--prefix", "anat", "--columns", "128", "--rows", "96", "--volumes", "1"}, inplaneFolder);
    ASSERT_EQ(inplanes.size(), 1);
    settings.OverlayInplaneData = true;
    settings.OverlayInplaneFolder = inplaneFolder;
    settings.OverlayInplaneFirstFileName = "anat-0001-0001.dcm";
    settings.OverlayInplaneMatrixSizeX = 128;
    settings.OverlayInplaneMatrixSizeY = 96;

    settings.OverlayInplaneDataType = "DICOM";
    QtMendrelDoc d;
    ASSERT_TRUE(prepare(d)) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    ASSERT_EQ(d.inplanePixmaps.size(), 30);
    EXPECT_EQ(d.inplanePixmaps[0].size(), QSize(128, 96));
    // The in-plane images are in their slice images; the buffer holds the run's volume 0 again, which
    // the first-volume images and the stored first-volume file are made from.
    ASSERT_EQ(functional.size(), 1);
    // Both sets pass through the same buffer. Had the in-plane samples stayed in it, this hash
    // would be that of 64 x 64 x 30 samples of the anatomical images.
    EXPECT_EQ(volumeMd5(d.firstVolume, 64 * 64 * 30), functional[0]);
    EXPECT_EQ(d.slicePixmaps[0].size(), QSize(64, 64)); // made from the functional volume before
    window.functionalDoc = nullptr;

    // Another format has no reader: the run goes on without in-plane images.
    settings.OverlayInplaneDataType = "PHILIPS_REC";
    settings.OverlayInplaneFirstFileName = "anat.rec";
    QtMendrelDoc other;
    EXPECT_TRUE(prepare(other));
    EXPECT_EQ(dialogs.texts(),
              QStringList({"ERROR: Can not read high res inplanes - unknown file format \"PHILIPS_REC\"!"}));
    // The list has its entries even when nothing was read; they hold null images.
    EXPECT_TRUE(other.inplanePixmaps[0].isNull());
}

// The in-plane images of a mosaic run and of a GE MRDC run: read by their own in-plane type, shown as
// the slice images of the simulator's phantom.
TEST_F(Preparation, InplaneImagesOfMosaicAndGERuns) {
    // Smaller than in the other tests and not square. The functional matrix below is 8 x 8, so
    // functional and in-plane data cannot be confused.
    constexpr int columns = 16, rows = 12, slices = 5;
    struct Case {
        const char* name;
        QStringList run;     // the functional run the scanner writes
        QStringList inplane; // the in-plane images
        const char* dataType;
        const char* inplaneType;
        const char* firstInplaneFile;
    };
    // The mosaics are 24 x 24 and hold 3 x 3 tiles of 8 x 8, of which five are used. A GE file
    // name carries series plus image number and then the image number: series 497 with first image
    // 3 gives i500.MRDC.3.
    const std::vector<Case> cases = {
        {"mosaic run",
         {"--kind", "mosaic", "--mosaic-columns", "24", "--mosaic-rows", "24"},
         {"--kind", "slices", "--prefix", "anat"},
         "SIEMENS_DICOM_MOSAIC",
         "SIEMENS_DICOM_MOSAIC",
         "anat-0001-0001.dcm"},
        {"GE MRDC run",
         {"--kind", "ge-x", "--series", "100"},
         {"--kind", "ge-x", "--series", "497", "--first-image", "3"},
         "GE_X_DICOM",
         "GE_EXCITE_DICOM",
         "i500.MRDC.3"},
    };
    // The simulator's phantom at the in-plane size: what the slice images must show.
    QtMendrelDoc reference;
    // This document is never prepared. It is given just the fields and the buffer that
    // createInplaneSlicePixmaps() works from, so its images go through the same drawing code as
    // those under test.
    reference.NrOfSlices = slices;
    reference.OverlayInplaneMatrixSizeX = columns;
    reference.OverlayInplaneMatrixSizeY = rows;
    reference.allocFirstVolumeBuffer(slices, rows, columns);
    // Samples lie column by column within a row, row by row within a slice. For z = 1, y = 2, x =
    // 3 the index is (12 + 2) x 16 + 3 = 227 and the value 200 + 15 + 22 + 37 + 6 = 280. The
    // formula has to stay the same as the simulator's.
    for (int z = 0; z < slices; z++)
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < columns; x++)
                reference.firstVolume[(z * rows + y) * columns + x] =
                    static_cast<unsigned short>((200 + 5 * x + 11 * y + 37 * z + (x * y) % 17) % 4000);
    // The list needs one entry for each slice before the images are made.
    reference.inplanePixmaps.resize(slices);
    reference.createInplaneSlicePixmaps();
    for (const Case& c : cases) {
        dialogs.clear();
        // Removes the files of the case before, so that each data type finds its own files and no
        // others.
        QDir(watchFolder()).removeRecursively();
        const QString inplaneFolder = dir.filePath(QStringLiteral("inplane-%1/").arg(c.dataType));
        simulate(c.run +
                 QStringList{"--columns", "8", "--rows", "8", "--slices", QString::number(slices), "--volumes", "1"});
        simulate(c.inplane + QStringList{"--columns", QString::number(columns), "--rows", QString::number(rows),
                                         "--slices", QString::number(slices), "--volumes", "1"},
                 inplaneFolder);
        // The fields for mosaics and for GE files are filled in for both cases; the data type
        // decides which of them are used.
        settings.DataType = c.dataType;
        settings.MatrixSizeX = settings.MatrixSizeY = 8;
        settings.NrOfSlices = slices;
        settings.firstFileNames[ScannerDataType::SiemensDicomMosaic] = "run-0001-0001.dcm";
        settings.nameDelimiters[ScannerDataType::SiemensDicomMosaic] = "-";
        settings.MosaicResolutionX = settings.MosaicResolutionY = 24;
        settings.GESeriesNr = 100;
        settings.firstImageNr = 1;
        settings.OverlayInplaneData = true;
        settings.OverlayInplaneFolder = inplaneFolder;
        settings.OverlayInplaneFirstFileName = c.firstInplaneFile;
        settings.OverlayInplaneMatrixSizeX = columns;
        settings.OverlayInplaneMatrixSizeY = rows;
        settings.OverlayInplaneDataType = c.inplaneType;
        QtMendrelDoc d;
        ASSERT_TRUE(prepare(d)) << c.name << dialogs.texts().join('\n').toStdString();
        EXPECT_TRUE(dialogs.messages.isEmpty()) << c.name << dialogs.texts().join('\n').toStdString();
        ASSERT_EQ(d.inplanePixmaps.size(), slices) << c.name;
        for (int z = 0; z < slices; z++)
            EXPECT_EQ(d.inplanePixmaps[z], reference.inplanePixmaps[z]) << c.name << " slice " << z;
        window.functionalDoc = nullptr;
    }
}

// GE Signa HDxt: the watch folder names an exam folder (its highest series is read) or a series
// folder; the header of the first and the last slice gives the slices' geometry.
TEST_F(Preparation, GEHDxtRunFindsItsSeriesFolderAndHeaderGeometry) {
    const QString exam = dir.filePath("e1234/");
    // Series 3 and 7 stay empty. As text "s7" would sort after "s12", so finding the data in s12
    // shows that the folders are compared by number.
    for (const char* series : {"s3", "s7", "s12"})
        ASSERT_TRUE(QDir().mkpath(exam + series));
    // An exam folder whose one subfolder is not a series.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("e2/x1")));
    const QStringList volumes = simulate({"--kind", "hdxt", "--series", "12", "--columns", "8", "--rows", "6",
                                          "--slices", "5", "--volumes", "1", "--pixel-spacing", "2.5\\3"},
                                         exam + "s12/");
    ASSERT_EQ(volumes.size(), 1);
    // Same size and geometry as series 12, which is why volumes[0] from the first simulation can
    // serve as the expected hash for both.
    simulate({"--kind", "hdxt", "--series", "5", "--columns", "8", "--rows", "6", "--slices", "5", "--volumes", "1",
              "--pixel-spacing", "2.5\\3"},
             dir.filePath("e1/s5/"));
    settings.DataType = "GE_HDXT_DICOM";
    settings.MatrixSizeX = 8;
    settings.MatrixSizeY = 6;
    settings.NrOfSlices = 5;
    struct Case {
        const char* name;
        QString watchFolder;
        QString readFrom; // empty: the run does not start
        int seriesNr;
        QStringList messages;
    };
    // A folder found below an exam is reported without a closing slash; a series folder given
    // directly is kept as written. An exam without series refuses the run without a message,
    // whereas a folder that is neither exam nor series gets one.
    const std::vector<Case> cases = {
        {"exam folder", exam, exam + "s12", 12, {}},
        {"series folder", dir.filePath("e1/s5/"), dir.filePath("e1/s5/"), 5, {}},
        {"exam folder without series", dir.filePath("e2"), QString(), 0, {}},
        {"other folder",
         watchFolder(),
         QString(),
         0,
         {"Wrong watch folder specified for GE Signa HDxt data. The watch folder must point to a exam or series "
          "folder."}},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        settings.WatchFolder = c.watchFolder;
        QtMendrelDoc d;
        EXPECT_EQ(prepare(d), !c.readFrom.isEmpty()) << c.name;
        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        window.functionalDoc = nullptr;
        // Refused runs have no geometry to check. The window has let go of the document before
        // this point, so skipping the rest is harmless.
        if (c.readFrom.isEmpty())
            continue;
        EXPECT_EQ(d.WatchFolder, c.readFrom) << c.name;
        EXPECT_EQ(d.hdxtSeriesNr, c.seriesNr) << c.name;
        EXPECT_EQ(md5(d, d.firstVolume), volumes[0]) << c.name;
        EXPECT_FLOAT_EQ(d.SliceThickness, 3.0f) << c.name;
        EXPECT_FLOAT_EQ(d.SliceGap, 0.5f) << c.name;
        EXPECT_FLOAT_EQ(d.InplaneResolutionY, 2.5f) << c.name;
        EXPECT_FLOAT_EQ(d.InplaneResolutionX, 3.0f) << c.name;
        // 6 x 2.5 rounds to 15, 8 x 3 is 24; the centres lie half a field of view from the first pixels.
        EXPECT_FLOAT_EQ(d.slicePositions.fovRows, 15.0f) << c.name;
        EXPECT_FLOAT_EQ(d.slicePositions.fovCols, 24.0f) << c.name;
        // The first pixel lies at -96, -110, -40. Half of 24 and half of 15 added to it give the
        // centre -84, -102.5. Five slices have four steps of 3.5, so the last one lies at -40 + 14
        // = -26.
        const float first[3] = {-96.0f + 12.0f, -110.0f + 7.5f, -40.0f};
        const float last[3] = {-96.0f + 12.0f, -110.0f + 7.5f, -40.0f + 4 * 3.5f};
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(d.slicePositions.slice1Center[i], first[i]) << c.name << " axis " << i;
            EXPECT_FLOAT_EQ(d.slicePositions.sliceNCenter[i], last[i]) << c.name << " axis " << i;
        }
        EXPECT_EQ(d.positionsFromHeader, 1) << c.name;
        EXPECT_EQ(d.slicePositions.posInfosVerified, 1) << c.name;
        EXPECT_EQ(d.slicePositions.nRows, 6) << c.name;
        EXPECT_EQ(d.slicePositions.nCols, 8) << c.name;
    }
}

// Builds one slice file with a thickness of 3, a slice spacing of 4 and square pixels of 2.
// Position and orientation are passed as raw text so that a test can write too few numbers or
// none; the pixel data follows the given matrix, which keeps the file itself consistent.
QByteArray geHeaderFile(const QString& position, const QString& orientation, int rows, int columns) {
    DicomBuilder b(false, true);
    return b.meta()
        .text(0x0008, 0x0070, "LO", "GE MEDICAL SYSTEMS")
        .text(0x0018, 0x0050, "DS", "3")
        .text(0x0018, 0x0088, "DS", "4")
        .text(0x0020, 0x0032, "DS", position)
        .text(0x0020, 0x0037, "DS", orientation)
        .us(0x0028, 0x0010, static_cast<uint16_t>(rows))
        .us(0x0028, 0x0011, static_cast<uint16_t>(columns))
        .text(0x0028, 0x0030, "DS", "2\\2")
        .us(0x0028, 0x0100, 16)
        .pixelData(QVector<uint16_t>(rows * columns, 700))
        .bytes;
}

// The header's matrix must be the settings', and its position and orientation texts must hold
// their numbers; GE_X_DICOM takes the voxel size from its first file and has no position block.
TEST_F(Preparation, MrdcHeaderGeometryIsChecked) {
    // X counts columns and Y rows, so this matrix is 2 rows by 4 columns. The messages give the
    // rows first, as does geHeaderFile().
    settings.MatrixSizeX = 4;
    settings.MatrixSizeY = 2;
    settings.NrOfSlices = 2;
    // The folder is named like a series, which the HDxt type demands; its number 12 goes into the
    // file names below.
    settings.WatchFolder = dir.filePath("s12/");
    ASSERT_TRUE(QDir().mkpath(settings.WatchFolder));
    const QString ok = "-10\\-20\\-30";
    // The first three numbers are the direction of a row, the last three that of a column.
    const QString axial = "1\\0\\0\\0\\1\\0";
    struct Case {
        const char* name;
        const char* dataType;
        QByteArray first, last;
        QStringList messages; // empty: prepared
    };
    // The good HDxt pair lies 4 apart, from -30 to -26, in line with the slice spacing in the
    // header. The GE_X case with "x" and "y" for position and orientation is prepared all the
    // same, which shows that this type does not read them.
    const std::vector<Case> cases = {
        {"HDxt", "GE_HDXT_DICOM", geHeaderFile(ok, axial, 2, 4), geHeaderFile("-10\\-20\\-26", axial, 2, 4), {}},
        {"HDxt of another matrix",
         "GE_HDXT_DICOM",
         geHeaderFile(ok, axial, 3, 5),
         geHeaderFile(ok, axial, 3, 5),
         {"ERROR - dimensions of DICOM file (3 x 5) do not match those in KSR file (2 x 4) !"}},
        {"HDxt first position of two numbers",
         "GE_HDXT_DICOM",
         geHeaderFile("-10\\-20", axial, 2, 4),
         geHeaderFile(ok, axial, 2, 4),
         {"ERROR - Can nor get DICOM slice position values!"}},
        {"HDxt last position not a number",
         "GE_HDXT_DICOM",
         geHeaderFile(ok, axial, 2, 4),
         geHeaderFile("-10\\-20\\z", axial, 2, 4),
         {"ERROR - Can nor get DICOM slice position values!"}},
        {"HDxt orientation of five numbers",
         "GE_HDXT_DICOM",
         geHeaderFile(ok, "1\\0\\0\\0\\1", 2, 4),
         geHeaderFile(ok, axial, 2, 4),
         {"ERROR - Can nor get DICOM slice orientation values!"}},
        {"GE_X", "GE_X_DICOM", geHeaderFile("x", "y", 2, 4), geHeaderFile(ok, axial, 2, 4), {}},
        {"GE_X of another matrix",
         "GE_X_DICOM",
         geHeaderFile(ok, axial, 4, 4),
         geHeaderFile(ok, axial, 4, 4),
         {"ERROR - dimensions of DICOM file (4 x 4) do not match those in KSR file (2 x 4) !"}},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        // The two data types use different file names, so files left by an earlier case would not
        // be overwritten.
        QDir(settings.WatchFolder).removeRecursively();
        QDir().mkpath(settings.WatchFolder);
        settings.DataType = c.dataType;
        settings.GESeriesNr = 100;
        settings.firstImageNr = 1;
        const bool hdxt = QString(c.dataType) == "GE_HDXT_DICOM";
        // The number after the "i" is series plus image: 12 + 1 = 13 for the HDxt folder s12, 100
        // + 1 = 101 for GESeriesNr 100.
        ASSERT_TRUE(writeBytes(settings.WatchFolder + (hdxt ? "i13.MRDC.1" : "i101.MRDC.1"), c.first));
        ASSERT_TRUE(writeBytes(settings.WatchFolder + (hdxt ? "i14.MRDC.2" : "i102.MRDC.2"), c.last));
        QtMendrelDoc d;
        EXPECT_EQ(prepare(d), c.messages.isEmpty()) << c.name;
        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        window.functionalDoc = nullptr;
        if (!c.messages.isEmpty())
            continue;
        EXPECT_FLOAT_EQ(d.SliceThickness, 3.0f) << c.name;
        // The gap is derived: slice spacing 4 minus thickness 3.
        EXPECT_FLOAT_EQ(d.SliceGap, 1.0f) << c.name;
        // Four columns of 2 make 8, two rows of 2 make 4.
        EXPECT_FLOAT_EQ(d.defaultFoVCols, 8.0f) << c.name;
        EXPECT_FLOAT_EQ(d.defaultFoVRows, 4.0f) << c.name;
        EXPECT_EQ(d.positionsFromHeader, hdxt ? 1 : 0) << c.name;
        if (hdxt) {
            EXPECT_EQ(d.hdxtFirstSliceFile, settings.WatchFolder + "i13.MRDC.1");
            // Position plus half a field of view: -10 + 8 / 2 = -6 across the columns and -20 + 4
            // / 2 = -18 across the rows.
            EXPECT_FLOAT_EQ(d.slicePositions.slice1Center[0], -6.0f);
            EXPECT_FLOAT_EQ(d.slicePositions.slice1Center[1], -18.0f);
            EXPECT_FLOAT_EQ(d.slicePositions.sliceNCenter[2], -26.0f);
        }
    }
}

TEST_F(Preparation, PluginMapsAreZeroedAndTakeTheirThreshold) {
    // Differs from both plug-in thresholds, so the checks below show that the plug-in's value
    // replaces the one from the settings.
    settings.Threshold = 3.0f;
    struct Case {
        float pluginThreshold;
        float threshold, upperThreshold;
    };
    // The document's upper threshold is 8 until a map is shown.
    const std::vector<Case> cases = {{4.5f, 4.5f, 8.0f}, {8.0f, 8.0f, 9.0f}};
    // A threshold of 4.5 lies below the upper threshold of 8, which stays. A threshold of 8 would
    // leave no range between the two, and the upper one is expected at 8 + 1 = 9.
    for (const Case& c : cases) {
        window.pluginMapCount = 3;
        window.pluginMapsThreshold = c.pluginThreshold;
        QtMendrelDoc d;
        d.reloadingStoredRun = true; // no scanner files needed
        ASSERT_TRUE(prepare(d));
        EXPECT_EQ(d.nrOfPluginMaps, 3);
        ASSERT_NE(d.pluginMaps, nullptr);
        // One value for each voxel of each map: 3 x 122880 = 368640 floats in a single block.
        EXPECT_TRUE(std::all_of(d.pluginMaps, d.pluginMaps + 3 * 64 * 64 * 30, [](float v) { return v == 0.0f; }));
        EXPECT_EQ(d.Threshold, c.threshold);
        EXPECT_EQ(d.upperThreshold, c.upperThreshold);
        window.functionalDoc = nullptr;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// The child processes of the death tests run the test again, so parent and child must agree on
// the folder; it is made once per test process, unique so that checkouts testing at the same time
// never share it, and handed to the children through the environment they inherit.
QString deathTestFolder() {
    static const char* const variable = "KESTRION_PREPARATION_DEATH_TEST_FOLDER";
    // Found in a child process, and also on later calls in the parent. The name is reused even
    // after a test has deleted the folder, so callers create what they need below it again.
    const QByteArray inherited = qgetenv(variable);
    if (!inherited.isEmpty())
        return QString::fromLocal8Bit(inherited);
    QTemporaryDir made(QDir::temp().filePath("kestrion_preparation_death_test-XXXXXX"));
    // Otherwise the folder would be deleted when this local object is destroyed on return, and its
    // unique name would be free again.
    made.setAutoRemove(false);
    const QString folder = made.path();
    // Must be set before the first child starts, since a child gets a copy of the environment as
    // it is at that moment.
    qputenv(variable, folder.toLocal8Bit());
    return folder;
}

// Death tests match their pattern as a regular expression, so characters with a special meaning
// get a backslash: ".tdat" becomes "\.tdat". The brackets around the kind are escaped as well,
// giving "[warning] " in front of the text.
std::string literalPattern(const char* kind, const QString& text) {
    std::string pattern = "\\[" + std::string(kind) + "\\] ";
    for (const char c : text.toStdString()) {
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Prepares a run of the given settings, in the child process of a death test.
void prepareInChild(RunSettings settings) {
    const QString folder = deathTestFolder();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "/watch");
    // The settings arrive with empty folder names; these are filled in here, inside the child.
    settings.WatchFolder = folder + "/watch/";
    settings.TargetFolder = folder + "/target/";
    // No recorder is set up in this function, so messages reach the error output, where the death
    // test looks for its pattern.
    Kestrion window;
    window.settingsFilePath = folder + "/run-1.ksr";
    // Code 3 means that the settings could not be written, code 4 below that the preparation
    // returned. Both differ from the expected 1, so neither can pass for the fatal end. _Exit
    // leaves without running destructors.
    if (!writeSettings(settings, window.settingsFilePath))
        std::_Exit(3);
    QtMendrelDoc d;
    window.functionalDoc = &d;
    d.prepareRealTimeAnalysis();
    std::_Exit(4);
}

TEST(PreparationDeathTest, UnreadableStreamsEndTheProcess) {
    const QString folder = deathTestFolder();
    // The folders stay empty because prepareInChild() supplies them; the stream files are named in
    // full and do not exist.
    RunSettings eventFile = dicomRun("", "");
    eventFile.TDatFile = folder + "/missing.tdat";
    RunSettings stream = dicomRun("", "");
    stream.RealTimeProtocol = folder + "/missing.rtp";
    const struct {
        const char* name;
        RunSettings settings;
        std::string pattern;
    } cases[] = {
        {"event file", eventFile, literalPattern("warning", "ERROR: Can not open .tdat file !")},
        {"real-time protocol", stream,
         literalPattern("warning", "ERROR: Specified RTP file: \"" + folder + "/missing.rtp\" not found!")},
    };
    // Code and text are both required: the process has to end with 1 and must have reported the
    // reason before.
    for (const auto& c : cases)
        EXPECT_EXIT(prepareInChild(c.settings), ::testing::ExitedWithCode(1), c.pattern) << c.name;
    // The children leave without cleaning up, so the parent removes what they wrote.
    QDir(folder).removeRecursively();
}

TEST(PreparationDeathTest, PluginMapsWithoutMemoryMeanNoRun) {
    const QByteArray previousOptions = qgetenv("ASAN_OPTIONS");
    // Under the address sanitizer a huge request would otherwise abort the process instead of
    // failing like an ordinary allocation. The option is read when a process starts, so it is set
    // before the child exists.
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
    // 2^30 maps of 122880 floats come to 480 TiB, which no allocation can deliver. A stored run is
    // reloaded so that no scanner files are needed. The child ends with 0 only if the preparation
    // failed, the one expected message was raised and pluginMaps is still null; the explicit flush
    // is there because _Exit may leave buffered output unwritten.
    EXPECT_EXIT(
        {
            const QString folder = deathTestFolder();
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            RunSettings settings = dicomRun(folder + "/watch/", folder + "/target/");
            Kestrion window;
            window.settingsFilePath = folder + "/run-1.ksr";
            window.pluginMapCount = 1 << 30;
            RecordingDialogHandler dialogs;
            QtMendrelDoc d;
            d.reloadingStoredRun = true;
            window.functionalDoc = &d;
            const bool prepared = writeSettings(settings, window.settingsFilePath) && d.prepareRealTimeAnalysis();
            const bool reported =
                dialogs.texts() == QStringList({"ERROR: Insufficient memory for 1073741824 plug-in maps!"});
            std::fflush(nullptr);
            std::_Exit(!prepared && reported && d.pluginMaps == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // Puts back the value read above, so that children started by later tests do not inherit the
    // changed option.
    qputenv("ASAN_OPTIONS", previousOptions);
    QDir(deathTestFolder()).removeRecursively();
}

} // namespace
