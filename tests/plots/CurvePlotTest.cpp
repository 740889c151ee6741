/*
 * Tests the curve plot from its numbers up to its pixels. Axis range, metrics and default settings
 * are checked directly; the drawing tests build their data with fillCurves, paint through render
 * and measure one colour with extentOf. A curve under test is given a colour of its own, since the
 * colour is what tells it from the axes and texts. Painting also writes the value range back into
 * the data, so yMin and yMax are read after a render.
 */
#include "plots/CurvePlot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <cstdlib>

namespace {

// One input range with the axis expected for it. The tick count includes both ends, so the step is
// (high - low) / (ticks - 1): -16 to 56 with 10 ticks gives 72 / 9 = 8.
struct AxisCase {
    const char* label;
    float lo;
    float hi;
    int defaultTicks;
    int low;
    int high;
    int ticks;
};

TEST(CurvePlot, YAxisRange) {
    // The first three cases widen the range by about one unit and step by 2: 2 to 16 becomes 1 to
    // 17 with 9 ticks. With 2 to 15 the span 1 to 16 would be odd, and the axis ends at 15
    // instead. The inverted bounds of the last case come back unchanged, with the default tick
    // count.
    const std::vector<AxisCase> cases = {
        {"small range", 0.3f, 7.6f, 10, -1, 9, 6},
        {"even span from 10 to 20", 2.0f, 16.0f, 10, 1, 17, 9},
        {"odd span from 10 to 20", 2.0f, 15.0f, 10, 1, 15, 8},
        {"wide range", -13.0f, 48.0f, 10, -16, 56, 10},
        {"wide positive range", 23.0f, 60.0f, 5, 20, 60, 5},
        {"empty data", 30000.0f, -30000.0f, 4, 30000, -30000, 4},
    };
    for (const AxisCase& c : cases) {
        const CurveYAxis axis = curveYAxis(c.lo, c.hi, c.defaultTicks);
        EXPECT_EQ(axis.low, c.low) << c.label;
        EXPECT_EQ(axis.high, c.high) << c.label;
        EXPECT_EQ(axis.nrOfTicks, c.ticks) << c.label;
    }
}

TEST(CurvePlot, MetricsScaleWithThePixmap) {
    CurvePlotData data;
    const CurvePlotMetrics m = curvePlotMetrics(430, 390, data);
    EXPECT_EQ(m.topMargin, 30);
    EXPECT_EQ(m.bottomMargin, 32);
    EXPECT_EQ(m.tickLength, 4);
    EXPECT_EQ(m.defaultYTicks, 10);
    EXPECT_EQ(m.tickFontSize, 10);
    EXPECT_EQ(m.axisTitleFontSize, 12);
    EXPECT_EQ(m.titleFontSize, 12);

    // A wide but very low pixmap with extreme scales, so that the limits decide the font sizes and
    // not the scaling.
    data.tickFontScale = 100.0f;
    data.titleFontScale = 1.0f;
    const CurvePlotMetrics limited = curvePlotMetrics(2000, 60, data);
    EXPECT_EQ(limited.tickFontSize, 16) << "scale limited to 20, size to 16";
    EXPECT_EQ(limited.titleFontSize, 16) << "scale limited below by 4";
    EXPECT_EQ(limited.defaultYTicks, 2);
}

TEST(CurvePlot, CurveSettingsReset) {
    CurvePlotData data;
    data.nrOfCurves = 3;
    // One stale name for three curves: the reset has to replace the list, not add to it.
    data.curveNames = QStringList{"old"};
    data.resetCurveSettings();
    // Names count from 1, while curveOrder holds indices from 0. The flags are byte arrays with
    // one byte per curve.
    EXPECT_EQ(data.curveNames, (QStringList{"Curve: 1", "Curve: 2", "Curve: 3"}));
    EXPECT_EQ(data.curveVisible, QByteArray(3, 1));
    EXPECT_EQ(data.curveLines, QByteArray(3, 1));
    EXPECT_EQ(data.curveCircles, QByteArray(3, 0));
    EXPECT_EQ(data.curveErrorBars, QByteArray(3, 0));
    EXPECT_EQ(data.curveOrder, (QVector<int>{0, 1, 2}));
    EXPECT_EQ(data.circleSize[2], 3);
    EXPECT_EQ(data.fillColorG[1], 255);
}

// A plot with one curve per entry, allocated the way the program's fillers do.
void fillCurves(CurvePlotData& data, const std::vector<std::vector<float>>& curves, float error = 0.0f) {
    // The count has to be set before the reset, which makes the settings for that many curves.
    data.nrOfCurves = static_cast<int>(curves.size());
    data.resetCurveSettings();
    data.curveValues = static_cast<float**>(std::malloc(curves.size() * sizeof(float*)));
    data.curveErrors = static_cast<float**>(std::malloc(curves.size() * sizeof(float*)));
    data.nrOfPointsTotal = 0;
    for (size_t k = 0; k < curves.size(); k++) {
        const size_t n = curves[k].size();
        data.curveValues[k] = static_cast<float*>(std::malloc(n * sizeof(float)));
        // Errors are filled even when they are 0, so switching on curveErrorBars later finds a
        // value for each point.
        data.curveErrors[k] = static_cast<float*>(std::malloc(n * sizeof(float)));
        for (size_t i = 0; i < n; i++) {
            data.curveValues[k][i] = curves[k][i];
            data.curveErrors[k][i] = error;
        }
        data.nrOfPoints[k] = static_cast<int>(n);
        // The total is the sum over the curves, 50 + 30 = 80 for two of them; paintCurvePlot draws
        // no curve when it is below 2.
        data.nrOfPointsTotal += static_cast<int>(n);
    }
}

// Bounding box of the pixels of one colour. The starting limits are inverted so that the first
// match replaces all four; with count 0 they mean nothing, so tests check the count before they
// rely on a position.
struct Extent {
    int count = 0;
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
};

// Counts exact matches only: a pixel blended with its neighbour's colour is left out. The image
// must be in a format whose pixels are opaque, as qRgb sets alpha to 255.
Extent extentOf(const QImage& image, QRgb colour) {
    Extent e;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixel(x, y) == colour) {
                e.count++;
                e.minX = std::min(e.minX, x);
                e.maxX = std::max(e.maxX, x);
                e.minY = std::min(e.minY, y);
                e.maxY = std::max(e.maxY, y);
            }
    return e;
}

const QRgb red = qRgb(255, 0, 0);

// Paints into a pixmap of the given size and returns it as RGB32 for extentOf. currentTimePoint is
// an index from 0, so 19 shows the first 20 points. The data is not const because painting stores
// the range in it.
QImage render(CurvePlotData& data, int currentTimePoint, int W = 430, int H = 390) {
    QPixmap pixmap(W, H);
    CurvePlotContext context;
    context.currentTimePoint = currentTimePoint;
    context.roiSquareColor = QColor(80, 255, 80);
    paintCurvePlot(pixmap, data, context);
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// Evenly spaced values with both ends included; n must be at least 2, as the step divides by n -
// 1. For n = 100 from 10 to 60 the step is 50 / 99, about 0.505.
std::vector<float> ramp(int n, float from, float to) {
    std::vector<float> v(n);
    for (int i = 0; i < n; i++)
        v[i] = from + (to - from) * i / (n - 1);
    return v;
}

TEST(CurvePlot, CurveLiesBetweenTheMarginsAndStopsAtTheCurrentTimePoint) {
    CurvePlotData data;
    fillCurves(data, {ramp(100, 10.0f, 60.0f)});
    // Pure red is set apart from the white default, so that extentOf measures the curve alone.
    data.lineColorR[0] = 255;
    data.lineColorG[0] = 0;
    data.lineColorB[0] = 0;
    data.lineWidth[0] = 1;
    const CurvePlotMetrics m = curvePlotMetrics(430, 390, data);

    render(data, 99); // the label column takes the width of the range of the drawing before
    const QImage full = render(data, 99);
    EXPECT_EQ(data.yMin, 10.0f);
    const Extent all = extentOf(full, red);
    ASSERT_GT(all.count, 100);
    EXPECT_EQ(all.maxY, 390 - m.bottomMargin) << "the lowest value, the range's low end, lies on H - B";
    EXPECT_GE(all.minY, m.topMargin);
    EXPECT_LT(all.maxX, 430 - 10);
    EXPECT_EQ(full.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(full.pixel(6, 390 - 6), qRgb(80, 255, 80)) << "the ROI square";

    const QImage partial = render(data, 19);
    const Extent first20 = extentOf(partial, red);
    EXPECT_EQ(first20.minX, all.minX);
    // 19 of 99 steps are about 19 % of the width, which leaves room below the quarter for rounding
    // to pixels.
    EXPECT_LT(first20.maxX - first20.minX, (all.maxX - all.minX) / 4) << "20 of 100 points";
    EXPECT_EQ(data.yMin, 10.0f) << "the range still uses every point";

    QPixmap untouched(40, 40);
    untouched.fill(Qt::blue);
    // Just the total is lowered; the curve stays allocated, which shows that the total alone
    // decides. The blue fill proves that the background is painted even then.
    data.nrOfPointsTotal = 1;
    CurvePlotContext context;
    context.roiSquareColor = QColor(80, 255, 80);
    paintCurvePlot(untouched, data, context);
    const QImage small = untouched.toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(extentOf(small, red).count, 0) << "fewer than two points: background and square only";
    EXPECT_EQ(small.pixel(20, 5), qRgb(0, 0, 0));
}

TEST(CurvePlot, ErrorBarsWidenTheRangeAndAreDrawn) {
    CurvePlotData data;
    fillCurves(data, {std::vector<float>(30, 25.0f)}, 5.0f);
    data.curveErrorBars[0] = 1;
    const QImage image = render(data, 29);
    // 25 with errors of 5 spans 20 to 30, and the axis adds one unit on either side. Without error
    // bars the flat curve still gets a range, from 24.
    EXPECT_EQ(data.yMin, 19.0f);
    EXPECT_EQ(data.yMax, 31.0f);
    EXPECT_GT(extentOf(image, qRgb(30, 200, 30)).count, 30);

    data.curveErrorBars[0] = 0;
    const QImage without = render(data, 29);
    EXPECT_EQ(data.yMin, 24.0f);
    EXPECT_EQ(extentOf(without, qRgb(30, 200, 30)).count, 0);
}

TEST(CurvePlot, SideBySideCurvesFollowEachOther) {
    CurvePlotData overlaid;
    fillCurves(overlaid, {ramp(50, 10.0f, 60.0f), ramp(30, 10.0f, 60.0f)});
    overlaid.overlayCurves = true;
    overlaid.curvesSideBySide = false;
    overlaid.lineColorR[1] = 255;
    overlaid.lineColorG[1] = 0;
    overlaid.lineColorB[1] = 0;
    // Time point 100 lies past both curves, so the 50 and the 30 points are drawn in full.
    // Overlaid, the second curve begins at the left like the first and serves as the reference.
    const Extent second = extentOf(render(overlaid, 100), red);

    // Neither layout flag is set here: side by side is the default.
    CurvePlotData sideBySide;
    fillCurves(sideBySide, {ramp(50, 10.0f, 60.0f), ramp(30, 10.0f, 60.0f)});
    sideBySide.lineColorR[1] = 255;
    sideBySide.lineColorG[1] = 0;
    sideBySide.lineColorB[1] = 0;
    const QImage image = render(sideBySide, 100);
    const Extent secondBeside = extentOf(image, red);
    const Extent first = extentOf(image, qRgb(255, 255, 255));
    ASSERT_GT(second.count, 0);
    ASSERT_GT(secondBeside.count, 0);
    EXPECT_GT(secondBeside.minX, second.minX + 100) << "the second curve starts after the first";
    EXPECT_GT(secondBeside.minX, 180);
    EXPECT_GT(first.count, 0);
}

TEST(CurvePlot, CirclesAreDrawnOnlyOnceTheNextPointExists) {
    CurvePlotData data;
    fillCurves(data, {ramp(10, 10.0f, 60.0f)});
    // With the lines off, red can come from the circles' fill alone.
    data.curveLines[0] = 0;
    data.curveCircles[0] = 1;
    data.fillColorR[0] = 255;
    data.fillColorG[0] = 0;
    data.fillColorB[0] = 0;
    EXPECT_EQ(extentOf(render(data, 0), red).count, 0) << "a single drawn point gets no circle";
    EXPECT_GT(extentOf(render(data, 1), red).count, 10);
}

} // namespace
