// The ROI panes of the main window through a recorded run: a pre-loaded ROI file shown from the
// run's first volume, a cancelled pre-load that leaves nothing for the run, the ROI colours file
// read before the run, and Save As Bitmap of a pane, the view and the whole window.
#include "support/FileTestSupport.h"
#include "app/window/Kestrion.h"
#include "support/MainWindowFixture.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "support/RecordedRunSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace {

using namespace recordedrun;

// One ROI from a rectangle of the second slice.
const QByteArray roiFile = "FileVersion: 4\nSaveVoxelsInROIs: 0\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\n"
                           "FromSlice: 2\nLeft: 2\nRight: 4\nTop: 3\nBottom: 4\n\n";

const QString defaultPreLoadROIToolTip =
    QStringLiteral("Load a prepared ROI file from a previous functional scan (e.g. localizer) before starting "
                   "real-time analysis (e.g. neurofeedback) run.");

// What the document shows after each volume's processing, seen from the next volume's hook.
struct VolumeSeen {
    int rois = 0;
    float firstValue = 0.0f;    // ROI 0 at time point 0
    float expectedFirst = 0.0f; // the mean of its voxels in the stored first volume
    bool paneShown = false;     // time-course pane 1 shows it
};

class RoiPaneRun : public MainWindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainWindowFixture::SetUp());
        makeCurrent("roi-1.ksr");
        window->recordButtonState = 1;
        ASSERT_TRUE(QDir(dir.path()).mkpath("rois"));
        roiPath = dir.filePath("rois/localizer.roi");
        ASSERT_TRUE(writeBytes(roiPath, roiFile));
        writeRun();
    }

    void writeSettings() { writeSettingsFile(window->settingsFileName); }

    // The window in its first size mode, shown on the screen.
    void showWindow() {
        window->windowSizeMode = 1;
        window->slotUpdateWindowSize();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // Records the run; seen[k] is what the document held after volume k.
    void record() {
        VolumeHook hook([this] {
            const QtMendrelDoc* doc = window->functionalDoc;
            if (window->currentTimePoint < 1 || !doc)
                return;
            VolumeSeen now;
            now.rois = doc->NrOfROIs;
            if (const TimeCoursePlotDlg* roi = doc->roiPlots.value(0)) {
                now.firstValue = roi->getValue(0, 0);
                double sum = 0.0;
                for (int i = 0; i < roi->voxelX.size(); i++)
                    sum += doc->volumeData[0][(roi->voxelZ[i] * rows + roi->voxelY[i]) * columns + roi->voxelX[i]];
                now.expectedFirst = roi->voxelX.isEmpty() ? -1.0f : static_cast<float>(sum / roi->voxelX.size());
                now.paneShown = roi->externalTimeCourseArea == window->timeCourseAreas[0] &&
                                !window->timeCourseAreas[0]->isHidden();
            }
            seen.push_back(now);
        });
        window->plugins.insert("/plugins/hook.so", &hook);
        window->currentPluginPath = "/plugins/hook.so";
        window->RecordBtn->click();
        window->plugins.clear();
        window->currentPluginPath.clear();
    }

    QString roiPath;
    std::vector<VolumeSeen> seen;
};

TEST_F(RoiPaneRun, PreLoadedROIFileIsShownFromTheFirstVolume) {
    // Twenty-five colours in the ROI colours file: the first twenty are taken, clamped.
    QString colours = QStringLiteral("ROIColors 25\n");
    for (int i = 0; i < 25; i++)
        colours += QStringLiteral("%1 %2 %3\n").arg(10 * i).arg(300 - i).arg(-i);
    settings.ROIColorsFile = dir.filePath("rois/colours.rcd");
    ASSERT_TRUE(writeBytes(settings.ROIColorsFile, colours.toLatin1()));
    writeSettings();
    // The state timer's first tick styles the button, as after start-up.
    window->timerCheckState();
    ASSERT_FALSE(window->AutoAdvanceRunBtn->isChecked());

    dialogs.fileAnswers = QStringList{roiPath};
    window->AutoAdvanceRunBtn->click();
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Open ROI File"});
    EXPECT_TRUE(window->AutoAdvanceRunBtn->isChecked());
    EXPECT_EQ(window->AutoAdvanceRunBtn->toolTip(), "Pre-loaded ROI file: localizer.roi");
    EXPECT_EQ(window->preLoadedROIFile, roiPath);
    // A tick does not take the state back.
    window->timerCheckState();
    EXPECT_TRUE(window->AutoAdvanceRunBtn->isChecked());

    record();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(runVolumes - 1));
    for (std::size_t k = 0; k < seen.size(); k++) {
        SCOPED_TRACE("after volume " + std::to_string(k + 1));
        EXPECT_EQ(seen[k].rois, 1);
        EXPECT_EQ(seen[k].firstValue, seen[k].expectedFirst);
        EXPECT_TRUE(seen[k].paneShown);
    }
    EXPECT_GT(seen[0].expectedFirst, 0.0f);
    ASSERT_NE(window->functionalDoc, nullptr);
    ASSERT_EQ(window->functionalDoc->NrOfROIs, 1);
    EXPECT_FALSE(window->functionalDoc->roiPlots[0]->voxelX.isEmpty());

    for (int i = 0; i < 20; i++)
        EXPECT_EQ(window->roiColors[i], QColor(std::min(10 * i, 255), 255, 0)) << "colour " << i;
    EXPECT_FALSE(window->roiColors[20].isValid()) << "the 21st colour keeps its value";

    // The button stays: the next run would load the file again.
    EXPECT_TRUE(window->AutoAdvanceRunBtn->isChecked());
    EXPECT_EQ(window->preLoadedROIFile, roiPath);

    if (qEnvironmentVariableIsSet("KESTRION_SNAPSHOT_DIR")) {
        ASSERT_NO_FATAL_FAILURE(showWindow());
        window->slotSwitchToFMRView();
        window->updateViews();
        window->updateROITimeCoursePlots();
        QCoreApplication::processEvents();
        window->grab().save(qEnvironmentVariable("KESTRION_SNAPSHOT_DIR") + QStringLiteral("/roi-pane.png"));
    }
}

TEST_F(RoiPaneRun, CancelledPreLoadLeavesNothingForTheNextRun) {
    writeSettings();
    window->timerCheckState();
    dialogs.fileAnswers = QStringList{roiPath};
    window->AutoAdvanceRunBtn->click();
    ASSERT_TRUE(window->AutoAdvanceRunBtn->isChecked());
    ASSERT_EQ(window->preLoadedROIFile, roiPath);

    // Cancel, with the button checked before the click and with it unchecked.
    for (bool checkedBefore : {true, false}) {
        SCOPED_TRACE(checkedBefore ? "checked before" : "unchecked before");
        window->AutoAdvanceRunBtn->setChecked(checkedBefore);
        dialogs.clear();
        window->AutoAdvanceRunBtn->click();
        EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Open ROI File"});
        EXPECT_FALSE(window->AutoAdvanceRunBtn->isChecked());
        EXPECT_EQ(window->AutoAdvanceRunBtn->toolTip(), defaultPreLoadROIToolTip);
        EXPECT_TRUE(window->preLoadedROIFile.isEmpty());
    }

    record();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(runVolumes - 1));
    for (const VolumeSeen& volume : seen)
        EXPECT_EQ(volume.rois, 0);
    ASSERT_NE(window->functionalDoc, nullptr);
    EXPECT_EQ(window->functionalDoc->NrOfROIs, 0);
    EXPECT_TRUE(window->timeCourseAreas[0]->isHidden());
}

// Pillow's reading of a saved bitmap: format, size, and the pixels asked for.
struct BitmapRead {
    QString format;
    QSize size;
    QList<QColor> pixels;
};

BitmapRead readWithPillow(const QString& path, const QList<QPoint>& points) {
    QStringList arguments{path};
    for (const QPoint& p : points)
        arguments << QString::number(p.x()) << QString::number(p.y());
    const ReferenceResult result = runReferenceScript(QStringLiteral("tests/app/window/reference/read_bitmap.py"), arguments);
    BitmapRead read;
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    const QStringList lines = result.output.split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return read;
    const QStringList head = lines[0].split(' ');
    if (head.size() == 3) {
        read.format = head[0];
        read.size = QSize(head[1].toInt(), head[2].toInt());
    }
    for (int i = 1; i < lines.size(); i++) {
        const QStringList v = lines[i].split(' ');
        if (v.size() == 5)
            read.pixels.append(QColor(v[2].toInt(), v[3].toInt(), v[4].toInt()));
    }
    return read;
}

TEST_F(RoiPaneRun, SaveAsBitmapSavesThePaneTheViewOrTheWindow) {
    writeSettings();
    window->preLoadedROIFile = roiPath;
    record();
    ASSERT_NE(window->functionalDoc, nullptr);
    ASSERT_EQ(window->functionalDoc->NrOfROIs, 1);
    // No tick changes the window between a save and the comparison.
    window->stateTimer->stop();
    ASSERT_NO_FATAL_FAILURE(showWindow());
    window->updateViews();
    window->updateROITimeCoursePlots();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->timeCourseAreas[0]->isVisible());
    ASSERT_FALSE(window->timeCourseAreas[1]->isVisible());
    ASSERT_TRUE(window->functionalView->isVisible());

    const QSize roiImage = window->functionalDoc->roiPlots[0]->timeCourseArea->pixmap.size();
    const QSize viewImage = window->functionalView->renderedImage.size();
    ASSERT_FALSE(roiImage.isEmpty());
    ASSERT_FALSE(viewImage.isEmpty());
    struct Row {
        std::string name;
        QPoint pointer;
        QString chosen, written, caption;
        QSize size; // empty: the window's
    };
    const QPoint inPane1 = window->plotAreaRects[0].center(), inPane2 = window->plotAreaRects[1].center();
    const std::vector<Row> table = {
        {"ROI pane", inPane1, "tc", "tc.bmp", "Save Bitmap File", roiImage},
        {"slice view", window->viewRect.center(), "view.BMP", "view.BMP", "Save Bitmap File", viewImage},
        {"hidden second pane counts as outside", inPane2, "hidden", "hidden.bmp", "Save Bitmap", {}},
        {"outside the panes", QPoint(5, 740), "shot", "shot.bmp", "Save Bitmap", {}},
        {"upper-case suffix kept", QPoint(5, 740), "SHOT.BMP", "SHOT.BMP", "Save Bitmap", {}},
        {"other suffix", QPoint(5, 740), "shot.png", "shot.png.bmp", "Save Bitmap", {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        window->lastMousePos = row.pointer;
        dialogs.clear();
        dialogs.fileAnswers = QStringList{dir.filePath(row.chosen)};
        window->saveAsBitmapAction->trigger();
        EXPECT_EQ(dialogs.chooserCaptions, QStringList{row.caption});
        const QString path = dir.filePath(row.written);
        ASSERT_TRUE(QFile::exists(path));
        const bool wholeWindow = row.size.isEmpty();
        // Points inside the info pane, the Record button and the ROI pane.
        const QList<QPoint> points =
            wholeWindow ? QList<QPoint>{window->LogInfos->geometry().center(), window->RecordBtn->geometry().center(),
                                        window->plotAreaRects[0].center()}
                        : QList<QPoint>{};
        const BitmapRead read = readWithPillow(path, points);
        EXPECT_EQ(read.format, "BMP");
        EXPECT_EQ(read.size, wholeWindow ? window->size() : row.size);
        if (wholeWindow) {
            const QImage shown = window->grab().toImage();
            ASSERT_EQ(read.pixels.size(), points.size());
            for (int i = 0; i < points.size(); i++)
                EXPECT_EQ(read.pixels[i], shown.pixelColor(points[i])) << "point " << i;
        }
    }
    // Cancel writes nothing.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    dialogs.clear();
    window->lastMousePos = QPoint(5, 740);
    window->slotSaveAsBMP();
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Save Bitmap"});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
}

} // namespace
