/*
 * Tests the drawing canvas alone and as part of the main window. Alone, it has to show its pixmap
 * unscaled. In the main window, a mouse release on it sets currentROI, and a context menu event
 * sets roiUnderPointer and the text of the display-mode entry before the menu opens. The canvas's
 * roiIndex names the ROI; for a main-window pane with index -1, the last mouse position is looked
 * up in the plot area rectangles instead.
 */
#include "app/plots/RenderArea.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/PlotsTestSupport.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/Kestrion.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QtTest/QTest>

namespace {

TEST(RenderArea, PaintsItsPixmapAtTheTopLeftWithoutScaling) {
    RenderArea2 canvas;
    canvas.resize(60, 40);
    canvas.pixmap = QPixmap(30, 20);
    canvas.pixmap.fill(QColor(10, 200, 30));
    const QImage shown = imageOf(canvas.grab());
    EXPECT_EQ(shown.pixel(0, 0), qRgb(10, 200, 30));
    EXPECT_EQ(shown.pixel(29, 19), qRgb(10, 200, 30));
    // If the 30 x 20 pixmap were stretched to 60 x 40, its colour would reach this pixel.
    EXPECT_NE(shown.pixel(45, 10), qRgb(10, 200, 30)) << "the rest of the widget is not the pixmap";
    EXPECT_NE(shown.pixel(10, 30), qRgb(10, 200, 30));

    RenderArea larger;
    larger.resize(20, 20);
    larger.pixmap = QPixmap(50, 50);
    larger.pixmap.fill(Qt::red);
    QPainter painter(&larger.pixmap);
    painter.fillRect(0, 0, 5, 5, Qt::blue);
    // Painting has to end before the widget draws from the same pixmap.
    painter.end();
    const QImage clipped = imageOf(larger.grab());
    EXPECT_EQ(clipped.size(), QSize(20, 20));
    // Tells cropping from shrinking: scaled from 50 to 20 pixels, the blue corner would cover only
    // pixels 0 and 1, and (2, 2) would be red.
    EXPECT_EQ(clipped.pixel(2, 2), qRgb(0, 0, 255));
    EXPECT_EQ(clipped.pixel(19, 19), qRgb(255, 0, 0));
}

TEST(RenderArea, SizeHints) {
    RenderArea canvas;
    EXPECT_EQ(canvas.sizeHint(), QSize(400, 200));
    EXPECT_EQ(canvas.minimumSizeHint(), QSize(100, 100));
    EXPECT_EQ(canvas.roiIndex, -1);
}

class RenderAreaMouse : public PlotsFixture {
protected:
    void SetUp() override {
        PlotsFixture::SetUp();
        menu = new QMenu;
        mainWindow->roiContextMenu = menu;
        mainWindow->roiDisplayModeAction = menu->addAction(QStringLiteral("ROI Display Mode"));
        // Closes the menu without a user. aboutToShow comes before the menu is visible, so the
        // zero timer puts off the closing until events are processed again; a menu that runs its
        // own event loop would otherwise keep the test waiting.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this] {
            opened++;
            QTimer::singleShot(0, menu, [this] { menu->close(); });
        });
    }
    void TearDown() override {
        mainWindow->roiContextMenu = nullptr;
        mainWindow->roiDisplayModeAction = nullptr;
        // Takes the display-mode action with it, as the menu owns it; hence the main window's
        // pointers to both are cleared first.
        delete menu;
        PlotsFixture::TearDown();
    }
    void rightClick(QWidget* widget) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(widget, &event);
    }
    QMenu* menu = nullptr;
    int opened = 0;
};

TEST_F(RenderAreaMouse, ButtonReleaseSelectsTheROIForAveraging) {
    makeRun(4, 4, 1, 10, 100);
    createRoiWindow({{1, 1, 0}});
    createRoiWindow({{2, 2, 0}});
    TimeCoursePlotDlg* third = createRoiWindow({{3, 3, 0}});
    mainWindow->currentROI = 0;

    // The third window has index 2, and the right button selects just as the left one would.
    QTest::mouseRelease(third->timeCourseArea, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_EQ(mainWindow->currentROI, 2);

    RenderArea other;
    QTest::mouseRelease(&other, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(mainWindow->currentROI, 2) << "a canvas without ROI changes nothing";

    // Taken away only for one click; the fixture's own pointer still reaches the ROI windows, and
    // the document is put back afterwards.
    mainWindow->functionalDoc = nullptr;
    QTest::mouseRelease(doc->roiPlots[0]->timeCourseArea, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(mainWindow->currentROI, 2) << "no functional document";
    mainWindow->functionalDoc = doc;
}

TEST_F(RenderAreaMouse, ContextMenuTargetsTheROIUnderTheMouse) {
    makeRun(4, 4, 1, 10, 100);
    TimeCoursePlotDlg* roi = createRoiWindow({{1, 1, 0}});

    mainWindow->runActive = true;
    rightClick(roi->timeCourseArea);
    EXPECT_EQ(opened, 0) << "no menu during a run";
    mainWindow->runActive = false;

    mainWindow->roiDisplayModes[0] = 2;
    rightClick(roi->timeCourseArea);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(mainWindow->roiUnderPointer, 0);
    EXPECT_EQ(mainWindow->roiDisplayModeAction->text(), QStringLiteral("ROI Display Mode: Marked Voxels"));

    mainWindow->roiDisplayModes[0] = 0;
    rightClick(roi->timeCourseArea);
    EXPECT_EQ(mainWindow->roiDisplayModeAction->text(), QStringLiteral("ROI Display Mode: Rectangle"));

    RenderArea dialogCanvas;
    rightClick(&dialogCanvas);
    EXPECT_EQ(opened, 3);
    // The index is written even when the canvas has no ROI, so the value 0 of the earlier menus
    // does not linger.
    EXPECT_EQ(mainWindow->roiUnderPointer, -1);
    EXPECT_EQ(mainWindow->roiDisplayModeAction->text(), QStringLiteral("ROI Display Mode: Rectangle"))
        << "the entry keeps its text for index -1";

    // A main-window pane: the plot area under the mouse decides.
    mainWindow->plotAreaRects[0] = QRect(600, 100, 300, 100);
    mainWindow->plotAreaRects[1] = QRect(600, 230, 300, 100);
    // Inside the first rectangle, which spans 600 to 899 across and 100 to 199 down, so index 0 is
    // found and one ROI exists for it. At y 250 the index is 1, which is not below the ROI count
    // of 1.
    mainWindow->lastMousePos = QPoint(700, 150);
    RenderArea* pane = mainWindow->timeCourseAreas[2];
    pane->roiIndex = -1;
    rightClick(pane);
    EXPECT_EQ(mainWindow->roiUnderPointer, 0);
    mainWindow->lastMousePos = QPoint(700, 250);
    rightClick(pane);
    EXPECT_EQ(mainWindow->roiUnderPointer, -1) << "the second area shows no ROI";

    // ROIs beyond the table of display modes take the default mode.
    mainWindow->defaultROIDisplayMode = 2;
    // ROI 0 is still in mode 0, Rectangle, so the text expected below can only come from the
    // default mode.
    roi->timeCourseArea->roiIndex = 25;
    rightClick(roi->timeCourseArea);
    EXPECT_EQ(mainWindow->roiUnderPointer, 25);
    EXPECT_EQ(mainWindow->roiDisplayModeAction->text(), QStringLiteral("ROI Display Mode: Marked Voxels"));
}

struct PlotAreaCase {
    const char* label;
    QPoint mouse;
    int rois;
    int expected;
};

TEST_F(RenderAreaMouse, ROIPlotAreaAtTheMousePosition) {
    // The three areas are stacked with gaps of 30 pixels. A point on the border itself, such as x
    // 600, does not count as inside.
    mainWindow->plotAreaRects[0] = QRect(600, 100, 300, 100);
    mainWindow->plotAreaRects[1] = QRect(600, 230, 300, 100);
    mainWindow->plotAreaRects[2] = QRect(600, 360, 300, 100);
    const std::vector<PlotAreaCase> cases = {
        {"first area with one ROI", {700, 150}, 1, 0},    {"first area without ROI", {700, 150}, 0, -1},
        {"second area with two ROIs", {700, 250}, 2, 1},  {"second area with one ROI", {700, 250}, 1, -1},
        {"third area with three ROIs", {700, 400}, 3, 2}, {"on the edge of an area", {600, 150}, 3, -1},
        {"outside every area", {100, 100}, 3, -1},
    };
    for (const PlotAreaCase& c : cases) {
        mainWindow->lastMousePos = c.mouse;
        // Only the count is changed and no windows are created; it goes back to 0 after the loop
        // so that it matches the empty window list again.
        doc->NrOfROIs = c.rois;
        EXPECT_EQ(mainWindow->getROIPlotAtMousePosition(), c.expected) << c.label;
    }
    doc->NrOfROIs = 0;
    mainWindow->functionalDoc = nullptr;
    mainWindow->lastMousePos = QPoint(700, 150);
    EXPECT_EQ(mainWindow->getROIPlotAtMousePosition(), -1) << "no functional document";
    mainWindow->functionalDoc = doc;
}

} // namespace
