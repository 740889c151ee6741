/*
 * Checks the pixel arithmetic behind the ROI plots with fixed plot sizes whose results can be
 * worked out by hand. An axis layout is computed first and then passed to the tick function, while
 * value and beta ranges come from the data and are then turned into y positions and labels. The
 * cases share no state, so a failure points at one formula. Expected pixels are whole numbers, so
 * a changed margin or rounding shows up directly.
 */
#include "plots/RoiPlotLayout.h"

#include <gtest/gtest.h>

namespace {

TEST(RoiPlotLayout, TimeAxisOfA522PixelPlotWith100Points) {
    const TimeAxisLayout axis = timeAxisLayout(522, 100);
    // The axis runs from 41 to 512, so 471 pixels over 100 points give 4.71 per point; point 20
    // lies at 41 + 94.2, drawn at 135.
    EXPECT_FLOAT_EQ(axis.xScale, 4.71f);
    EXPECT_EQ(axis.left, 41);
    EXPECT_EQ(axis.right, 512);
    EXPECT_EQ(axis.limit, 512);
    EXPECT_EQ(axis.xOf(20), 135);

    const QVector<TimeTick> ticks = timeAxisTicks(522, 100, axis, 1, false);
    QVector<int> timePoints, labels;
    for (const TimeTick& tick : ticks) {
        timePoints.append(tick.timePoint);
        labels.append(tick.label);
    }
    // Time points count from 0 and labels from 1, so point 9 is labelled 10 and sits at 41 + 9 *
    // 4.71, drawn at 83.
    EXPECT_EQ(timePoints, (QVector<int>{9, 29, 49, 69, 89}));
    EXPECT_EQ(labels, (QVector<int>{10, 30, 50, 70, 90}));
    EXPECT_EQ(ticks[0].x, 83);
}

TEST(RoiPlotLayout, TimeAxisTickSteps) {
    const TimeAxisLayout wide = timeAxisLayout(1200, 400);
    const QVector<TimeTick> every = timeAxisTicks(1200, 400, wide, 0, false);
    ASSERT_GE(every.size(), 3);
    EXPECT_EQ(every[0].timePoint, 9);
    EXPECT_EQ(every[1].timePoint, 29) << "step 20 above 300 points";

    const TimeAxisLayout axis = timeAxisLayout(522, 100);
    const QVector<TimeTick> halved = timeAxisTicks(522, 100, axis, 0, true);
    EXPECT_EQ(halved[1].label, 10) << "time point 19 labelled (19 + 1) / 2";
}

struct RangeCase {
    const char* label;
    QVector<float> values;
    float low;
    float high;
};

TEST(RoiPlotLayout, TimeCourseValueRange) {
    const std::vector<RangeCase> cases = {
        {"widened to tens", {983.0f, 1000.0f, 1017.0f}, 980.0f, 1020.0f},
        {"already on tens", {990.0f, 1010.0f}, 990.0f, 1010.0f},
        {"small range kept", {0.2f, 0.5f, 0.8f}, 0.2f, 0.8f},
        {"no positive value", {0.0f, -3.0f}, 0.0f, 10.0f},
        {"negative values ignored", {-50.0f, 983.0f, 1017.0f}, 980.0f, 1020.0f},
        {"one value", {1000.0f}, 1000.0f, 1000.0f},
    };
    for (const RangeCase& c : cases) {
        const ValueRange range = roiValueRange(c.values);
        EXPECT_FLOAT_EQ(range.low, c.low) << c.label;
        EXPECT_FLOAT_EQ(range.high, c.high) << c.label;
    }
}

TEST(RoiPlotLayout, ValuePositionsAndTicks) {
    const ValueRange range{1000.0f, 1010.0f};
    // At height 200 the values span y 180 up to y 8, which is 172 pixels. The value 1002 is a
    // fifth of the way up, 34.4 pixels above 180, and lands on 146.
    EXPECT_EQ(timeCourseY(1000.0f, range, 200), 180);
    EXPECT_EQ(timeCourseY(1010.0f, range, 200), 8);
    EXPECT_EQ(timeCourseY(1002.0f, range, 200), 146);
    EXPECT_EQ(timeCourseY(2000.0f, range, 200), 8) << "limited to the plot";
    EXPECT_EQ(timeCourseY(1000.0f, ValueRange{1000.0f, 1000.0f}, 200), 180) << "an empty range draws on the bottom";

    const QVector<ValueTick> ticks = timeCourseValueTicks(range, 200);
    ASSERT_EQ(ticks.size(), 5);
    EXPECT_EQ(ticks[0].y, 8);
    EXPECT_EQ(ticks[2].y, 94);
    EXPECT_EQ(ticks[4].y, 180);
    EXPECT_EQ(ticks[0].label, 1010);
    // Five ticks split the range into steps of 2.5; the second stands at 1007.5 and its label
    // drops the fraction.
    EXPECT_EQ(ticks[1].label, 1007);
    EXPECT_EQ(ticks[4].label, 1000);
}

TEST(RoiPlotLayout, BetaRangeAndLabels) {
    // The count of 2 keeps the trailing 99 out of the range.
    const BetaRange range = betaRange({1.3f, -0.2f, 99.0f}, 2);
    EXPECT_FLOAT_EQ(range.low, -1.0f);
    EXPECT_FLOAT_EQ(range.high, 2.0f);
    QStringList texts;
    for (const BetaLabel& label : betaLabels(range, 200))
        texts.append(label.text);
    EXPECT_EQ(texts, (QStringList{"2%", "1%", "0%", "-1%"}));

    const BetaRange positive = betaRange({0.4f, 2.0f}, 2);
    EXPECT_FLOAT_EQ(positive.low, 0.0f);
    // A whole maximum still gets a row above it: 2.0 gives 3, just as 1.3 gives 2 above.
    EXPECT_FLOAT_EQ(positive.high, 3.0f);
    const BetaRange negative = betaRange({-2.5f, -0.5f}, 2);
    EXPECT_FLOAT_EQ(negative.low, -3.0f);
    EXPECT_FLOAT_EQ(negative.high, 0.0f);

    texts.clear();
    const QVector<BetaLabel> common = betaLabels(BetaRange{-1.0f, 3.0f}, 228);
    for (const BetaLabel& label : common)
        texts.append(label.text);
    EXPECT_EQ(texts, (QStringList{"3%", "2%", "1%", "0%", "-1%"}));
    EXPECT_EQ(common.first().y, 8);
    // Four steps of 50 pixels separate the five labels, from y 8 down to 208.
    EXPECT_EQ(common.last().y, 208);

    EXPECT_TRUE(betaLabels(BetaRange{0.0f, 0.0f}, 200).isEmpty()) << "a range of one row has no labels";
}

TEST(RoiPlotLayout, BetaBarPositions) {
    const BetaAxisLayout axis = betaAxisLayout(200, 3, 30);
    EXPECT_FLOAT_EQ(axis.pitch, 155.0f / 3.0f);
    EXPECT_EQ(axis.spare, 10);
    EXPECT_EQ(axis.left, 35);
    // Bar centres lie half a pitch into their slot: 35 + 0.5 * 51.67 gives 61, and 35 + 2.5 *
    // 51.67 gives 164.
    EXPECT_EQ(axis.centreOf(0), 61);
    EXPECT_EQ(axis.centreOf(2), 164);
}

} // namespace
