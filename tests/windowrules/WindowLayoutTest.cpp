// The window's rectangles per window-size mode, the beta panes beside the ROI panes, and the skin's
// window-symbol zones.
#include "windowrules/WindowLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One complete expected layout per window-size mode; rectangles are x, y, width, height in window
// pixels.
struct ModeRow {
    std::string name;
    int mode;
    QRect view, contrast, info, menuFrame, inputPanel;
    QRect panes[3];
    QPoint runButtons[3];
    QRect optionButtons[3];
    QRect viewButtons[5];
    QSize iconSize;
    bool multiSliceShown;
    // Mode 2 expects 0 for both, which for a minimum width means no constraint.
    int thresholdLabelWidth, clusterLabelWidth;
    bool sunken;
};

// The panes without beta plots (beta-plot mode 1).
const std::vector<ModeRow> modeRows = {
    {"mode 1 (1024 x 768)",
     1,
     {30, 112, 576, 576},
     {628, 30, 331, 138},
     {632, 586, 315, 103},
     {30, 34, 265, 28},
     {628, 701, 324, 45},
     {{632, 196, 315, 103}, {632, 326, 315, 103}, {632, 456, 315, 103}},
     {{30, 65}, {120, 65}, {210, 65}},
     {{348, 65, 85, 40}, {437, 65, 85, 40}, {526, 65, 85, 40}},
     {{340, 700, 46, 46}, {405, 700, 46, 46}, {455, 700, 46, 46}, {515, 700, 46, 46}, {565, 700, 46, 46}},
     {36, 36},
     false,
     55,
     70,
     true},
    {"mode 2 (1280 x 1024)",
     2,
     {24, 114, 792, 792},
     {840, 65, 420, 165},
     {843, 773, 414, 134},
     {20, 34, 265, 28},
     {840, 948, 420, 40},
     {{843, 263, 414, 134}, {843, 433, 414, 134}, {843, 603, 414, 134}},
     {{20, 65}, {110, 65}, {200, 65}},
     {{557, 65, 85, 40}, {646, 65, 85, 40}, {735, 65, 85, 40}},
     {{390, 944, 50, 50}, {460, 944, 50, 50}, {520, 944, 50, 50}, {590, 944, 50, 50}, {650, 944, 50, 50}},
     {40, 40},
     true,
     0,
     0,
     false},
};

TEST(WindowLayout, EveryRectangleOfBothModes) {
    for (const ModeRow& row : modeRows) {
        SCOPED_TRACE(row.name);
        WindowLayoutInput input;
        input.windowSizeMode = row.mode;
        // Without beta plots the ROI panes take their full width, 315 or 414, the same as the info
        // pane below them.
        input.betaPlotMode = 1;
        const WindowLayoutRects r = computeWindowLayout(input);
        // A layout that is not valid has no rectangles worth comparing, so the test stops here
        // instead of reporting dozens of differences.
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.viewRect, row.view);
        EXPECT_EQ(r.contrastFrameRect, row.contrast);
        EXPECT_EQ(r.infoPaneRect, row.info);
        EXPECT_EQ(r.menuBarFrameRect, row.menuFrame);
        EXPECT_EQ(r.inputPanelRect, row.inputPanel);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(r.plotAreaRects[i], row.panes[i]) << "pane " << i;
            EXPECT_EQ(r.runButtonPositions[i], row.runButtons[i]) << "run button " << i;
            EXPECT_EQ(r.optionButtonRects[i], row.optionButtons[i]) << "option button " << i;
        }
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(r.viewSwitchButtonRects[i], row.viewButtons[i]) << "view button " << i;
        EXPECT_EQ(r.viewSwitchIconSize, row.iconSize);
        EXPECT_EQ(r.multiSliceControlsShown, row.multiSliceShown);
        EXPECT_EQ(r.thresholdLabelMinimumWidth, row.thresholdLabelWidth);
        EXPECT_EQ(r.clusterSizeLabelMinimumWidth, row.clusterLabelWidth);
        EXPECT_EQ(r.inputPanelSunken, row.sunken);
    }
}

// Widths are given for the ROI panes alone, since showing beta panes does not change their other
// edges here.
struct BetaRow {
    std::string name;
    int mode;
    // A special plot takes a ROI pane from the bottom up: either one alone takes the third, both
    // together the second and third. Such a pane keeps its full width, as in {235, 315, 315}.
    bool response, motion;
    int paneWidths[3];
    QRect betas[3]; // null where the previous rectangle is kept
};

TEST(WindowLayout, BetaPanesBesideTheRoiPanes) {
    // A rectangle that differs from the expected ones, so a beta pane that was left at its
    // previous place would be noticed.
    const QRect kept(1, 2, 3, 4);
    // In mode 1 the two panes share the full width without a gap: 632 + 235 = 867 is where the
    // beta pane starts, and 235 + 80 = 315. The beta rectangles are computed even beside a pane at
    // full width, which then covers the same area, so whoever shows the beta panes has to leave
    // those out.
    const std::vector<BetaRow> rows = {
        {"mode 1, no special plot",
         1,
         false,
         false,
         {235, 235, 235},
         {{867, 196, 80, 103}, {867, 326, 80, 103}, {867, 456, 80, 103}}},
        {"mode 1, response plot",
         1,
         true,
         false,
         {235, 235, 315},
         {{867, 196, 80, 103}, {867, 326, 80, 103}, {867, 456, 80, 103}}},
        {"mode 1, motion plot",
         1,
         false,
         true,
         {235, 235, 315},
         {{867, 196, 80, 103}, {867, 326, 80, 103}, {867, 456, 80, 103}}},
        {"mode 1, both special plots",
         1,
         true,
         true,
         {235, 315, 315},
         {{867, 196, 80, 103}, {867, 326, 80, 103}, {867, 456, 80, 103}}},
        {"mode 2, no special plot",
         2,
         false,
         false,
         {314, 314, 314},
         {{1163, 263, 93, 134}, {1163, 433, 93, 134}, {1163, 603, 93, 134}}},
        {"mode 2, both special plots",
         2,
         true,
         true,
         {314, 414, 414},
         {{1163, 263, 93, 134}, {1163, 433, 93, 134}, {1163, 603, 93, 134}}},
    };
    for (const BetaRow& row : rows) {
        SCOPED_TRACE(row.name);
        WindowLayoutInput input;
        input.windowSizeMode = row.mode;
        input.betaPlotMode = 3;
        input.hasResponsePlot = row.response;
        input.hasMotionParametersPlot = row.motion;
        // The layout receives the previous rectangles as input and keeps no state of its own
        // between calls.
        for (QRect& previous : input.previousBetaPlotRects)
            previous = kept;
        const WindowLayoutRects r = computeWindowLayout(input);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(r.plotAreaRects[i].width(), row.paneWidths[i]) << "pane " << i;
            EXPECT_EQ(r.betaPlotRects[i], row.betas[i]) << "beta pane " << i;
        }
    }
}

// Mode 2's beta pane ends at x 1256 and leaves a 6-pixel gap after its time-course pane.
TEST(WindowLayout, ModeTwoBetaPaneGap) {
    WindowLayoutInput input;
    input.windowSizeMode = 2;
    // Mode 2 of the beta plots shows the panes just as mode 3 in the table above does.
    input.betaPlotMode = 2;
    const WindowLayoutRects r = computeWindowLayout(input);
    // QRect::right() is the last pixel inside, x + width - 1, so 1163 + 93 - 1 = 1255 for an edge
    // at 1256.
    EXPECT_EQ(r.betaPlotRects[0].right(), 1255);
    // The time-course pane covers 843 to 1156; adding 1 gives its outer edge 1157, and 1163 - 1157
    // = 6.
    EXPECT_EQ(r.betaPlotRects[0].left() - (r.plotAreaRects[0].right() + 1), 6);
}

// Each run selector stays with its ROI pane: its name just above the pane and below whatever is
// above it, its scroll bar just right of the pane and its beta pane, inside the window, whether or
// not the beta panes are shown.
TEST(WindowLayout, RunSelectorsSitWithTheirRoiPanes) {
    struct Row {
        std::string name;
        int mode;
        int betaPlotMode;
        int windowWidth;
        QRect names[3];
        QRect bars[3];
    };
    // Rows with and without beta panes expect equal rectangles: the selectors follow the column of
    // the panes, not the current pane width.
    const std::vector<Row> rows = {
        {"mode 1",
         1,
         1,
         1024,
         {{630, 173, 321, 19}, {630, 303, 321, 19}, {630, 433, 321, 19}},
         {{950, 194, 16, 30}, {950, 324, 16, 30}, {950, 454, 16, 30}}},
        {"mode 1 with beta panes",
         1,
         3,
         1024,
         {{630, 173, 321, 19}, {630, 303, 321, 19}, {630, 433, 321, 19}},
         {{950, 194, 16, 30}, {950, 324, 16, 30}, {950, 454, 16, 30}}},
        {"mode 2",
         2,
         1,
         1280,
         {{841, 240, 420, 19}, {841, 410, 420, 19}, {841, 580, 420, 19}},
         {{1260, 261, 16, 30}, {1260, 431, 16, 30}, {1260, 601, 16, 30}}},
        {"mode 2 with beta panes",
         2,
         3,
         1280,
         {{841, 240, 420, 19}, {841, 410, 420, 19}, {841, 580, 420, 19}},
         {{1260, 261, 16, 30}, {1260, 431, 16, 30}, {1260, 601, 16, 30}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowLayoutInput input;
        input.windowSizeMode = row.mode;
        input.betaPlotMode = row.betaPlotMode;
        const WindowLayoutRects r = computeWindowLayout(input);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(r.runNameRects[i], row.names[i]) << "name " << i;
            EXPECT_EQ(r.runScrollBarRects[i], row.bars[i]) << "scroll bar " << i;
            const QRect& pane = r.plotAreaRects[i];
            // The first name has the contrast frame above it, the others the pane before. In mode
            // 1 the frame ends at y 167 and the name starts at 173; the second name starts at 303,
            // below the first pane's last line, 298.
            const QRect above = i == 0 ? r.contrastFrameRect : r.plotAreaRects[i - 1];
            EXPECT_LT(r.runNameRects[i].bottom(), pane.top()) << i;
            EXPECT_GT(r.runNameRects[i].top(), above.bottom()) << i;
            EXPECT_FALSE(r.runScrollBarRects[i].intersects(pane)) << i;
            // In mode 1 the frame reaches x 958, past the bar's left edge at 950, so the two are
            // kept apart by height alone: the bar starts at y 194, under the frame.
            EXPECT_FALSE(r.runScrollBarRects[i].intersects(r.contrastFrameRect)) << i;
            // With beta panes hidden their rectangles are just the previous ones, which say
            // nothing about the place of the bar.
            if (row.betaPlotMode >= 2) {
                EXPECT_GT(r.runScrollBarRects[i].left(), r.betaPlotRects[i].right()) << i;
            }
            // The last pixel column of the window is its width minus 1. In mode 2 the bar ends at
            // 1260 + 16 - 1 = 1275, within 1279.
            EXPECT_LE(r.runScrollBarRects[i].right(), row.windowWidth - 1) << i;
            // Beside the pane: a few pixels right of its column, level with its top.
            const int gap = r.runScrollBarRects[i].left() - r.infoPaneRect.right();
            // The gap is measured from the info pane because that keeps the full column width,
            // while a ROI pane shrinks beside a beta pane. Both modes give 4: 950 - 946 and 1260 -
            // 1256.
            EXPECT_TRUE(gap >= 1 && gap <= 4) << i;
            // Asks for a vertical overlap, not for equal tops; the bar starts two pixels above its
            // pane, 194 against 196.
            EXPECT_TRUE(r.runScrollBarRects[i].top() < pane.bottom() && r.runScrollBarRects[i].bottom() > pane.top())
                << i;
        }
    }
}

TEST(WindowLayout, HiddenBetaPanesKeepTheirRectanglesAndOtherModesMoveNothing) {
    WindowLayoutInput input;
    input.windowSizeMode = 1;
    input.betaPlotMode = 1;
    // Stands for the rectangle of an earlier layout, which has to come back unchanged while beta
    // plots are off.
    input.previousBetaPlotRects[1] = QRect(5, 6, 7, 8);
    EXPECT_EQ(computeWindowLayout(input).betaPlotRects[1], QRect(5, 6, 7, 8));
    input.windowSizeMode = 3;
    // An unknown mode is reported by the flag, and a caller must test it before moving widgets to
    // the returned rectangles.
    EXPECT_FALSE(computeWindowLayout(input).valid);
}

// A point in window coordinates and the symbol expected under it.
struct ZoneRow {
    std::string name;
    int mode, x, y;
    WindowSymbol symbol;
};

TEST(WindowLayout, SkinSymbolZonesHaveExclusiveBounds) {
    // The bounds themselves do not count. In mode 1 the close zone lies between x 1001 and 1015
    // and between y 5 and 21, so 1008, 12 hits and the four edge rows miss. Where two zones share
    // an edge, as at 983 or 1250, that column belongs to neither. The modes have separate zones:
    // 1008, 12 closes in mode 1 and does nothing in mode 2.
    const std::vector<ZoneRow> rows = {
        {"mode 1 close inside", 1, 1008, 12, WindowSymbol::Close},
        {"mode 1 close left edge", 1, 1001, 12, WindowSymbol::None},
        {"mode 1 close right edge", 1, 1015, 12, WindowSymbol::None},
        {"mode 1 close top edge", 1, 1008, 5, WindowSymbol::None},
        {"mode 1 close bottom edge", 1, 1008, 21, WindowSymbol::None},
        {"mode 1 size", 1, 990, 20, WindowSymbol::Size},
        {"mode 1 between size and close", 1, 1000, 12, WindowSymbol::None},
        {"mode 1 minimise", 1, 968, 6, WindowSymbol::Minimise},
        {"mode 1 shared minimise/size edge", 1, 983, 12, WindowSymbol::None},
        {"mode 2 close", 2, 1260, 7, WindowSymbol::Close},
        {"mode 2 top edge", 2, 1260, 6, WindowSymbol::None},
        {"mode 2 size", 2, 1240, 12, WindowSymbol::Size},
        {"mode 2 shared size/close edge", 2, 1250, 12, WindowSymbol::None},
        {"mode 2 minimise", 2, 1230, 12, WindowSymbol::Minimise},
        {"mode 2 zones of mode 1 do nothing", 2, 1008, 12, WindowSymbol::None},
        {"unknown mode", 3, 1008, 12, WindowSymbol::None},
    };
    for (const ZoneRow& row : rows)
        EXPECT_EQ(windowSymbolAt(row.mode, row.x, row.y), row.symbol) << row.name;
}

TEST(WindowLayout, DragFollowsThePointerAndTheFrame) {
    // The new position is the first point minus the second: 500 - 100 = 400 and 400 - 50 = 350.
    // With a frame offset of zero nothing else is taken off.
    EXPECT_EQ(draggedWindowPosition({500, 400}, {100, 50}, {0, 0}), QPoint(400, 350));
    // The frame offset is subtracted as well, 400 - 8 = 392 and 350 - 30 = 320; without that the
    // window would jump by the frame's size when a drag begins.
    EXPECT_EQ(draggedWindowPosition({500, 400}, {100, 50}, {8, 30}), QPoint(392, 320));
}

} // namespace
