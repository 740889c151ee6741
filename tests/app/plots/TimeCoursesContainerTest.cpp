/*
 * Drives the window that holds the ROI plots in a grid, using a main window that has a prepared
 * run. The tests create ROI windows through the fixture, then work the container's spin box, radio
 * buttons, keys and slots. They check the outcome in three places: the grid cells, the main
 * window's display mode and the plots themselves. The container is the main window's own, so a
 * change made through one shows in the other.
 */
#include "app/plots/TimeCoursesContainer.h"
#include "app/window/Kestrion.h"
#include "app/plots/PlotsTestSupport.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include <algorithm>

namespace {

class TimeCoursesContainerTest : public PlotsFixture {
protected:
    // The base SetUp has to come first because it provides mainWindow. The container is only
    // borrowed from the main window, so the fixture never deletes it.
    void SetUp() override {
        PlotsFixture::SetUp();
        makeRun(8, 1, 1, 40, 1000);
        container = mainWindow->timeCoursesContainer;
    }
    // Returns (column, row), with x as the column, although getItemPosition delivers the row
    // first. The expected cells in the tests are written in the same swapped order.
    QPoint cellOf(TimeCoursePlotDlg* roi) const {
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        container->gridLayout->getItemPosition(container->gridLayout->indexOf(roi), &row, &column, &rowSpan,
                                               &columnSpan);
        return QPoint(column, row);
    }
    TimeCoursesContainer* container = nullptr;
};

TEST_F(TimeCoursesContainerTest, ConstructionFollowsTheDisplayMode) {
    EXPECT_EQ(container->nrOfRowsSpinBox->value(), 6);
    EXPECT_EQ(container->nrOfRowsSpinBox->minimum(), 1);
    EXPECT_EQ(container->nrOfRowsSpinBox->maximum(), 20);
    EXPECT_TRUE(container->showBothRadio->isChecked()) << "the main window starts in mode 3";
    // 450 wide unless its top row needs more in the program's font.
    const int width = std::max(450, container->minimumWidth());
    EXPECT_EQ(container->size(), QSize(width, 300));
    // With the plain width of 450 the left edge lies at 800 - 450 = 350.
    EXPECT_EQ(container->pos(), QPoint(800 - width, 0)) << "top right corner of the 800 x 600 screen";
    EXPECT_FALSE(container->useCommonBetaRange);
    EXPECT_EQ(container->commonBetaMax, 2.0f);

    // The mode is changed before a second container is built, because construction is what picks
    // the checked radio button.
    mainWindow->betaPlotMode = 2;
    TimeCoursesContainer betasOnly;
    EXPECT_TRUE(betasOnly.showBetasRadio->isChecked());
    EXPECT_FALSE(betasOnly.showBothRadio->isChecked());
}

TEST_F(TimeCoursesContainerTest, ROIsFillTheGridColumnByColumn) {
    QList<TimeCoursePlotDlg*> rois;
    for (int i = 0; i < 6; i++)
        rois.append(createRoiWindow({{i, 0, 0}}));
    container->nrOfRowsSpinBox->setValue(4);
    // Four rows fill from the top down before a new column starts: ROI 4 gets column 4 / 4 = 1 and
    // row 4 % 4 = 0.
    const QList<QPoint> fourRows = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(cellOf(rois[i]), fourRows[i]) << "ROI " << i;

    container->nrOfRowsSpinBox->setValue(1);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(cellOf(rois[i]), QPoint(i, 0)) << "ROI " << i;
    // Still six items after two changes of the row number, so the windows were moved and not added
    // a second time.
    EXPECT_EQ(container->gridLayout->count(), 6);
    EXPECT_EQ(rois[0]->parentWidget(), container);
}

TEST_F(TimeCoursesContainerTest, DisplayModeAppliesToEveryROIWindow) {
    TimeCoursePlotDlg* first = createRoiWindow({{1, 0, 0}});
    TimeCoursePlotDlg* second = createRoiWindow({{2, 0, 0}});
    container->showBetasRadio->click();
    EXPECT_EQ(mainWindow->betaPlotMode, 2);
    for (TimeCoursePlotDlg* roi : {first, second}) {
        // isHidden reports the widget's own state. isVisible would also depend on whether its
        // parents are shown.
        EXPECT_TRUE(roi->timeCourseArea->isHidden());
        EXPECT_FALSE(roi->betaArea->isHidden());
        EXPECT_TRUE(roi->betaVisible);
        EXPECT_FALSE(roi->timeCourseVisible);
    }
    container->showTCsRadio->click();
    EXPECT_EQ(mainWindow->betaPlotMode, 1);
    EXPECT_TRUE(first->betaArea->isHidden());
    EXPECT_FALSE(first->timeCourseArea->isHidden());
    EXPECT_TRUE(first->externalBetaArea->isHidden()) << "the main window's beta pane goes with it";
    container->showBothRadio->click();
    EXPECT_EQ(mainWindow->betaPlotMode, 3);
    EXPECT_FALSE(second->betaArea->isHidden());
    EXPECT_FALSE(second->timeCourseArea->isHidden());
}

TEST_F(TimeCoursesContainerTest, CommonBetaRangeForEveryPlot) {
    std::vector<float> task(40, 0.0f);
    // Volumes 10 to 19 counted from 0 are the protocol's 11 to 20 below, which count from 1.
    for (int t = 10; t < 20; t++)
        task[t] = 1.0f;
    makeDesign({task});
    setProtocol({condition("Rest", {}, Qt::gray), condition("Task", {{11, 20}}, QColor(0, 0, 255))}, 1);
    TimeCoursePlotDlg* roi = createRoiWindow({{1, 0, 0}});
    // The signal rises from 1000 to 1013 in the task, a change of 1.3 %, which fits the plot's own
    // range of 0 to 2.
    for (int t = 0; t < 40; t++)
        roi->setValue(0, t, 1000.0f + 13.0f * task[t]);
    roi->externalBetaArea = nullptr;
    roi->betaArea->resize(200, 200);
    roi->updateBetaPlot();
    // Text-coloured pixels left of x 60 in a row: the frame's left edge, plus a tick and a label on a label row.
    auto textPixels = [&](int y) {
        // The pixmap is fetched again at each call, so a redraw between two calls is seen.
        const QImage image = imageOf(roi->betaArea->pixmap);
        int count = 0;
        for (int x = 0; x < 60; x++)
            count += image.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
        return count;
    };
    // Row 70 never carries a label and serves as the baseline. Labels span rows 8 to 180, 172
    // pixels: two steps of 86 for 0 to 2, four steps of 43 for -1 to 3.
    ASSERT_EQ(textPixels(51), textPixels(70)) << "its own range 0 .. 2 has label rows at 8, 94 and 180 only";

    // No updateBetaPlot call follows, so the slots have to redraw the plot themselves.
    container->onUseCommonScalingForBetaPlots();
    container->onChangeMinValSpBx(-1.0);
    container->onChangeMaxValSpBx(3.0);
    EXPECT_TRUE(container->useCommonBetaRange);
    EXPECT_GT(textPixels(51), textPixels(70)) << "label rows at 8, 51, 94, 137 and 180 for 3 % to -1 %";
    EXPECT_GT(textPixels(137), textPixels(70));

    container->onUseIndividualScalingForBetaPlots();
    EXPECT_EQ(textPixels(51), textPixels(70));
}

TEST_F(TimeCoursesContainerTest, KeyDTogglesDetrendingUnlessShiftOrControlIsHeld) {
    const bool before = mainWindow->detrended;
    // The modifier is set in inputState, since keyClick sends a plain D here. The cases that must
    // not toggle come first, so that one saved value serves them all.
    inputState.shiftHeld = true;
    QTest::keyClick(container, Qt::Key_D);
    EXPECT_EQ(mainWindow->detrended, before);
    inputState.shiftHeld = false;
    inputState.controlHeld = true;
    QTest::keyClick(container, Qt::Key_D);
    EXPECT_EQ(mainWindow->detrended, before);
    inputState.controlHeld = false;
    QTest::keyClick(container, Qt::Key_E);
    EXPECT_EQ(mainWindow->detrended, before);
    QTest::keyClick(container, Qt::Key_D);
    EXPECT_EQ(mainWindow->detrended, !before);
}

TEST_F(TimeCoursesContainerTest, OptionsDialogLivesUntilItsCloseButton) {
    container->move(600, 40);
    container->onOptions();
    // The QPointer turns null once the dialog is destroyed, which the raw member cannot show.
    QPointer<QDialog> options = container->optionsDialog;
    ASSERT_FALSE(options.isNull());
    EXPECT_EQ(options->windowTitle(), QStringLiteral("TC Container Options"));
    EXPECT_EQ(options->objectName(), QStringLiteral("TCContainerOptionsDlg"));
    // The dialog stands to the left of the container, its right edge at the container's x of 600.
    EXPECT_EQ(options->x() + options->width(), 600);
    EXPECT_EQ(options->y(), 40);
    container->onOptions();
    EXPECT_EQ(container->optionsDialog, options.data()) << "shown again, not made again";

    container->onCloseOptionsDlg();
    EXPECT_EQ(container->optionsDialog, nullptr);
    // A deleteLater is carried out only when its event is delivered. No event loop runs here, so
    // the test delivers it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(options.isNull());
}

TEST_F(TimeCoursesContainerTest, RemovingTheLastROIHidesTheGrid) {
    TimeCoursePlotDlg* roi = createRoiWindow({{1, 0, 0}});
    // Without this the container might be invisible anyway, and the check after the delete would
    // prove nothing.
    container->show();
    delete roi;
    EXPECT_FALSE(container->isVisible());
    EXPECT_EQ(container->gridLayout->count(), 0);
}

} // namespace
