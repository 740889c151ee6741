/*
 * Pins down, in exact pixels, the geometry computed for the protocol plot: margins, ticks, segment
 * lines, condition blocks, selection lines and the segment that a click selects. The tests that
 * build a figure start from one 565 by 120 canvas and alter just the fields they are about. With
 * 100 time points that canvas gives a plot starting at x 30 with 5 pixels a point, so 0-based
 * point p begins at 30 + 5p. Conditions and selected points go into the input as pointers, so
 * their vectors must outlive the calls that use them.
 */
#include "protocol/ProtocolPlotFigure.h"

#include <gtest/gtest.h>

namespace {

EditorCondition block(int from, int to, std::array<int, 3> colour) {
    EditorCondition c;
    c.name = QStringLiteral("C");
    c.addInterval(from, to);
    c.r = colour[0];
    c.g = colour[1];
    c.b = colour[2];
    return c;
}

ProtocolPlotInput input565(int n) {
    ProtocolPlotInput in;
    in.width = 565;
    in.height = 120;
    in.nrOfTimePoints = n;
    in.tr = 2000;
    return in;
}

TEST(ProtocolPlotFigure, LayoutScalesWithTheCanvas) {
    struct Case {
        const char* name;
        int width;
        int n;
        int resolution;
        ProtocolPlotLayout expected;
    };
    // The plot width is the pixels per point times the number of points: 5 x 100 = 500 and 160 x 7
    // = 1120. With 1000 points on 565 pixels a point still gets 1 pixel, so the plot becomes wider
    // than the canvas.
    const std::vector<Case> cases = {
        {"565 wide, 100 points", 565, 100, 1, {30, 15, 5, 1, 5, 500, 30}},
        {"565 wide, milliseconds", 565, 100, 2, {30, 15, 5, 0, 5, 500, 30}},
        {"more points than pixels", 565, 1000, 1, {30, 15, 5, 1, 1, 1000, 5}},
        {"1130 wide, 7 points", 1130, 7, 1, {60, 30, 10, 1, 160, 1120, 5}},
    };
    for (const Case& c : cases) {
        const ProtocolPlotLayout l = protocolPlotLayout(c.width, c.n, c.resolution);
        EXPECT_EQ(l.bottomMargin, c.expected.bottomMargin) << c.name;
        EXPECT_EQ(l.topMargin, c.expected.topMargin) << c.name;
        EXPECT_EQ(l.tickLength, c.expected.tickLength) << c.name;
        EXPECT_EQ(l.labelOffset, c.expected.labelOffset) << c.name;
        EXPECT_EQ(l.pixelsPerPoint, c.expected.pixelsPerPoint) << c.name;
        EXPECT_EQ(l.plotWidth, c.expected.plotWidth) << c.name;
        EXPECT_EQ(l.x0, c.expected.x0) << c.name;
    }
    EXPECT_EQ(protocolPlotFontSize(565, 100), 8);
    EXPECT_EQ(protocolPlotFontSize(300, 848), 12);
}

TEST(ProtocolPlotFigure, SegmentTicksLabelsAndLines) {
    ProtocolPlotInput in = input565(100);
    in.segmentSize = 10;
    in.segmentOffset = 0;
    const ProtocolPlotFigure volumes = protocolPlotFigure(in);
    std::vector<int> tickX;
    std::vector<int> labels;
    for (const auto& tick : volumes.ticks) {
        tickX.push_back(tick.line.x1());
        labels.push_back(tick.label);
        // The axis lies at y 90, the height 120 less the bottom margin 30, and a tick reaches 5
        // pixels below it.
        EXPECT_EQ(tick.line, QLine(tick.labelX, 90, tick.labelX, 95));
    }
    // Ticks stand 20 points, or 100 pixels, apart. The one labelled 101 marks the end of the axis
    // at 530, just past volume 100.
    EXPECT_EQ(tickX, (std::vector<int>{30, 130, 230, 330, 430, 530}));
    EXPECT_EQ(labels, (std::vector<int>{1, 21, 41, 61, 81, 101}));
    std::vector<int> lineX;
    for (const QLine& line : volumes.segmentLines) {
        lineX.push_back(line.x1());
        EXPECT_EQ(line.y1(), 15);
        EXPECT_EQ(line.y2(), 90);
    }
    // Segments of 10 points put a line at each 50 pixels, but not at 30 and 530, where the frame
    // already has its sides.
    EXPECT_EQ(lineX, (std::vector<int>{80, 130, 180, 230, 280, 330, 380, 430, 480}));
    EXPECT_EQ(volumes.frame, (std::vector<QLine>{QLine(30, 91, 530, 91), QLine(30, 15, 530, 15), QLine(30, 15, 30, 90),
                                                 QLine(531, 15, 531, 90)}));
    EXPECT_EQ(volumes.labelBaseline(12), 120 - 30 + 5 + 12);

    in.resolutionOfTime = 2;
    in.segmentOffset = 4;
    const ProtocolPlotFigure msec = protocolPlotFigure(in);
    labels.clear();
    for (const auto& tick : msec.ticks)
        labels.push_back(tick.label);
    // In milliseconds the labels start at the offset itself, without the 1 that volume labels add.
    // The next one would be 104, beyond the 100 points.
    EXPECT_EQ(labels, (std::vector<int>{4, 24, 44, 64, 84}));
    EXPECT_EQ(msec.segmentLines.front().x1(), 30 + 4 * 5);

    // Without time points there is no axis to divide, so even the frame is left out.
    in.nrOfTimePoints = 0;
    const ProtocolPlotFigure empty = protocolPlotFigure(in);
    EXPECT_TRUE(empty.frame.empty());
    EXPECT_TRUE(empty.ticks.empty());
}

TEST(ProtocolPlotFigure, IntervalBlocks) {
    ProtocolPlotInput in = input565(100);
    in.useProtocol = true;
    std::vector<EditorCondition> conditions{block(11, 20, {1, 2, 3}), block(95, 140, {4, 5, 6})};
    in.conditions = &conditions;
    ProtocolPlotFigure figure = protocolPlotFigure(in);
    ASSERT_EQ(figure.blocks.size(), 2u);
    // Volumes count from 1 and the last one is included: 11 to 20 runs from 30 + 10 x 5 = 80 to 30
    // + 20 x 5 = 130. The top is one pixel below the upper frame line at 15.
    EXPECT_EQ(figure.blocks[0].rect, QRect(QPoint(80, 16), QPoint(130, 90)));
    EXPECT_EQ(figure.blocks[0].colour, (std::array<int, 3>{1, 2, 3}));
    // Limited to the end of the axis.
    EXPECT_EQ(figure.blocks[1].rect, QRect(QPoint(500, 16), QPoint(530, 90)));
    EXPECT_TRUE(figure.segmentLines.empty());

    // Milliseconds: 3 s at TR 2000 ms and 5 pixels a volume is 7.5 pixels, rounded to 8.
    in.resolutionOfTime = 2;
    // The input still points at this vector, so assigning new contents is enough. The end at 10000
    // ms is 5 volumes, or 25 pixels, which gives 55.
    conditions = {block(3000, 10000, {9, 9, 9})};
    figure = protocolPlotFigure(in);
    ASSERT_EQ(figure.blocks.size(), 1u);
    EXPECT_EQ(figure.blocks[0].rect, QRect(QPoint(38, 16), QPoint(55, 90)));
}

TEST(ProtocolPlotFigure, ClicksSelectTheSegmentAroundThem) {
    ProtocolPlotInput in = input565(100);
    in.segmentSize = 10;
    in.segmentOffset = 4;
    struct Case {
        const char* name;
        int point; // 0-based time point clicked (its first pixel and its last)
        int first;
        int last;
    };
    // The answers count from 1. With offset 4 and size 10, point 4 starts segment 5 to 14. The
    // segment before the offset keeps its full length and so begins at -5; it is not cut at the
    // start of the run.
    const std::vector<Case> cases = {
        {"first point of a segment", 4, 5, 14}, {"last point of a segment", 13, 5, 14},
        {"before the offset", 0, -5, 4},        {"last point before the offset", 3, -5, 4},
        {"a later segment", 24, 25, 34},
    };
    for (const Case& c : cases) {
        // Both edge pixels of a point must give the same segment, which catches rounding to the
        // neighbouring point.
        for (int x : {30 + c.point * 5, 30 + c.point * 5 + 4}) {
            const SegmentSelection s = segmentAtClick(in, x);
            EXPECT_TRUE(s.selects) << c.name;
            EXPECT_EQ(s.first, c.first) << c.name << " x " << x;
            EXPECT_EQ(s.last, c.last) << c.name << " x " << x;
        }
    }
    QVector<float> points(100, -1.0f);
    // The click gives -5 to 4, of which just volumes 1 to 4 exist. They are the indices 0 to 3;
    // the part before the run must not be written.
    markSelection(points, 100, segmentAtClick(in, 30 + 2 * 5));
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(points[i], i < 4 ? 0.5f : -1.0f) << "point " << i;

    in.segmentOffset = 0;
    const SegmentSelection noOffset = segmentAtClick(in, 30 + 17 * 5);
    EXPECT_EQ(noOffset.first, 11);
    EXPECT_EQ(noOffset.last, 20);

    // With the protocol shown a click on a block selects nothing; beside it, the segment.
    in.useProtocol = true;
    const std::vector<EditorCondition> conditions{block(11, 20, {1, 1, 1})};
    in.conditions = &conditions;
    // Index 15 is volume 16, inside the block 11 to 20. Index 25 below is volume 26, outside it,
    // so the segment 21 to 30 is selected.
    EXPECT_FALSE(segmentAtClick(in, 30 + 15 * 5).selects);
    const SegmentSelection beside = segmentAtClick(in, 30 + 25 * 5);
    EXPECT_TRUE(beside.selects);
    EXPECT_EQ(beside.first, 21);
    EXPECT_EQ(beside.last, 30);
}

TEST(ProtocolPlotFigure, SelectedRunsAreOneLine) {
    ProtocolPlotInput in = input565(100);
    QVector<float> points(100, -1.0f);
    for (int i = 10; i < 30; i++)
        points[i] = 0.5f;
    points[50] = 0.5f;
    in.selectedPoints = &points;
    const ProtocolPlotFigure figure = protocolPlotFigure(in);
    // The run of 20 points gives 20 lines and the lone point 50 gives one more.
    ASSERT_EQ(figure.selectionLines.size(), 21u);
    // Half the plot height: H - Bm - trunc(0.5 x (120 - 15 - 30)) = 90 - 37.
    const int y = 53;
    EXPECT_EQ(figure.selectionLines.front(), QLine(31 + 10 * 5 - 2, y, 31 + 10 * 5 + 2, y));
    // Joined end points make the run look unbroken. It starts 2 pixels before the centre of its
    // first point and ends 2 pixels after that of its last.
    for (size_t k = 1; k < 20; k++)
        EXPECT_EQ(figure.selectionLines[k].p1(), figure.selectionLines[k - 1].p2()) << k;
    EXPECT_EQ(figure.selectionLines[19].p2(), QPoint(31 + 29 * 5 + 2, y));
    EXPECT_EQ(figure.selectionLines[20], QLine(31 + 50 * 5 - 2, y, 31 + 50 * 5 + 2, y));

    // A selection whose size differs from the number of time points is left out as a whole, not
    // drawn in part.
    QVector<float> wrongSize(99, 0.5f);
    in.selectedPoints = &wrongSize;
    EXPECT_TRUE(protocolPlotFigure(in).selectionLines.empty());
}

} // namespace
