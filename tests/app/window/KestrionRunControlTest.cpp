// Record and the closing of an analysis. The runs are written by the scanner simulator before
// Record is pressed, so the run goes through without waiting; the standard GLM that Record fits
// after the loop is refitted with statsmodels (check_standard_glm.py) from the stored volumes.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursesContainer.h"
#include "app/views/QtCOpenGLView.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "classify/RealTimeClassifierControl.h"
#include "feedback/FeedbackDisplays.h"
#include "scanner/preprocessing/RigidMotion.h"
#include "settings/RunSettingsWriter.h"
#include "support/FileTestSupport.h"
#include "support/RecordedRunSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ScannerSimulator.h"
#include "support/SimulatedRunSettings.h"
#include "support/TestPlugin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace recordedrun;

const QString motionInfo =
    QStringLiteral("INFO: This data set did not allow to perform 3D motion correction properly.");

// Keeps the maps the loop held at the end of the run.
class MapsAtRunEnd : public TestPlugin {
public:
    explicit MapsAtRunEnd(const Kestrion& window) : window(window) {}
    void finished() override {
        const QtMendrelDoc& doc = *window.functionalDoc;
        const std::size_t values = static_cast<std::size_t>(doc.NrOfMaps) * columns * rows * slices;
        if (doc.mapValues)
            maps.assign(doc.mapValues, doc.mapValues + values);
    }
    std::vector<float> maps;

private:
    const Kestrion& window;
};

class FakeNeurofeedback : public NeurofeedbackDisplay {
public:
    explicit FakeNeurofeedback(bool& deleted) : deleted(deleted) {}
    ~FakeNeurofeedback() override { deleted = true; }
    FeedbackType feedbackType() const override { return FeedbackType::Thermometer; }
    QImage displayImage() const override { return {}; }
    float pongValue() const override { return 0.0f; }
    int targetLevel() const override { return 0; }
    void repaintDisplay() override {}
    void updateSVMOutputOption() override {}
    void checkDelayedFeedback() override {}
    float feedbackMaximum(int) const override { return 0.0f; }
    void loadMaxPSCValues() override {}

private:
    bool& deleted;
};

class FakeClassifier : public RealTimeClassifierControl {
public:
    explicit FakeClassifier(bool& deleted) : deleted(deleted) {}
    ~FakeClassifier() override { deleted = true; }
    bool incrementalPredictionRunning() const override { return false; }
    EstimationMode estimationMode() const override { return EstimationMode::PredictionAtEndOfTrial; }
    void predictTrial() override {}
    void predictPointInCondition() override {}
    void toggleIncrementalPrediction() override {}
    const RealTimePredictor& predictionState() const override { return state; }

private:
    RealTimePredictor state;
    bool& deleted;
};

class RecordSlot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* folder : {"watch", "target", "protocols"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        savedFolder = QDir::currentPath();
        stopRequest = false;
        motionFitFailed = false;

        // '<' and '&' in the name: the info pane must show it as written.
        window.settingsDirectory = dir.path() + '/';
        window.settingsFileName = "a<b>&c-1.ksr";
        window.settingsFilePath = window.settingsDirectory + window.settingsFileName;
        window.recordButtonState = 1;

        settings = simulatedDicomRun(dir.filePath("watch/"), targetFolder(), columns, rows, slices, runVolumes, 1000);
        settings.timeOutMs = 5000;
        settings.StimulationProtocol = dir.filePath("protocols/task.prt");
        settings.MotionCorrection = false;
        ASSERT_TRUE(writeBytes(settings.StimulationProtocol, taskProtocol));
    }

    void TearDown() override {
        window.plugins.clear();
        window.currentPluginPath.clear();
        window.closeAnalysis();
        QDir::setCurrent(savedFolder);
        stopRequest = false;
        motionFitFailed = false;
    }

    QString targetFolder() const { return dir.filePath("target/"); }

    void writeSettings() { writeRunSettingsFile(settings, window.settingsFilePath); }

    // The whole run lies in the watch folder before Record is pressed.
    void writeRun() {
        QString output;
        ASSERT_TRUE(writeSimulatedRun(dir.filePath("watch"), &output)) << output.toStdString();
    }

    QString paneText() const { return paneLines(window.infoPane); }

    QString savedFolder;
    QTemporaryDir dir;
    RecordingDialogHandler dialogs;
    Kestrion window;
    RunSettings settings;
};

// Record with no settings file, and Record during a run: no new documents, no preparation.
TEST_F(RecordSlot, WithoutSettingsFileOrDuringARunNoRunStarts) {
    writeSettings();
    writeRun();
    window.stateTimer->start();

    window.recordButtonState = 0;
    window.slotRealTimeAnalysis();
    EXPECT_FALSE(window.runActive);
    EXPECT_EQ(window.functionalDoc, nullptr);
    EXPECT_TRUE(window.stateTimer->isActive());
    EXPECT_FALSE(stopRequest);

    window.recordButtonState = 1;
    window.runActive = true;
    window.forceTRDelay = true;
    window.slotRealTimeAnalysis();
    EXPECT_TRUE(stopRequest);
    EXPECT_FALSE(window.forceTRDelay);
    EXPECT_TRUE(window.runActive);
    EXPECT_EQ(window.functionalDoc, nullptr);
    EXPECT_TRUE(window.stateTimer->isActive());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    window.runActive = false;
}

// A multi-run project whose first listed run has no settings file: one message naming the file, the
// line and the run, no analysis; the window goes back to following the settings files.
TEST_F(RecordSlot, MultiRunProjectWithoutItsRunsIsRefused) {
    const QByteArray multiRunFile =
        "\nFileVersion: 4\nMergeType: 1\nTitle: \"Two runs\"\nParadigmHelpFile: \"\"\nIFISfMRIAnalysisTests: tdat\n"
        "IFISfMRIAnalysisOptions: tdat\nMergeAverageTimeCourse: 0\nMergeSeparatePredictors: 1\nTargetFolder: \"" +
        targetFolder().toUtf8() + "\"\nProjectName: \"joint\"\nMergeFiles: \"run-1\" \"run-2\"\n";
    ASSERT_TRUE(writeBytes(window.settingsFilePath, multiRunFile));
    window.stateTimer->start();

    window.slotRealTimeAnalysis();

    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR in \"" + window.settingsFilePath +
                                           "\", line 12: run 1 (\"run-1\"): its settings file \"" +
                                           window.settingsDirectory + "run-1.ksr\" is missing."});
    EXPECT_FALSE(window.runActive);
    EXPECT_FALSE(window.runProcessed);
    EXPECT_FALSE(window.multiRunAnalyzed);
    ASSERT_NE(window.functionalDoc, nullptr);
    EXPECT_EQ(window.functionalDoc->glmValues, nullptr);
    EXPECT_FALSE(QFile::exists(targetFolder() + "joint.mdm"));
    EXPECT_TRUE(window.stateTimer->isActive());
}

// The first file never arrives: the preparation's message, no run, no GLM; the state timer runs
// again so that the window follows the settings files, and the pane keeps the starting text until
// the next tick.
TEST_F(RecordSlot, FailedPreparationLeavesNoRunAndNoGlm) {
    settings.timeOutMs = 300;
    writeSettings();
    window.stateTimer->start();

    window.slotRealTimeAnalysis();

    EXPECT_EQ(dialogs.texts(), QStringList{"TIME OUT: Expected first file did not arrive!"});
    EXPECT_FALSE(window.runActive);
    EXPECT_FALSE(window.runProcessed);
    EXPECT_EQ(window.recordButtonState, 1);
    EXPECT_TRUE(window.stateTimer->isActive());
    EXPECT_EQ(window.nextButtonState, 0);
    EXPECT_EQ(window.previousButtonState, 0);
    ASSERT_NE(window.functionalDoc, nullptr);
    EXPECT_EQ(window.functionalDoc->glmValues, nullptr);
    EXPECT_FALSE(QFile::exists(targetFolder() + "run1.glm"));
    // (The rich-text pane drops the text's leading blank.)
    EXPECT_EQ(paneText(), "Current settings file: \"a<b>&c-1.ksr\".\n\nProcessing...\n");
}

// A project name that would store the run as hidden files (".fmr", ".stc", ...) is refused before
// anything is read or written, however the settings file got it.
TEST_F(RecordSlot, AProjectNameThatWouldHideTheRunsFilesIsRefused) {
    writeRun();
    const struct {
        const char* projectName;
        const char* problem;
    } cases[] = {
        {"", "ERROR: \"ProjectName\" is empty: the run's files would be named \".fmr\", \".stc\", \".glm\" and so "
             "on, and a folder listing hides such names. Give the run a project name."},
        {".run1", "ERROR: \"ProjectName\" \".run1\" begins with a dot: the run's files would begin with it too, and "
                  "a folder listing hides such names. Give the run a name that begins with another character."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.projectName);
        dialogs.clear();
        settings.ProjectName = c.projectName;
        writeSettings();
        window.slotRealTimeAnalysis();
        EXPECT_EQ(dialogs.texts(),
                  QStringList{QString::fromUtf8(c.problem) +
                              QStringLiteral("\n\nSettings file: \"%1\"").arg(window.settingsFilePath)});
        EXPECT_FALSE(window.runActive);
        EXPECT_FALSE(window.runProcessed);
        EXPECT_EQ(window.recordButtonState, 1);
        EXPECT_TRUE(QDir(targetFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST_F(RecordSlot, CompleteRunEndsWithTheStandardGlmAndItsTMaps) {
    writeSettings();
    writeRun();

    window.slotRealTimeAnalysis();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_FALSE(window.runActive);
    EXPECT_TRUE(window.runProcessed);
    EXPECT_EQ(window.recordButtonState, 0);
    EXPECT_TRUE(window.stateTimer->isActive());
    EXPECT_EQ(window.stateTimer->interval(), 1000);
    EXPECT_TRUE(window.mapsChanged);
    EXPECT_EQ(window.mergeFiles, QStringList{window.settingsDirectory + "a<b>&c-1"});
    EXPECT_EQ(window.nrOfMergeFiles, 1);

    ASSERT_NE(window.functionalDoc, nullptr);
    ASSERT_NE(window.anatomicalDoc, nullptr);
    const QtMendrelDoc& doc = *window.functionalDoc;
    EXPECT_EQ(doc.view, window.functionalView);
    EXPECT_EQ(window.anatomicalDoc->view, window.anatomicalView);
    EXPECT_EQ(window.anatomicalDoc->projectType, ".vmr");
    ASSERT_NE(window.functionalView, nullptr);
    EXPECT_FALSE(window.functionalView->isHidden());
    EXPECT_EQ(doc.ContrastNames, QStringList{"Task vs. Rest"});
    EXPECT_EQ(window.currentTimePoint, runVolumes - 1);
    EXPECT_TRUE(QFile::exists(targetFolder() + "run1.fmr"));
    EXPECT_TRUE(QFile::exists(targetFolder() + "run1.glm"));
    EXPECT_TRUE(QFile::exists(targetFolder() + "run1_WithConfounds_run-1.rtc"));
    checkStandardGlmWithReference(doc, dir.filePath("glm.bin"));
}

// Record pressed while volume 13 is processed: the loop stores volumes 0 to 13, and the standard
// GLM is fitted over those as after a complete run (not the loop's last maps), never over the
// volumes that were not read.
TEST_F(RecordSlot, RecordDuringTheRunStopsItAndTheStoredVolumesAreFitted) {
    writeSettings();
    writeRun();
    int volumes = 0;
    VolumeHook pressRecord([&] {
        if (++volumes == 14)
            window.slotRealTimeAnalysis();
    });
    window.plugins.insert("/plugins/press-record.so", &pressRecord);
    window.currentPluginPath = "/plugins/press-record.so";

    window.slotRealTimeAnalysis();

    EXPECT_EQ(dialogs.texts(), QStringList{"RECORDING INTERRUPTED BY USER"})
        << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(window.stopTimePoint, 13);
    EXPECT_FALSE(stopRequest);
    EXPECT_FALSE(window.runActive);
    EXPECT_TRUE(window.runProcessed);
    EXPECT_TRUE(window.stateTimer->isActive());
    EXPECT_TRUE(QFile::exists(targetFolder() + "run1.glm"));
    ASSERT_NE(window.functionalDoc, nullptr);
    EXPECT_EQ(window.functionalDoc->NrOfVolumes, 14);
    EXPECT_EQ(window.interruptedRunVolumeCount, 14);
    checkStandardGlmWithReference(*window.functionalDoc, dir.filePath("glm.bin"));
}

// Abort pressed while the standard GLM is fitted: the stored run stays whole, no GLM is held or
// written, the maps of the loop stay, and nothing is reported (the user asked for it).
TEST_F(RecordSlot, AbortedStandardGlmKeepsTheStoredRunAndTheLoopsMaps) {
    writeSettings();
    writeRun();
    MapsAtRunEnd loopMaps(window);
    window.plugins.insert("/plugins/maps.so", &loopMaps);
    window.currentPluginPath = "/plugins/maps.so";
    // The user presses the button of each progress dialog at its second value.
    dialogs.abortProgressAtStep = 2;

    window.slotRealTimeAnalysis();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    ASSERT_EQ(dialogs.progresses.size(), 2);
    const RecordedProgress &save = dialogs.progresses[0], &glm = dialogs.progresses[1];
    EXPECT_EQ(save.title, " Saving Analyzed Data... ");
    EXPECT_EQ(save.values.last(), 100) << "the save does not stop half-way";
    EXPECT_EQ(glm.title, " Computing Standard GLM... ");
    EXPECT_TRUE(glm.aborted);
    ASSERT_EQ(glm.values.size(), 3) << "two slices, then the end";
    EXPECT_EQ(glm.values.last(), 100);

    EXPECT_TRUE(window.runProcessed);
    EXPECT_FALSE(window.runActive);
    EXPECT_TRUE(window.stateTimer->isActive());
    ASSERT_NE(window.functionalDoc, nullptr);
    const QtMendrelDoc& doc = *window.functionalDoc;
    EXPECT_EQ(doc.glmValues, nullptr);
    EXPECT_EQ(doc.designMatrix, nullptr);
    EXPECT_FALSE(QFile::exists(targetFolder() + "run1.glm"));
    EXPECT_FALSE(QFile::exists(targetFolder() + "run1_WithConfounds_run-1.rtc"));
    for (const char* stored : {"run1.fmr", "run1.stc", "run1.amr", "run1.ctr", "run1.roi", "run1-firstvol.img"})
        EXPECT_TRUE(QFile::exists(targetFolder() + stored)) << stored;
    ASSERT_FALSE(loopMaps.maps.empty());
    ASSERT_NE(doc.mapValues, nullptr);
    EXPECT_TRUE(std::equal(loopMaps.maps.begin(), loopMaps.maps.end(), doc.mapValues));
}

// A fit that failed during the run is reported once after it and no longer holds back the fits of
// the next run; Record on the processed run processes it again.
TEST_F(RecordSlot, MotionFitFailureIsReportedOnceAndCleared) {
    writeSettings();
    writeRun();
    int volumes = 0;
    VolumeHook failingFit([&] {
        if (++volumes == 3)
            motionFitFailed = true;
    });
    window.plugins.insert("/plugins/failing-fit.so", &failingFit);
    window.currentPluginPath = "/plugins/failing-fit.so";

    window.slotRealTimeAnalysis();

    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(dialogs.messages[0].text, motionInfo);
    EXPECT_TRUE(dialogs.messages[0].informative.isEmpty());
    EXPECT_FALSE(motionFitFailed);
    EXPECT_TRUE(window.runProcessed);
    EXPECT_NE(window.functionalDoc->glmValues, nullptr);
    EXPECT_EQ(volumes, runVolumes);

    // The state timer's tick shows a processed run as Record state 2.
    window.plugins.clear();
    window.currentPluginPath.clear();
    window.recordButtonState = 2;
    window.runProcessed = false;
    window.slotRealTimeAnalysis();
    EXPECT_EQ(dialogs.messages.size(), 1) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(window.runProcessed);
    EXPECT_EQ(window.recordButtonState, 0);
    ASSERT_NE(window.functionalDoc, nullptr);
    EXPECT_EQ(window.functionalDoc->NrOfVolumes, runVolumes);
    EXPECT_NE(window.functionalDoc->glmValues, nullptr);
}

TEST_F(RecordSlot, CloseAnalysisDeletesTheRunsWindowsDocumentsAndViews) {
    bool neurofeedbackDeleted = false, classifierDeleted = false;
    window.neurofeedbackDlg = new FakeNeurofeedback(neurofeedbackDeleted);
    window.realTimeSVMDlg = new FakeClassifier(classifierDeleted);
    window.functionalDoc = new QtMendrelDoc;
    window.functionalView = new QtMendrelView(window.functionalDoc, &window);
    window.anatomicalDoc = new QtMendrelDoc;
    window.anatomicalView = new QtMendrelView(window.anatomicalDoc, &window);
    window.surfaceView = new QtCOpenGLView(&window);
    const QPointer<QtMendrelDoc> functional = window.functionalDoc, anatomical = window.anatomicalDoc;
    const QPointer<QWidget> functionalView = window.functionalView, anatomicalView = window.anatomicalView,
                            surfaceView = window.surfaceView;
    RenderArea plotArea(&window);
    window.timeCourseAreas[1] = &plotArea;
    TimeCoursesContainer container(&window);
    window.timeCoursesContainer = &container;
    window.show();
    plotArea.show();
    container.show();
    window.currentTimePoint = 12;

    window.closeAnalysis();

    EXPECT_TRUE(neurofeedbackDeleted);
    EXPECT_TRUE(classifierDeleted);
    EXPECT_EQ(window.neurofeedbackDlg, nullptr);
    EXPECT_EQ(window.realTimeSVMDlg, nullptr);
    for (const QPointer<QtMendrelDoc>& doc : {functional, anatomical})
        EXPECT_TRUE(doc.isNull());
    for (const QPointer<QWidget>& view : {functionalView, anatomicalView, surfaceView})
        EXPECT_TRUE(view.isNull());
    EXPECT_EQ(window.functionalDoc, nullptr);
    EXPECT_EQ(window.anatomicalDoc, nullptr);
    EXPECT_EQ(window.functionalView, nullptr);
    EXPECT_EQ(window.anatomicalView, nullptr);
    EXPECT_EQ(window.surfaceView, nullptr);
    EXPECT_FALSE(plotArea.isVisible());
    EXPECT_FALSE(container.isVisible());
    EXPECT_EQ(window.currentTimePoint, -1);
    window.timeCourseAreas[1] = nullptr;
    window.timeCoursesContainer = nullptr;
}

} // namespace
