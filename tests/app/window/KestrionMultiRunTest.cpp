// Record on a multi-run settings file: three runs recorded by the program (with different task
// orders) are analysed together; the design files, the study list, the GLM of all runs (refitted
// with numpy and statsmodels by check_multirun_glm.py), the contrasts of the conditions, the ROI
// time course of another run and the run selectors.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "core/formats/StcFile.h"
#include "realtime/model/ConfoundPredictors.h"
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
#include <QTest>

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

    // A ROI as the band release on the functional view makes it (Shift for every ROI after the first).
    TimeCoursePlotDlg* drawROI(int slice, int x0, int x1, int y0, int y1) {
        QtMendrelDoc& doc = *window.functionalDoc;
        std::vector<float> sum(static_cast<std::size_t>(std::max(doc.NrOfVolumes, 1)), 0.0f);
        QVector<int> xs, ys, zs;
        const int n = window.functionalView->collectROIVoxels(&doc, sum.data(), slice, y0, y1, x0, x1, xs, ys, zs);
        inputState.shiftHeld = !doc.roiPlots.isEmpty();
        window.functionalView->createROITimeCoursePlot(n, sum.data(), xs, ys, zs, slice, x0, x1, y0, y1);
        inputState.shiftHeld = false;
        return doc.roiPlots.value(window.currentROI);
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
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR in \"" + window.settingsFilePath +
                                           "\", line 11: run 2 (\"run-9\"): its "
                                           "settings file \"" +
                                           path("run-9.ksr") + "\" is missing."});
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

// The colours of the protocol's blocks along a row of a time-course pane, left to right, each run
// of one colour once: only the conditions' colours count (the curve and the axes are skipped).
QStringList blockColours(const QPixmap& pane, int y) {
    const QImage image = pane.toImage();
    const std::vector<std::pair<QRgb, QString>> named = {
        {qRgb(160, 160, 160), "Rest"}, {qRgb(255, 80, 40), "Task A"}, {qRgb(40, 80, 255), "Task B"}};
    QStringList sequence;
    for (int x = 0; x < image.width(); x++) {
        for (const auto& [colour, name] : named)
            if (image.pixel(x, y) == colour && (sequence.isEmpty() || sequence.last() != name))
                sequence.append(name);
    }
    return sequence;
}

// The pixels of the lower left quarter of the view that have one of the given colours.
int pixelsOfColours(const QImage& image, const std::vector<QRgb>& colours) {
    int count = 0;
    for (int y = image.height() / 2; y < image.height(); y++)
        for (int x = 0; x < image.width() / 2; x++)
            count += std::find(colours.begin(), colours.end(), image.pixel(x, y)) != colours.end() ? 1 : 0;
    return count;
}

// In either window size the run selector sits with its ROI pane: the run name just above it, the
// arrows just right of it and on top (a click reaches them), and a click on an arrow shows the
// next run in the pane at once, drawn over that run's own protocol.
TEST_F(MultiRunAnalysis, RunSelectorsSitWithTheirPanesAndRepaintOverTheRunsProtocol) {
    writeMultiRunFile(runList.toUtf8());
    window.slotRealTimeAnalysis();
    ASSERT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    window.show();
    ASSERT_NE(drawROI(2, 1, 6, 1, 6), nullptr);
    EXPECT_FALSE(window.MultiRunTC1ScrollBar->isHidden());

    // Run 1: Rest, Task A, Rest; run 2: Rest, Task B, Rest, Task A, Rest; run 3: Rest, Task A, Rest, Task B, Rest.
    const std::vector<QStringList> blocks = {{"Rest", "Task A", "Rest"},
                                             {"Rest", "Task B", "Rest", "Task A", "Rest"},
                                             {"Rest", "Task A", "Rest", "Task B", "Rest"}};
    for (int mode : {2, 1}) {
        SCOPED_TRACE(mode == 1 ? "1024 x 768" : "1280 x 1024");
        window.windowSizeMode = mode;
        window.slotUpdateWindowSize();
        RenderArea* pane = window.timeCourseAreas[0];
        QScrollBar* bar = window.MultiRunTC1ScrollBar;
        QLineEdit* name = window.MultiRunTC1;
        const QRect contrast = window.ContrastBackgroundGrpBx->geometry();
        EXPECT_LT(name->geometry().bottom(), pane->geometry().top());
        EXPECT_GT(name->geometry().top(), contrast.bottom());
        EXPECT_GT(bar->geometry().left(), pane->geometry().right());
        EXPECT_FALSE(bar->geometry().intersects(contrast));
        EXPECT_EQ(window.childAt(bar->geometry().center()), bar);
        EXPECT_EQ(window.childAt(name->geometry().center()), name);

        // Back to run 1, then a click on the upper arrow (one run on), and on the lower arrow.
        bar->setValue(2);
        ASSERT_EQ(name->text(), "run1.fmr");
        EXPECT_EQ(blockColours(pane->pixmap, 12), blocks[0]);
        const struct {
            int y;
            int run;
        } clicks[] = {{4, 1}, {4, 2}, {bar->height() - 4, 1}};
        for (const auto& click : clicks) {
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, click.y));
            EXPECT_EQ(name->text(), QString("run%1.fmr").arg(click.run + 1));
            // The pane shows the run without any other event: its pixmap was drawn anew.
            EXPECT_EQ(blockColours(pane->pixmap, 12), blocks[static_cast<std::size_t>(click.run)])
                << "run " << click.run + 1;
        }
        // A picture of the window for a person to look at, where one is asked for.
        if (const QString shots = qEnvironmentVariable("KESTRION_SHOT_DIR"); !shots.isEmpty())
            window.grab().save(shots + QString("/multirun-selectors-%1.png").arg(mode == 1 ? "1024x768" : "1280x1024"));
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// The bars of a beta pane, left to right: the condition each colour names, the bar's columns and
// its top and bottom row (only the conditions' colours count).
struct PaneBar {
    QString name;
    int left = 0, right = 0, top = 0, bottom = 0;
    int height() const { return bottom - top + 1; }
};

std::vector<PaneBar> paneBars(const QImage& image) {
    const std::vector<std::pair<QRgb, QString>> named = {{qRgb(255, 80, 40), "Task A"}, {qRgb(40, 80, 255), "Task B"}};
    std::vector<PaneBar> bars;
    for (int x = 0; x < image.width(); x++) {
        for (const auto& [colour, name] : named) {
            int top = -1, bottom = -1;
            for (int y = 0; y < image.height(); y++) {
                if (image.pixel(x, y) != colour)
                    continue;
                top = top < 0 ? y : top;
                bottom = y;
            }
            if (top < 0)
                continue;
            if (!bars.empty() && bars.back().name == name && bars.back().right == x - 1) {
                PaneBar& bar = bars.back();
                bar.right = x;
                bar.top = std::min(bar.top, top);
                bar.bottom = std::max(bar.bottom, bottom);
            } else {
                bars.push_back({name, x, x, top, bottom});
            }
        }
    }
    return bars;
}

// Least squares in double by the normal equations: the betas of values on the columns.
std::vector<double> leastSquares(const std::vector<std::vector<float>>& columns, const QVector<float>& values) {
    const std::size_t m = columns.size();
    std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0.0));
    for (std::size_t i = 0; i < m; i++) {
        for (std::size_t j = 0; j < m; j++)
            for (std::size_t t = 0; t < columns[i].size(); t++)
                a[i][j] += static_cast<double>(columns[i][t]) * columns[j][t];
        for (std::size_t t = 0; t < columns[i].size(); t++)
            a[i][m] += static_cast<double>(columns[i][t]) * values[static_cast<qsizetype>(t)];
    }
    for (std::size_t k = 0; k < m; k++) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < m; i++)
            if (std::fabs(a[i][k]) > std::fabs(a[pivot][k]))
                pivot = i;
        std::swap(a[k], a[pivot]);
        for (std::size_t i = 0; i < m; i++) {
            if (i == k)
                continue;
            const double f = a[i][k] / a[k][k];
            for (std::size_t j = k; j <= m; j++)
                a[i][j] -= f * a[k][j];
        }
    }
    std::vector<double> b(m);
    for (std::size_t k = 0; k < m; k++)
        b[k] = a[k][m] / a[k][k];
    return b;
}

// The beta pane of a ROI shows the betas of the run chosen in its selector: fitted to that run's
// own protocol at its TR with the constant and the linear trend, and drawn with its conditions in
// its order and colours: run 2 names Task B before Task A, so its bars are blue, then orange; the
// bars' heights follow the run's betas (below the zero line when negative).
TEST_F(MultiRunAnalysis, EachRunsBetaPaneShowsTheBarsOfItsOwnProtocol) {
    writeMultiRunFile(runList.toUtf8());
    window.slotRealTimeAnalysis();
    ASSERT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    window.show();
    window.slotUpdateWindowSize();
    TimeCoursePlotDlg* roi = drawROI(2, 1, 6, 1, 6);
    ASSERT_NE(roi, nullptr);
    RenderArea* pane = window.betaPlotAreas[0];
    ASSERT_TRUE(pane->isVisible());
    // The constant and the linear trend, as every run of these settings is fitted.
    ASSERT_EQ(window.DriftConfoundPredictors, 1);
    const int confounds = 2;

    struct Case {
        int run; // 0-based
        QStringList bars;
    };
    const std::vector<Case> cases = {{0, {"Task A"}}, {1, {"Task B", "Task A"}}, {2, {"Task A", "Task B"}}};
    for (int mode : {2, 1}) {
        SCOPED_TRACE(mode == 1 ? "1024 x 768" : "1280 x 1024");
        window.windowSizeMode = mode;
        window.slotUpdateWindowSize();
        for (const Case& c : cases) {
            SCOPED_TRACE(QString("run %1").arg(c.run + 1).toStdString());
            window.MultiRunTC1ScrollBar->setValue(static_cast<int>(recordedRuns.size()) - c.run - 1);
            ASSERT_EQ(roi->runFileName, window.mergeFMRFiles[c.run]);

            // The run's own design: its task columns (the gamma response at TR 1 s), then the confounds.
            std::vector<std::vector<float>> columns;
            const std::vector<ProtocolCondition>& protocol = roi->conditions;
            ASSERT_EQ(protocol.size(), static_cast<std::size_t>(c.bars.size() + 1));
            for (std::size_t k = 1; k < protocol.size(); k++) {
                std::vector<float> column(runVolumes, 0.0f);
                setVolumeBoxcar(column.data(), runVolumes, protocol[k].from.data(), protocol[k].to.data(),
                                protocol[k].nrOfIntervals, 1.0f);
                convolveVolumeColumn(column.data(), runVolumes, multiRunResponseKernel(1000, false));
                columns.push_back(column);
            }
            for (int j = 0; j < confounds; j++) {
                std::vector<float> column(runVolumes);
                fillConfoundPredictor(j, confounds, runVolumes, column.data());
                columns.push_back(column);
            }
            const std::vector<double> b = leastSquares(columns, roi->values);
            const double constant = b[static_cast<std::size_t>(c.bars.size())];
            ASSERT_EQ(roi->nrOfBetas, static_cast<int>(columns.size()));
            for (int p = 0; p < static_cast<int>(c.bars.size()); p++) {
                const double percent = b[static_cast<std::size_t>(p)] / constant * 100.0;
                EXPECT_NEAR(roi->betas[p], percent, 1e-3 * std::max(1.0, std::fabs(percent))) << "predictor " << p;
            }

            // The pane as a person sees it: one bar per task condition of the run, in its colour.
            const std::vector<PaneBar> bars = paneBars(pane->grab().toImage());
            QStringList names;
            for (const PaneBar& bar : bars)
                names.append(bar.name);
            ASSERT_EQ(names, c.bars);
            // Their heights follow the run's betas, in proportion to the tallest.
            std::size_t tallest = 0;
            for (std::size_t p = 0; p < bars.size(); p++)
                if (std::fabs(roi->betas[static_cast<qsizetype>(p)]) >
                    std::fabs(roi->betas[static_cast<qsizetype>(tallest)]))
                    tallest = p;
            const int full = bars[tallest].height();
            EXPECT_GT(full, 10);
            for (std::size_t p = 0; p < bars.size(); p++)
                EXPECT_NEAR(
                    static_cast<double>(bars[p].height()) / full,
                    std::fabs(roi->betas[static_cast<qsizetype>(p)] / roi->betas[static_cast<qsizetype>(tallest)]),
                    2.5 / full)
                    << "bar " << p;
            if (const QString shots = qEnvironmentVariable("KESTRION_SHOT_DIR"); !shots.isEmpty())
                pane->grab().save(shots + QString("/multirun-betas-run%1-mode%2.png").arg(c.run + 1).arg(mode));
        }
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// Epoch-Based Averaging opens the averages of the selected ROI (one curve per condition after
// the first, drawn in the lower left quarter of the Volume View); a click in another ROI's pane
// averages that ROI, and the switch changes the baseline of the averages it shows.
TEST_F(MultiRunAnalysis, EpochBasedAveragingOpensThePlotAndFollowsTheRoiSelection) {
    writeMultiRunFile(runList.toUtf8());
    window.slotRealTimeAnalysis();
    ASSERT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    window.show();
    window.slotUpdateWindowSize(); // as the program starts: the 1280 x 1024 layout
    TimeCoursePlotDlg* first = drawROI(2, 1, 3, 1, 3);
    TimeCoursePlotDlg* second = drawROI(3, 4, 7, 4, 7);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    // Drawn ROIs ask for the averages; they live with the first ROI.
    ASSERT_NE(first->averagingPlot, nullptr);
    first->averagingRequested = false;
    first->updateEventRelatedAveragingPlot();
    ASSERT_EQ(first->averagingPlot, nullptr);

    window.slotSwitchToEPI3DView();
    const std::vector<QRgb> curves = {qRgb(255, 80, 40), qRgb(40, 80, 255)};
    EXPECT_EQ(pixelsOfColours(window.anatomicalView->grab().toImage(), curves), 0);

    window.slotSwitchAveragingType(); // the Analysis menu's "Epoch-Based Averaging"
    EXPECT_EQ(window.averagingType, 3);
    Plot2DDlg* plot = first->averagingPlot;
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->windowTitle(), "Event-Related Averaging Plot");
    EXPECT_EQ(plot->curveNames, (QStringList{"Curve 1: Task A", "Curve 2: Task B"}));
    ASSERT_EQ(plot->nrOfPoints[0], 6 + 5 + 12 + 1);
    EXPECT_GT(pixelsOfColours(window.anatomicalView->grab().toImage(), curves), 20);
    auto curve = [&] { return std::vector<float>(plot->curveValues[0], plot->curveValues[0] + plot->nrOfPoints[0]); };
    // The ROI drawn last is the current one.
    EXPECT_EQ(window.currentROI, 1);
    const std::vector<float> secondPerTrial = curve();

    // A click in the first ROI's pane averages the first ROI.
    QTest::mouseClick(window.timeCourseAreas[0], Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_EQ(window.currentROI, 0);
    ASSERT_EQ(first->averagingPlot, plot);
    const std::vector<float> firstPerTrial = curve();
    EXPECT_NE(firstPerTrial, secondPerTrial);
    // Back to the baseline per run: other averages of the same ROI.
    window.slotSwitchAveragingType();
    EXPECT_EQ(window.averagingType, 1);
    ASSERT_EQ(first->averagingPlot, plot);
    EXPECT_NE(curve(), firstPerTrial);
    // The second ROI again, per trial: its averages as before.
    window.slotSwitchAveragingType();
    QTest::mouseClick(window.timeCourseAreas[1], Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_EQ(window.currentROI, 1);
    EXPECT_EQ(curve(), secondPerTrial);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    if (const QString shots = qEnvironmentVariable("KESTRION_SHOT_DIR"); !shots.isEmpty()) {
        window.grab().save(shots + "/multirun-averaging-1280x1024.png");
        window.windowSizeMode = 1;
        window.slotUpdateWindowSize();
        window.grab().save(shots + "/multirun-averaging-1024x768.png");
    }
}

// More trials of one condition than the averages hold: the message, and no plot.
TEST_F(MultiRunAnalysis, TooManyTrialsRefuseTheAverages) {
    writeMultiRunFile(runList.toUtf8());
    window.slotRealTimeAnalysis();
    ASSERT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    QtMendrelDoc& doc = *window.functionalDoc;
    // Task A of the three runs, 101 trials each: 303 over the runs.
    MultiRunCondition& taskA = doc.multiRunConditions[1];
    ASSERT_EQ(taskA.name, "Task A");
    taskA.nrOfIntervals = 0;
    taskA.intervalsDropped = 0;
    for (int run = 0; run < 3; run++)
        for (int k = 0; k < 101; k++)
            taskA.addInterval(1 + k % 10, 1 + k % 10, run);
    EXPECT_EQ(taskA.nrOfIntervals, 300);
    EXPECT_EQ(taskA.intervalsDropped, 3);
    TimeCoursePlotDlg* roi = drawROI(2, 1, 3, 1, 3);
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: Too many trigger points!"});
    EXPECT_EQ(roi->averagingPlot, nullptr);
}

// The threshold line gives the multi-run GLM's degrees of freedom (48 time points, 5 columns: 43)
// and their p, after the fit and after the GLM file is read back by the next analysis, whose maps
// are those of the fit.
TEST_F(MultiRunAnalysis, ThresholdLineAndMapsOfTheFittedAndTheReadBackGlm) {
    writeMultiRunFile(runList.toUtf8());
    window.slotRealTimeAnalysis();
    ASSERT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    ASSERT_EQ(window.functionalDoc->Threshold, 3.4f);
    const QString line = QStringLiteral(" Threshold: <b>t</b>(43) =  3.40, <b>p</b> = 0.001465.");
    EXPECT_EQ(window.thresholdLine, line);
    window.timerCheckState(true);
    EXPECT_TRUE(paneLines(window.infoPane).contains(QRegularExpression("t\\(43\\) = +3.40, p = 0.001465.")))
        << paneLines(window.infoPane).toStdString();
    const qint64 voxels = qint64(columns) * rows * slices;
    const std::vector<float> fitted(window.functionalDoc->mapValues, window.functionalDoc->mapValues + voxels);
    const QDateTime written = QFileInfo(path("joint/merged.glm")).lastModified();

    // The next Record on the same file reads "merged.glm" back instead of fitting.
    window.multiRunMenu->clear();
    window.chooseMultiRunSettingsFile(window.settingsFilePath);
    window.thresholdLine.clear();
    window.slotRealTimeAnalysis();
    ASSERT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.progresses.size() == 1) << "only the first analysis fits";
    EXPECT_EQ(QFileInfo(path("joint/merged.glm")).lastModified(), written);
    EXPECT_EQ(window.functionalDoc->glmNrOfTimePoints, 48);
    EXPECT_EQ(window.thresholdLine, line);
    const std::vector<float> readBack(window.functionalDoc->mapValues, window.functionalDoc->mapValues + voxels);
    EXPECT_EQ(readBack, fitted);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// Abort in the GLM's progress dialog: no GLM file, no GLM values, no maps, and the window says
// that the GLM was not computed instead of "analyzed".
TEST_F(MultiRunAnalysis, AbortOfTheGlmWritesNothingAndSaysSo) {
    writeMultiRunFile(runList.toUtf8());
    dialogs.abortProgressAtStep = 3;
    window.slotRealTimeAnalysis();
    ASSERT_EQ(dialogs.progresses.size(), 1);
    EXPECT_EQ(dialogs.progresses[0].title, " Computing Multi-Run GLM... ");
    EXPECT_FALSE(QFile::exists(path("joint/merged.glm")));
    ASSERT_NE(window.functionalDoc, nullptr);
    EXPECT_EQ(window.functionalDoc->glmValues, nullptr);
    EXPECT_EQ(window.functionalDoc->NrOfContrasts, 0);
    EXPECT_FALSE(window.multiRunAnalyzed);
    EXPECT_FALSE(window.runProcessed);
    EXPECT_FALSE(window.runActive);
    EXPECT_TRUE(paneLines(window.infoPane)
                    .contains("The GLM of multi-run project \"merged\" was not computed; \"" +
                              path("joint/merged.glm") + "\" was not written."))
        << paneLines(window.infoPane).toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    // Record again, without Abort: the analysis runs to its end.
    dialogs.abortProgressAtStep = -1;
    window.slotRealTimeAnalysis();
    EXPECT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(path("joint/merged.glm")));
}

// Every file chosen from File > Multi-Run Settings is checked at once: a refusal names the run and
// its line; the info pane names the file now current; a sound file chosen after a damaged one is
// followed again by the state timer.
TEST_F(MultiRunAnalysis, EveryChosenMultiRunFileIsCheckedAndNamed) {
    const QString project2 = QString::fromLatin1(readBytes(path("target2/run2.fmr")));
    const QString moreSlices =
        QString(project2).replace(QRegularExpression("NrOfSlices:\\s+5"), "NrOfSlices:          7");
    ASSERT_NE(moreSlices, project2);
    ASSERT_TRUE(QDir(folder->path()).mkpath("bigger"));
    ASSERT_TRUE(writeBytes(path("bigger/run2.fmr"), moreSlices.toLatin1()));
    const QString bigger = QString::fromLatin1(readBytes(path("run-2.ksr")))
                               .replace(path("target2/"), path("bigger/"))
                               .replace("./target2/", path("bigger/"));
    ASSERT_TRUE(writeBytes(path("run-big.ksr"), bigger.toLatin1()));
    ASSERT_TRUE(writeBytes(path("run-noproject.ksr"), "FileVersion: 4\nTargetFolder: \"/tmp/\"\n"));
    struct Case {
        const char* name;
        QByteArray runs;
        QString message; // empty: accepted
    };
    const QString file = window.settingsFilePath;
    const std::vector<Case> cases = {
        {"sound", "\"run-1\" \"run-2\" \"run-3\"", ""},
        {"a missing run", "\"run-1\"\n\"run-9\"\n\"run-3\"",
         "ERROR in \"" + file + "\", line 12: run 2 (\"run-9\"): its settings file \"" + path("run-9.ksr") +
             "\" is missing."},
        {"a run of another size", "\"run-1\" \"run-big\"",
         "ERROR in \"" + file +
             "\", line 11: run 2 (\"run-big\"): its volumes (8 x 8 x 7) differ in size from "
             "those of run 1 (8 x 8 x 5). The runs of a multi-run analysis must have one size."},
        {"a run without project", "\"run-1\" \"run-noproject\"",
         "ERROR in \"" + file + "\", line 11: run 2 (\"run-noproject\"): its settings file \"" +
             path("run-noproject.ksr") + "\" names no ProjectName."},
        {"a damaged line", "\"run-1\"\n\"run-2\nrun-3\"",
         "ERROR in \"" + file +
             "\", line 12, after run 1 (\"run-1\"): \"\"run-2\" is not a run settings file "
             "name in double quotes.\n\nList the runs after \"MergeFiles:\" as \"run-1\" \"run-2\" ..., each name in "
             "double quotes."},
        {"sound again", "\"run-3\" \"run-1\"", ""},
    };
    window.fillMultiRunMenu();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        writeMultiRunFile(c.runs);
        window.settingsFileName = "another.mksr";
        window.chooseMultiRunSettingsFile(file);
        EXPECT_EQ(window.settingsFilePath, file);
        EXPECT_TRUE(paneLines(window.infoPane).contains("Current settings file: \"joint.mksr\"."))
            << paneLines(window.infoPane).toStdString();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
            EXPECT_TRUE(window.stateTimer->isActive());
            EXPECT_TRUE(paneLines(window.infoPane).contains("Click the \"Record\" button"));
        } else {
            EXPECT_EQ(dialogs.texts(), QStringList{c.message});
            EXPECT_FALSE(window.stateTimer->isActive());
            EXPECT_TRUE(paneLines(window.infoPane).contains("The file was refused"));
            // Record refuses it before any work.
            window.recordButtonState = 1;
            window.slotRealTimeAnalysis();
            EXPECT_FALSE(window.multiRunAnalyzed);
            EXPECT_FALSE(QFile::exists(path("joint/merged.mdm")));
        }
    }
}

// The example of the user's guide, with its target folder made this test's: accepted when chosen
// and analysed by Record.
TEST_F(MultiRunAnalysis, TheUsersGuideExampleIsAnalysed) {
    const QString page =
        QString::fromUtf8(readBytes(QStringLiteral(KESTRION_SOURCE_DIR "/docs/users-guide/multi-run.html")));
    const qsizetype start = page.indexOf("<pre class=\"mksr\">\n");
    const qsizetype end = page.indexOf("</pre>", start);
    ASSERT_TRUE(start >= 0 && end > start);
    QString example = page.mid(start + 19, end - start - 19);
    ASSERT_TRUE(example.contains("\"/data/study/joint/\""));
    example.replace("/data/study/joint/", path("joint/"));
    ASSERT_TRUE(writeBytes(window.settingsFilePath, example.toUtf8()));
    window.chooseMultiRunSettingsFile(window.settingsFilePath);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    window.slotRealTimeAnalysis();
    EXPECT_TRUE(window.multiRunAnalyzed) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(path("joint/merged.glm")));
    EXPECT_EQ(window.mergeFiles, (QStringList{"run-1", "run-2", "run-3"}));
}

} // namespace
