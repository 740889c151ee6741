/*
 * Tests the ROI time course window from its data to its pixels. The first group fills windows from
 * stored volumes, from the document's protocol or from protocol files, and checks how closing a
 * window updates the document and the main window. The second group, built on RoiDrawing, paints a
 * known two-level signal into a pixmap of fixed size and compares single pixels with positions
 * worked out from the axis layout. Windows, document and main window share state through plain
 * pointers and flags, so several tests put these back before their local data goes away.
 */
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/PlotsTestSupport.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursesContainer.h"
#include "app/window/Kestrion.h"
#include "plots/RoiPlotFigure.h"
#include "protocol/PrtFile.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

namespace {

using TimeCoursePlotDlgTest = PlotsFixture;

// The window has WA_DeleteOnClose, so close() only posts a deferred delete. No event loop runs
// here, so the posted deletes are delivered by hand; afterwards the passed pointer is dangling and
// only a QPointer may still be asked about the window.
void closeAndDelete(TimeCoursePlotDlg* roi) {
    roi->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window lives on the stack although it deletes itself on close, so this test must not close
// it.
TEST_F(TimeCoursePlotDlgTest, ConstructionAndValueMatrix) {
    TimeCoursePlotDlg roi(mainWindow);
    EXPECT_EQ(roi.windowTitle(), QStringLiteral(" ROI Signal Time Course"));
    EXPECT_EQ(roi.size(), QSize(522, 230));
    EXPECT_TRUE(roi.windowFlags() & Qt::Tool);
    EXPECT_TRUE(roi.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(roi.hBoxLayout->indexOf(roi.timeCourseArea), 0);
    EXPECT_EQ(roi.hBoxLayout->indexOf(roi.betaArea), 1);
    EXPECT_TRUE(roi.betaArea->isHidden());
    EXPECT_EQ(roi.trMsec, 3000);
    EXPECT_EQ(roi.topVoxelSelectionMode, -1);
    EXPECT_EQ(roi.fitStartTimePoint, 1000000);
    EXPECT_EQ(roi.fullRefitCount, -9999);

    // The matrix is stored row after row, each row nrOfTimePoints long: row 1, time point 5 is
    // index 1 * 100 + 5 = 105. Both members have to be set by hand here, because no run has been
    // loaded.
    roi.nrOfTimePoints = 100;
    roi.values.fill(0.0f, 200);
    roi.setValue(1, 5, 7.5f);
    roi.setValue(0, 99, 2.5f);
    EXPECT_EQ(roi.values[105], 7.5f);
    EXPECT_EQ(roi.getValue(1, 5), 7.5f);
    EXPECT_EQ(roi.getValue(0, 99), 2.5f);
    roi.clearPlot();
    EXPECT_EQ(roi.getValue(1, 5), 0.0f);
}

// ROI numbers are positions in doc->roiPlots, so removing the first shifts everything tied to a
// number: the panes of the main window, the roiIndex of the drawing areas and the selection.
TEST_F(TimeCoursePlotDlgTest, ClosingTheFirstOfThreeROIsRenumbersTheOthers) {
    makeRun(4, 4, 1, 10, 100);
    TimeCoursePlotDlg* first = createRoiWindow({{1, 1, 0}});
    TimeCoursePlotDlg* second = createRoiWindow({{2, 2, 0}});
    TimeCoursePlotDlg* third = createRoiWindow({{3, 3, 0}});
    // A QPointer, because the test has to see whether the windows delete the plot; it turns null
    // by itself when they do.
    QPointer<Plot2DDlg> averages = new Plot2DDlg(mainWindow);
    first->averagingPlot = averages;
    mainWindow->currentROI = 2;
    // All panes start visible, so that a hidden one later is the work of the closing window.
    for (int i = 0; i < 3; i++) {
        mainWindow->timeCourseAreas[i]->show();
        mainWindow->betaPlotAreas[i]->show();
    }

    closeAndDelete(first);

    ASSERT_EQ(doc->roiPlots, (QList<TimeCoursePlotDlg*>{second, third}));
    EXPECT_EQ(doc->NrOfROIs, 2);
    EXPECT_EQ(second->averagingPlot, averages.data()) << "the second ROI takes over the averaging plot";
    EXPECT_FALSE(averages.isNull());
    EXPECT_EQ(second->externalTimeCourseArea, mainWindow->timeCourseAreas[0]);
    EXPECT_EQ(second->externalBetaArea, mainWindow->betaPlotAreas[0]);
    EXPECT_EQ(third->externalTimeCourseArea, mainWindow->timeCourseAreas[1]);
    EXPECT_EQ(second->timeCourseArea->roiIndex, 0);
    EXPECT_EQ(third->timeCourseArea->roiIndex, 1);
    // The selected ROI is still the third window, whose number went from 2 to 1.
    EXPECT_EQ(mainWindow->currentROI, 1);
    EXPECT_TRUE(mainWindow->functionalVolumeOutdated);
    EXPECT_TRUE(mainWindow->timeCourseAreas[2]->isHidden());
    EXPECT_TRUE(mainWindow->betaPlotAreas[2]->isHidden());
    EXPECT_FALSE(mainWindow->timeCourseAreas[1]->isHidden());

    // The third window goes first, so that the second, which now holds the averaging plot, is the
    // last one left and has to take the plot with it.
    closeAndDelete(third);
    closeAndDelete(second);
    EXPECT_TRUE(doc->roiPlots.isEmpty());
    EXPECT_EQ(doc->NrOfROIs, 0);
    EXPECT_TRUE(averages.isNull()) << "the last ROI's averaging plot goes with it";
    EXPECT_TRUE(mainWindow->timeCourseAreas[0]->isHidden());
}

// The document keeps a bare pointer to the motion plot, which would dangle after the window has
// deleted itself. The window is created with new for that reason and needs its document set to
// find the pointer to clear.
TEST_F(TimeCoursePlotDlgTest, ClosedMotionPlotLeavesNoPointerInTheDocument) {
    makeRun(4, 4, 1, 10, 100);
    auto* motion = new TimeCoursePlotDlg(mainWindow);
    motion->document = doc;
    motion->isMotionPlot = true;
    doc->motionParametersPlot = motion;
    closeAndDelete(motion);
    EXPECT_EQ(doc->motionParametersPlot, nullptr);
}

TEST_F(TimeCoursePlotDlgTest, CloseBoxClosesAndAClickElsewhereSelectsTheROI) {
    makeRun(4, 4, 1, 10, 100);
    // A first ROI is needed so that the clicked one has number 1 and differs from the selection
    // set to 0 below.
    createRoiWindow({{1, 1, 0}});
    QPointer<TimeCoursePlotDlg> roi = createRoiWindow({{2, 2, 0}});
    // Taken out of the grid and made a tool window of its own, the ROI keeps the size given here,
    // and the click positions are measured from that size.
    mainWindow->timeCoursesContainer->gridLayout->removeWidget(roi);
    roi->setParent(mainWindow, Qt::Tool);
    roi->resize(522, 230);
    mainWindow->currentROI = 0;

    QTest::mouseClick(roi, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(mainWindow->currentROI, 1);
    EXPECT_FALSE(roi.isNull());

    // The close box is in the upper right corner; this point is 5 pixels in from both edges. The
    // deferred delete has to be delivered before the QPointer can turn null.
    QTest::mouseClick(roi, Qt::LeftButton, {}, QPoint(roi->width() - 5, 5));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(roi.isNull());
    EXPECT_EQ(doc->NrOfROIs, 1);
}

// One row of the table below; voxels and samples run in parallel, and expected is the value of the
// curve at volume 3.
struct VolumesCase {
    const char* label;
    QVector<RoiVoxel> voxels;
    QVector<unsigned short> samples; // of each voxel at volume 3
    float expected;
};

TEST_F(TimeCoursePlotDlgTest, TimeCourseFromTheStoredVolumes) {
    const std::vector<VolumesCase> cases = {
        {"one voxel keeps its samples", {{1, 2, 1}}, {777}, 777.0f},
        {"two voxels give their mean", {{1, 2, 1}, {3, 0, 0}}, {100, 301}, 200.5f},
        {"samples above 32767 stay positive", {{0, 0, 0}}, {40000}, 40000.0f},
        {"a voxel outside the volume is left out", {{1, 1, 0}, {9, 1, 0}}, {300, 999}, 300.0f},
    };
    // The means show what would go wrong: 100 and 301 give 200.5, which whole-number division
    // would cut to 200, and 40000 read as a signed 16-bit number would be -25536. The voxel at x =
    // 9 must not count in the divisor either, or 300 would be halved.
    for (const VolumesCase& c : cases) {
        makeRun(4, 3, 2, 6, 50);
        // The volume is 4 voxels wide, so a voxel at x = 9 has no place to store its sample and
        // 999 is never written.
        for (int v = 0; v < c.voxels.size(); v++)
            if (c.voxels[v].x < 4)
                setSample(3, c.voxels[v], c.samples[v]);
        TimeCoursePlotDlg roi(mainWindow);
        roi.document = doc;
        for (const RoiVoxel& v : c.voxels) {
            roi.voxelX.append(v.x);
            roi.voxelY.append(v.y);
            roi.voxelZ.append(v.z);
        }
        // Deliberately wrong: the computation has to replace it with the run's 6 volumes and size
        // the values to match.
        roi.nrOfTimePoints = 2;
        roi.computeTimeCourseFromVolumes();
        ASSERT_EQ(roi.nrOfTimePoints, 6) << c.label;
        ASSERT_EQ(roi.values.size(), 6) << c.label;
        EXPECT_FLOAT_EQ(roi.getValue(0, 3), c.expected) << c.label;
        // Volume 2 was left at the fill value of 50, so a sample that landed in the wrong volume
        // would show here.
        EXPECT_FLOAT_EQ(roi.getValue(0, 2), 50.0f) << c.label;
    }
}

TEST_F(TimeCoursePlotDlgTest, ProtocolCopyFromTheDocument) {
    makeRun(4, 4, 1, 40, 100);
    // Response time and button are filled in from the start, but the document's
    // hasResponseConditions decides whether they are copied. The first copy therefore has to show
    // -1 and the second 450, from the same condition.
    ProtocolCondition withResponse = condition("Press", {{5, 8}}, QColor(1, 2, 3));
    withResponse.rt[0] = 450;
    withResponse.buttons[0] = QStringLiteral("A2");
    setProtocol({condition("Rest", {{1, 4}}, QColor(90, 90, 90)), withResponse}, 1);
    doc->TimeCourseThick = 4;
    doc->BackgroundColor[1] = 77;
    doc->TR = 2000.7f;
    doc->ProtocolFile = QStringLiteral("/data/run1.prt");

    TimeCoursePlotDlg roi(mainWindow);
    roi.document = doc;
    roi.copyProtocol();
    ASSERT_EQ(roi.nrOfConditions, 2);
    EXPECT_EQ(roi.conditions[1].name, QStringLiteral("Press"));
    EXPECT_EQ(roi.conditions[1].to[0], 8);
    EXPECT_EQ(roi.conditions[0].r, 90);
    EXPECT_EQ(roi.conditions[1].rt[0], -1) << "no response events in the protocol";
    EXPECT_EQ(roi.responseEventsPresent, 0);
    EXPECT_EQ(roi.timeCourseThick, 4);
    EXPECT_EQ(roi.backgroundColor[1], 77);
    // The fraction of 2000.7 is cut off, not rounded.
    EXPECT_EQ(roi.trMsec, 2000);
    EXPECT_EQ(roi.protocolFileName, QStringLiteral("/data/run1.prt"));

    doc->hasResponseConditions = true;
    roi.copyProtocol();
    EXPECT_EQ(roi.conditions[1].rt[0], 450);
    EXPECT_EQ(roi.conditions[1].buttons[0], QStringLiteral("A2"));
    EXPECT_EQ(roi.responseEventsPresent, 1);

    // An empty protocol clears the conditions and leaves the rest alone. The document's colour is
    // changed to 5 first, so that the 77 still found afterwards proves that it was not copied
    // again.
    setProtocol({}, 1);
    doc->BackgroundColor[1] = 5;
    roi.copyProtocol();
    EXPECT_EQ(roi.nrOfConditions, 0);
    EXPECT_TRUE(roi.conditions.empty());
    EXPECT_EQ(roi.backgroundColor[1], 77) << "display settings stay without conditions";
}

// One protocol file with what the window should hold after reading it; the last two fields are the
// expected values of the global segmentSize and segmentOffset.
struct ProtocolFileCase {
    const char* label;
    QByteArray text;
    int resolutionOfTime;
    QStringList names;
    int responseConditions;
    int segmentSize;
    int segmentOffset;
};

TEST_F(TimeCoursePlotDlgTest, MultiRunProtocolFile) {
    // The old format has no version or resolution line and is read in volumes. Condition names
    // take the whole line, which is why both contain a space.
    const QByteArray oldFormat = "Experiment: two words\n\nBackgroundColor: 1 2 3\nTextColor: 4 5 6\n"
                                 "TimeCourseColor: 7 8 9\nTimeCourseThick: 2\nReferenceFuncColor: 1 1 1\n"
                                 "ReferenceFuncThick: 1\n\nNrOfConditions:  2\n\nFix ation\n2\n 1 10\n 21 30\n"
                                 "Color: 50 50 50\n\nTask A\n1\n 11 20\nColor: 200 0 0\n";
    const QByteArray withResponses = "\nFileVersion:        2\n\nResolutionOfTime:   msec\n\nExperiment:         e\n\n"
                                     "BackgroundColor:    0 0 0\nTextColor:          9 9 9\n\n"
                                     "TimeCourseColor:    1 2 3\nTimeCourseThick:    3\nReferenceFuncColor: 0 0 80\n"
                                     "ReferenceFuncThick: 3\n\nNrOfConditions:  1\n\nRest\n1\n   0 3999\nColor: 1 1 1\n"
                                     "\n\nResponseConditions:  1\nNrOfResponseEvents: 1\nFrom:  100  To:  200\n"
                                     "TimeOfResponse: 150\nRT: 20\nButtons: \"12\"\nOmission: 0\nAccuracy: 1\n\n";
    const std::vector<ProtocolFileCase> cases = {
        {"old format in volumes", oldFormat, 1, {"Fix ation", "Task A"}, 0, 20, 10},
        {"milliseconds with responses", withResponses, 2, {"Rest"}, 1, 10, 0},
    };
    QTemporaryDir dir;
    // With multiRun set, copyProtocol reads the named file instead of the document's own protocol.
    mainWindow->multiRun = true;
    for (const ProtocolFileCase& c : cases) {
        // Both cases use the same path, so the file is truncated before each is written.
        const QString path = dir.filePath(QStringLiteral("multi.prt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        doc->multiRunProtocolFileName = path;
        // The repetition time comes from the reference run here, not from doc->TR, and turns up as
        // trMsec 2500 below.
        doc->referenceFMRInfo.TR = 2500.0f;
        // These globals outlive a case. They start at 10 and 0 each time, so the first case has to
        // change them to 20 and 10 while the second has to end at the starting values.
        segmentSize = 10;
        segmentOffset = 0;
        TimeCoursePlotDlg roi(mainWindow);
        roi.document = doc;
        roi.copyProtocol();
        EXPECT_EQ(roi.resolutionOfTime, c.resolutionOfTime) << c.label;
        QStringList names;
        for (const ProtocolCondition& condition : roi.conditions)
            names.append(condition.name);
        EXPECT_EQ(names, c.names) << c.label;
        EXPECT_EQ(roi.nrOfConditions, c.names.size()) << c.label;
        EXPECT_EQ(roi.nrOfResponseConditions, c.responseConditions) << c.label;
        EXPECT_EQ(roi.responseEventsPresent, c.responseConditions > 0 ? 1 : 0) << c.label;
        EXPECT_EQ(segmentSize, c.segmentSize) << c.label;
        EXPECT_EQ(segmentOffset, c.segmentOffset) << c.label;
        EXPECT_EQ(roi.trMsec, 2500) << c.label;
        EXPECT_EQ(roi.protocolFileName, path) << c.label;
        // Index 0 exists only when the file had response conditions.
        if (c.responseConditions > 0) {
            EXPECT_EQ(roi.responseConditions[0].name, QString()) << "response conditions carry no name";
            EXPECT_EQ(roi.responseConditions[0].buttons[0], QStringLiteral("12"));
            EXPECT_EQ(roi.responseConditions[0].rt[0], 20);
        }
    }
    // Later tests in the same process would otherwise see the segment values of the last case.
    segmentSize = 10;
    segmentOffset = 0;
}

// Two failures are tried on a window that already holds a good copy: a file that does not exist
// and one that breaks off. Each must give one warning and leave the earlier condition and colours
// as they were.
TEST_F(TimeCoursePlotDlgTest, UnreadableMultiRunProtocolKeepsTheCopy) {
    QTemporaryDir dir;
    setProtocol({condition("Rest", {{1, 4}}, QColor(90, 90, 90))}, 1);
    doc->BackgroundColor[0] = 33;
    TimeCoursePlotDlg roi(mainWindow);
    roi.document = doc;
    roi.copyProtocol();
    ASSERT_EQ(roi.nrOfConditions, 1);

    RecordingDialogHandler dialogs;
    doc->multiRunProtocolFileName = dir.filePath(QStringLiteral("missing.prt"));
    roi.readProtocolFile();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: Unable to open protocol file for time course plot!"));
    EXPECT_EQ(roi.nrOfConditions, 1);

    const QString broken = dir.filePath(QStringLiteral("broken.prt"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header is complete but announces three conditions, and the text ends after the interval
    // count of the first. The background colour 1 2 3 could thus be read before the error, and the
    // final check for 33 shows that values are taken over only once the whole file has been read.
    file.write("Experiment: x\nBackgroundColor: 1 2 3\nTextColor: 4 5 6\nTimeCourseColor: 7 8 9\n"
               "TimeCourseThick: 2\nReferenceFuncColor: 1 1 1\nReferenceFuncThick: 1\nNrOfConditions: 3\nA\n1\n");
    file.close();
    doc->multiRunProtocolFileName = broken;
    // Cleared so that the next count covers the second failure alone.
    dialogs.clear();
    roi.readProtocolFile();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: Unable to read protocol file for time course plot!"));
    EXPECT_FALSE(dialogs.messages[0].informative.isEmpty());
    ASSERT_EQ(roi.nrOfConditions, 1);
    EXPECT_EQ(roi.conditions[0].name, QStringLiteral("Rest"));
    EXPECT_EQ(roi.backgroundColor[0], 33) << "nothing of a refused file is taken";
}

// Intervals count volumes from 1, the vectors from 0. Move_2_5 with 3 to 6 marks entries 2 to 5,
// then Task with 5 to 8 takes over entries 4 to 7. Up_3 starts at 0, before the first volume, and
// marks only entry 0; the second Task interval reaches 40 but ends with the 30 volumes.
TEST_F(TimeCoursePlotDlgTest, ConditionAndLevelVectors) {
    makeRun(2, 2, 1, 30, 100);
    doc->nrOfVolumeLevelLists = 2;
    setProtocol({condition("Rest", {{1, 30}}, Qt::gray), condition("Move_2_5", {{3, 6}}, Qt::red),
                 condition("Task", {{5, 8}, {28, 40}}, Qt::blue), condition("Up_3", {{0, 1}}, Qt::green)},
                1);
    TimeCoursePlotDlg roi(mainWindow);
    roi.document = doc;
    roi.nrOfTimePoints = 30;
    roi.copyProtocol();
    roi.setDocumentConditionsPerVolume();

    const QVector<int> perVolume = doc->volumeCondition;
    ASSERT_EQ(perVolume.size(), 30);
    EXPECT_EQ(perVolume.mid(0, 9), (QVector<int>{3, 0, 1, 1, 2, 2, 2, 2, 0})) << "later conditions win";
    EXPECT_EQ(perVolume.mid(26, 4), (QVector<int>{0, 2, 2, 2})) << "cut at the last volume";
    // Levels are the numbers at the end of a condition name: Move_2_5 gives 2 to the first list
    // and 5 to the second, and Up_3 gives its single 3 to both. Task has no number and is marked
    // -99, while volumes of the baseline stay 0.
    EXPECT_EQ(doc->volumeLevels1.mid(0, 9), (QVector<int>{3, 0, 2, 2, -99, -99, -99, -99, 0}));
    EXPECT_EQ(doc->volumeLevels2.mid(0, 9), (QVector<int>{3, 0, 5, 5, -99, -99, -99, -99, 0}));
    EXPECT_TRUE(doc->volumeLevelsSet);
    EXPECT_TRUE(doc->secondLevelVectorReady);

    // Millisecond intervals with a TR that can not divide: no volume is marked, the vectors are ready.
    setProtocol({condition("Rest", {{0, 60000}}, Qt::gray), condition("Up_4", {{3000, 9000}}, Qt::red)}, 2);
    roi.copyProtocol();
    // copyProtocol sets trMsec from the document, so the 0 must come after it or it would be
    // overwritten.
    roi.trMsec = 0;
    // Reset, because the first call has already set it and the check below would pass without the
    // second one.
    doc->volumeLevelsSet = false;
    roi.setDocumentConditionsPerVolume();
    EXPECT_EQ(doc->volumeCondition, QVector<int>(30, 0));
    EXPECT_TRUE(doc->volumeLevelsSet);

    // At 2000 ms per volume, 3000 ms falls in volume 1 and 9000 ms in volume 4, counted from 0, so
    // entries 1 to 4 are marked. The intervals are still those copied above.
    roi.trMsec = 2000;
    roi.setDocumentConditionsPerVolume();
    EXPECT_EQ(doc->volumeCondition.mid(0, 6), (QVector<int>{0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(doc->volumeLevels1[1], 4);
}

// Values 1002 for the first half of 100 time points and 1008 for the second.
class RoiDrawing : public PlotsFixture {
protected:
    // Samples, protocol and colours are in place before the window is created, and the tests then
    // draw without loading them again. The external areas are removed so that drawing goes to the
    // window's own area, whose pixmap gets a fixed size: the pixel positions in the tests hold
    // only for 522 x 200.
    void SetUp() override {
        PlotsFixture::SetUp();
        makeRun(2, 2, 1, 100, 1002);
        for (int t = 50; t < 100; t++)
            setSample(t, {0, 0, 0}, 1008);
        setProtocol({condition("Rest", {}, Qt::gray), condition("Task", {{11, 20}}, QColor(0, 0, 255))}, 1);
        doc->BackgroundColor[0] = doc->BackgroundColor[1] = doc->BackgroundColor[2] = 50;
        doc->TimeCourseThick = 1;
        doc->TimeCourseColor[0] = 200;
        doc->TimeCourseColor[1] = 30;
        doc->TimeCourseColor[2] = 30;
        roi = createRoiWindow({{0, 0, 0}});
        roi->externalTimeCourseArea = nullptr;
        roi->externalBetaArea = nullptr;
        roi->timeCourseArea->pixmap = QPixmap(522, 200);
    }
    // The time axis of the 522 x 200 plot over n time points: the room left of it is the widest
    // value label of the range 1000 .. 1010 in the plot's font, 8 pixels wider, at least 36.
    static TimeAxisLayout plotLayout(int n) {
        // Family, weight and size have to match the plot's own font, since the label widths decide
        // where the axis begins.
        QFont font(QStringLiteral("Verdana"));
        font.setBold(true);
        font.setPointSize(roiPlotFontPointSize(522, 200));
        const QFontMetrics metrics(font);
        int widest = 0;
        // The range is divided into four steps of 2.5 and the labels drop the fraction, so 1002.5
        // becomes 1002 and 1007.5 becomes 1007.
        for (const char* label : {"1010", "1007", "1005", "1002", "1000"})
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1String(label)));
        return timeAxisLayout(522, n, std::max(36, widest + 8));
    }
    TimeCoursePlotDlg* roi = nullptr;
};

TEST_F(RoiDrawing, TimeCourseOverTheConditionBlocks) {
    mainWindow->currentROI = 0;
    roi->paintTimeCourse(nullptr);
    const QImage image = imageOf(roi->timeCourseArea->pixmap);
    // The four-digit labels take more room than 36 pixels: the plot starts right of them.
    const TimeAxisLayout axis = plotLayout(100);
    ASSERT_GT(axis.left, 41);
    EXPECT_FLOAT_EQ(roi->xScale, axis.xScale);
    // Turns a time into a column. The block of volumes 11-20 covers the times 10 to 20, so 15 is
    // its middle.
    const auto x = [&axis](double t) { return static_cast<int>(t * axis.xScale + axis.left); };
    EXPECT_EQ(image.pixel(x(15), 100), qRgb(0, 0, 255)) << "inside the block of volumes 11-20";
    EXPECT_EQ(image.pixel(x(10) - 2, 100), qRgb(50, 50, 50)) << "before the block";
    EXPECT_EQ(image.pixel(x(20) + 5, 100), qRgb(50, 50, 50)) << "after the block";
    // The rows fit a plot between rows 8 and 180 for the range 1000 to 1010: 1002 is a fifth of
    // 172 up, 34 whole pixels, giving row 146, and 1008 is 137 up, giving row 43.
    EXPECT_EQ(image.pixel(x(33.5), 146), qRgb(200, 30, 30)) << "between time points 33 and 34, at 1002";
    EXPECT_EQ(image.pixel(axis.xOf(70), 43), qRgb(200, 30, 30)) << "time point 70 at 1008";
    EXPECT_FALSE(hasColour(image, qRgb(200, 30, 30), QRect(axis.left + 1, 8, 470, 30)))
        << "nothing above the highest value";
    EXPECT_EQ(image.pixel(6, 194), mainWindow->roiColorOf(0).rgb()) << "the filled square of the selected ROI";
    EXPECT_EQ(roi->nrOfDisplayedValues, 100);
    EXPECT_EQ(roi->displayedValues[70], 1008.0f);
    EXPECT_FALSE(roi->redrawNeeded);

    // No second ROI exists; any other number is enough to make this one unselected. The inside of
    // the square then shows the background, and the outline is looked for 3 pixels further left.
    mainWindow->currentROI = 1;
    roi->paintTimeCourse(nullptr);
    const QImage unselected = imageOf(roi->timeCourseArea->pixmap);
    EXPECT_EQ(unselected.pixel(6, 194), qRgb(50, 50, 50)) << "only the outline when not selected";
    EXPECT_EQ(unselected.pixel(3, 194), mainWindow->roiColorOf(0).rgb());
}

TEST_F(RoiDrawing, OnlyTheBackgroundWithoutData) {
    RenderArea pane;
    pane.resize(300, 120);
    roi->externalTimeCourseArea = &pane;
    // A time point of -1 means that no volume has arrived yet, so neither curve nor blocks may be
    // drawn.
    roi->setCurrentTimePoint(-1);
    roi->drawTimeCourse(false);
    EXPECT_EQ(pane.pixmap.size(), QSize(300, 120)) << "the pane gets a copy at its size";
    const QImage image = imageOf(pane.pixmap);
    EXPECT_FALSE(hasColour(image, qRgb(0, 0, 255), image.rect()));
    EXPECT_FALSE(hasColour(image, qRgb(200, 30, 30), image.rect()));
    EXPECT_EQ(image.pixel(150, 60), qRgb(50, 50, 50));
    // The pane is a local object and the window outlives it, so the pointer is taken back before
    // the pane goes.
    roi->externalTimeCourseArea = nullptr;
}

TEST_F(RoiDrawing, RunShowsTheConditionBlocksUpToTheCurrentTimePoint) {
    mainWindow->runActive = true;
    roi->setCurrentTimePoint(14);
    roi->paintTimeCourse(nullptr);
    const QImage image = imageOf(roi->timeCourseArea->pixmap);
    EXPECT_EQ(image.pixel(100, 100), qRgb(0, 0, 255));
    // Column 120 would still be blue if the whole block of volumes 11-20 were drawn; at time point
    // 14 it has to end before that.
    EXPECT_EQ(image.pixel(120, 100), qRgb(50, 50, 50)) << "the block ends at the current time point";
    EXPECT_FALSE(hasColour(image, qRgb(200, 30, 30), QRect(120, 8, 400, 180))) << "the curve ends there too";
    mainWindow->runActive = false;
}

TEST_F(RoiDrawing, ARunThatEndedEarlySpansTheVolumesItRecorded) {
    // The run was planned for 100 volumes and stopped after 50, so time point 49 is the last one
    // with data.
    mainWindow->interruptedRunVolumeCount = 50;
    roi->setCurrentTimePoint(49);
    roi->paintTimeCourse(nullptr);
    const QImage image = imageOf(roi->timeCourseArea->pixmap);
    const TimeAxisLayout axis = plotLayout(50);
    EXPECT_FLOAT_EQ(roi->xScale, axis.xScale) << "50 volumes over the plot's width";
    const auto x = [&axis](double t) { return static_cast<int>(t * axis.xScale + axis.left); };
    EXPECT_EQ(image.pixel(x(15), 100), qRgb(0, 0, 255)) << "inside the block of volumes 11-20, now twice as wide";
    EXPECT_EQ(image.pixel(x(10) - 25, 100), qRgb(50, 50, 50)) << "before the block";
    // The values of 1008 begin at volume 50 and are not shown, yet the range stays 1000 to 1010,
    // so 1002 is still at row 146.
    EXPECT_EQ(image.pixel(axis.xOf(49), 146), qRgb(200, 30, 30)) << "the last recorded volume at the right edge";
    EXPECT_EQ(roi->nrOfDisplayedValues, 50);
    // Written to the working directory rather than a temporary one, so the picture remains after
    // the test.
    EXPECT_TRUE(image.save(QStringLiteral("roi-plot-after-early-end.png"), "PNG"));
    mainWindow->interruptedRunVolumeCount = -1;
}

TEST_F(RoiDrawing, BetaBarsInTheConditionColours) {
    // Entries 10 to 19 are the volumes 11-20 of the Task condition.
    std::vector<float> task(100, 0.0f);
    for (int t = 10; t < 20; t++)
        task[t] = 1.0f;
    for (int t = 0; t < 100; t++)
        roi->setValue(0, t, 1000.0f + 13.0f * task[t]);
    makeDesign({task});
    roi->betaArea->resize(200, 200);
    roi->updateBetaPlot();
    // The design's one predictor is followed by a constant and a linear trend, which makes three
    // betas. Only the first is turned into percent of the constant, 100 * 13 / 1000 = 1.3; the
    // constant itself stays in signal units.
    ASSERT_EQ(roi->nrOfBetas, 3);
    EXPECT_NEAR(roi->betas[0], 1.3f, 1e-4f) << "13 over a constant of 1000, in percent";
    EXPECT_NEAR(roi->betas[1], 1000.0f, 1e-2f);

    const QImage image = imageOf(roi->betaArea->pixmap);
    ASSERT_EQ(image.size(), QSize(200, 200));
    // Range 0 .. 2: the bar of 1.3 % rises from the zero line at H - 20 by round(1.3 / 2 * (H - 28)) = 112.
    EXPECT_TRUE(hasColour(image, qRgb(0, 0, 255), QRect(0, 180 - 105, 200, 10)));
    // The bar's top is at row 180 - 112 = 68, and this band ends at row 57.
    EXPECT_FALSE(hasColour(image, qRgb(0, 0, 255), QRect(0, 8, 200, 50))) << "the bar ends below 2 %";
}

TEST_F(RoiDrawing, RepaintsDoNotRefitTheBetas) {
    std::vector<float> task(100, 0.0f);
    for (int t = 30; t < 40; t++)
        task[t] = 1.0f;
    makeDesign({task});
    roi->showBetaPlot();
    roi->updateBetaPlot();
    // A copy of the values: QVector separates it from the window's own as soon as either is
    // written to.
    const QVector<float> fitted = roi->betas;
    // The data changes without the window being told, so betas that differ after the repaints
    // could only come from a new fit.
    for (int t = 30; t < 40; t++)
        roi->setValue(0, t, 2000.0f);
    roi->resize(600, 200);
    roi->grab();
    roi->repaint();
    EXPECT_EQ(roi->betas, fitted);
    roi->updateBetaPlot();
    EXPECT_NE(roi->betas, fitted) << "a refit sees the new data";
}

TEST_F(RoiDrawing, SaveAsBitmapAppendsTheSuffix) {
    QTemporaryDir dir;
    RecordingDialogHandler dialogs;
    // Each call of slotSaveAsBMP takes the next answer. The empty one stands for a cancelled
    // dialog, and the upper-case suffix has to be recognised so that no second one is added.
    dialogs.fileAnswers = {dir.filePath(QStringLiteral("plot")), dir.filePath(QStringLiteral("upper.BMP")), QString()};
    // The bitmap is saved from the pixmap, so the plot has to be painted first.
    roi->paintTimeCourse(nullptr);
    roi->slotSaveAsBMP();
    roi->slotSaveAsBMP();
    roi->slotSaveAsBMP();
    EXPECT_EQ(dialogs.chooserCaptions, (QStringList{"Save Bitmap File", "Save Bitmap File", "Save Bitmap File"}));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("plot.bmp"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("upper.BMP"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("upper.BMP.bmp"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "a cancelled dialog writes nothing";

    const ReferenceResult result = runReferenceScript(QStringLiteral("tests/app/plots/reference/check_bitmap.py"),
                                                      {dir.filePath(QStringLiteral("plot.bmp")), "522", "200"});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST_F(RoiDrawing, ContextMenuDoesNotOpenDuringARun) {
    int opened = 0;
    // An open menu waits in its own event loop, which would block the test. The timer is started
    // while the menu is about to show and fires inside that loop, closing it again.
    QObject::connect(roi->contextMenu, &QMenu::aboutToShow, roi->contextMenu, [&] {
        opened++;
        QTimer::singleShot(0, roi->contextMenu, [this] { roi->contextMenu->close(); });
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    mainWindow->runActive = true;
    QCoreApplication::sendEvent(roi, &event);
    EXPECT_EQ(opened, 0);
    mainWindow->runActive = false;
    QCoreApplication::sendEvent(roi, &event);
    EXPECT_EQ(opened, 1);
    const QList<QAction*> actions = roi->contextMenu->actions();
    // The separator counts as an action, hence three for two entries.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Help topics"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Save as BMP..."));
}

} // namespace

namespace {

TEST_F(RoiDrawing, DetrendedDisplayRemovesTheLinearTrend) {
    // The predictor is all zero, so the signal is explained by the constant and by the trend,
    // which has index 2 after them.
    makeDesign({std::vector<float>(100, 0.0f)});
    for (int t = 0; t < 100; t++)
        roi->setValue(0, t, 1000.0f + 5.0f * predictors[2][t]);
    // Detrending subtracts the fitted trend, so the betas must exist before the curve is painted.
    // At time point 0 the trend is -1: the recorded value is 1000 - 5 = 995, and taking away 5 *
    // -1 gives 1000 again.
    roi->updateBetaPlot();
    ASSERT_NEAR(roi->betas[2], 5.0f, 1e-3f);

    // The window starts detrended; switched off the curve is shown as recorded.
    ASSERT_TRUE(mainWindow->detrended);
    mainWindow->detrended = false;
    roi->paintTimeCourse(nullptr);
    EXPECT_NEAR(roi->displayedValues[0], 995.0f, 1e-3f) << "shown as recorded";
    mainWindow->detrended = true;
    roi->paintTimeCourse(nullptr);
    EXPECT_NEAR(roi->displayedValues[0], 1000.0f, 1e-2f);
    EXPECT_NEAR(roi->displayedValues[99], 1000.0f, 1e-2f);
}

TEST_F(RoiDrawing, MotionPlotDrawsTheSixParameters) {
    std::vector<std::vector<float>> parameters(6, std::vector<float>(100, 0.0f));
    // The six curves lie 0.5 apart and rise by 0.01 per volume, so none covers another. At time
    // point 60 the lowest is -1.25 + 0.6 = -0.65 and the highest 1.25 + 0.6 = 1.85.
    for (int p = 0; p < 6; p++)
        for (int t = 0; t < 100; t++)
            parameters[p][t] = 0.5f * (p - 2.5f) + 0.01f * t;
    // Addresses of the document's own pointers, so that one loop can set all six and another can
    // clear them.
    float** parameterSlots[6] = {&doc->motionTranslationX, &doc->motionTranslationY, &doc->motionTranslationZ,
                                 &doc->motionRotationX,    &doc->motionRotationY,    &doc->motionRotationZ};
    for (int p = 0; p < 6; p++)
        *parameterSlots[p] = parameters[p].data();

    TimeCoursePlotDlg motion(mainWindow);
    motion.document = doc;
    motion.isMotionPlot = true;
    motion.nrOfTimePoints = 100;
    motion.values.fill(-1.0f, 100);
    motion.setCurrentTimePoint(60);
    motion.timeCourseArea->pixmap = QPixmap(522, 200);
    motion.paintTimeCourse(nullptr);
    const QImage image = imageOf(motion.timeCourseArea->pixmap);
    for (QRgb colour : {qRgb(255, 50, 50), qRgb(50, 255, 50), qRgb(50, 50, 255), qRgb(255, 255, 0), qRgb(255, 0, 255),
                        qRgb(0, 255, 255)})
        EXPECT_TRUE(hasColour(image, colour, QRect(41, 8, 300, 172))) << std::hex << colour;
    EXPECT_FALSE(hasColour(image, qRgb(0, 0, 255), image.rect())) << "no condition blocks in the motion plot";
    // The range follows the values at the current time point. The lowest value before it, -1.25 at
    // time point 0, would have given -trunc(0.9 + 1.25) = -2.
    EXPECT_FLOAT_EQ(motion.motionRangeMin, -1.0f) << "-0.65 widened to -trunc(0.9 + 0.65)";
    EXPECT_FLOAT_EQ(motion.motionRangeMax, 2.0f) << "1.85 widened to trunc(1.85 + 0.9)";
    // The arrays belong to the local vectors, so the document must let go of them before they are
    // destroyed.
    for (int p = 0; p < 6; p++)
        *parameterSlots[p] = nullptr;
}

// The other run has 5 volumes and constant values of 7, the window 100 volumes around 1000. Data
// taken over despite the failure would therefore show in the length as well as in the values.
TEST_F(RoiDrawing, FailedLoadOfAnotherRunLeavesTheWindowUnchanged) {
    std::vector<float> otherRun(5, 7.0f);
    doc->runTimeCourse = otherRun.data();
    doc->referenceFMRInfo.NrOfVolumes = 5;
    roi->runFileName = QStringLiteral("/data/run2.fmr");
    const QVector<float> before = roi->values;
    roi->loadRunTimeCourse();
    EXPECT_EQ(roi->values, before);
    EXPECT_EQ(roi->nrOfTimePoints, 100);
    EXPECT_TRUE(roi->runNames.isEmpty());
    // The document pointed into a local vector, which ends with this test.
    doc->runTimeCourse = nullptr;
}

// Three ways of losing the plot: not requested, it is deleted; requested without a condition to
// average, none is created; with averagingPlotReset set, only the pointer is cleared.
TEST_F(RoiDrawing, AveragingPlotIsDroppedWhenNotRequestedOrNotPrepared) {
    QPointer<Plot2DDlg> plot = new Plot2DDlg(mainWindow);
    roi->averagingPlot = plot;
    roi->averagingPlotReady = true;
    roi->averagingRequested = false;
    roi->updateEventRelatedAveragingPlot();
    EXPECT_TRUE(plot.isNull());
    EXPECT_FALSE(roi->averagingPlotReady);

    // A protocol of the baseline alone has no condition to average.
    setProtocol({condition("Rest", {}, Qt::gray)}, 1);
    roi->averagingRequested = true;
    roi->updateEventRelatedAveragingPlot();
    EXPECT_TRUE(roi->averagingPlot.isNull()) << "a document that cannot prepare the averages gets no plot";

    QPointer<Plot2DDlg> elsewhere = new Plot2DDlg(mainWindow);
    roi->averagingPlot = elsewhere;
    roi->averagingPlotReset = true;
    roi->averagingRequested = false;
    roi->updateEventRelatedAveragingPlot();
    EXPECT_FALSE(elsewhere.isNull()) << "a plot handed on elsewhere is forgotten, not deleted";
    EXPECT_TRUE(roi->averagingPlot.isNull());
    // The window has given the plot up without deleting it, so the test has to do so.
    delete elsewhere.data();
}

} // namespace
