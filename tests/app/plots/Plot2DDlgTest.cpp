/*
 * Checks the 2D plot dialog through its public fields: the state after construction and init(),
 * the pixmap that drawPlot() leaves on the canvas, and its deletion on closing. What is drawn
 * depends on the main window's currentTimePoint and currentROI, so the tests set these before they
 * call drawPlot(). Colours are compared at single pixels of the canvas pixmap.
 */
#include "app/plots/Plot2DDlg.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/PlotsTestSupport.h"
#include "app/plots/RenderArea.h"
#include "app/window/Kestrion.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <cstdlib>

namespace {

using Plot2DDlgTest = PlotsFixture;

TEST_F(Plot2DDlgTest, ConstructionAndInit) {
    Plot2DDlg plot;
    EXPECT_EQ(plot.windowTitle(), QStringLiteral("2D Plot"));
    EXPECT_EQ(plot.objectName(), QStringLiteral("Plot2DDlg"));
    EXPECT_EQ(plot.vboxLayout->indexOf(plot.canvas), 0);
    EXPECT_TRUE(plot.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(plot.title, QStringLiteral("TITLE"));
    EXPECT_EQ(plot.lineWidth[19], 3);
    EXPECT_EQ(plot.errorBarColorG[0], 200);

    plot.nrOfCurves = 2;
    plot.init();
    EXPECT_EQ(plot.windowTitle(), QString()) << "init without a title leaves an empty title";
    EXPECT_EQ(plot.curveNames, (QStringList{"Curve: 1", "Curve: 2"}));
}

// The small blue pixmap is a sentinel: at time point -1 it must survive in size and colour, and at
// time point 0 a pixmap of the canvas size replaces it.
TEST_F(Plot2DDlgTest, DrawsNothingBeforeTheFirstTimePoint) {
    Plot2DDlg plot;
    plot.canvas->resize(100, 80);
    plot.canvas->pixmap = QPixmap(10, 10);
    plot.canvas->pixmap.fill(Qt::blue);
    mainWindow->currentTimePoint = -1;
    plot.drawPlot();
    EXPECT_EQ(plot.canvas->pixmap.size(), QSize(10, 10));
    EXPECT_EQ(imageOf(plot.canvas->pixmap).pixel(5, 5), qRgb(0, 0, 255));

    mainWindow->currentTimePoint = 0;
    plot.drawPlot();
    ASSERT_EQ(plot.canvas->pixmap.size(), QSize(100, 80)) << "sized to the canvas";
    const QImage image = imageOf(plot.canvas->pixmap);
    EXPECT_EQ(image.pixel(50, 20), qRgb(0, 0, 0)) << "background only";
    // The ROI square is anchored to the lower left: 6 from the left and 80 - 6 = 74 down, just as
    // 142 - 6 = 136 in the next test.
    EXPECT_EQ(image.pixel(6, 74), mainWindow->roiColorOf(0).rgb()) << "and the ROI square";
}

TEST_F(Plot2DDlgTest, SquareSizedFromTheSizeSourceInTheSelectedROIColour) {
    makeRun(4, 4, 1, 10, 100);
    createRoiWindow({{1, 1, 0}});
    createRoiWindow({{2, 2, 0}});
    QWidget source;
    source.resize(500, 300);
    Plot2DDlg plot;
    plot.sizeSource = &source;
    mainWindow->currentTimePoint = 5;
    // Only indices 0 and 1 exist, so 7 must be limited to 1 before a colour is looked up.
    mainWindow->currentROI = 7;
    plot.drawPlot();
    ASSERT_EQ(plot.canvas->pixmap.size(), QSize(142, 142));
    EXPECT_EQ(imageOf(plot.canvas->pixmap).pixel(6, 136), mainWindow->roiColorOf(1).rgb())
        << "the selected ROI limited to the last one";
}

TEST_F(Plot2DDlgTest, ClosingAShownDialogDeletesItAndItsCurves) {
    // Created with new because WA_DeleteOnClose makes close() delete the dialog; the QPointer
    // turns null when that has happened.
    QPointer<Plot2DDlg> plot = new Plot2DDlg;
    plot->nrOfCurves = 2;
    plot->init();
    // calloc leaves the row pointers null and only curve 1 gets a row, so the clean-up meets null
    // and filled rows. The test does not free these arrays itself.
    plot->curveValues = static_cast<float**>(std::calloc(2, sizeof(float*)));
    plot->curveErrors = static_cast<float**>(std::calloc(2, sizeof(float*)));
    plot->curveValues[1] = static_cast<float*>(std::malloc(8 * sizeof(float)));
    plot->show();
    QTest::mouseClick(plot, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(plot.isNull()) << "a click changes nothing";
    plot->close();
    // The deletion on close is deferred to the event loop, which does not run here, so the pending
    // event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(plot.isNull());

    // Destroyed at the end of the scope with a curve count of 5 but no arrays allocated, which the
    // destructor has to cope with.
    Plot2DDlg neverFilled;
    neverFilled.nrOfCurves = 5;
}

} // namespace
