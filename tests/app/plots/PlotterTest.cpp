/*
 * Drives the two plot widgets as a user would and checks the outcome in two ways: by the colour of
 * single pixels in a grabbed image, and by the range that is current on the zoom stack. The
 * windows have fixed sizes, and the expected pixel positions are worked out from them, so a
 * changed size or margin moves every such position. Mouse, key and wheel events are sent
 * synthetically, and a parent widget records the keys that the plots do not keep for themselves.
 */
#include "app/plots/Plotter.h"
#include "app/plots/MatrixPlotter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// The construction test finds this as the palette's Shadow colour; elsewhere a pixel of this
// colour means that nothing visible was drawn there.
const QColor background(50, 50, 50);

// A parent that records the keys its children pass on.
class KeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    // Qt hands a key event on to the parent when the child ignores it, so an entry here shows that
    // the plot did not take the key.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

// A failure is reported at the lines of this helper, so the text in what has to tell which
// comparison of the test failed.
void expectSameRange(const PlotRange& a, const PlotRange& b, const char* what) {
    EXPECT_DOUBLE_EQ(a.xMin, b.xMin) << what;
    EXPECT_DOUBLE_EQ(a.xMax, b.xMax) << what;
    EXPECT_DOUBLE_EQ(a.yMin, b.yMin) << what;
    EXPECT_DOUBLE_EQ(a.yMax, b.yMax) << what;
    EXPECT_EQ(a.xTicks, b.xTicks) << what;
    EXPECT_EQ(a.yTicks, b.yTicks) << what;
}

// 241 x 151 pixels: the plot rectangle is 181 x 101 from (40, 20); R = 220, B = 120.
struct SmallPlot {
    KeyRecorder parent;
    // Owned by parent, which deletes it together with the struct.
    Plotter* plot = new Plotter(&parent);
    SmallPlot() {
        parent.resize(241, 151);
        plot->setGeometry(0, 0, 241, 151);
        parent.show();
        // Waits until the window is on screen before a test sends input. EXPECT is used because
        // the fatal assertions of GoogleTest cannot stand in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
};

TEST(Plotter, ConstructionAndSizes) {
    Plotter plot;
    EXPECT_EQ(plot.sizeHint(), QSize(600, 300));
    EXPECT_EQ(plot.minimumSizeHint(), QSize(240, 120));
    EXPECT_EQ(plot.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(plot.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(plot.palette().color(QPalette::Shadow), background);
    // isVisibleTo() tells whether the button would show if the plot did, which works for a plot
    // that was never shown itself.
    EXPECT_FALSE(plot.zoomInTool->isVisibleTo(&plot));
    EXPECT_FALSE(plot.zoomOutTool->isVisibleTo(&plot));
    EXPECT_FALSE(plot.zoomInTool->icon().isNull());
    ASSERT_EQ(plot.zoomStack.rangeStack.size(), 1u);
    expectSameRange(plot.zoomStack.current(), PlotRange(), "default range");
}

// The default range 0 .. 10 spreads over 180 pixels across and 100 down, so x lands on 40 + 18 * x
// and y on 120 - 10 * y. The point (5, 2) is thus at (130, 100), and marker 3.5 at 103.
TEST(Plotter, AxesCurvesPointsAndMarkersLandOnTheirPixels) {
    SmallPlot p;
    Plotter& plot = *p.plot;
    const QColor light = plot.palette().color(QPalette::Light);
    plot.setCurveData(1, {QPointF(0, 5), QPointF(10, 5)}); // y 70, from x 40 to 220
    plot.setCurveData(2, {QPointF(5, 2)});                 // (130, 100)
    plot.setCurveLinesVisible(2, false);
    plot.setCurvePointsVisible(2, true);
    plot.setCurveColor(1, QColor(0, 200, 0));
    plot.showMarkers = true;
    plot.markerPositions = {2.0f, 3.5f, 8.0f}; // x 76, 103, 184
    // The marker fields are plain members set from outside, so the picture has to be redrawn
    // explicitly before it is grabbed.
    plot.refreshPixmap();

    struct Case {
        const char* name;
        QPoint at;
        QColor colour;
    };
    // Most features are probed together with a neighbour, which fixes their extent: the line is
    // one pixel thick at row 70, and the point reaches 3 pixels to each side of its centre, 127 to
    // 133, so 134 is background again. The outer markers are lighter than the one between them.
    const std::vector<Case> cases = {
        {"frame left", {40, 50}, light},
        {"frame right", {220, 50}, light},
        {"frame top", {100, 20}, light},
        {"frame bottom", {100, 120}, light},
        {"outside the frame", {221, 50}, background},
        {"inside the frame", {200, 40}, background},
        {"curve line", {150, 70}, QColor(0, 200, 0)},
        {"above the line", {150, 69}, background},
        {"below the line", {150, 71}, background},
        {"line clipped inside the frame", {40, 70}, light},
        {"point centre", {130, 100}, Qt::white},
        {"point left edge", {127, 100}, Qt::white},
        {"point right edge", {133, 100}, Qt::white},
        {"point top edge", {130, 97}, Qt::white},
        {"point bottom edge", {130, 103}, Qt::white},
        {"beside the point", {134, 100}, background},
        {"above the point", {130, 96}, background},
        {"first marker", {76, 50}, QColor(160, 160, 160)},
        {"beside the first marker", {77, 50}, background},
        {"inner marker", {103, 50}, QColor(100, 100, 100)},
        {"last marker", {184, 50}, QColor(160, 160, 160)},
        {"marker ends above the bottom", {184, 120}, light},
        {"no x tick mark without the grid", {72, 123}, background},
    };
    const QImage image = plot.grab().toImage();
    for (const Case& c : cases)
        EXPECT_EQ(image.pixelColor(c.at), c.colour) << c.name;

    plot.showVerticalGrid = true;
    plot.showHorizontalGrid = true;
    plot.refreshPixmap();
    const QImage grid = plot.grab().toImage();
    EXPECT_EQ(grid.pixelColor(72, 123), light) << "x tick mark";
    EXPECT_EQ(grid.pixelColor(72, 126), background) << "x tick marks are 5 pixels long";
    // Row 100 belongs to value 2, as 120 - 10 * 2 = 100, and column 37 lies just left of the
    // frame.
    EXPECT_EQ(grid.pixelColor(37, 100), light) << "y tick mark";
    EXPECT_EQ(grid.pixelColor(72, 60), background) << "grid lines in the background colour";
}

TEST(Plotter, ScoreOverlayAppearsOnlyForValuesBelow1000) {
    SmallPlot p;
    Plotter& plot = *p.plot;
    // The larger size makes room for the text, so the pixel positions noted at SmallPlot do not
    // hold in this test.
    plot.resize(300, 200);
    p.parent.resize(300, 200);
    // Counts the pixels that differ from the background, which shows that text is there without
    // relying on the shapes of a certain font.
    const auto inkIn = [&](const QRect& rect) {
        const QImage image = plot.grab().toImage();
        int ink = 0;
        for (int y = rect.top(); y <= rect.bottom(); y++) {
            for (int x = rect.left(); x <= rect.right(); x++)
                ink += image.pixelColor(x, y) != background ? 1 : 0;
        }
        return ink;
    };
    const QRect firstLine(42, 30, 88, 14);
    EXPECT_EQ(inkIn(firstLine), 0);
    plot.corrValues[0] = 0.5f;
    plot.corrColors[0] = QColor(255, 0, 0);
    plot.refreshPixmap();
    EXPECT_GT(inkIn(firstLine), 10);
    const QImage image = plot.grab().toImage();
    // Smoothed glyph edges may blend with the background, so a single pixel of pure red is enough.
    bool red = false;
    for (int y = firstLine.top(); y <= firstLine.bottom(); y++) {
        for (int x = firstLine.left(); x <= firstLine.right(); x++)
            red = red || image.pixelColor(x, y) == QColor(255, 0, 0);
    }
    EXPECT_TRUE(red) << "drawn in its colour";
}

TEST(Plotter, RangeFromDataAndTheZoomStack) {
    SmallPlot p;
    Plotter& plot = *p.plot;
    plot.setCurveData(0, {QPointF(0, 0), QPointF(8, 4)});
    plot.setRangeFromData();
    plot.refreshPixmap();
    const PlotRange first = plot.zoomStack.current();
    // The range leaves room around the data: x from 0 to 8 becomes -2 to 10, and y from 0 to 4
    // becomes -1 to 5.
    EXPECT_DOUBLE_EQ(first.xMin, -2);
    EXPECT_DOUBLE_EQ(first.xMax, 10);
    EXPECT_DOUBLE_EQ(first.yMin, -1);
    EXPECT_DOUBLE_EQ(first.yMax, 5);

    // The plot rectangle of SmallPlot, handed to rubberBandRange() so that the expected zoom is
    // computed from the same geometry as the drag.
    const PlotArea area{40, 20, 181, 101};
    // Performs a whole rubber-band drag and checks the selection state at each stage. The
    // rectangles are normalized before comparing, so a drag may go in any direction.
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, from);
        EXPECT_TRUE(plot.selectionActive);
        QTest::mouseMove(&plot, to);
        EXPECT_EQ(plot.selectionRect.normalized(), QRect(from, to).normalized());
        QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, to);
        EXPECT_FALSE(plot.selectionActive);
    };
    drag(QPoint(60, 40), QPoint(150, 100));
    const PlotRange second = plot.zoomStack.current();
    expectSameRange(second, rubberBandRange(first, QRect(QPoint(60, 40), QPoint(150, 100)), area), "first zoom");
    // The band is widened to round values. At 180 / 12 = 15 pixels per unit, column 60 is -2 + 20
    // / 15 = -0.67 and column 150 is 5.33, which become -1 and 6.
    EXPECT_DOUBLE_EQ(second.xMin, -1);
    EXPECT_DOUBLE_EQ(second.xMax, 6);
    EXPECT_TRUE(plot.zoomOutTool->isVisibleTo(&plot));
    EXPECT_TRUE(plot.zoomOutTool->isEnabled());
    // The new range is the last on the stack, so there is nothing to step forward to.
    EXPECT_FALSE(plot.zoomInTool->isEnabled());

    drag(QPoint(150, 100), QPoint(80, 30)); // dragged up and left
    const PlotRange third = plot.zoomStack.current();
    expectSameRange(third, rubberBandRange(second, QRect(QPoint(80, 30), QPoint(150, 100)), area), "second zoom");
    EXPECT_EQ(plot.zoomStack.rangeStack.size(), 3u);

    // A band 3 pixels wide disappears without zooming.
    drag(QPoint(100, 40), QPoint(102, 100));
    EXPECT_EQ(plot.zoomStack.rangeIndex, 2);

    QTest::keyClick(&plot, Qt::Key_Minus);
    expectSameRange(plot.zoomStack.current(), second, "one step out");
    plot.zoomOutTool->click();
    expectSameRange(plot.zoomStack.current(), first, "two steps out");
    EXPECT_FALSE(plot.zoomOutTool->isEnabled());
    EXPECT_TRUE(plot.zoomInTool->isVisibleTo(&plot));
    EXPECT_TRUE(plot.zoomInTool->isEnabled());
    QTest::keyClick(&plot, Qt::Key_Minus);
    expectSameRange(plot.zoomStack.current(), first, "nothing before the first range");
    // Stepping out moved only the index and kept the later ranges, so two steps in reach the third
    // range again without a new drag.
    QTest::keyClick(&plot, Qt::Key_Plus);
    QTest::keyClick(&plot, Qt::Key_Plus);
    expectSameRange(plot.zoomStack.current(), third, "two steps in again");

    // A press outside the plot rectangle starts no band.
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));
    // Column 20 lies in the left margin, as the plot rectangle begins at 40.
    EXPECT_FALSE(plot.selectionActive);
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));
}

TEST(Plotter, KeysAndWheelShiftTheRange) {
    SmallPlot p;
    Plotter& plot = *p.plot;
    struct Case {
        const char* name;
        Qt::Key key;
        double xMin, yMin; // after the key, from 0 .. 10 with 5 ticks
    };
    const std::vector<Case> cases = {
        {"left", Qt::Key_Left, -2, 0},
        {"right", Qt::Key_Right, 2, 0},
        {"down", Qt::Key_Down, 0, -2},
        {"up", Qt::Key_Up, 0, 2},
    };
    for (const Case& c : cases) {
        // Each key starts from 0 .. 10 again, so the shifts do not add up. One key press moves the
        // range by one tick interval, 10 / 5 = 2.
        plot.zoomStack.reset(PlotRange());
        QTest::keyClick(&plot, c.key);
        EXPECT_DOUBLE_EQ(plot.zoomStack.current().xMin, c.xMin) << c.name;
        EXPECT_DOUBLE_EQ(plot.zoomStack.current().yMin, c.yMin) << c.name;
    }
    EXPECT_TRUE(p.parent.keys.isEmpty());
    QTest::keyClick(&plot, Qt::Key_Escape);
    EXPECT_EQ(p.parent.keys, QList<int>{Qt::Key_Escape}) << "other keys reach the parent";

    plot.zoomStack.reset(PlotRange());
    // A wheel notch is 120 units, so 240 are two notches and move the range up by two ticks, from
    // 0 to 4.
    QWheelEvent vertical(QPointF(100, 60), plot.mapToGlobal(QPointF(100, 60)), QPoint(), QPoint(0, 240), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &vertical);
    EXPECT_DOUBLE_EQ(plot.zoomStack.current().yMin, 4);
    // Follows without a reset: one notch of -120 moves the x range one tick to the left, from 0 to
    // -2.
    QWheelEvent horizontal(QPointF(100, 60), plot.mapToGlobal(QPointF(100, 60)), QPoint(), QPoint(-120, 0),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &horizontal);
    EXPECT_DOUBLE_EQ(plot.zoomStack.current().xMin, -2);
}

TEST(MatrixPlotter, CellsOfA3x4MatrixTakeTheirTableColours) {
    KeyRecorder parent;
    auto* plot = new MatrixPlotter(&parent);
    // The 240 x 150 widget leaves 180 x 99 pixels for the matrix, so its cells are 45 x 33 and
    // start at (40, 20).
    parent.resize(240, 150);
    plot->setGeometry(0, 0, 240, 150);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    double values[3][4];
    const double* rows[3] = {values[0], values[1], values[2]};
    for (int k = 0; k < 12; k++)
        values[k / 4][k % 4] = 2.5 * k - 10;
    plot->setMatrix(3, 4, rows);
    // Value k of 0..11 normalises to k / 11 x 2 - 1.
    const std::vector<int> expected = {19, 17, 15, 14, 12, 10, 0, 2, 4, 5, 7, 9};
    const QImage image = plot->grab().toImage();
    // The expected index is the size of the normalised value times 9, cut to a whole number, plus
    // 10 for negative values. Value 1 gives -0.82, then 7.36, hence 17; value 6 gives 0.09, then
    // 0.82, hence 0; value 11 gives 1, hence 9.
    for (int k = 0; k < 12; k++) {
        const int i = k / 4;
        const int j = k % 4;
        const auto& c = matrixColorTable()[static_cast<size_t>(expected[static_cast<size_t>(k)])];
        const QPoint centre(40 + 45 * j + 22, 20 + 33 * i + 16);
        EXPECT_EQ(image.pixelColor(centre), QColor(c[0], c[1], c[2])) << "cell " << i << ", " << j;
    }
    EXPECT_EQ(image.pixelColor(40, 60), QColor(255, 255, 255)) << "frame";
    EXPECT_EQ(image.pixelColor(230, 60), background);
    // Setting a matrix replaces the range instead of adding a zoom step; the range then spans the
    // 4 columns and has one y tick per row.
    EXPECT_EQ(plot->zoomStack.rangeStack.size(), 1u);
    EXPECT_DOUBLE_EQ(plot->zoomStack.current().xMax, 4);
    EXPECT_EQ(plot->zoomStack.current().yTicks, 3);

    // Class separators show at the next redraw.
    plot->setClassBoundaryRows({1});
    plot->setSeparatorColor(100, 100, 100);
    // Row 20 + 33 = 53 is the border between the first and second matrix row. It still looks as
    // before, because the setters do not redraw.
    EXPECT_EQ(plot->grab().toImage().pixelColor(100, 20 + 99 / 3), image.pixelColor(100, 20 + 99 / 3));
    plot->resize(240, 150);
    // This call brings the redraw; the widget already has the size passed to resize(), so that
    // line changes nothing by itself.
    plot->setMatrix(3, 4, rows);
    EXPECT_EQ(plot->grab().toImage().pixelColor(100, 20 + 99 / 3), QColor(100, 100, 100));

    // Unlike Plotter, which lets Escape through to its parent, this widget keeps both keys.
    QTest::keyClick(plot, Qt::Key_Escape);
    QTest::keyClick(plot, Qt::Key_Plus);
    EXPECT_TRUE(parent.keys.isEmpty()) << "keys are consumed";
}

TEST(MatrixPlotter, SelectMatrixFromTheList) {
    MatrixPlotter plot;
    FloatMatrix m;
    m.resize(2, 3);
    m.values = {1, 2, 3, 4, 5, 6};
    plot.matrixList.append(m);
    QList<int> selected;
    QObject::connect(&plot, &MatrixPlotter::selectedSignalChanged, [&](int i) { selected.append(i); });
    // The list has one entry, so 1 is just past its end and -1 before its start. Both must leave
    // the shown matrix empty and emit no signal.
    plot.selectMatrix(1);
    plot.selectMatrix(-1);
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_EQ(plot.valueMatrix.rowCount, 0);
    plot.selectMatrix(0);
    EXPECT_EQ(selected, QList<int>{0});
    EXPECT_EQ(plot.valueMatrix.values, m.values);
    EXPECT_FLOAT_EQ(plot.valueRange.maxValue, 6);
    // The x range ends at the column count of the 2 x 3 matrix.
    EXPECT_DOUBLE_EQ(plot.zoomStack.current().xMax, 3);
}

} // namespace
