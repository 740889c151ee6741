/*
 * Checks the geometry of the ROI time course, motion, response and beta plots as plain data,
 * without painting anything. The figure tests fill an input struct, let roiTimeCourseFigure or
 * roiBetaFigure turn it into lines, rectangles, points and labels, and compare these with whole
 * pixels. roiInput and betaInput give starting inputs that the table rows alter, and a fixed text
 * measure keeps label positions independent of the installed fonts. Volumes in condition intervals
 * count from 1, whereas time points and sample indices count from 0.
 */
#include "plots/RoiPlotFigure.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The expected pixels below are worked out by hand from the plot geometry: a 522 x 200 plot of 100
// time points has 4.71 pixels per point, its left edge L at 41 and its right edge at 512; the
// value axis runs from y 180 (low) to y 8 (high) over 172 pixels. Text is 6 pixels a character,
// the font 12 pixels high at 8 points, so a time label's baseline is 200 - 15 + 12 - 8 / 3 = 195.

namespace {

// Replaces real font metrics, so that widths are the same on every machine: "999" measures 18
// pixels and "1010" measures 24.
int sixPixelsPerCharacter(const QString& text) {
    return 6 * static_cast<int>(text.size());
}

// An interval without a response event.
RoiPlotInterval block(int from, int to) {
    // The four -1 are the event's onset, response time, correctness and omission, in that order;
    // the last field holds the pressed buttons.
    return RoiPlotInterval{from, to, -1, -1, -1, -1, QString()};
}

RoiPlotCondition plotCondition(const char* name, QColor colour, QVector<RoiPlotInterval> intervals) {
    return RoiPlotCondition{QString::fromLatin1(name), colour, intervals};
}

// 100 volumes, 1002 in the first half and 1008 in the second, a task block over volumes 11-20.
RoiTimeCourseInput roiInput() {
    RoiTimeCourseInput in;
    in.canvas = RoiPlotCanvas{522, 200, 12, 8, QColor(50, 50, 50), QColor(0, 0, 0)};
    in.nrOfTimePoints = 100;
    // Zero-based, so 99 means that all 100 volumes are in. Rows that lower it simulate an earlier
    // moment, and whether the run is still active is set separately.
    in.currentTimePoint = 99;
    in.nrOfVolumes = 100;
    in.roiSquareShown = true;
    in.roiColour = QColor(255, 0, 0);
    in.curveColour = QColor(200, 30, 30);
    // Rest has no interval and so adds no block, which is why the tests expect a single one.
    // Volumes 11-20 correspond to samples 10-19.
    in.conditions = {plotCondition("Rest", Qt::gray, {}), plotCondition("Task", Qt::blue, {block(11, 20)})};
    in.values = QVector<float>(100, 1002.0f);
    // The step gives the curve two known heights and fixes the data range at 1002 to 1008.
    for (int t = 50; t < 100; t++)
        in.values[t] = 1008.0f;
    return in;
}

RoiTimeCourseFigure figureOf(const RoiTimeCourseInput& in) {
    return roiTimeCourseFigure(in, sixPixelsPerCharacter);
}

// Reduces the blocks to their rectangles, so that number, order and position are compared at once
// and a mismatch prints them all.
QVector<QRect> blockRects(const RoiTimeCourseFigure& f) {
    QVector<QRect> rects;
    for (const ConditionBlock& block : f.blocks)
        rects.append(block.rect);
    return rects;
}

TEST(RoiTimeCourseFigure, AxesCurveAndTextsOfTheRoiPlot) {
    const RoiTimeCourseFigure f = figureOf(roiInput());
    ASSERT_TRUE(f.plotted);
    EXPECT_FLOAT_EQ(f.xScale, 4.71f);
    // Every second of the ticks at time points 9, 19, ... is labelled (label skip 1).
    ASSERT_EQ(f.timeTicks.size(), 5);
    // Tick positions are cut to whole pixels, 83.39 to 83. The label is the time point plus 1, so
    // time point 9 reads "10".
    EXPECT_EQ(f.timeTicks[0].line, QLine(83, 180, 83, 185)) << "int(9 * 4.71 + 41)";
    EXPECT_EQ(f.timeTicks[0].label, QStringLiteral("10"));
    EXPECT_EQ(f.timeTicks[0].labelAt, QPoint(83 - 6, 195)) << "centred on the tick";
    EXPECT_EQ(f.timeTicks[4].label, QStringLiteral("90"));
    EXPECT_EQ(f.timeTicks[4].line.x1(), 460) << "int(89 * 4.71 + 41)";

    // 1002 .. 1008 is widened to 1000 .. 1010; five ticks at 8, 51, 94, 137 and 180.
    EXPECT_EQ(f.range, (ValueRange{1000.0f, 1010.0f}));
    // Collected into lists so that one comparison covers the number of ticks, their order and the
    // empty labels of the skipped ones.
    QStringList labels;
    QVector<int> ys;
    for (const PlotTick& tick : f.valueTicks) {
        labels.append(tick.label);
        ys.append(tick.line.y1());
    }
    EXPECT_EQ(labels, (QStringList{"1010", "", "1005", "", "1000"})) << "label skip 1: every second tick";
    EXPECT_EQ(ys, (QVector<int>{8, 51, 94, 137, 180}));
    EXPECT_EQ(f.valueTicks[0].line, QLine(36, 8, 41, 8));
    // "1010" is 24 pixels wide and ends 12 pixels left of the axis. Half the font height of 12 is
    // added to y, which puts the text level with the tick.
    EXPECT_EQ(f.valueTicks[0].labelAt, QPoint(41 - 12 - 24, 8 + 6)) << "right-aligned before the tick";

    // The curve: 1002 sits 34 pixels above the bottom line, 1008 137 pixels above it.
    ASSERT_EQ(f.curve.points.size(), 100);
    // The first point lies one pixel right of the axis, although round(0) + 41 would be 41.
    // Heights are cut, not rounded: 0.2 * 172 = 34.4 gives 180 - 34 = 146.
    EXPECT_EQ(f.curve.points[0], QPoint(42, 146));
    EXPECT_EQ(f.curve.points[1], QPoint(46, 146)) << "round(4.71) + 41";
    // Here 0.8 * 172 = 137.6 is cut to 137, so y is 180 - 137 = 43; rounding would give 42. Only
    // the x position is rounded.
    EXPECT_EQ(f.curve.points[70], QPoint(371, 43)) << "round(70 * 4.71) + 41, at 1008";
    EXPECT_EQ(f.curve.colour, QColor(200, 30, 30));
    ASSERT_EQ(f.displayedValues.size(), 100);
    EXPECT_EQ(f.displayedValues[70], 1008.0f);
    EXPECT_TRUE(f.curveDrawn);
    EXPECT_TRUE(f.referencePoints.isEmpty()) << "no reference line at -10000";

    // A QRect built from two corner points includes both, so this block is 48 pixels wide. It
    // starts at y 9, just below the top frame line at 8.
    EXPECT_EQ(blockRects(f), (QVector<QRect>{QRect(QPoint(88, 9), QPoint(135, 180))}))
        << "volumes 11-20: int(10 * 4.71 + 41) to int(20 * 4.71 + 41)";
    EXPECT_EQ(f.blocks[0].colour, QColor(Qt::blue));
    EXPECT_TRUE(f.gridLines.isEmpty()) << "only the response and motion plots have a grid";

    EXPECT_TRUE(f.squareShown);
    EXPECT_FALSE(f.squareFilled);
    // The outline ends at 196 and the filled square at 197, as the row for the selected ROI shows,
    // so the two states have different rectangles.
    EXPECT_EQ(f.square, QRect(QPoint(3, 190), QPoint(9, 196))) << "the outline one pixel inside the square";
    // The order is part of the comparison: bottom, top, left, right.
    EXPECT_EQ(f.frame, (QVector<QLine>{QLine(41, 180, 512, 180), QLine(41, 8, 512, 8), QLine(41, 8, 41, 180),
                                       QLine(512, 8, 512, 180)}));
    EXPECT_EQ(f.texts, (RoiRectangleTexts{"0", "0", "0", "0", "0", "0"}));
}

// One row: change alters a new roiInput before the figure is computed, and check inspects the
// result. An ASSERT inside check ends only that lambda, and the loop goes on with the next row.
struct TimeCourseCase {
    std::string name;
    std::function<void(RoiTimeCourseInput&)> change;
    std::function<void(const RoiTimeCourseFigure&)> check;
};

TEST(RoiTimeCourseFigure, OptionsAndRunState) {
    const std::vector<TimeCourseCase> cases = {
        {"no current time point: background only", [](RoiTimeCourseInput& in) { in.currentTimePoint = -1; },
         [](const RoiTimeCourseFigure& f) {
             // valid and plotted are separate: the figure still counts as computed when there is
             // nothing to draw but the background.
             EXPECT_TRUE(f.valid);
             EXPECT_FALSE(f.plotted);
             EXPECT_TRUE(f.blocks.isEmpty());
             EXPECT_TRUE(f.curve.points.isEmpty());
         }},
        {"two time points: background only", [](RoiTimeCourseInput& in) { in.nrOfTimePoints = 2; },
         [](const RoiTimeCourseFigure& f) { EXPECT_FALSE(f.plotted); }},
        {"during a run the block and the curve end at the current time point",
         [](RoiTimeCourseInput& in) {
             in.runActive = true;
             in.currentTimePoint = 14;
         },
         [](const RoiTimeCourseFigure& f) {
             // The block would reach 135, but volume 20 has not been recorded yet. 14 * 4.71 + 41
             // = 106.94 is cut to 106.
             EXPECT_EQ(blockRects(f), (QVector<QRect>{QRect(QPoint(88, 9), QPoint(106, 180))}))
                 << "the block is cut at int(14 * 4.71 + 41)";
             // Time points 0 to 14 make 15 points, and displayedValues has the same length as the
             // curve.
             EXPECT_EQ(f.curve.points.size(), 15);
             EXPECT_EQ(f.displayedValues.size(), 15);
         }},
        {"a block that starts after the current time point is left out during a run",
         [](RoiTimeCourseInput& in) {
             // The block begins at sample 10, so at time point 5 nothing of it has been reached.
             in.runActive = true;
             in.currentTimePoint = 5;
         },
         [](const RoiTimeCourseFigure& f) { EXPECT_TRUE(f.blocks.isEmpty()); }},
        {"after the run the whole block is drawn", [](RoiTimeCourseInput& in) { in.currentTimePoint = 14; },
         [](const RoiTimeCourseFigure& f) {
             // Same time point as in the row during a run, but runActive is unset here, and so the
             // block keeps its full width.
             EXPECT_EQ(blockRects(f), (QVector<QRect>{QRect(QPoint(88, 9), QPoint(135, 180))}));
         }},
        {"the range of a run that ended early counts its volumes only",
         [](RoiTimeCourseInput& in) {
             // These values would widen the range to 1000 .. 1030, as the row without an early end
             // shows. The count of 50 leaves out samples 50 to 99, and the range comes from 1002
             // alone.
             for (int t = 50; t < 100; t++)
                 in.values[t] = 1025.0f;
             in.interruptedRunVolumeCount = 50;
         },
         [](const RoiTimeCourseFigure& f) {
             EXPECT_EQ(f.range, (ValueRange{1000.0f, 1010.0f}));
         }},
        {"a run that ended early spans the volumes it recorded",
         [](RoiTimeCourseInput& in) {
             in.interruptedRunVolumeCount = 50;
             in.currentTimePoint = 49;
         },
         [](const RoiTimeCourseFigure& f) {
             // The 471 pixels between the axes are shared by the 50 recorded volumes instead of
             // 100, so every position to the right of the axis spreads to twice its distance.
             EXPECT_FLOAT_EQ(f.xScale, 9.42f) << "(522 - 51) / 50";
             QStringList labels;
             for (const PlotTick& tick : f.timeTicks)
                 labels.append(tick.label);
             EXPECT_EQ(labels, (QStringList{"10", "30", "50"}));
             // The tick is cut and the curve point is rounded, so the same time point lands on 502
             // and 503: 49 * 9.42 + 41 = 502.58.
             EXPECT_EQ(f.timeTicks.last().line.x1(), 502) << "int(49 * 9.42 + 41)";
             ASSERT_EQ(f.curve.points.size(), 50);
             EXPECT_EQ(f.curve.points.last(), QPoint(503, 146)) << "round(49 * 9.42) + 41, at 1002";
             // The doubled scale moves the block as well: 10 * 9.42 + 41 = 135.2 and 20 * 9.42 +
             // 41 = 229.4, both cut.
             EXPECT_EQ(blockRects(f), (QVector<QRect>{QRect(QPoint(135, 9), QPoint(229, 180))}));
         }},
        {"a run still recording spans the planned run",
         [](RoiTimeCourseInput& in) {
             // The same count as in the row before, but an active run keeps room for all 100
             // planned volumes, so the scale does not change while recording goes on.
             in.runActive = true;
             in.interruptedRunVolumeCount = 50;
             in.currentTimePoint = 49;
         },
         [](const RoiTimeCourseFigure& f) {
             EXPECT_FLOAT_EQ(f.xScale, 4.71f);
             EXPECT_EQ(f.curve.points.size(), 50);
         }},
        {"without an early end every value counts",
         [](RoiTimeCourseInput& in) {
             for (int t = 50; t < 100; t++)
                 in.values[t] = 1025.0f;
         },
         [](const RoiTimeCourseFigure& f) {
             // 1002 .. 1025 is widened outwards to round limits, down to 1000 and up to 1030.
             EXPECT_EQ(f.range, (ValueRange{1000.0f, 1030.0f}));
         }},
        {"the selected ROI's square is filled", [](RoiTimeCourseInput& in) { in.roiSelected = true; },
         [](const RoiTimeCourseFigure& f) {
             EXPECT_TRUE(f.squareFilled);
             EXPECT_EQ(f.square, QRect(QPoint(3, 190), QPoint(10, 197)));
         }},
        {"label skip 0 labels every tick and every value tick",
         [](RoiTimeCourseInput& in) {
             in.xLabelSkip = 0;
             in.yLabelSkip = 0;
         },
         [](const RoiTimeCourseFigure& f) {
             // Ticks stand at time points 9, 19, ... 99, ten in all. With the usual skip of 1 only
             // five of them are returned.
             EXPECT_EQ(f.timeTicks.size(), 10);
             QStringList labels;
             for (const PlotTick& tick : f.valueTicks)
                 labels.append(tick.label);
             EXPECT_EQ(labels, (QStringList{"1010", "1007", "1005", "1002", "1000"}))
                 << "int(1010 - 10 * k / 4) for k = 0 .. 4";
         }},
        {"value label skip 2 labels every third value tick", [](RoiTimeCourseInput& in) { in.yLabelSkip = 2; },
         [](const RoiTimeCourseFigure& f) {
             // Unlike the time ticks, unlabelled value ticks stay in the list, so the flags at
             // positions 0 and 3 show the spacing.
             QVector<bool> labelled;
             for (const PlotTick& tick : f.valueTicks)
                 labelled.append(tick.labelled);
             EXPECT_EQ(labelled, (QVector<bool>{true, false, false, true, false}));
         }},
        {"a halved time axis draws no curve", [](RoiTimeCourseInput& in) { in.halvedTimeAxis = true; },
         [](const RoiTimeCourseFigure& f) {
             // The labels are halved while the ticks stay in place. Tick 1 stands at time point 29
             // because the skip of 1 drops the one at 19.
             EXPECT_FALSE(f.curveShown);
             EXPECT_FALSE(f.curveDrawn);
             EXPECT_EQ(f.timeTicks[1].label, QStringLiteral("15")) << "time point 29 labelled 30 / 2";
         }},
        {"the reference line is truncated to whole values",
         [](RoiTimeCourseInput& in) {
             // At time point 0 the value 1004.9 is cut to 1004, and 0.4 * 172 = 68.8 is cut to 68.
             // At time point 99 the value 1004.9 + 4.95 = 1009.85 becomes 1009, which is 154
             // pixels up.
             in.referenceOffset = 1004.9f;
             in.referenceSlope = 0.05f;
         },
         [](const RoiTimeCourseFigure& f) {
             ASSERT_EQ(f.referencePoints.size(), 100);
             // The reference line starts on the axis at 41, whereas the curve's first point is at
             // 42.
             EXPECT_EQ(f.referencePoints[0], QPoint(41, 180 - 68)) << "1004 is 68 pixels above 1000";
             EXPECT_EQ(f.referencePoints[99], QPoint(41 + 466, 180 - 154)) << "trunc(1009.9) = 1009";
         }},
        {"an anatomical project has no bottom text",
         [](RoiTimeCourseInput& in) {
             // Six different numbers, so that swapped fields would show. bottom is set to 7 to
             // prove that it is left out although it has a value.
             in.fromSlice = 12;
             in.left = 3;
             in.right = 9;
             in.top = 4;
             in.bottom = 7;
             in.nrOfVoxels = 42;
             in.anatomicalProject = true;
         },
         [](const RoiTimeCourseFigure& f) {
             EXPECT_EQ(f.texts, (RoiRectangleTexts{"12", "3", "9", "4", QString(), "42"}));
         }},
        {"millisecond blocks end at the current volume's end",
         [](RoiTimeCourseInput& in) {
             // The interval runs from volume 5 to 10.5 at 2000 ms per volume. runActive is not
             // set, yet the block is cut at the current volume, unlike blocks stored in volumes.
             in.resolutionOfTime = 2;
             in.trMsec = 2000;
             in.currentTimePoint = 7;
             in.conditions = {plotCondition("Task", Qt::blue, {block(10000, 21000)})};
         },
         [](const RoiTimeCourseFigure& f) {
             // From 10000 ms, volume 5 at 5 * 4.71 + 41 = 64.55; the run is at volume 7 of 5..10.
             EXPECT_EQ(blockRects(f), (QVector<QRect>{QRect(QPoint(64, 9), QPoint(78, 180))}))
                 << "to int(8 * 4.71) + 41";
             // With milliseconds the curve moves one volume to the left: point 2 is at round(1 *
             // 4.71) + 41 = 46, which is where point 1 lies when blocks are stored in volumes.
             EXPECT_EQ(f.curve.points[2], QPoint(46, 146)) << "volume 2 is drawn where volume 1 begins";
         }},
        {"millisecond blocks need a usable repetition time",
         [](RoiTimeCourseInput& in) {
             // Milliseconds are divided by the repetition time to get a position, so with 0 the
             // block has none and is dropped.
             in.resolutionOfTime = 2;
             in.trMsec = 0;
             in.conditions = {plotCondition("Task", Qt::blue, {block(10000, 21000)})};
         },
         [](const RoiTimeCourseFigure& f) { EXPECT_TRUE(f.blocks.isEmpty()); }},
    };
    for (const TimeCourseCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoiTimeCourseInput in = roiInput();
        c.change(in);
        c.check(figureOf(in));
    }
}

// first and last are the displayed values at both ends. The trend is removed only if it was asked
// for, at least one full fit was counted and a trend predictor exists; three rows each lack one of
// these.
struct DetrendCase {
    std::string name;
    bool requested;
    int fullRefitCount;
    bool trendAvailable;
    float first;
    float last;
};

TEST(RoiTimeCourseFigure, DetrendedCurve) {
    // 1000 plus 5 times a trend from -1 to 1; the fit found the constant 1000 and the trend's beta 5.
    const std::vector<DetrendCase> cases = {
        {"detrended", true, 1, true, 1000.0f, 1000.0f},
        {"not asked for", false, 1, true, 995.0f, 1005.0f},
        {"no full fit yet", true, 0, true, 995.0f, 1005.0f},
        {"no trend predictor", true, 1, false, 995.0f, 1005.0f},
    };
    for (const DetrendCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoiTimeCourseInput in = roiInput();
        in.trend.clear();
        for (int t = 0; t < 100; t++) {
            // Runs from -1 at time point 0 to 1 at time point 99, so the raw curve goes from 995
            // to 1005.
            in.trend.append(2.0f * t / 99.0f - 1.0f);
            in.values[t] = 1000.0f + 5.0f * in.trend[t];
        }
        // Ordered as task, constant, trend. Removing 5 * trend leaves 995 + 5 = 1000 at the start
        // and 1005 - 5 = 1000 at the end; the constant itself stays in the curve.
        in.betas = {0.0f, 1000.0f, 5.0f};
        in.nrOfTaskPredictors = 1;
        in.nrOfConfoundPredictors = 2;
        in.detrendRequested = c.requested;
        in.fullRefitCount = c.fullRefitCount;
        in.trendAvailable = c.trendAvailable;
        const RoiTimeCourseFigure f = figureOf(in);
        ASSERT_EQ(f.displayedValues.size(), 100);
        // The tolerance absorbs float rounding: near 1000 a float has steps of about 0.00006.
        EXPECT_NEAR(f.displayedValues[0], c.first, 1e-3f);
        EXPECT_NEAR(f.displayedValues[99], c.last, 1e-3f);
    }
}

// before is the range passed in and after the one returned. Each limit moves outwards on its own
// when needed and does not move back.
struct MotionCase {
    std::string name;
    float offset; // added to every parameter
    ValueRange before;
    ValueRange after;
};

TEST(RoiTimeCourseFigure, MotionRangeOnlyGrows) {
    // Parameter p at volume t is 0.5 * (p - 2.5) + 0.01 * t + offset: -0.65 .. 1.85 at volume 60.
    const std::vector<MotionCase> cases = {
        {"widened to whole units with a margin", 0.0f, {-1.0f, 1.0f}, {-1.0f, 2.0f}},
        {"a wider range stays", 0.0f, {-3.0f, 4.0f}, {-3.0f, 4.0f}},
        {"shifted down", -1.0f, {-1.0f, 1.0f}, {-2.0f, 1.0f}},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoiTimeCourseInput in = roiInput();
        in.isMotionPlot = true;
        in.currentTimePoint = 60;
        in.motionAvailable = true;
        for (int p = 0; p < 6; p++)
            for (int t = 0; t <= 60; t++)
                in.motion[p].append(0.5f * (p - 2.5f) + 0.01f * t + c.offset);
        // The figure returns the updated range in motionRange, so passing that back in next time
        // keeps the axis from shrinking.
        in.motionRange = c.before;
        const RoiTimeCourseFigure f = figureOf(in);
        EXPECT_EQ(f.motionRange, c.after);
        EXPECT_EQ(f.range, c.after);
        EXPECT_TRUE(f.blocks.isEmpty()) << "no condition blocks in the motion plot";
        EXPECT_FALSE(f.squareShown);
        EXPECT_FALSE(f.curveShown);
        ASSERT_EQ(f.motionCurves.size(), 6);
        // Volumes 0 to 60 are drawn, although only volume 60 decides the range.
        EXPECT_EQ(f.motionCurves[0].points.size(), 61);
        EXPECT_EQ(f.motionCurves[2].colour, QColor(50, 50, 255));
        EXPECT_EQ(f.motionCurves[0].width, 2);
        EXPECT_TRUE(f.curveDrawn);
        // The grid covers the whole run of 100 volumes and not just the part recorded up to volume
        // 60.
        EXPECT_EQ(f.gridLines.size(), 10) << "every tenth volume from volume 10";
        // Volume 10 is time point 9, so the line has the same x as the first time tick, int(9 *
        // 4.71 + 41) = 83.
        EXPECT_EQ(f.gridLines[0], QLine(83, 8, 83, 180));
    }
}

// Without motion data nothing may touch the range, or limits gathered earlier would be lost.
// curveDrawn is false because no curve was produced.
TEST(RoiTimeCourseFigure, MotionPlotWithoutParametersKeepsItsRange) {
    RoiTimeCourseInput in = roiInput();
    in.isMotionPlot = true;
    in.motionRange = ValueRange{-2.0f, 3.0f};
    const RoiTimeCourseFigure f = figureOf(in);
    EXPECT_EQ(f.motionRange, (ValueRange{-2.0f, 3.0f}));
    EXPECT_TRUE(f.motionCurves.isEmpty());
    EXPECT_FALSE(f.curveDrawn);
}

// marks holds one vertical line of five pixels per expected mark, in the order of the buttons in
// the event; colour applies to all of them.
struct ResponseCase {
    std::string name;
    RoiPlotInterval event;
    QVector<QLine> marks;
    QColor colour;
};

TEST(RoiTimeCourseFigure, ResponseMarks) {
    // Response at 10000 + 500 ms with a TR of 2000 ms: round(5.25 * 4.71) + 41 = 66.
    const std::vector<ResponseCase> cases = {
        {"buttons A and 2 in their rows, correct",
         {10000, 12000, 10000, 500, 1, 0, "A2"},
         {QLine(66, 63, 66, 67), QLine(66, 28, 66, 32)},
         QColor(100, 255, 100)},
        {"button 7 below the middle, wrong",
         {10000, 12000, 10000, 500, 0, 0, "7"},
         {QLine(66, 48, 66, 52)},
         QColor(255, 100, 100)},
        {"an omission is one mark in the middle",
         {10000, 12000, 10000, 500, 0, 1, "12"},
         {QLine(66, 38, 66, 42)},
         QColor(255, 100, 100)},
        {"no response event, no mark", {10000, 12000, -1, -1, -1, -1, ""}, {}, QColor()},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoiTimeCourseInput in = roiInput();
        in.isResponsePlot = true;
        in.resolutionOfTime = 2;
        in.trMsec = 2000;
        // The same event goes in through both lists. Only conditions produces a block, with its
        // marks attached, while responseConditions fills the figure's own mark list.
        in.conditions = {plotCondition("Press", Qt::blue, {c.event})};
        in.responseConditions = {plotCondition("", Qt::gray, {c.event})};
        const RoiTimeCourseFigure f = figureOf(in);
        ASSERT_EQ(f.blocks.size(), 1);
        // Volumes 5 and 6 (from 10000 and 12000 ms), in the bottom strip of the response plot.
        EXPECT_EQ(f.blocks[0].rect, QRect(QPoint(64, 168), QPoint(69, 180)));
        QVector<QLine> blockMarks, responseMarks;
        // For the row without a response both lists must stay empty, so its invalid colour is
        // never compared.
        for (const PlotLine& mark : f.blocks[0].responseMarks) {
            blockMarks.append(mark.line);
            EXPECT_EQ(mark.colour, c.colour);
        }
        for (const PlotLine& mark : f.responseMarks)
            responseMarks.append(mark.line);
        EXPECT_EQ(blockMarks, c.marks);
        EXPECT_EQ(responseMarks, c.marks);
        EXPECT_TRUE(f.valueTicks.isEmpty()) << "the response plot has no value axis";
        EXPECT_FALSE(f.curveShown);
        EXPECT_FALSE(f.squareShown);
    }
}

// The response falls at 10500 / 2000 = 5.25, that is in volume 5. It appears as soon as the
// current time point equals that volume.
TEST(RoiTimeCourseFigure, ResponsesAfterTheCurrentVolumeAreNotShown) {
    RoiTimeCourseInput in = roiInput();
    in.isResponsePlot = true;
    in.resolutionOfTime = 2;
    in.trMsec = 2000;
    in.currentTimePoint = 4;
    in.responseConditions = {plotCondition("", Qt::gray, {{10000, 12000, 10000, 500, 1, 0, "1"}})};
    EXPECT_TRUE(figureOf(in).responseMarks.isEmpty()) << "volume 5 is not reached at volume 4";
    in.currentTimePoint = 5;
    EXPECT_EQ(figureOf(in).responseMarks.size(), 1);
}

TEST(RoiPlotFigure, ConditionsOfAProtocolCopy) {
    std::vector<ProtocolCondition> conditions(3);
    conditions[0].name = QStringLiteral("Rest");
    conditions[1].name = QStringLiteral("Task");
    conditions[1].r = 10;
    conditions[1].g = 20;
    conditions[1].b = 30;
    conditions[1].addInterval(5, 9);
    conditions[1].addInterval(15, 19);
    // Response times and buttons are kept per interval at the same index, so index 1 exists only
    // after the second addInterval.
    conditions[1].rt[1] = 350;
    conditions[1].buttons[1] = QStringLiteral("3");
    const QVector<RoiPlotCondition> two = roiPlotConditions(conditions, 2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[1].name, QStringLiteral("Task"));
    EXPECT_EQ(two[1].colour, QColor(10, 20, 30));
    ASSERT_EQ(two[1].intervals.size(), 2);
    // The interval's own response data are taken over and the fields that were not set stay -1.
    EXPECT_EQ(two[1].intervals[1], (RoiPlotInterval{15, 19, -1, 350, -1, -1, "3"}));
    // The requested count is limited to 0 .. 3, the number of conditions in the vector, so a wrong
    // count cannot read outside it.
    EXPECT_EQ(roiPlotConditions(conditions, 7).size(), 3) << "no more than the copy holds";
    EXPECT_TRUE(roiPlotConditions(conditions, -1).isEmpty());
}

// The larger side counts: a plot of 100 x 300 gives 300 / 50 = 6, not 100 / 50 = 2. The result is
// then kept within 7 to 12.
TEST(RoiPlotFigure, FontPointSize) {
    EXPECT_EQ(roiPlotFontPointSize(522, 200), 10) << "round(522 / 50)";
    EXPECT_EQ(roiPlotFontPointSize(100, 300), 7) << "6 is raised to 7";
    EXPECT_EQ(roiPlotFontPointSize(900, 200), 12) << "18 is cut to 12";
}

// A 200 x 200 beta plot: "999" is 18 pixels, so w9 = 21.
RoiBetaInput betaInput(QVector<float> betas, int taskPredictors) {
    RoiBetaInput in;
    in.canvas = RoiPlotCanvas{200, 200, 12, 8, QColor(50, 50, 50), QColor(0, 0, 0)};
    in.nrOfTimePoints = 100;
    // Derived from the list, so that count and values agree. The betas are ordered as tasks,
    // constant, trend, and only the first taskPredictors of them become bars.
    in.nrOfBetas = static_cast<int>(betas.size());
    in.nrOfTaskPredictors = taskPredictors;
    in.betas = betas;
    // The first condition gets no bar, so Up belongs to beta 0 and Down to beta 1.
    in.conditions = {plotCondition("Rest", Qt::gray, {}), plotCondition("Up", Qt::blue, {}),
                     plotCondition("Down", Qt::green, {})};
    return in;
}

// A bar is the rectangle from the zero line to its height, normalized as Qt 6 does: an upward bar
// from y0 to y0 - height - 1 covers y0 - height .. y0 - 1.
struct BetaCase {
    std::string name;
    RoiBetaInput input;
    BetaRange range;
    QStringList labels;
    QVector<int> labelYs;
    QVector<QRect> bars;
    QVector<QLine> frame;
};

TEST(RoiBetaFigure, BarsAxesAndLabels) {
    // On its own this input would get the range 0 .. 2, as the first row shows. With the common
    // range it takes -1 .. 3 instead, so one percent measures 43 pixels and zero moves to 137.
    RoiBetaInput common = betaInput({1.3f, 1000.0f, 5.0f}, 1);
    common.commonRange = true;
    common.commonLow = -1.0f;
    common.commonHigh = 3.0f;
    // The range comes from the task betas alone and is widened to whole percents that include
    // zero; the 1000 and 5 behind them do not count. For 1.3 in 0 .. 2 the height is round(0.65 *
    // 172) = 112, giving rows 68 to 179. With two predictors the bar width is int(169 / 3 * 0.5) =
    // 28. A downward bar covers one row less than its height: -1.5 measures 129 pixels and fills 8
    // to 135.
    const std::vector<BetaCase> cases = {
        // One predictor: pitch 164, L 26, bar centre 108, bar width int(169 / 2 * 0.5) = 42.
        {"one positive beta",
         betaInput({1.3f, 1000.0f, 5.0f}, 1),
         {0.0f, 2.0f},
         {"2%", "1%", "0%"},
         {8, 94, 180},
         {QRect(QPoint(87, 68), QPoint(128, 179))},
         {QLine(26, 180, 190, 180), QLine(26, 8, 190, 8), QLine(26, 8, 26, 180), QLine(190, 8, 190, 180)}},
        {"one negative beta hangs from the top",
         betaInput({-1.5f, 1000.0f, 5.0f}, 1),
         {-2.0f, 0.0f},
         {"0%", "-1%", "-2%"},
         {8, 94, 180},
         {QRect(QPoint(87, 8), QPoint(128, 135))},
         {QLine(26, 180, 190, 180), QLine(26, 8, 190, 8), QLine(26, 8, 26, 180), QLine(190, 8, 190, 180)}},
        // Two predictors: pitch 82, centres 67 and 149, zero line at 180 - round(172 / 3) = 123.
        {"both signs with a zero line",
         betaInput({1.2f, -0.4f, 1000.0f, 5.0f}, 2),
         {-1.0f, 2.0f},
         {"2%", "1%", "0%", "-1%"},
         {8, 65, 123, 180},
         {QRect(QPoint(53, 54), QPoint(80, 122)), QRect(QPoint(135, 123), QPoint(162, 144))},
         {QLine(26, 180, 190, 180), QLine(26, 8, 190, 8), QLine(26, 8, 26, 180), QLine(190, 8, 190, 180),
          QLine(26, 123, 190, 123)}},
        {"the common range of all ROI windows",
         common,
         {-1.0f, 3.0f},
         {"3%", "2%", "1%", "0%", "-1%"},
         {8, 51, 94, 137, 180},
         {QRect(QPoint(87, 81), QPoint(128, 136))},
         {QLine(26, 180, 190, 180), QLine(26, 8, 190, 8), QLine(26, 8, 26, 180), QLine(190, 8, 190, 180),
          QLine(26, 137, 190, 137)}},
    };
    for (const BetaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RoiBetaFigure f = roiBetaFigure(c.input, sixPixelsPerCharacter);
        ASSERT_TRUE(f.plotted);
        // Margins depend on the width of "999" and not on the labels shown, so they are equal in
        // all rows: 18 + 3 = 21, plus 5 for the tick.
        EXPECT_EQ(f.axis.w9, 21);
        EXPECT_EQ(f.axis.left, 26);
        EXPECT_FLOAT_EQ(f.range.low, c.range.low);
        EXPECT_FLOAT_EQ(f.range.high, c.range.high);
        QStringList labels;
        QVector<int> ys;
        for (const PlotTick& label : f.labels) {
            labels.append(label.label);
            ys.append(label.line.y1());
            // With "-1%" of 18 pixels the text starts at 26 - 5 - 18 = 3, still inside the plot.
            EXPECT_EQ(label.labelAt.x(), 26 - 5 - 6 * label.label.size()) << "right-aligned";
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(ys, c.labelYs);
        QVector<QRect> bars;
        for (const BetaBar& bar : f.bars)
            bars.append(bar.bar);
        EXPECT_EQ(bars, c.bars);
        EXPECT_EQ(f.frame, c.frame);
    }
}

TEST(RoiBetaFigure, BarNamesAndColoursComeFromTheConditionsAfterTheFirst) {
    RoiBetaInput in = betaInput({1.2f, -0.4f, 1000.0f, 5.0f}, 2);
    RoiBetaFigure f = roiBetaFigure(in, sixPixelsPerCharacter);
    ASSERT_EQ(f.bars.size(), 2);
    EXPECT_EQ(f.bars[0].name, QStringLiteral("Up"));
    EXPECT_EQ(f.bars[0].colour, QColor(Qt::blue));
    EXPECT_EQ(f.bars[0].nameAt, QPoint(67 - 6, 195)) << "centred under the bar";
    EXPECT_EQ(f.bars[0].tick, QLine(67, 180, 67, 185));
    EXPECT_EQ(f.bars[1].name, QStringLiteral("Down"));

    // Leaves Rest and Up, so the second predictor has no condition to take a name or colour from.
    in.conditions.resize(2);
    f = roiBetaFigure(in, sixPixelsPerCharacter);
    ASSERT_EQ(f.bars.size(), 2);
    EXPECT_TRUE(f.bars[0].hasCondition);
    EXPECT_FALSE(f.bars[1].hasCondition) << "a predictor without a condition gets its tick only";
    EXPECT_EQ(f.bars[1].tick, QLine(149, 180, 149, 185));

    // Without conditions the figure stops after the axis labels: neither bars nor frame are
    // produced, yet plotted stays true.
    in.conditions.clear();
    f = roiBetaFigure(in, sixPixelsPerCharacter);
    EXPECT_TRUE(f.plotted);
    EXPECT_EQ(f.labels.size(), 4) << "the axis labels without any condition";
    EXPECT_TRUE(f.bars.isEmpty());
    EXPECT_TRUE(f.frame.isEmpty());
}

// A fit needs more than two time points, more than one beta and at least one task predictor. Each
// row breaks one of these conditions, and the figure then stays valid but empty.
TEST(RoiBetaFigure, NothingButTheBackgroundWithoutAFit) {
    struct Row {
        std::string name;
        RoiBetaInput input;
    };
    RoiBetaInput fewPoints = betaInput({1.3f, 1000.0f, 5.0f}, 1);
    fewPoints.nrOfTimePoints = 2;
    RoiBetaInput oneBeta = betaInput({1000.0f}, 1);
    oneBeta.nrOfBetas = 1;
    const std::vector<Row> rows = {
        {"two time points", fewPoints},
        {"a single beta", oneBeta},
        {"no task predictor", betaInput({1000.0f, 5.0f}, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RoiBetaFigure f = roiBetaFigure(row.input, sixPixelsPerCharacter);
        EXPECT_TRUE(f.valid);
        EXPECT_FALSE(f.plotted);
        EXPECT_TRUE(f.labels.isEmpty());
    }
}

} // namespace
