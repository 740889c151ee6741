// The functional view during a simulated run with a task: the scanner simulator writes a run whose
// phantom responds to the task in a block of voxels, Record processes it, and near the end of the
// run the view's picture is taken. The map colours must lie inside the planted block and cover
// part of it. The picture is saved as "simulated-run-functional-view.png" in the test's folder.

#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtMendrelView.h"
#include "app/window/ContrastList.h"
#include "app/window/Kestrion.h"
#include "core/Statistics.h"
#include "settings/RunSettingsWriter.h"
#include "support/RecordingDialogHandler.h"
#include "support/SimulatedRunSettings.h"
#include "support/TaskProtocolText.h"
#include "support/TestPlugin.h"

#include "support/ScannerSimulator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <functional>

namespace {

constexpr int columns = 16, rows = 16, slices = 6, runVolumes = 60;

const QByteArray taskProtocol =
    restAndTaskPrtText("Task run", {{1, 10}, {21, 30}, {41, 60}}, "Task", {{11, 20}, {31, 40}});

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Calls back after every processed volume.
class VolumeHook : public TestPlugin {
public:
    std::function<void()> onAfter;
    void after() override {
        if (onAfter)
            onAfter();
    }
};

// The planted block of the phantom: the middle half of the columns and rows, every slice but the
// first and the last.
bool inTaskBlock(int x, int y, int z) {
    return x >= columns / 4 && x < columns - columns / 4 && y >= rows / 4 && y < rows - rows / 4 && z >= 1 &&
           z < slices - 1;
}

// A simulated run in the watch folder and its settings file, made current: the protocol given, the
// phantom responding from volumes 10 and 30 on; the analysis is closed at the end.
class SimulatedRunView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* folder : {"watch", "target", "protocols"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        stopRequest = false;
        window.settingsDirectory = dir.path() + '/';
        window.settingsFileName = QStringLiteral("run-1.ksr");
        window.settingsFilePath = window.settingsDirectory + window.settingsFileName;
        window.recordButtonState = 1;
    }
    void TearDown() override {
        window.plugins.clear();
        window.currentPluginPath.clear();
        window.closeAnalysis();
        stopRequest = false;
        QDir::setCurrent(savedFolder);
    }

    void writeRun(const QByteArray& protocol) {
        RunSettings settings =
            simulatedDicomRun(dir.filePath("watch/"), dir.filePath("target/"), columns, rows, slices, runVolumes, 500);
        settings.timeOutMs = 5000;
        settings.MotionCorrection = false;
        settings.NrOfColumns = 3;
        settings.NrOfRows = 2;
        settings.StimulationProtocol = dir.filePath("protocols/task.prt");
        ASSERT_TRUE(writeFile(settings.StimulationProtocol, protocol));
        QString text;
        SettingsMessage refusal;
        ASSERT_TRUE(formatRunSettingsFile(settings, window.settingsFilePath, text, refusal))
            << refusal.text.toStdString();
        ASSERT_TRUE(writeFile(window.settingsFilePath, text.toUtf8()));
        QString output;
        ASSERT_TRUE(runScannerSimulator(
            taskPhantomArguments({columns, rows, slices, runVolumes, 5, "10,30", 500}, dir.filePath("watch")), &output))
            << output.toStdString();
    }

    // hook is called after every volume of the run.
    void addHook(VolumeHook& hook) {
        const QString pluginPath = QStringLiteral("/plugins/view-hook.so");
        window.plugins.insert(pluginPath, &hook);
        window.currentPluginPath = pluginPath;
    }

    QTemporaryDir dir;
    const QString savedFolder = QDir::currentPath();
    RecordingDialogHandler dialogs;
    Kestrion window;
};

TEST_F(SimulatedRunView, ActivationShowsInTheTaskBlockOfTheMosaic) {
    const QString picturePath = QDir(savedFolder).filePath(QStringLiteral("simulated-run-functional-view.png"));
    ASSERT_NO_FATAL_FAILURE(writeRun(taskProtocol));

    // Near the end of the run the view renders the run's state as every volume's refresh does.
    VolumeHook hook;
    QImage picture, screen;
    hook.onAfter = [&] {
        if (window.currentTimePoint != runVolumes - 2 || !window.functionalView)
            return;
        QtMendrelView& view = *window.functionalView;
        view.slotDocumentChanged();
        picture = view.renderedImage.copy();
        view.resize(picture.size() * 8);
        screen = view.grab().toImage();
    };
    addHook(hook);

    // The form's contrast list and threshold spin boxes, as the main window holds them.
    QWidget panel;
    QTreeWidget contrastList;
    QDoubleSpinBox thresholdBox(&panel), colourMaximumBox(&panel);
    QSpinBox clusterSizeBox(&panel), multiSliceBox(&panel);
    window.contrastListControl = new ContrastListControl(window, &contrastList);
    window.thresholdControls =
        new ThresholdControls(window, &panel, &thresholdBox, &colourMaximumBox, &clusterSizeBox, &multiSliceBox);

    window.slotRealTimeAnalysis();

    window.contrastListControl = nullptr;
    window.thresholdControls = nullptr;
    ASSERT_EQ(contrastList.topLevelItemCount(), 1);
    EXPECT_EQ(contrastList.topLevelItem(0)->text(0), QStringLiteral(" Task vs. Rest"));
    // The standard model's t maps: the run's volumes less its three predictors (the task, the one
    // linear drift confound and the constant) are their degrees of freedom, and the line gives the
    // two-tailed p of the threshold at them.
    constexpr int degreesOfFreedom = runVolumes - 3;
    const float threshold = window.functionalDoc->Threshold;
    EXPECT_EQ(window.functionalDoc->mapDF1, degreesOfFreedom);
    EXPECT_EQ(window.thresholdLine,
              QString::asprintf(" Threshold: <b>t</b>(%i) = %5.2f, <b>p</b> = %8.6f.", degreesOfFreedom,
                                double(threshold), double(tTestPValue(threshold, degreesOfFreedom))));
    // The text as the info pane shows it: threshold at width 5, p with six decimals, a full stop.
    const QRegularExpression lineFormat(
        QStringLiteral(R"(^ Threshold: <b>t</b>\(%1\) = [ \d]\d\.\d\d, <b>p</b> = 0\.\d{6}\.$)").arg(degreesOfFreedom));
    EXPECT_TRUE(lineFormat.match(window.thresholdLine).hasMatch()) << window.thresholdLine.toStdString();
    EXPECT_EQ(clusterSizeBox.value(), window.functionalDoc->ClusterSizePixels);

    QDir::setCurrent(savedFolder);
    ASSERT_FALSE(picture.isNull()) << dialogs.texts().join('\n').toStdString();
    ASSERT_EQ(picture.size(), QSize(3 * columns, 2 * rows));
    EXPECT_TRUE(screen.save(picturePath, "PNG"));

    // A grey slice pixel has equal channels; every map colour has not.
    int inside = 0, outside = 0;
    for (int z = 0; z < slices; z++)
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < columns; x++) {
                const QRgb pixel = picture.pixel((z % 3) * columns + x, (z / 3) * rows + y);
                const bool mapColour = qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel);
                (inTaskBlock(x, y, z) ? inside : outside) += mapColour ? 1 : 0;
            }
    EXPECT_EQ(outside, 0);
    EXPECT_GE(inside, 16) << "of " << (columns / 2) * (rows / 2) * (slices - 2) << " block voxels";
}

// A ROI drawn early in a run asks for its event-related averages: the plot exists from then on,
// and its trials are the onsets of the task reached so far, growing as the run proceeds.
TEST_F(SimulatedRunView, AveragesOfADrawnRoiGrowAsTrialsArrive) {
    // Three trials, at volumes 11, 26 and 41 (1-based).
    ASSERT_NO_FATAL_FAILURE(writeRun(
        restAndTaskPrtText("Trials", {{1, 10}, {16, 25}, {31, 40}, {46, 60}}, "Task", {{11, 15}, {26, 30}, {41, 45}})));

    struct Seen {
        int timePoint;
        int trials; // -1: no plot
    };
    std::vector<Seen> seen;
    VolumeHook hook;
    hook.onAfter = [&] {
        QtMendrelDoc* doc = window.functionalDoc;
        if (!doc || !window.functionalView)
            return;
        if (window.currentTimePoint == 3 && doc->roiPlots.isEmpty()) {
            // The band release of the functional view over the task block of slice 3.
            std::vector<float> sum(static_cast<std::size_t>(doc->NrOfVolumes), 0.0f);
            QVector<int> xs, ys, zs;
            const int n = window.functionalView->collectROIVoxels(doc, sum.data(), 2, 4, 12, 4, 12, xs, ys, zs);
            window.functionalView->createROITimeCoursePlot(n, sum.data(), xs, ys, zs, 2, 4, 12, 4, 12);
        }
        if (doc->roiPlots.isEmpty())
            return;
        const TimeCoursePlotDlg* first = doc->roiPlots.first();
        seen.push_back({window.currentTimePoint, first->averagingPlot ? first->averagingTrialCount[0] : -1});
    };
    addHook(hook);

    window.slotRealTimeAnalysis();
    QDir::setCurrent(savedFolder);

    ASSERT_GT(seen.size(), 40u) << dialogs.texts().join('\n').toStdString();
    std::vector<int> counts;
    for (const Seen& s : seen) {
        // A trial counts once the 0-based time point reaches its onset's (1-based) volume number.
        const int expected = (s.timePoint >= 11) + (s.timePoint >= 26) + (s.timePoint >= 41);
        EXPECT_EQ(s.trials, expected) << "time point " << s.timePoint;
        if (counts.empty() || counts.back() != s.trials)
            counts.push_back(s.trials);
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3}));
    const TimeCoursePlotDlg* first = window.functionalDoc->roiPlots.value(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->averagingPlot, nullptr);
    EXPECT_EQ(first->averagingPlot->curveNames, QStringList{"Curve 1: Task"});
    // TR 500: 12 points before the onset, the 5 volumes of the first trial and 24 after them.
    EXPECT_EQ(first->averagingPlot->nrOfPoints[0], 12 + 5 + 24 + 1);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
}

} // namespace
