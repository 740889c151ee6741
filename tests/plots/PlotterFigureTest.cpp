/*
 * Checks the arithmetic behind the curve plotter by calling its functions directly, without
 * opening a window. Values are followed from the data to a range with rounded ends, then to tick
 * and point positions in pixels; a rubber band takes the opposite way, from pixels back to a
 * range. A default PlotRange of 0 to 10 with five steps on both axes is the starting point of
 * several tests. The zoom history, the score texts beside the curves and the zoom icons are
 * covered as well.
 */
#include "plots/PlotterFigure.h"
#include "plots/MatrixPlotFigure.h"

#include <gtest/gtest.h>

namespace {

// The ends move outwards to multiples of the step, and the count is of steps, not labels: -0.5 to
// 8.5 becomes -2 to 10, which is six steps of 2 and so seven labels. Ends already on a multiple
// stay, as with 0 to 18.
TEST(PlotterFigure, SnapToTicks) {
    struct Case {
        const char* name;
        double min, max;
        double snappedMin, snappedMax;
        int ticks;
    };
    const std::vector<Case> cases = {
        {"step 2", -0.5, 8.5, -2, 10, 6},
        {"step 1", -0.5, 4.5, -1, 5, 6},
        {"step 2 of a whole span", 0, 18, 0, 18, 9},
        {"step 5", 0, 24, 0, 25, 5},
        {"fractions, step 0.2", 0.05, 0.95, 0, 1, 5},
        {"step 20 below zero", -130, 20, -140, 20, 8},
    };
    for (const Case& c : cases) {
        // snapToTicks changes its arguments in place, so it works on copies of the constant case.
        double min = c.min;
        double max = c.max;
        int ticks = 0;
        PlotRange::snapToTicks(min, max, ticks);
        EXPECT_DOUBLE_EQ(min, c.snappedMin) << c.name;
        EXPECT_DOUBLE_EQ(max, c.snappedMax) << c.name;
        EXPECT_EQ(ticks, c.ticks) << c.name;
    }
}

// The axis ends leave some air around the data: x from 0 to 8 and y from 0 to 4 get the same ends
// as -0.5 to 8.5 and -0.5 to 4.5 in the snapping test. The exact limits are kept beside them in
// the data members.
TEST(PlotterFigure, RangeFromData) {
    CurveMap curves;
    curves[3] = {QPointF(0, 0), QPointF(8, 4)};
    const PlotRange r = rangeFromData(PlotRange(), curves);
    EXPECT_DOUBLE_EQ(r.xMin, -2);
    EXPECT_DOUBLE_EQ(r.xMax, 10);
    EXPECT_EQ(r.xTicks, 6);
    EXPECT_DOUBLE_EQ(r.yMin, -1);
    EXPECT_DOUBLE_EQ(r.yMax, 5);
    EXPECT_EQ(r.yTicks, 6);
    EXPECT_DOUBLE_EQ(r.dataXMin, 0);
    EXPECT_DOUBLE_EQ(r.dataXMax, 8);
    EXPECT_DOUBLE_EQ(r.dataYMin, 0);
    EXPECT_DOUBLE_EQ(r.dataYMax, 4);

    // Every curve counts.
    curves[-1] = {QPointF(-30, 0.25)};
    curves[7] = {QPointF(2, 61)};
    const PlotRange all = rangeFromData(PlotRange(), curves);
    EXPECT_DOUBLE_EQ(all.dataXMin, -30);
    EXPECT_DOUBLE_EQ(all.dataYMax, 61);
    EXPECT_DOUBLE_EQ(all.xMin, -35);
    EXPECT_DOUBLE_EQ(all.xMax, 10);
    EXPECT_EQ(all.xTicks, 9);
    EXPECT_DOUBLE_EQ(all.yMin, -10);
    EXPECT_DOUBLE_EQ(all.yMax, 70);

    // Without points the range stays.
    PlotRange kept;
    // 3 differs from the default of 0, so a range that was rebuilt instead of kept would be
    // noticed.
    kept.xMin = 3;
    EXPECT_DOUBLE_EQ(rangeFromData(kept, CurveMap{{1, {}}}).xMin, 3);
}

// Tick positions are whole pixels, cut and not rounded: a fifth of 449 is 89.8, so the second x
// tick stands at 40 + 89 = 129. Five steps give six ticks, both ends included.
TEST(PlotterFigure, AxisTicks) {
    const PlotArea area{40, 20, 501, 101};
    PlotRange range;
    std::vector<int> xs;
    std::vector<double> xLabels;
    for (const AxisTick& t : plotXTicks(range, area)) {
        xs.push_back(t.position);
        xLabels.push_back(t.value);
    }
    // The last label stands at L + 449, not at the right end (L + 500) where x = 10 is drawn.
    EXPECT_EQ(xs, (std::vector<int>{40, 129, 219, 309, 399, 489}));
    EXPECT_EQ(xLabels, (std::vector<double>{0, 2, 4, 6, 8, 10}));
    EXPECT_DOUBLE_EQ(plotPoint(QPointF(10, 0), range, area).x(), 540.0);

    range.xMax = 2.5;
    xLabels.clear();
    for (const AxisTick& t : plotXTicks(range, area))
        xLabels.push_back(t.value);
    // The x values are whole numbers. The expected ones match i * 2 / 5 in integer arithmetic,
    // with the end of 2.5 counted as 2; the y values below keep their fractions.
    EXPECT_EQ(xLabels, (std::vector<double>{0, 0, 0, 1, 1, 2}));

    range.yMin = -1;
    range.yMax = 1.5;
    std::vector<int> ys;
    std::vector<QString> yLabels;
    for (const AxisTick& t : plotYTicks(range, area)) {
        ys.push_back(t.position);
        yLabels.push_back(plotTickLabel(t.value));
    }
    // The first tick is the lowest value, at the bottom row 20 + 101 - 1 = 120, and the positions
    // fall as the values rise because pixel rows count downwards.
    EXPECT_EQ(ys, (std::vector<int>{120, 100, 80, 60, 40, 20}));
    EXPECT_EQ(yLabels, (std::vector<QString>{"-1", "-0.5", "0", "0.5", "1", "1.5"}));
    EXPECT_EQ(plotTickLabel(1234567.0), QStringLiteral("1.23457e+06"));
}

TEST(PlotterFigure, PointsCirclesAndMarkers) {
    const PlotArea area{40, 20, 101, 51}; // R = 140, B = 70
    PlotRange range;
    // The area is 101 wide, so 100 pixel steps cover the range: 2.5 of 10 is 25 steps, x = 65. For
    // y, 5 of 10 is 25 of 50 steps up from the bottom at 70.
    const QPointF p = plotPoint(QPointF(2.5, 5), range, area);
    EXPECT_DOUBLE_EQ(p.x(), 65.0);
    EXPECT_DOUBLE_EQ(p.y(), 45.0);
    // The centre is cut to whole pixels before the radius is taken off: 65.7 becomes 65 and the
    // left edge 62, where rounding would give 63.
    EXPECT_EQ(plotPointCircle(QPointF(65.7, 45.2), 3), QRect(62, 42, 6, 6));
    EXPECT_EQ(plotPointCircle(QPointF(65.0, 45.0), 1), QRect(64, 44, 2, 2));
    // One column wide at 40 + 50 = 90. It ends on row 69, one above the bottom row of the area.
    EXPECT_EQ(plotMarkerBar(5.0f, range, area), QRect(QPoint(90, 20), QPoint(90, 69)));
}

// Pushing stores a range behind the current one without moving to it; stepIn makes the move. On an
// empty stack both directions report false.
TEST(PlotterFigure, ZoomStack) {
    PlotZoomStack stack;
    EXPECT_FALSE(stack.canZoomIn());
    EXPECT_FALSE(stack.stepOut());
    PlotRange first;
    first.xMax = 100;
    PlotRange second;
    second.xMax = 50;
    PlotRange third;
    third.xMax = 25;
    stack.reset(first);
    stack.pushAfterCurrent(second);
    EXPECT_TRUE(stack.stepIn());
    stack.pushAfterCurrent(third);
    EXPECT_TRUE(stack.stepIn());
    EXPECT_TRUE(stack.stepOut());
    // A new zoom from the second range replaces the third.
    PlotRange replacement;
    replacement.xMax = 30;
    // The current index is 1 here, so the push drops the range ending at 25 and the stack holds
    // 100, 50 and 30. Without the drop there would be four entries.
    stack.pushAfterCurrent(replacement);
    EXPECT_TRUE(stack.stepIn());
    ASSERT_EQ(stack.rangeStack.size(), 3u);
    EXPECT_EQ(stack.rangeIndex, 2);
    EXPECT_DOUBLE_EQ(stack.current().xMax, 30);
    EXPECT_FALSE(stack.canZoomIn());
    EXPECT_TRUE(stack.stepOut());
    EXPECT_TRUE(stack.stepOut());
    EXPECT_DOUBLE_EQ(stack.current().xMax, 100);
}

TEST(PlotterFigure, RubberBandAndShift) {
    const PlotArea area{40, 20, 100, 50};
    PlotRange range; // 0..10 both
    // The band must be at least 4 pixels in both directions, so a plain click or a thin stroke
    // does not zoom.
    EXPECT_FALSE(rubberBandZooms(QRect(50, 30, 3, 20)));
    EXPECT_FALSE(rubberBandZooms(QRect(50, 30, 20, 3)));
    EXPECT_TRUE(rubberBandZooms(QRect(50, 30, 4, 4)));
    // Band x 60..89 (0.1 a pixel: 2 .. 4.9), y 30..54 (0.2 a pixel: 8 .. 3.2).
    const PlotRange zoomed = rubberBandRange(range, QRect(QPoint(60, 30), QPoint(89, 54)), area);
    // The limits read from the band are snapped as well: x from 2 to 4.9 becomes 2 to 5 in six
    // steps of 0.5, and y from 3.2 to 8 becomes 3 to 8 in five steps of 1.
    EXPECT_DOUBLE_EQ(zoomed.xMin, 2);
    EXPECT_DOUBLE_EQ(zoomed.xMax, 5);
    EXPECT_EQ(zoomed.xTicks, 6);
    EXPECT_DOUBLE_EQ(zoomed.yMin, 3);
    EXPECT_DOUBLE_EQ(zoomed.yMax, 8);
    EXPECT_EQ(zoomed.yTicks, 5);
    // The data limits do not follow the band; only the visible range does.
    EXPECT_DOUBLE_EQ(zoomed.dataYMax, 1.0);

    PlotRange shifted;
    // The shift counts in tick steps. A default step is 10 / 5 = 2, so -1 moves x by -2 and 2
    // moves y by 4.
    shifted.shift(-1, 2);
    EXPECT_DOUBLE_EQ(shifted.xMin, -2);
    EXPECT_DOUBLE_EQ(shifted.xMax, 8);
    EXPECT_DOUBLE_EQ(shifted.yMin, 4);
    EXPECT_DOUBLE_EQ(shifted.yMax, 14);
}

TEST(PlotterFigure, ScoreTexts) {
    // Reduces the texts to place and wording, so whole lists can be compared at once; colours are
    // checked separately.
    const auto summary = [](const std::vector<ScoreText>& texts) {
        std::vector<std::pair<QRect, QString>> out;
        for (const ScoreText& t : texts)
            out.emplace_back(t.rect, t.text);
        return out;
    };
    PlotterScores none;
    EXPECT_TRUE(plotterScoreTexts(none, 400, 30, 36).empty());

    PlotterScores corr;
    // 2.0, 1001 and the zeros give no text. Each value keeps the row of its slot, 15 pixels apart,
    // so -0.25 in slot 2 stands at 30 + 2 * 15 = 60 and the gap above it remains. Its colour also
    // comes from slot 2, though it is the second text.
    corr.corrValues = {0.5f, 2.0f, -0.25f, 1001, 0, 0};
    corr.corrColors[2] = QColor(1, 2, 3);
    const auto texts = plotterScoreTexts(corr, 400, 30, 36);
    EXPECT_EQ(summary(texts), (std::vector<std::pair<QRect, QString>>{{QRect(30, 30, 100, 25), "r = 0.50"},
                                                                      {QRect(30, 60, 100, 25), "r = -0.25"}}));
    EXPECT_EQ(texts[1].colour, QColor(1, 2, 3));

    PlotterScores product;
    product.betaValues = {1, -1, 0.126f, 0.999f, 0, 0};
    // The product of 7 is not shown, yet its label "B" is. A product of 0 shows neither, so "D" is
    // missing although its b value appears.
    product.productValues = {0.25f, 7, -1, 0, 0, 0};
    product.sumValues = {0.5f, 0.5f, 0.5f, 0, 0, 0};
    product.scoreLabels = {"A", "B", "C", "D", "E", "F"};
    EXPECT_EQ(summary(plotterScoreTexts(product, 401, 30, 36)),
              (std::vector<std::pair<QRect, QString>>{{QRect(251, 30, 100, 25), "b = 1.00"},
                                                      {QRect(251, 45, 100, 25), "b = -1.00"},
                                                      {QRect(251, 60, 100, 25), "b = 0.13"},
                                                      {QRect(251, 75, 100, 25), "b = 1.00"},
                                                      {QRect(175, 30, 30, 25), "0.25"},
                                                      {QRect(341, 30, 30, 25), "A"},
                                                      {QRect(341, 45, 30, 25), "B"},
                                                      {QRect(175, 60, 30, 25), "-1.00"},
                                                      {QRect(341, 60, 30, 25), "C"}}));
    product.scoreMode = 2;
    // Entries 0 to 3 are the b texts, so the fifth is the first score. It now comes from
    // sumValues, and its width is the 36 passed in.
    EXPECT_EQ(summary(plotterScoreTexts(product, 401, 30, 36)).at(4),
              (std::pair<QRect, QString>{QRect(171, 30, 36, 25), "0.50"}));
    product.scoreMode = 3;
    EXPECT_EQ(plotterScoreTexts(product, 401, 30, 36).size(), 4u);
    // Mode 3 already leaves only the four b texts, so the mode is changed before the next case.
    // There a first product of 1001 removes the products and labels of the other slots too.
    product.scoreMode = 1;
    product.productValues[0] = 1001;
    EXPECT_EQ(plotterScoreTexts(product, 401, 30, 36).size(), 4u);
}

TEST(PlotterFigure, ZoomIconsShowPlusAndMinus) {
    const QImage in = zoomIconImage(true);
    const QImage out = zoomIconImage(false);
    // Reading a pixel outside the image is invalid, so a wrong size ends the test here.
    ASSERT_EQ(in.size(), QSize(20, 20));
    const QPoint centre(7, 7); // the lens centre, on both arms
    // Two pixels above the centre: dark where the vertical arm of the plus runs, light lens in the
    // minus. This one point tells the icons apart, since the centre is covered in both.
    const QPoint verticalArm(7, 5);
    EXPECT_EQ(qAlpha(in.pixel(centre)), 255);
    EXPECT_EQ(qAlpha(out.pixel(centre)), 255);
    EXPECT_LT(qGray(in.pixel(verticalArm)), 80) << "the plus has a vertical arm";
    EXPECT_GT(qGray(out.pixel(verticalArm)), 200) << "the minus has none";
    EXPECT_EQ(qAlpha(in.pixel(19, 0)), 0) << "transparent outside the glass";
}

} // namespace
