/*
 * Holds the pixel geometry of the main window for its two size modes. computeWindowLayout first
 * works out how much width each of the three ROI panes gives up to a beta pane, then fills in
 * fixed positions for the chosen mode. windowSymbolAt and draggedWindowPosition take nothing from
 * that layout, so changing a rectangle there does not move the symbol zones.
 */
#include "windowrules/WindowLayout.h"

namespace {

// The run selector of the ROI pane column (x, width) whose pane starts at paneY.
void placeRunSelector(WindowLayoutRects& r, int i, int columnX, int columnWidth, int paneY) {
    // Both rectangles use the full column width, so they stay put when a beta pane narrows the
    // plot. For the first pane of mode 1 the name starts at (630, 173) and the scroll bar at (950,
    // 194).
    r.runNameRects[i] = QRect(columnX - 2, paneY - 23, columnWidth + 6, 19);
    r.runScrollBarRects[i] = QRect(columnX + columnWidth + 3, paneY - 2, 16, 30);
}

} // namespace

WindowLayoutRects computeWindowLayout(const WindowLayoutInput& input) {
    WindowLayoutRects r;
    const int mode = input.windowSizeMode;
    // The early return leaves valid false and also keeps mode - 1 within the two beta widths read
    // below.
    if (mode != 1 && mode != 2)
        return r;
    r.valid = true;
    const int b = input.betaPlotMode >= 2 ? input.betaPlotWidths[mode - 1] : 0;
    // The special plots occupy the lower panes at full width.
    const int b2 = b;
    // One special plot takes the full width of the third pane only, and both together take the
    // second as well; the first pane keeps its beta width.
    const int b2Second = (input.hasResponsePlot && input.hasMotionParametersPlot) ? 0 : b;
    const int b3 = (input.hasResponsePlot || input.hasMotionParametersPlot) ? 0 : b;
    const int paneBeta[3] = {b2, b2Second, b3};
    // Copied first so that they survive when b is 0; otherwise the loop of the mode overwrites all
    // three.
    for (int i = 0; i < 3; i++)
        r.betaPlotRects[i] = input.previousBetaPlotRects[i];

    if (mode == 1) {
        r.viewRect = QRect(30, 112, 576, 576);
        r.contrastFrameRect = QRect(628, 30, 331, 138);
        const int paneY[3] = {196, 326, 456};
        for (int i = 0; i < 3; i++) {
            r.plotAreaRects[i] = QRect(632, paneY[i], 315 - paneBeta[i], 103);
            placeRunSelector(r, i, 632, 315, paneY[i]);
            // 947 is the right edge of the column, 632 + 315. With b = 80 a narrowed plot is 235
            // wide and ends at 867, where the beta pane begins.
            if (b > 0)
                r.betaPlotRects[i] = QRect(947 - b, paneY[i], b, 103);
        }
        r.infoPaneRect = QRect(632, 586, 315, 103);
        r.menuBarFrameRect = QRect(30, 34, 265, 28);
        r.runButtonPositions[0] = QPoint(30, 65);
        r.runButtonPositions[1] = QPoint(120, 65);
        r.runButtonPositions[2] = QPoint(210, 65);
        const int optionX[3] = {348, 437, 526};
        for (int i = 0; i < 3; i++)
            r.optionButtonRects[i] = QRect(optionX[i], 65, 85, 40);
        const int viewX[5] = {340, 405, 455, 515, 565};
        for (int i = 0; i < 5; i++)
            r.viewSwitchButtonRects[i] = QRect(viewX[i], 700, 46, 46);
        r.viewSwitchIconSize = QSize(36, 36);
        r.multiSliceControlsShown = false;
        r.thresholdLabelMinimumWidth = 55;
        r.clusterSizeLabelMinimumWidth = 70;
        r.inputPanelRect = QRect(628, 701, 324, 45);
        r.inputPanelSunken = true;
        return r;
    }
    r.viewRect = QRect(24, 114, 792, 792);
    r.contrastFrameRect = QRect(840, 65, 420, 165);
    const int paneY[3] = {263, 433, 603};
    for (int i = 0; i < 3; i++) {
        r.plotAreaRects[i] = QRect(843, paneY[i], 414 - paneBeta[i], 134);
        placeRunSelector(r, i, 843, 414, paneY[i]);
        // Here a gap remains: with b = 100 a narrowed plot ends at 843 + 314 = 1157, and the beta
        // pane starts at 1163 and is 93 wide.
        if (b > 0)
            r.betaPlotRects[i] = QRect(1263 - b, paneY[i], b - 7, 134);
    }
    r.infoPaneRect = QRect(843, 773, 414, 134);
    r.menuBarFrameRect = QRect(20, 34, 265, 28);
    r.runButtonPositions[0] = QPoint(20, 65);
    r.runButtonPositions[1] = QPoint(110, 65);
    r.runButtonPositions[2] = QPoint(200, 65);
    const int optionX[3] = {557, 646, 735};
    for (int i = 0; i < 3; i++)
        r.optionButtonRects[i] = QRect(optionX[i], 65, 85, 40);
    const int viewX[5] = {390, 460, 520, 590, 650};
    for (int i = 0; i < 5; i++)
        r.viewSwitchButtonRects[i] = QRect(viewX[i], 944, 50, 50);
    r.viewSwitchIconSize = QSize(40, 40);
    r.multiSliceControlsShown = true;
    r.thresholdLabelMinimumWidth = 0;
    r.clusterSizeLabelMinimumWidth = 0;
    r.inputPanelRect = QRect(840, 948, 420, 40);
    r.inputPanelSunken = false;
    return r;
}

namespace {

bool inside(int value, int low, int high) {
    return low < value && value < high;
}

} // namespace

WindowSymbol windowSymbolAt(int windowSizeMode, int x, int y) {
    struct Zones {
        int top, bottom, minimiseLeft, minimiseRight, sizeLeft, sizeRight, closeLeft, closeRight;
    };
    Zones z{};
    // Neighbouring zones may share a bound, which then belongs to neither: in mode 1, x = 983
    // gives None and 984 gives Size.
    if (windowSizeMode == 1)
        z = {5, 21, 967, 983, 983, 999, 1001, 1015};
    else if (windowSizeMode == 2)
        z = {6, 21, 1217, 1234, 1234, 1250, 1250, 1266};
    else
        return WindowSymbol::None;
    if (!inside(y, z.top, z.bottom))
        return WindowSymbol::None;
    if (inside(x, z.closeLeft, z.closeRight))
        return WindowSymbol::Close;
    if (inside(x, z.sizeLeft, z.sizeRight))
        return WindowSymbol::Size;
    if (inside(x, z.minimiseLeft, z.minimiseRight))
        return WindowSymbol::Minimise;
    return WindowSymbol::None;
}

QPoint draggedWindowPosition(QPoint globalPointer, QPoint pressPosition, QPoint frameOffset) {
    // Pointer (500, 300), press (100, 10) and frame offset (4, 24) give (396, 266), which keeps
    // the pressed point under the pointer.
    return globalPointer - pressPosition - frameOffset;
}
