// Record on a multi-run settings file: three runs recorded by the program (with different task
// orders) are analysed together; the design files, the study list, the GLM of all runs (refitted
// with numpy and statsmodels by check_multirun_glm.py), the contrasts of the conditions, the ROI
// time course of another run and the run selectors.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/Kestrion.h"
#include "core/formats/StcFile.h"
#include "realtime/stored/MultiRunDesign.h"
#include "support/FileTestSupport.h"
#include "support/RecordedRunSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/SimulatedRunSettings.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace recordedrun;

struct RecordedRun {
    QByteArray protocol;
    SimulatedTaskRun simulation;
};

const std::vector<RecordedRun> recordedRuns = {
    {volumesPrtText("Run 1", {{"Rest", {{1, 6}, {12, 16}}, "160 160 160"}, {"Task A", {{7, 11}}, "255 80 40"}}),
     {runVolumes, 3, 6}},
    {volumesPrtText("Run 2", {{"Rest", {{1, 2}, {7, 10}, {15, 16}}, "160 160 160"},
                              {"Task B", {{3, 6}}, "40 80 255"},
                              {"Task A", {{11, 14}}, "255 80 40"}}),
     {runVolumes, 5, 10}},
    {volumesPrtText("Run 3", {{"Rest", {{1, 3}, {8, 10}, {15, 16}}, "160 160 160"},
                              {"Task A", {{4, 7}}, "255 80 40"},
                              {"Task B", {{11, 14}}, "40 80 255"}}),
     {runVolumes, 7, 3}},
};

class MultiRunAnalysis : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        ASSERT_TRUE(folder->isValid());
        const QString saved = QDir::currentPath();
        RecordingDialogHandler dialogs;
        Kestrion recorder;
        ASSERT_TRUE(QDir(folder->path()).mkpath("joint"));
        for (std::size_t r = 0; r < recordedRuns.size(); r++) {
            const QString n = QString::number(r + 1);
            for (const QString& sub : {"watch" + n, "target" + n})
                ASSERT_TRUE(QDir(folder->path()).mkpath(sub));
            RunSettings s = simulatedDicomRun(folder->filePath("watch" + n + "/"), folder->filePath("target" + n + "/"),
                                              columns, rows, slices, runVolumes, 1000);
            s.ProjectName = "run" + n;
            s.SlicePrefix = "run" + n + "-";
            s.MotionCorrection = false;
            s.StimulationProtocol = folder->filePath("run" + n + ".prt");
            ASSERT_TRUE(writeBytes(s.StimulationProtocol, recordedRuns[r].protocol));
            recorder.settingsDirectory = folder->path() + '/';
            recorder.settingsFileName = "run-" + n + ".ksr";
            recorder.settingsFilePath = recorder.settingsDirectory + recorder.settingsFileName;
            writeRunSettingsFile(s, recorder.settingsFilePath);
            QString output;
            ASSERT_TRUE(writeSimulatedRun(folder->filePath("watch" + n), &output, recordedRuns[r].simulation))
                << output.toStdString();
            recorder.recordButtonState = 1;
            recorder.runProcessed = false;
            recorder.slotRealTimeAnalysis();
            ASSERT_TRUE(recorder.runProcessed) << dialogs.texts().join('\n').toStdString();
            recorder.closeAnalysis();
        }
        QDir::setCurrent(saved);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    void SetUp() override {
        savedFolder = QDir::currentPath();
        // Each analysis writes its design and GLM files anew.
        ASSERT_TRUE(QDir(path("joint")).removeRecursively());
        ASSERT_TRUE(QDir(folder->path()).mkpath("joint"));
        window.settingsDirectory = folder->path() + '/';
        window.settingsFileName = "joint.mksr";
        window.settingsFilePath = window.settingsDirectory + window.settingsFileName;
        // The contrast list, the run selectors' connections and the menus, as at start-up.
        window.initVars();
        window.recordButtonState = 1;
    }
    void TearDown() override {
        window.closeAnalysis();
        QDir::setCurrent(savedFolder);
    }

    static QString path(const QString& name) { return folder->filePath(name); }

    void writeMultiRunFile(const QByteArray& runs) {
        const QByteArray text =
            "FileVersion: 4\nMergeType: 1\nTitle: \"Three runs\"\nParadigmHelpFile: \"\"\nIFISfMRIAnalysisTests: tdat\n"
            "IFISfMRIAnalysisOptions: tdat\nMergeAverageTimeCourse: 0\nMergeSeparatePredictors: 0\nTargetFolder: \"" +
            path("joint/").toUtf8() + "\"\nProjectName: \"merged\"\nMergeFiles: " + runs + "\n";
        ASSERT_TRUE(writeBytes(window.settingsFilePath, text));
    }

    // The stored samples of run r (0-based), volume after volume.
    static std::vector<std::vector<uint16_t>> storedVolumes(int r) {
        const QString n = QString::number(r + 1);
        std::vector<std::vector<uint16_t>> volumes(runVolumes, std::vector<uint16_t>(columns * rows * slices));
        std::vector<uint16_t*> pointers;
        for (auto& volume : volumes)
            pointers.push_back(volume.data());
        EXPECT_EQ(
            readStcFile(path("target" + n + "/run" + n + ".stc"), pointers.data(), slices, runVolumes, rows, columns),
            StcStatus::Ok);
        return volumes;
    }

    static QTemporaryDir* folder;
    QString savedFolder;
    RecordingDialogHandler dialogs;
    Kestrion window;
};

QTemporaryDir* MultiRunAnalysis::folder = nullptr;

const QString runList = QStringLiteral("\"run-1\" \"run-2\" \"run-3\"");

TEST_F(MultiRunAnalysis, RecordFitsOneGlmOverAllRunsAndMakesTheConditionContrasts) {
    writeMultiRunFile(runList.toUtf8());
    window.slotRealTimeAnalysis();

    ASSERT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(window.multiRunAnalyzed);
    EXPECT_TRUE(window.runProcessed);
    EXPECT_FALSE(window.runActive);
    EXPECT_EQ(window.recordButtonState, 0);
    EXPECT_TRUE(window.stateTimer->isActive());
    EXPECT_TRUE(paneLines(window.infoPane).contains("Multi-run project \"run1.fmr\" analyzed."))
        << paneLines(window.infoPane).toStdString();
    ASSERT_NE(window.functionalDoc, nullptr);
    const QtMendrelDoc& doc = *window.functionalDoc;

    // One design file per run over the union of the conditions; the first run has no Task B.
    const QStringList runs = {path("target1/run1.fmr"), path("target2/run2.fmr"), path("target3/run3.fmr")};
    EXPECT_EQ(window.mergeFMRFiles, runs);
    QStringList designs;
    for (int r = 1; r <= 3; r++) {
        designs << path("joint/merged_run-%1.rtc").arg(r);
        DesignMatrixData design;
        ASSERT_EQ(readDesignMatrixFile(designs.last(), design), DesignReadStatus::Ok) << r;
        EXPECT_EQ(design.names, (QStringList{"Task A", "Task B"})) << r;
        ASSERT_EQ(design.nrOfDataPoints, runVolumes);
        float taskB = 0.0f;
        for (int t = 0; t < runVolumes; t++)
            taskB += design.values[static_cast<std::size_t>(t) * 2 + 1];
        if (r == 1) {
            EXPECT_EQ(taskB, 0.0f);
        } else {
            EXPECT_GT(taskB, 0.5f) << r;
        }
    }
    EXPECT_EQ(readBytes(path("joint/merged.mdm")), formatMdmFile(false, false, runs, designs));
    EXPECT_TRUE(QFile::exists(path("joint/merged.glm")));
    EXPECT_TRUE(QFile::exists(path("target1/DesignMatrix.txt")));

    EXPECT_EQ(doc.glmNrOfTimePoints, 3 * runVolumes);
    ASSERT_EQ(doc.glmNrOfPredictors, 5);
    const QString level = QStringLiteral("Study signal level (confound)");
    EXPECT_EQ(doc.predictorNames, (QStringList{"Task A", "Task B", level, level, level}));
    EXPECT_EQ(doc.ContrastNames, (QStringList{"Task A > Rest", "Task B > Rest"}));
    EXPECT_EQ(doc.contrastValues, (QVector<int>{-1, 1, 0, -1, 0, 1}));

    // The GLM layers and the map of the selected contrast against numpy and statsmodels.
    ASSERT_NE(doc.glmValues, nullptr);
    ASSERT_NE(doc.mapValues, nullptr);
    const int n = doc.glmNrOfTimePoints, p = doc.glmNrOfPredictors;
    const qint64 voxels = qint64(columns) * rows * slices;
    QFile file(path("joint/check.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << qint32(n) << qint32(p) << qint32(voxels) << qint32(1);
    for (int t = 0; t < n; t++)
        for (int j = 0; j < p; j++)
            out << doc.designMatrix[t][j];
    for (int r = 0; r < 3; r++)
        for (const auto& volume : storedVolumes(r))
            for (uint16_t sample : volume)
                out << qint16(sample);
    int fitted = 0;
    for (qint64 v = 0; v < voxels; v++) {
        bool any = false;
        for (int k = 0; k < 2 * p + 3; k++)
            any = any || doc.glmValues[k * voxels + v] != 0.0f;
        fitted += any ? 1 : 0;
        out << quint8(any ? 1 : 0);
    }
    EXPECT_GT(fitted, voxels / 4);
    for (qint64 i = 0; i < (2 * p + 3) * voxels; i++)
        out << doc.glmValues[i];
    for (float w : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f})
        out << w;
    for (qint64 v = 0; v < voxels; v++)
        out << doc.mapValues[v];
    ASSERT_EQ(out.status(), QDataStream::Ok);
    file.close();
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/realtime/stored/reference/check_multirun_glm.py"), {file.fileName()});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();

    // Analysed once: Record does nothing until another settings file is chosen.
    window.slotRealTimeAnalysis();
    EXPECT_EQ(window.functionalDoc, &doc);
}

TEST_F(MultiRunAnalysis, ARunThatCannotBeFoundStopsTheAnalysis) {
    writeMultiRunFile("\"run-1\" \"run-9\" \"run-3\"");
    window.slotRealTimeAnalysis();
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: \"" + path("run-9.ksr") + "\" file not found!"});
    EXPECT_FALSE(window.multiRunAnalyzed);
    EXPECT_FALSE(window.runActive);
    EXPECT_FALSE(QFile::exists(path("joint/merged.mdm")));
    EXPECT_TRUE(window.stateTimer->isActive());
}

TEST_F(MultiRunAnalysis, RunSelectorsShowTheRoiInAnotherRunWithWrapAround) {
    writeMultiRunFile(runList.toUtf8());
    window.slotRealTimeAnalysis();
    ASSERT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    QtMendrelDoc& doc = *window.functionalDoc;

    // A ROI of four voxels on slice 3 (1-based), made as the slice view makes it.
    auto* roi = new TimeCoursePlotDlg(&window);
    roi->document = &doc;
    roi->voxelX = {2, 3, 2, 3};
    roi->voxelY = {4, 4, 5, 5};
    roi->voxelZ = {2, 2, 2, 2};
    roi->nrOfVoxels[0] = 4;
    roi->fromSlice[0] = 3;
    doc.roiPlots.append(roi);
    doc.NrOfROIs = 1;
    window.showRunSelector(0, window.mergeFMRFiles[0]);
    EXPECT_FALSE(window.MultiRunTC1ScrollBar->isHidden());
    EXPECT_EQ(window.MultiRunTC1ScrollBar->minimum(), -1);
    EXPECT_EQ(window.MultiRunTC1ScrollBar->maximum(), 3);
    EXPECT_EQ(window.MultiRunTC1ScrollBar->value(), 2);
    EXPECT_EQ(window.MultiRunTC1->text(), "run1.fmr");

    struct Case {
        const char* name;
        int value;
        int shownValue;
        int run; // 0-based
    };
    const std::vector<Case> cases = {{"one step", 1, 1, 1},
                                     {"past the last run wraps to the first", -1, 2, 0},
                                     {"before the first run wraps to the last", 3, 0, 2},
                                     {"back one run", 1, 1, 1}};
    for (const Case& c : cases) {
        window.MultiRunTC1ScrollBar->setValue(c.value);
        EXPECT_EQ(window.MultiRunTC1ScrollBar->value(), c.shownValue) << c.name;
        EXPECT_EQ(window.MultiRunTC1->text(), QString("run%1.fmr").arg(c.run + 1)) << c.name;
        EXPECT_EQ(roi->runFileName, window.mergeFMRFiles[c.run]) << c.name;
        const auto volumes = storedVolumes(c.run);
        ASSERT_EQ(roi->nrOfTimePoints, runVolumes) << c.name;
        for (int t = 0; t < runVolumes; t++) {
            double sum = 0;
            for (int i = 0; i < 4; i++)
                sum += volumes[t][(2 * rows + roi->voxelY[i]) * columns + roi->voxelX[i]];
            EXPECT_FLOAT_EQ(roi->values[t], static_cast<float>(sum / 4)) << c.name << " volume " << t;
        }
    }
    // The selector of a ROI that does not exist does nothing.
    window.MultiRunTC2->setText("unchanged");
    window.slotRunSelectedInTC2(1);
    EXPECT_EQ(window.MultiRunTC2->text(), "unchanged");
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();

    // Event-related averages over the trials of all three runs.
    roi->averagingPlot = new Plot2DDlg(&window);
    ASSERT_TRUE(doc.prepareEventRelatedAveraging(roi));
    EXPECT_EQ(roi->nrOfAveragingCurves, 2);
    EXPECT_EQ(roi->averagingCurveNames, (QStringList{"Task A", "Task B"}));
    EXPECT_EQ(roi->averagingTrialCount[0], 3);
    EXPECT_EQ(roi->averagingTrialCount[1], 2);
    roi->averagingPlot->nrOfCurves = 2;
    roi->averagingPlot->init();
    int largest = 0;
    ASSERT_TRUE(doc.computeEventRelatedAverages(roi, roi, largest));
    // TR 1000: 6 points before the onset, Task A's 5 volumes and 12 after them.
    EXPECT_EQ(largest, 6 + 5 + 12 + 1);
    EXPECT_EQ(roi->averagingPlot->curveNames, (QStringList{"Curve 1: Task A", "Curve 2: Task B"}));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    // A picture of the window for a person to look at, where one is asked for.
    if (const QString shots = qEnvironmentVariable("KESTRION_SHOT_DIR"); !shots.isEmpty()) {
        roi->averagingPlot->resize(400, 400);
        roi->averagingPlot->drawPlot();
        window.grab().save(shots + "/multirun-window.png");
        roi->averagingPlot->grab().save(shots + "/multirun-averages.png");
    }
}

TEST_F(MultiRunAnalysis, OtherRunOfAnotherShapeOrWithoutSliceFilesIsRefused) {
    writeMultiRunFile(runList.toUtf8());
    window.slotRealTimeAnalysis();
    ASSERT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    QtMendrelDoc& doc = *window.functionalDoc;
    ASSERT_TRUE(QDir(folder->path()).mkpath("other"));
    const QString project = QString::fromLatin1(readBytes(path("target2/run2.fmr")));
    const QString moreSlices =
        QString(project).replace(QRegularExpression("NrOfSlices:\\s+5"), "NrOfSlices:          12");
    ASSERT_NE(moreSlices, project);
    ASSERT_TRUE(writeBytes(path("other/slices.fmr"), moreSlices.toLatin1()));
    ASSERT_TRUE(writeBytes(path("other/nostc.fmr"), project.toLatin1()));
    doc.multiRunVoxels = {1, 1, 0};
    doc.multiRunNrOfVoxels = 1;
    ASSERT_TRUE(doc.computeRunROITimeCourse(path("target2/run2.fmr")));
    const float* before = doc.runTimeCourse;
    const float first = before[0];

    struct Case {
        const char* name;
        QString file;
        QString message;
    };
    const std::vector<Case> cases = {
        {"other number of slices", path("other/slices.fmr"),
         "ERROR: Different number of slices of functional data files!\n\nMulti-run operations are only possible for "
         "files within one session and with the same number and position of slices."},
        {"no slice time courses", path("other/nostc.fmr"),
         "ERROR: Can not open .stc file: " + path("other/run21.stc") + " !"},
    };
    for (const Case& c : cases) {
        dialogs.messages.clear();
        EXPECT_FALSE(doc.computeRunROITimeCourse(c.file)) << c.name;
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.name;
        EXPECT_EQ(doc.runTimeCourse, before) << c.name;
        EXPECT_EQ(doc.runTimeCourse[0], first) << c.name;
    }
}

TEST_F(MultiRunAnalysis, FileMenuListsTheMultiRunSettingsFiles) {
    writeMultiRunFile(runList.toUtf8());
    ASSERT_TRUE(writeBytes(path("another.mksr"), readBytes(window.settingsFilePath)));
    window.settingsFilePath = path("run-1.ksr");
    window.settingsFileName = "run-1.ksr";
    window.fillMultiRunMenu();
    const QList<QAction*> actions = window.multiRunMenu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "another.mksr");
    EXPECT_EQ(actions[1]->text(), "joint.mksr");
    EXPECT_TRUE(actions[1]->isEnabled());
    actions[1]->trigger();
    EXPECT_EQ(window.settingsFilePath, path("joint.mksr"));
    EXPECT_EQ(window.settingsFileName, "joint.mksr");
    QFile::remove(path("another.mksr"));
}

} // namespace
