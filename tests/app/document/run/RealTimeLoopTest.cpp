// The real-time loop over runs that the scanner simulator writes into a watch folder: a run to its
// end, a run without volumes, a time-out, a stop during the pacing wait, a stop request left from
// before, the pacing itself, the tool windows with their feedback files, the plug-in calls and
// the ROI values; and the loop's texts and schedule on their own.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/Kestrion.h"
#include "classify/RealTimeClassifierControl.h"
#include "feedback/FeedbackDisplays.h"
#include "realtime/run/RunLoopText.h"
#include "support/RecordingDialogHandler.h"
#include "support/ScannerSimulator.h"
#include "support/TestPlugin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <sys/resource.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// ---- The loop's texts, schedule and reader choice -------------------------------------------------

TEST(RunLoopText, VolumeStatusShowsTimingOverlayAndReadyOnlyAtTheEnd) {
    struct Case {
        const char* name;
        VolumeStatus status;
        QString text;
    };
    // Base status that the later cases copy, so each case differs only in the fields it sets
    // itself. The volume index counts from 0: index 4 is shown as 5, and the two skipped volumes
    // make the bracketed number 7. 10049 ms is rounded to 10.0 secs, and a feedback time of -1 is
    // shown as "none".
    VolumeStatus middle;
    middle.fontSize = 9;
    middle.volume = 4;
    middle.skippedVolumes = 2;
    middle.elapsedMs = 10049;
    middle.mapType = 1;
    middle.threshold = 3.4f;
    middle.readVolTime = 120;
    middle.feedbackTime = -1;
    middle.fullVolTime = 250;
    middle.volWaitTime = 0;
    middle.startOffsetSeconds = 0;

    // Index 99 becomes "100 (100)" because nothing was skipped. The threshold is printed with six
    // significant digits, so 0.123456789 becomes 0.123457. Negative waits and start offsets keep
    // their sign, and lastVolume adds the closing " Ready." line.
    VolumeStatus last = middle;
    last.fontSize = 12;
    last.volume = 99;
    last.skippedVolumes = 0;
    last.elapsedMs = 61234;
    last.mapType = 2;
    last.threshold = 0.123456789f;
    last.feedbackTime = 7;
    last.volWaitTime = -35;
    last.startOffsetSeconds = -2;
    last.overlayOnCurrentVolume = true;
    last.overlayAfterPreprocessing = true;
    last.lastVolume = true;

    // Map type 3 is labelled R, just like type 2 in the case above. Without
    // overlayAfterPreprocessing the overlay reads Current-BeforePP.
    VolumeStatus beforePreprocessing = middle;
    beforePreprocessing.mapType = 3;
    beforePreprocessing.overlayOnCurrentVolume = true;
    // The after-preprocessing flag counts only together with overlayOnCurrentVolume; alone it
    // leaves the text at "First".
    VolumeStatus afterFlagAlone = middle;
    afterFlagAlone.overlayAfterPreprocessing = true;
    // Motion correction on a grid without slice distance; smoothing on a usable grid says nothing.
    VolumeStatus flatGrid = middle;
    // A stage is reported when it is switched on and its own grid is unusable. Here motion
    // correction has slice distance 0 and is named, while smoothing has 3.0 and adds no line.
    flatGrid.motionCorrection = true;
    flatGrid.motionGrid = {64, 64, 10, 3.5f, 3.5f, 0.0f};
    flatGrid.smoothing = true;
    flatGrid.smoothingGrid = {64, 64, 10, 3.5f, 3.5f, 3.0f};
    // A negative slice distance is as unusable as 0 and is printed with its sign. With both stages
    // affected, the motion correction line comes before the smoothing line.
    VolumeStatus negativeGrid = middle;
    negativeGrid.motionCorrection = true;
    negativeGrid.motionGrid = {64, 64, 10, 3.5f, 3.5f, -1.25f};
    negativeGrid.smoothing = true;
    negativeGrid.smoothingGrid = negativeGrid.motionGrid;
    // Both grids are unusable, but neither stage is switched on here, so no warning may appear.
    VolumeStatus notAsked = middle;
    notAsked.motionGrid = flatGrid.motionGrid;
    notAsked.smoothingGrid = flatGrid.motionGrid;

    // The head and tail enclose the map letter, the one part of the common text that changes
    // between the cases built on the base status. The comparison is exact, so spacing and tags
    // belong to the expectation.
    const QString middleHead = "<body style=\"font-size:9pt\"> volume <b>5 (7)</b>,  elapsed time: <b>10.0</b> secs,  ";
    const QString middleTail = "<b>3.4</b><br><br>ReadVolTime: <b>120</b> ms   FeedbackTime: <b>none</b><br>"
                               "FullVolTime: <b>250</b> ms   VolWaitTime: <b>0</b> ms<br>StartOffset: <b>0</b> sec";
    const std::vector<Case> cases = {
        {"t map over the first volume", middle,
         middleHead + "<b>t</b> > " + middleTail + "<br>OverlayOnVolume: First</body>"},
        {"last volume, R map after preprocessing", last,
         "<body style=\"font-size:12pt\"> volume <b>100 (100)</b>,  elapsed time: <b>61.2</b> secs,  <b>R</b> > "
         "<b>0.123457</b><br><br>ReadVolTime: <b>120</b> ms   FeedbackTime: <b>7</b> ms<br>FullVolTime: <b>250</b> "
         "ms   VolWaitTime: <b>-35</b> ms<br>StartOffset: <b>-2</b> sec<br>OverlayOnVolume: Current-AfterPP<br> "
         "Ready.<br></body>"},
        {"current volume before preprocessing", beforePreprocessing,
         middleHead + "<b>R</b> > " + middleTail + "<br>OverlayOnVolume: Current-BeforePP</body>"},
        {"after-preprocessing flag without current volume", afterFlagAlone,
         middleHead + "<b>t</b> > " + middleTail + "<br>OverlayOnVolume: First</body>"},
        {"motion correction on a grid without slice distance", flatGrid,
         middleHead + "<b>t</b> > " + middleTail +
             "<br>OverlayOnVolume: First<br><b>Motion correction cannot run on this volume's grid</b> (64 x 64 x 10 "
             "voxels of 3.5 x 3.5 x 0 mm): the volume stays as read</body>"},
        {"both stages on a negative slice distance", negativeGrid,
         middleHead + "<b>t</b> > " + middleTail +
             "<br>OverlayOnVolume: First<br><b>Motion correction cannot run on this volume's grid</b> (64 x 64 x 10 "
             "voxels of 3.5 x 3.5 x -1.25 mm): the volume stays as read<br><b>Smoothing cannot run on this volume's "
             "grid</b> (64 x 64 x 10 voxels of 3.5 x 3.5 x -1.25 mm): the volume stays as read</body>"},
        {"an unusable grid without preprocessing asked for", notAsked,
         middleHead + "<b>t</b> > " + middleTail + "<br>OverlayOnVolume: First</body>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(volumeStatusText(c.status), c.text) << c.name;
    // Feedback written in under a millisecond still took a time.
    VolumeStatus instant = middle;
    // Zero must not be treated like the -1 that stands for no feedback: it is printed as "0 ms",
    // not as "none".
    instant.feedbackTime = 0;
    EXPECT_TRUE(volumeStatusText(instant).contains("FeedbackTime: <b>0</b> ms<br>"));
}

TEST(RunLoopText, EndOfRunTextsNameTheVolumesAndTheSavedProject) {
    // Here the volume argument is a count and is printed unchanged: 37 stays 37, whereas the
    // running status adds 1 to its index. 75160 ms rounds up to 75.2 secs.
    EXPECT_EQ(savingStatusText(10, 37, 75160, 1, 4.5f),
              "<body style=\"font-size:10pt\"> volume <b>37</b>,  elapsed time: <b>75.2</b> secs,  <b>t</b> > "
              "<b>4.5</b><br><br> Saving recorded data...<br></body>");
    // A run of 0 volumes must still give a complete text; 40 ms elapsed rounds down to 0.0 secs.
    EXPECT_EQ(savedStatusText(8, 0, 40, 3, 0.25f, "subject_run2.fmr"),
              "<body style=\"font-size:8pt\"> volume <b>0</b>,  elapsed time: <b>0.0</b> secs,  <b>R</b> > "
              "<b>0.25</b><br><br> Recorded data saved as \"<b>subject_run2.fmr</b>\".<br><br> Ready.<br></body>");
    // A project name is text, not markup.
    EXPECT_TRUE(savedStatusText(8, 1, 40, 1, 3.0f, "a<b>&c.fmr").contains("\"<b>a&lt;b&gt;&amp;c.fmr</b>\""));
}

// Checks both pacing functions against the same inputs. The planned wait is the volume's due time
// minus the elapsed time and may be negative; the target is a point on the run clock and takes no
// elapsed time.
TEST(RunLoopText, PacingTruncatesTheFloatSchedule) {
    struct Case {
        const char* name;
        int volume, skipped;
        float tr;
        int offset;
        qint64 elapsed;
        int plannedWait;
        qint64 target;
    };
    // With volume 3, TR 2000 and 5500 ms elapsed, the due time is 6000 and the wait 500; a start
    // offset of 1 second makes both 1000 ms smaller. With TR 1234.5 and two skipped volumes the
    // target is 5 x 1234.5 = 6172.5, cut to 6172, while the wait uses 3 x 1234.5 - 1000 = 2703.5,
    // cut to 2703.
    const std::vector<Case> cases = {
        {"on time", 3, 0, 2000.0f, 0, 5500, 500, 6000},
        {"start offset moves both", 3, 0, 2000.0f, 1, 5500, -500, 5000},
        {"skipped volumes count for the target only", 3, 2, 1234.5f, 0, 1000, 2703, 6172},
        {"fraction dropped", 3, 0, 1234.5f, 2, 0, 1703, 1703},
        {"late volume", 10, 0, 1000.0f, 0, 12000, -2000, 10000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plannedVolumeWaitMs(c.volume, c.tr, c.offset, c.elapsed), c.plannedWait) << c.name;
        EXPECT_EQ(pacingTargetMs(c.volume, c.skipped, c.tr, c.offset), c.target) << c.name;
    }
}

// ---- The loop over simulated runs -------------------------------------------------------------------

constexpr int columns = 8, rows = 8, slices = 4;
// What the end-of-run save says of a run that ended before its first model fit.
const QString noMapsSaved = QStringLiteral("ERROR: No maps to save available!");

// The simulator's phantom sample of voxel (x, y, z) in acquired volume v.
int phantomSample(int x, int y, int z, int v) {
    // Must stay equal to the simulator's own formula, since the ROI means are compared with it.
    // Voxel (1, 2, 1) of volume 0 gives 200 + 5 + 22 + 37 + 0 + 2 = 266, and each further volume
    // adds 101. With this grid and at most 12 volumes the sum stays below 4000, so the modulo does
    // not wrap.
    return (200 + 5 * x + 11 * y + 37 * z + 101 * v + (x * y) % 17) % 4000;
}

// simplified() turns line breaks and runs of blanks into single blanks, so expectations on the
// pane are written as one line, without the double spaces of the HTML text.
QString plainPane(const Kestrion& window) {
    return window.infoPane->toPlainText().simplified();
}

// A plug-in that records when the loop calls it and what the info pane showed then.
class RecordingPlugin : public TestPlugin {
public:
    // The clock starts when the fixture is built, before the test body runs, so times taken by a
    // test from this clock and the recorded call times share one zero point.
    explicit RecordingPlugin(Kestrion& mainWindow) : window(mainWindow) { clock.start(); }

    void before() override {
        const int n = window.currentTimePoint;
        events.append(QStringLiteral("B%1").arg(n));
        // Taken before volume n has a status of its own: paneBefore[n] belongs to volume n - 1,
        // and paneBefore[0] comes from before any status of the run.
        paneBefore.append(plainPane(window));
        // The time is taken before the test's hook runs, so work done in the hook does not shift
        // it.
        beforeTimes.push_back(clock.elapsed());
        if (onBefore)
            onBefore(n);
    }
    void after() override {
        const int n = window.currentTimePoint;
        events.append(QStringLiteral("A%1").arg(n));
        afterTimes.push_back(clock.elapsed());
        if (onAfter)
            onAfter(n);
    }
    // Called after the last volume but before the pane switches to the saving texts, which is why
    // the last volume's status has to be caught here; once the loop returns, the pane shows the
    // saved project instead.
    void finished() override {
        events.append(QStringLiteral("R"));
        paneAtAfterRun = plainPane(window);
    }

    Kestrion& window;
    QElapsedTimer clock;
    QStringList events;
    QStringList paneBefore; // the status of the previous volume
    QString paneAtAfterRun; // the status of the last processed volume
    std::vector<qint64> beforeTimes;
    std::vector<qint64> afterTimes;
    // Optional hooks through which a test acts in the middle of a run, for example by starting a
    // timer that requests a stop. They get the index of the current volume; an empty one is
    // skipped.
    std::function<void(int)> onBefore;
    std::function<void(int)> onAfter;
};

// Expected call order of a run: callsOfVolumes(2) gives B0 A0 B1 A1 R, and callsOfVolumes(0) gives
// R alone, because the end-of-run call comes even without volumes.
QStringList callsOfVolumes(int volumes) {
    QStringList calls;
    for (int n = 0; n < volumes; n++)
        calls << QStringLiteral("B%1").arg(n) << QStringLiteral("A%1").arg(n);
    return calls << QStringLiteral("R");
}

class FakeNeurofeedback : public NeurofeedbackDisplay {
public:
    explicit FakeNeurofeedback(Kestrion& mainWindow) : window(mainWindow) {}
    FeedbackType feedbackType() const override { return type; }
    QImage displayImage() const override {
        QImage image(24, 12, QImage::Format_RGB32);
        // The red channel carries the volume index: volume 3 gives 30. A test can read from a
        // stored picture which volume it was made for.
        image.fill(qRgb(10 * window.currentTimePoint, 50, 90));
        return image;
    }
    // Volumes 0, 1 and 2 give 0.25, 0.75 and 1.25, values a float holds exactly, so the text in
    // the feedback file can be compared literally. Together with targetLevel() the line of volume
    // 1 is "0.75 1".
    float pongValue() const override { return 0.5f * static_cast<float>(window.currentTimePoint) + 0.25f; }
    int targetLevel() const override { return window.currentTimePoint % 3; }
    void repaintDisplay() override { repaints++; }
    void updateSVMOutputOption() override { svmOptionUpdates++; }
    void checkDelayedFeedback() override { delayedSteps++; }
    float feedbackMaximum(int) const override { return 2.0f; }
    void loadMaxPSCValues() override {}

    Kestrion& window;
    // Selects which kind of feedback file the loop writes; tests change it before the run starts.
    FeedbackType type = FeedbackType::PongS2;
    int repaints = 0, svmOptionUpdates = 0, delayedSteps = 0;
};

// Returns the same green picture for each volume, so its test recognises the file by colour and
// takes the number of steps from the counter.
class FakeLetterDecoder : public LetterDecoderDisplay {
public:
    void processRealTimeTR() override { steps++; }
    QImage displayImage() const override {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(qRgb(0, 200, 0));
        return image;
    }
    int steps = 0;
};

// Begins with prediction running, as if the user had switched it on. The two prediction counters
// show which branch the loop took for the estimation mode, and the toggle counter tells a single
// switch-off from repeated toggling.
class FakeClassifier : public RealTimeClassifierControl {
public:
    bool incrementalPredictionRunning() const override { return running; }
    EstimationMode estimationMode() const override { return mode; }
    void predictTrial() override { trialPredictions++; }
    void predictPointInCondition() override { pointPredictions++; }
    void toggleIncrementalPrediction() override {
        // A toggle flips the state whatever it was, so an extra call would switch prediction on
        // again; the test therefore checks both the state and the count.
        running = !running;
        toggles++;
    }
    const RealTimePredictor& predictionState() const override { return state; }
    RealTimePredictor state;
    bool running = true;
    EstimationMode mode = EstimationMode::PredictionWithinCondition;
    int trialPredictions = 0, pointPredictions = 0, toggles = 0;
};

// Fixture that wires a window, a document and a recording plug-in together as they are when the
// main window starts the loop. A test normally calls simulate(), then prepareRun(), then changes
// single fields, and finally calls runRealTimeLoop().
class RealTimeLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("watch") && QDir(dir.path()).mkpath("target"));
        // Must be read before setCurrent() below, since TearDown returns to this folder.
        previousFolder = QDir::currentPath();
        QDir::setCurrent(targetFolder()); // the run preparation makes the target folder current
        // The request is a global shared by the tests of this program, so it is cleared both here
        // and in TearDown.
        stopRequest = false;

        window.dicomNamePrefix = "run";
        window.dicomNumberWidth = 4;
        window.dataByteOrder = 1;
        window.machineByteOrder = 1;
        window.functionalDoc = &doc;
        window.projectBaseName = "run1";
        // The folder is not created here: the loop has to do that itself, and one test puts a
        // plain file in its place to make that fail.
        window.FeedbackTargetFolder = feedbackFolder() + "/";
        // The map holds the address of a fixture member, not of a heap object, so the entry has to
        // be gone before the fixture is destroyed.
        window.plugins.insert(pluginPath, &plugin);
        window.currentPluginPath = pluginPath;
        window.runActive = true; // set by the main window before it starts the loop
        // Lies beyond the end of the runs here. If it still reads 99 afterwards, the run was not
        // stopped by the user; a user stop replaces it with the index of the last processed
        // volume.
        window.stopTimePoint = 99;

        doc.projectType = ".fmr";
        doc.DataType = "DICOM";
        doc.WatchFolder = dir.path() + "/watch/";
        doc.DicomNameDelimiter = "-";
        doc.DicomNameExtension = "dcm";
        doc.DicomFirstVolumeNr = 1;
        doc.DicomFirstImageNr = 1;
        // How long the loop waits for a missing file. The time-out test lowers it so that it does
        // not have to sit through three seconds.
        doc.timeOutMs = 3000;
        doc.TargetFolder = targetFolder() + "/";
        doc.fmrFileName = "run1.fmr";
        // The end-of-run save writes to this path, and storedVolumeCount() reads it back. The
        // target folder needs its trailing slash because the parts are simply joined.
        doc.fmrFilePath = doc.TargetFolder + doc.fmrFileName;
        doc.ResolutionX = columns;
        doc.ResolutionY = rows;
        doc.NrOfSlices = slices;
        doc.NrOfSkippedVolumes = 0;
        doc.TR = 2000.0f;
    }

    void TearDown() override {
        // Leaves the temporary folder before QTemporaryDir deletes it, and gives the next test the
        // folder it expects.
        QDir::setCurrent(previousFolder);
        // Members are destroyed in reverse order, so the plug-in and the document go before the
        // window. Taking them out here keeps the window from holding pointers to destroyed
        // objects.
        window.functionalDoc = nullptr;
        window.plugins.clear();
        // The tool windows are locals of the test body and no longer exist at this point, so their
        // pointers must be reset before the window is destroyed.
        window.neurofeedbackDlg = nullptr;
        window.boldDecoder = nullptr;
        window.realTimeSVMDlg = nullptr;
        stopRequest = false;
    }

    QString targetFolder() const { return dir.path() + "/target"; }
    QString feedbackFolder() const { return dir.path() + "/feedback"; }

    // A failed ASSERT leaves this helper only, not the calling test; the condition is then not
    // added, but the failure is still recorded.
    void addCondition(const QString& name, const std::vector<std::pair<int, int>>& intervals) {
        ProtocolCondition condition;
        condition.name = name;
        for (const auto& [from, to] : intervals)
            ASSERT_TRUE(condition.addInterval(from, to));
        doc.conditions.push_back(condition);
        // The document keeps the number of conditions beside the list, so the two have to be
        // changed together.
        doc.NrOfConditions = static_cast<int>(doc.conditions.size());
    }

    // What the run preparation and the main window's run start leave: a stimulation protocol, the
    // design's predictor names and contrasts, the volume store and the first volume.
    void prepareRun(int volumes, bool withTask = true) {
        // Set first because the steps below take no volume count of their own. Likewise the
        // conditions have to be in place before names, predictors and contrasts are derived from
        // them.
        doc.NrOfVolumes = volumes;
        doc.ResolutionOfTime = 1;
        doc.ProtocolFile = "run1.prt";
        // The rest intervals reach volume 40, well past the longest run here. Volumes 3 to 8
        // belong to Task, or to no condition at all when withTask is false.
        addCondition("Rest", {{1, 2}, {9, 40}});
        if (withTask)
            addCondition("Task", {{3, 8}});
        doc.setContrastConditionNames();
        doc.setupConfoundPredictors(1);
        doc.createAutomaticContrasts(1);
        doc.allocateVolumes();
        doc.allocFirstVolumeBuffer(slices, rows, columns);
        doc.slicePixmaps.resize(slices);
        doc.createSlicePixmaps();
    }

    // The scanner writes acquired volumes into the watch folder; the MD5 of each.
    QStringList simulate(int volumes) {
        QString output;
        // Lies beside the watch folder, not in it, so the loop finds nothing there but the
        // scanner's files.
        const QString manifest = dir.filePath("manifest.json");
        // EXPECT instead of ASSERT, because a function that returns a value cannot use the ASSERT
        // macros. Tests that rely on the result check the length of the returned list.
        EXPECT_TRUE(runScannerSimulator({"run", "--out", dir.path() + "/watch", "--kind", "slices", "--columns",
                                         QString::number(columns), "--rows", QString::number(rows), "--slices",
                                         QString::number(slices), "--volumes", QString::number(volumes), "--manifest",
                                         manifest},
                                        &output))
            << output.toStdString();
        return manifestVolumes(manifest);
    }

    QString md5(int volume) const { return volumeMd5(doc.volumeData[volume], qint64(columns) * rows * slices); }
    // Tells a volume that was not read from one that was: the phantom samples in these runs are at
    // least 200, so a volume that was read cannot consist of zeros.
    bool volumeIsEmpty(int volume) const {
        const unsigned short* v = doc.volumeData[volume];
        return std::all_of(v, v + columns * rows * slices, [](unsigned short s) { return s == 0; });
    }

    // NrOfVolumes of the stored project.
    int storedVolumeCount() const {
        // Gives -1 if the project cannot be opened or has no such line, which keeps a missing
        // project apart from a stored one with 0 volumes.
        QFile file(doc.fmrFilePath);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        // The multiline option lets ^ match at the start of any line, not just at the start of the
        // file; "NrOfVolumes: 12" gives 12.
        const QRegularExpressionMatch match =
            QRegularExpression("^NrOfVolumes:\\s+(\\d+)", QRegularExpression::MultilineOption)
                .match(QString::fromLatin1(file.readAll()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // Adds a ROI of the given voxels to the document. Call it after prepareRun(), since the curve
    // gets one slot per volume of the run. The plot is created with the window as its parent, and
    // the tests do not delete it.
    TimeCoursePlotDlg* addRoi(const std::vector<std::array<int, 3>>& voxels) {
        auto* roi = new TimeCoursePlotDlg(&window);
        for (const auto& [x, y, z] : voxels) {
            roi->voxelX.append(x);
            roi->voxelY.append(y);
            roi->voxelZ.append(z);
        }
        roi->nrOfVoxels[0] = static_cast<int>(voxels.size());
        roi->nrOfTCs = 1;
        roi->nrOfTimePoints = doc.NrOfVolumes;
        // Filled with zeros, so a slot the loop does not write stays recognisable; the empty ROI
        // is checked against this.
        roi->values = QVector<float>(doc.NrOfVolumes, 0.0f);
        roi->document = &doc;
        doc.roiPlots.append(roi);
        doc.NrOfROIs++;
        return roi;
    }

    // Key that links currentPluginPath to the entry in the plug-in map. The object is inserted
    // directly, so no library has to exist at this path.
    const QString pluginPath = QStringLiteral("/plugins/recorder.so");
    RecordingDialogHandler dialogs;
    // Declared before the window and the document, so it is destroyed after them and the folders
    // exist for as long as they do.
    QTemporaryDir dir;
    QString previousFolder;
    Kestrion window;
    QtMendrelDoc doc;
    // Has to come after the window, because members are initialised in order of declaration and
    // the plug-in keeps a reference to it.
    RecordingPlugin plugin{window};
};

TEST_F(RealTimeLoop, RunsToTheLastVolumeAndStoresTheRun) {
    const QStringList acquired = simulate(12);
    ASSERT_EQ(acquired.size(), 12);
    prepareRun(12);
    // Voxels from three different slices, so a mix-up of slices or of x and y would change the
    // mean.
    const std::vector<std::array<int, 3>> voxels = {{1, 2, 1}, {5, 6, 2}, {7, 0, 3}};
    TimeCoursePlotDlg* roi = addRoi(voxels);
    TimeCoursePlotDlg* emptyRoi = addRoi({});

    doc.runRealTimeLoop();

    // Twelve volumes are enough for a model fit, so unlike in the shorter runs with a task the
    // message about missing maps must not appear.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(plugin.events, callsOfVolumes(12));
    for (int v = 0; v < 12; v++)
        EXPECT_EQ(md5(v), acquired[v]) << "volume " << v;

    // Each volume's status names it; only the last one says " Ready.".
    ASSERT_EQ(plugin.paneBefore.size(), 12);
    // Starts at 1 because no volume has a status before the first call. The status shown at call n
    // is that of index n - 1, which is printed as n; arg(n) fills both places, as no volumes are
    // skipped.
    for (int n = 1; n < 12; n++) {
        EXPECT_TRUE(plugin.paneBefore[n].contains(QStringLiteral("volume %1 (%1),").arg(n))) << n;
        EXPECT_TRUE(plugin.paneBefore[n].contains("OverlayOnVolume: First")) << n;
        EXPECT_FALSE(plugin.paneBefore[n].contains("Ready.")) << plugin.paneBefore[n].toStdString();
    }
    EXPECT_TRUE(plugin.paneAtAfterRun.contains("volume 12 (12),")) << plugin.paneAtAfterRun.toStdString();
    EXPECT_TRUE(plugin.paneAtAfterRun.endsWith("Ready.")) << plugin.paneAtAfterRun.toStdString();
    const QString saved = plainPane(window);
    EXPECT_TRUE(saved.startsWith("volume 12, elapsed time:")) << saved.toStdString();
    EXPECT_TRUE(saved.endsWith("Recorded data saved as \"run1.fmr\". Ready.")) << saved.toStdString();

    EXPECT_FALSE(window.runActive);
    EXPECT_EQ(window.recordButtonState, 2);
    EXPECT_EQ(window.currentTimePoint, 11);
    EXPECT_EQ(window.stopTimePoint, 99);
    EXPECT_FALSE(stopRequest);
    EXPECT_EQ(storedVolumeCount(), 12);

    // The task predictor entered the model at the first refit (volume 11) and the maps were shown.
    EXPECT_EQ(doc.currentNrOfPredictors, 3);
    EXPECT_TRUE(window.mapsChanged);
    EXPECT_EQ(doc.betaMaps, nullptr); // the run's GLM state is released at its end
    // The maps must outlive the release of the fit's own state, because the window still shows
    // them after the run.
    ASSERT_NE(doc.mapValues, nullptr);

    // Curve 0 is the mean of the ROI's unsigned samples at every volume; an empty ROI stays 0.
    for (int t = 0; t < 12; t++) {
        // For volume 0 the three voxels hold 266, 378 and 346, a mean of 330; each later volume
        // adds 101, which gives 1441 for volume 11.
        double sum = 0.0;
        for (const auto& [x, y, z] : voxels)
            sum += phantomSample(x, y, z, t);
        EXPECT_NEAR(roi->getValue(0, t), sum / 3.0, 1e-3) << t;
        EXPECT_EQ(emptyRoi->getValue(0, t), 0.0f) << t;
    }
    EXPECT_EQ(roi->currentTimePoint, 11);
}

TEST_F(RealTimeLoop, PreprocessingOnAGridWithoutSliceDistanceIsNamedInTheInfoPane) {
    const QStringList acquired = simulate(3);
    ASSERT_EQ(acquired.size(), 3);
    prepareRun(3);
    // Both stages are switched on while thickness, gap and slice distance are 0, so neither has a
    // usable grid. The run must go on with the volumes as read and say so in the pane, not in a
    // dialog.
    doc.MotionCorrection = true;
    doc.SpatialGaussianSmoothing = true;
    doc.SpatialSmoothingFWHM = 2.0f;
    doc.InplaneResolutionX = doc.InplaneResolutionY = 3.0f;
    doc.SliceThickness = 0.0f;
    doc.SliceGap = 0.0f;
    doc.sliceDistance = 0.0f;

    doc.runRealTimeLoop();

    // Three volumes are too few for maps; nothing else is said in a box.
    EXPECT_EQ(dialogs.texts(), QStringList{noMapsSaved});
    ASSERT_EQ(plugin.paneBefore.size(), 3);
    const QString grid = QStringLiteral("(%1 x %2 x %3 voxels of 3 x 3 x 0 mm): the volume stays as read")
                             .arg(columns)
                             .arg(rows)
                             .arg(slices);
    // The status of volumes 1 and 2, shown before the next volume, and of the last one.
    for (const QString& pane : {plugin.paneBefore[1], plugin.paneBefore[2], plugin.paneAtAfterRun}) {
        EXPECT_TRUE(pane.contains("Motion correction cannot run on this volume's grid " + grid)) << pane.toStdString();
        EXPECT_TRUE(pane.contains("Smoothing cannot run on this volume's grid " + grid)) << pane.toStdString();
    }
    // Equal checksums show that neither stage altered a single sample.
    for (int v = 0; v < 3; v++)
        EXPECT_EQ(md5(v), acquired[v]) << "volume " << v << " stays as read";
}

TEST_F(RealTimeLoop, RunWithoutVolumesGoesStraightToTheEnd) {
    // Nothing is simulated. With 0 volumes the loop must not wait for a first file, as that would
    // end in a time-out message, yet it still has to make the end-of-run call and save the
    // project.
    prepareRun(0);
    doc.runRealTimeLoop();
    EXPECT_EQ(dialogs.texts(), QStringList{noMapsSaved});
    EXPECT_EQ(plugin.events, QStringList{"R"});
    EXPECT_FALSE(window.runActive);
    EXPECT_EQ(window.recordButtonState, 2);
    const QString saved = plainPane(window);
    EXPECT_TRUE(saved.startsWith("volume 0, elapsed time:")) << saved.toStdString();
    EXPECT_TRUE(saved.endsWith("Recorded data saved as \"run1.fmr\". Ready.")) << saved.toStdString();
    EXPECT_EQ(storedVolumeCount(), 0);
}

TEST_F(RealTimeLoop, TimeOutKeepsTheVolumesReadAndLeavesNoStopRequest) {
    const QStringList acquired = simulate(4);
    // Seven volumes are expected but four are written, so the wait for index 4 runs into the
    // time-out.
    prepareRun(7);
    doc.timeOutMs = 400;
    // A stop requested while the loop waits for a file that never comes.
    plugin.onAfter = [&](int n) {
        // Index 3 is the last volume that arrives. 100 ms later the loop is inside its 400 ms
        // wait, so the request and the time-out fall into the same wait.
        if (n == 3)
            QTimer::singleShot(100, &window, [] { stopRequest = true; });
    };

    doc.runRealTimeLoop();

    // The time-out is reported and not an interruption by the user. The request must still be
    // cleared, or it would be left over for the next run.
    EXPECT_EQ(dialogs.texts(), (QStringList{"TIME OUT ERROR: expected file did not arrive!", noMapsSaved}));
    EXPECT_EQ(plugin.events, callsOfVolumes(4));
    for (int v = 0; v < 4; v++)
        EXPECT_EQ(md5(v), acquired[v]) << "volume " << v;
    EXPECT_EQ(window.stopTimePoint, 99);
    EXPECT_EQ(window.currentTimePoint, 3);
    EXPECT_FALSE(stopRequest);
    EXPECT_FALSE(window.runActive);
    // The project is stored with the number of volumes actually read, not with the seven that were
    // planned.
    EXPECT_EQ(storedVolumeCount(), 4);
    EXPECT_TRUE(plugin.paneAtAfterRun.contains("volume 4 (4),"));
    // "Ready." belongs to the status of the last planned volume, which this run did not reach.
    EXPECT_FALSE(plugin.paneAtAfterRun.contains("Ready."));
    EXPECT_TRUE(plainPane(window).startsWith("volume 4, elapsed time:"));
}

TEST_F(RealTimeLoop, StopDuringThePacingWaitFinishesTheVolumeAndReadsOneMore) {
    const QStringList acquired = simulate(6);
    prepareRun(6);
    doc.TR = 800.0f;
    // Makes the loop hold each volume back until its time on the run clock: 0, 800 and 1600 ms for
    // the first three at this TR.
    window.forceTRDelay = true;
    // What Record does during a run, shortly after volume 2 has started its wait for 1600 ms.
    plugin.onBefore = [&](int n) {
        // The timer fires while the loop processes events during its wait. Clearing forceTRDelay
        // releases the wait, and the request then ends the run after the current volume.
        if (n == 2)
            QTimer::singleShot(60, &window, [&] {
                stopRequest = true;
                window.forceTRDelay = false;
            });
    };

    doc.runRealTimeLoop();

    EXPECT_EQ(dialogs.texts(), (QStringList{"RECORDING INTERRUPTED BY USER", noMapsSaved}));
    EXPECT_EQ(plugin.events, callsOfVolumes(3));
    ASSERT_EQ(plugin.afterTimes.size(), 3u);
    // The wait of 1600 ms ended at its next check, long before its end.
    EXPECT_LT(plugin.afterTimes[2] - plugin.beforeTimes[2], 800);
    // The loop notices the stop after reading index 3, so that volume is in memory but has no
    // plug-in calls and is not counted in the stored project; index 4 is untouched.
    EXPECT_EQ(md5(3), acquired[3]); // read, then not processed
    EXPECT_TRUE(volumeIsEmpty(4));
    // The index of the last processed volume, so the stored count is one more: 3.
    EXPECT_EQ(window.stopTimePoint, 2);
    EXPECT_FALSE(stopRequest);
    EXPECT_FALSE(window.runActive);
    EXPECT_EQ(storedVolumeCount(), 3);
    EXPECT_TRUE(plugin.paneAtAfterRun.contains("volume 3 (3),"));
    EXPECT_FALSE(plugin.paneAtAfterRun.contains("Ready.")) << plugin.paneAtAfterRun.toStdString();
    EXPECT_TRUE(plainPane(window).startsWith("volume 3, elapsed time:"));
    EXPECT_TRUE(plainPane(window).endsWith("Ready."));
}

TEST_F(RealTimeLoop, StopRequestLeftFromBeforeDoesNotStopTheRun) {
    simulate(3);
    prepareRun(3);
    // Set after SetUp has cleared it, as if an earlier run had left it behind. The loop must reset
    // it at its start, or this run would end early.
    stopRequest = true;
    doc.runRealTimeLoop();
    EXPECT_EQ(dialogs.texts(), QStringList{noMapsSaved});
    EXPECT_EQ(plugin.events, callsOfVolumes(3));
    EXPECT_EQ(window.stopTimePoint, 99);
    EXPECT_TRUE(plugin.paneAtAfterRun.endsWith("Ready."));
}

TEST_F(RealTimeLoop, PacingLetsEachVolumeThroughAtItsTimeWithoutBusyWaiting) {
    constexpr int volumes = 8;
    constexpr qint64 tr = 500;
    simulate(volumes);
    prepareRun(volumes);
    doc.TR = static_cast<float>(tr);
    window.forceTRDelay = true;

    // Processor time of the whole process before and after the run. A loop that spun while waiting
    // would use about as much processor time as wall time.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    // Read from the plug-in's clock so that it can be compared with the recorded call times. It is
    // the earliest moment at which the run clock can have started.
    const qint64 called = plugin.clock.elapsed();
    doc.runRealTimeLoop();
    const qint64 wallMs = wall.elapsed();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto cpuMs = [](const rusage& u) {
        // User and system time together in milliseconds: 1 s and 250000 µs give 1250.
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    const double cpu = cpuMs(after) - cpuMs(before);

    EXPECT_EQ(dialogs.texts(), QStringList{noMapsSaved});
    ASSERT_EQ(plugin.afterTimes.size(), std::size_t(volumes));
    // Volume n goes on n TRs after the run clock started, which lies between the call and the
    // plug-in's first call; what follows the wait takes a few milliseconds, and a loaded machine
    // may be late, but the targets lie on the run clock: lateness does not add up, and no volume
    // waits a TR more.
    for (int n = 1; n < volumes; n++) {
        // For n = 3 the volume may not pass earlier than 1490 ms after the call, with 10 ms
        // allowed for timer rounding, and must pass less than 1750 ms after the first plug-in
        // call. Volume 0 is left out because it has nothing to wait for.
        EXPECT_GE(plugin.afterTimes[n], called + n * tr - 10) << n;
        EXPECT_LT(plugin.afterTimes[n], plugin.beforeTimes[0] + n * tr + tr / 2) << n;
    }
    // Seven waits of 500 ms, less the same 10 ms: at least 3490 ms.
    EXPECT_GE(wallMs, (volumes - 1) * tr - 10);
    EXPECT_LT(cpu, 0.5 * static_cast<double>(wallMs)) << "cpu " << cpu << " ms of " << wallMs << " ms";

    // The status shows the planned wait of the paced volume.
    const QRegularExpressionMatch wait = QRegularExpression("VolWaitTime: (-?\\d+) ms").match(plugin.paneBefore[2]);
    ASSERT_TRUE(wait.hasMatch()) << plugin.paneBefore[2].toStdString();
    EXPECT_GT(wait.captured(1).toInt(), 0);
    EXPECT_LE(wait.captured(1).toInt(), tr);
}

TEST_F(RealTimeLoop, ServesTheToolWindowsAndWritesTheFeedbackFiles) {
    simulate(3);
    prepareRun(3);
    FakeNeurofeedback display(window);
    FakeLetterDecoder decoder;
    FakeClassifier classifier;
    // The window gets plain pointers to locals; they stay valid during the run because the loop
    // returns before the test body ends.
    window.neurofeedbackDlg = &display;
    window.boldDecoder = &decoder;
    window.realTimeSVMDlg = &classifier;

    doc.runRealTimeLoop();

    EXPECT_EQ(dialogs.texts(), QStringList{noMapsSaved});
    // Hidden files are listed too, so a temporary file left behind by the writing would also fail
    // the test. File numbers count from 1, volume indices from 0.
    EXPECT_EQ(QDir(feedbackFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"run1-s2-1.bpg", "run1-s2-2.bpg", "run1-s2-3.bpg", "run1LetterDisplay-1.png",
                           "run1LetterDisplay-2.png", "run1LetterDisplay-3.png"}));
    const std::vector<QByteArray> lines = {"0.25 0\n", "0.75 1\n", "1.25 2\n"};
    for (int n = 0; n < 3; n++) {
        QFile pong(feedbackFolder() + QStringLiteral("/run1-s2-%1.bpg").arg(n + 1));
        ASSERT_TRUE(pong.open(QIODevice::ReadOnly));
        EXPECT_EQ(pong.readAll(), lines[static_cast<std::size_t>(n)]) << n;
    }
    QImage letters(feedbackFolder() + "/run1LetterDisplay-2.png", "PNG");
    ASSERT_FALSE(letters.isNull());
    EXPECT_EQ(letters.pixel(3, 3), qRgb(0, 200, 0));

    EXPECT_EQ(display.repaints, 3);
    EXPECT_EQ(display.svmOptionUpdates, 3);
    EXPECT_EQ(decoder.steps, 3);
    // The fake's mode asks for predictions within a condition, so each volume takes the point
    // branch and the trial branch stays unused.
    EXPECT_EQ(classifier.pointPredictions, 3);
    EXPECT_EQ(classifier.trialPredictions, 0);
    EXPECT_EQ(classifier.toggles, 1); // switched off at the end of the run
    EXPECT_FALSE(classifier.running);
    // The status of volume 0 must show a measured time, not the "none" that is printed when no
    // feedback was written.
    EXPECT_TRUE(plugin.paneBefore[1].contains(QRegularExpression("FeedbackTime: \\d+ ms")))
        << plugin.paneBefore[1].toStdString();
}

TEST_F(RealTimeLoop, ThermometerImagesOfABaselineOnlyRun) {
    simulate(4);
    // Without the Task condition the protocol has nothing but the baseline, and the design no
    // predictor besides the confounds.
    prepareRun(4, false);
    FakeNeurofeedback display(window);
    display.type = FeedbackType::Thermometer;
    window.neurofeedbackDlg = &display;

    doc.runRealTimeLoop();

    EXPECT_EQ(dialogs.texts(), QStringList{noMapsSaved});
    EXPECT_EQ(QDir(feedbackFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"run1-1.png", "run1-2.png", "run1-3.png", "run1-4.png"}));
    for (int n = 0; n < 4; n++) {
        QImage image(feedbackFolder() + QStringLiteral("/run1-%1.png").arg(n + 1), "PNG");
        ASSERT_FALSE(image.isNull()) << n;
        EXPECT_EQ(image.size(), QSize(24, 12));
        // File run1-3.png belongs to index 2 and so must have red 20; an image taken one volume
        // early or late would show here.
        EXPECT_EQ(image.pixel(0, 0), qRgb(10 * n, 50, 90)) << n;
    }
    // The protocol holds the baseline alone: the confounds are fitted from volume 0 on.
    EXPECT_EQ(doc.NrOfPredictors, 0);
    // The two confounds alone, one fewer than in the run with a task.
    EXPECT_EQ(doc.currentNrOfPredictors, 2);
    EXPECT_TRUE(window.mapsChanged);
    EXPECT_TRUE(plugin.paneAtAfterRun.endsWith("Ready."));
}

TEST_F(RealTimeLoop, FeedbackFolderThatCanNotBeWrittenIsReportedOnce) {
    {
        // The block closes the file before the loop starts. Opening it for writing creates it, so
        // a folder of that name cannot be made.
        QFile blocker(feedbackFolder()); // a file where the folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    simulate(4);
    prepareRun(4);
    FakeNeurofeedback display(window);
    display.type = FeedbackType::Thermometer;
    window.neurofeedbackDlg = &display;

    doc.runRealTimeLoop();

    // Four volumes fail to write their feedback but produce one message, since a dialog per volume
    // would hold up the run. ASSERT protects the two index accesses below.
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.texts()[0], "ERROR: Can not create feedback folder \"" + feedbackFolder() + "/\"!");
    EXPECT_EQ(dialogs.texts()[1], noMapsSaved);
    EXPECT_EQ(display.repaints, 4); // the run went on
    EXPECT_EQ(plugin.events, callsOfVolumes(4));
    EXPECT_TRUE(plainPane(window).endsWith("Ready."));
}

// A plug-in whose log window is closed while the loop processes events: the host deletes the object.
class ClosingPlugin : public TestPlugin {
public:
    // Keeps its call list by reference in the test, because the object is deleted during the run
    // and the record has to survive it. It must be created with new, as it deletes itself.
    ClosingPlugin(Kestrion& mainWindow, QStringList& calls, int closeAtVolume)
        : window(mainWindow), calls(calls), closeAtVolume(closeAtVolume) {}
    void before() override {
        calls.append(QStringLiteral("B%1").arg(window.currentTimePoint));
        if (window.currentTimePoint == closeAtVolume)
            QTimer::singleShot(0, &window, [this] {
                // The entry is removed while currentPluginPath still holds its key, and the
                // deletion comes last, so the window has no pointer to the object once it is gone.
                window.plugins.remove(window.currentPluginPath);
                window.currentPluginPath.clear();
                delete this;
            });
    }
    void after() override { calls.append(QStringLiteral("A%1").arg(window.currentTimePoint)); }
    void finished() override { calls.append(QStringLiteral("R")); }

private:
    Kestrion& window;
    QStringList& calls;
    int closeAtVolume;
};

TEST_F(RealTimeLoop, PluginClosedDuringAVolumeGetsNoFurtherCall) {
    simulate(3);
    prepareRun(3);
    QStringList calls;
    // Replaces the fixture's plug-in under the same key, so the loop talks to the closing one.
    window.plugins.insert(pluginPath, new ClosingPlugin(window, calls, 1));

    doc.runRealTimeLoop();

    // The object disappears between the two calls for volume 1, so A1 and the final R must be
    // missing. The loop has to look the plug-in up again for each call and not keep a pointer
    // across event processing.
    EXPECT_EQ(calls, (QStringList{"B0", "A0", "B1"}));
    EXPECT_EQ(dialogs.texts(), QStringList{noMapsSaved});
    EXPECT_EQ(storedVolumeCount(), 3); // the run went on without its plug-in
}

TEST_F(RealTimeLoop, RunWithoutConditionsEndsTheProgram) {
    prepareRun(3);
    // Everything else stays prepared, so the missing conditions are the one difference from a
    // normal run; the list and its count are emptied together.
    doc.conditions.clear();
    doc.NrOfConditions = 0;
    // The statement runs in a child process, so the exit does not end the test program. Exit code
    // 1 is required, while the empty pattern accepts any error output.
    EXPECT_EXIT(doc.runRealTimeLoop(), ::testing::ExitedWithCode(1), "");
}

} // namespace
