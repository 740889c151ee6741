/*
 * Turns a canvas size, a number of time points and a protocol into lines, ticks and blocks in
 * pixels, and maps a click back to time points. protocolPlotFigure and segmentAtClick both take
 * their horizontal scale from protocolPlotLayout, so a click matches the drawing only when both
 * get the same input. A selection may reach beyond the axis until markSelection limits it. The
 * points marked there appear as the selection line when the figure is computed again with that
 * vector.
 */
#include "protocol/ProtocolPlotFigure.h"

#include <algorithm>
#include <cmath>

namespace {

// Sizes grow in proportion to the canvas width, rounded to the nearest pixel: 30 units are 30
// pixels at a width of 565 and 60 at 1130.
int scaled(int width, double units) {
    return static_cast<int>(width / 565.0 * units + 0.5);
}

// Left and right pixel of an interval block, before limiting.
std::pair<int, int> intervalPixels(const ProtocolPlotInput& input, const ProtocolPlotLayout& layout, int from, int to) {
    // A volume interval includes its last volume, so it runs from the left edge of from to the
    // right edge of to. With x0 = 10 and 5 pixels per point, volumes 3 to 4 span 20 to 30.
    if (input.resolutionOfTime == 1)
        return {layout.x0 + (from - 1) * layout.pixelsPerPoint, layout.x0 + to * layout.pixelsPerPoint};
    return {layout.x0 + millisecondsToPixels(from, input.tr, layout.pixelsPerPoint),
            layout.x0 + millisecondsToPixels(to, input.tr, layout.pixelsPerPoint)};
}

} // namespace

ProtocolPlotLayout protocolPlotLayout(int width, int nrOfTimePoints, int resolutionOfTime) {
    ProtocolPlotLayout layout;
    layout.bottomMargin = scaled(width, 30);
    layout.topMargin = scaled(width, 15);
    layout.tickLength = scaled(width, 5);
    layout.labelOffset = resolutionOfTime == 1 ? 1 : 0;
    // Returns before the division by the number of points; the margins are already set and the
    // scale keeps its defaults.
    if (nrOfTimePoints < 1)
        return layout;
    // Whole pixels per point keep all points equally wide. At width 565 with 100 points this is
    // 560 / 100 = 5, the plot is 500 wide and x0 = 60 / 2 = 30. With more points than pixels the
    // minimum of 1 makes the plot wider than the canvas, and x0 stays at least 5.
    layout.pixelsPerPoint = std::max((width - layout.tickLength) / nrOfTimePoints, 1);
    layout.plotWidth = nrOfTimePoints * layout.pixelsPerPoint;
    layout.x0 = std::max(width - layout.plotWidth - layout.tickLength, 10) / 2;
    return layout;
}

int protocolPlotFontSize(int width, int height) {
    return static_cast<int>(std::max(width, height) / 565.0 * 8 + 0.5);
}

int millisecondsToPixels(int time, int tr, int pixelsPerPoint) {
    if (tr < 1)
        return 0;
    // Whole repetitions land exactly on multiples of pixelsPerPoint and only the rest is rounded.
    // 5000 ms with a TR of 2000 and 5 pixels per point gives 10 + int(2.5 + 0.5) = 13.
    return time / tr * pixelsPerPoint + static_cast<int>(static_cast<double>(time % tr) / tr * pixelsPerPoint + 0.5);
}

ProtocolPlotFigure protocolPlotFigure(const ProtocolPlotInput& input) {
    ProtocolPlotFigure figure;
    const int W = input.width;
    const int H = input.height;
    const int n = input.nrOfTimePoints;
    figure.height = H;
    figure.layout = protocolPlotLayout(W, n, input.resolutionOfTime);
    if (n <= 0)
        return figure;
    const ProtocolPlotLayout& l = figure.layout;
    const int Bm = l.bottomMargin;
    const int Tm = l.topMargin;
    const int ppp = l.pixelsPerPoint;
    const int x0 = l.x0;
    // At least 1, since the loops below advance by S and would not end with a step of 0.
    const int S = std::max(input.segmentSize, 1);
    const int O = input.segmentOffset;

    const int xR = std::min(x0 + l.plotWidth, W - 10);
    figure.frame.emplace_back(x0, H - Bm + 1, xR, H - Bm + 1);
    figure.frame.emplace_back(x0, Tm, xR, Tm);

    if (O <= n) {
        int k = 0;
        // k counts segment borders and only every second one gets a tick. With S = 10 and O = 0
        // the ticks are at points 0, 20 and 40, labelled 1, 21 and 41 when the offset is 1.
        for (int i = O; i <= n; i += S, k++) {
            const int x = x0 + i * ppp;
            if (k % 2 == 0 && x < W - 10)
                figure.ticks.push_back({QLine(x, H - Bm, x, H - Bm + l.tickLength), x, i + l.labelOffset});
        }
    }

    figure.frame.emplace_back(x0, Tm, x0, H - Bm);
    const int xRight = std::min(x0 + l.plotWidth + 1, W - 10);
    figure.frame.emplace_back(xRight, Tm, xRight, H - Bm);

    if (!input.useProtocol || !input.conditions) {
        for (int i = O; i < n; i += S) {
            // The left frame line already stands at point 0.
            if (i != 0)
                figure.segmentLines.emplace_back(x0 + i * ppp, Tm, x0 + i * ppp, H - Bm);
        }
    } else {
        // In volumes the limit is the end of point n; in milliseconds, where labelOffset is 0, it
        // lies one point further right.
        const int highest = std::min(x0 + (n - l.labelOffset + 1) * ppp, W - 10);
        for (const EditorCondition& condition : *input.conditions) {
            for (int k = 0; k < condition.nrOfIntervals(); k++) {
                auto [left, right] = intervalPixels(input, l, condition.from[static_cast<size_t>(k)],
                                                    condition.to[static_cast<size_t>(k)]);
                // Blocks start one pixel right of the axis start, beside the left frame line. The
                // inner max keeps the upper limit from falling below the lower one, which
                // std::clamp requires.
                left = std::clamp(left, x0 + 1, std::max(highest, x0 + 1));
                right = std::clamp(right, x0 + 1, std::max(highest, x0 + 1));
                figure.blocks.push_back(
                    {QRect(QPoint(left, Tm + 1), QPoint(right, H - Bm)), {condition.r, condition.g, condition.b}});
            }
        }
    }

    // The vector is indexed by time point below, so one of any other length is not drawn.
    if (input.selectedPoints && input.selectedPoints->size() == n) {
        const int h = std::max(ppp / 2, 1);
        bool previousSelected = false;
        int previousEnd = 0;
        int previousY = 0;
        for (int i = 0; i < n; i++) {
            const int x = x0 + 1 + i * ppp;
            const int yv = static_cast<int>((*input.selectedPoints)[i] * static_cast<float>(H - Tm - Bm));
            // A negative height interrupts the line: the next point that is drawn starts a new
            // piece instead of being joined to the last one.
            if (yv < 0) {
                previousSelected = false;
                continue;
            }
            // Pixel y grows downwards, so the height is subtracted from the bottom. With H = 245,
            // Tm = 15 and Bm = 30, a value of 0.5 gives yv = 100 and y = 115.
            const int y = std::clamp(H - Bm - yv, Tm, std::max(H - Bm, Tm));
            if (x < W - 10) {
                if (previousSelected)
                    figure.selectionLines.emplace_back(previousEnd, previousY, x + h, y);
                else
                    figure.selectionLines.emplace_back(std::max(x - h, x0), y, x + h, y);
            }
            previousSelected = true;
            previousEnd = x + h;
            previousY = y;
        }
    }
    return figure;
}

SegmentSelection segmentAtClick(const ProtocolPlotInput& input, int x) {
    SegmentSelection selection;
    if (input.nrOfTimePoints < 1)
        return selection;
    const ProtocolPlotLayout l = protocolPlotLayout(input.width, input.nrOfTimePoints, input.resolutionOfTime);
    const int ppp = l.pixelsPerPoint;
    if (input.useProtocol && input.conditions) {
        for (const EditorCondition& condition : *input.conditions) {
            for (int k = 0; k < condition.nrOfIntervals(); k++) {
                const int from = condition.from[static_cast<size_t>(k)];
                const int to = condition.to[static_cast<size_t>(k)];
                bool hit = false;
                if (input.resolutionOfTime == 1) {
                    const int t = (x - l.x0) / ppp + 1;
                    hit = from <= t && t <= to;
                } else if (input.tr >= 1) {
                    const int offset = x - l.x0;
                    // The same conversion as for drawing the blocks, so the rounding agrees with
                    // what is on the canvas.
                    hit = millisecondsToPixels(from, input.tr, ppp) <= offset &&
                          offset <= millisecondsToPixels(to, input.tr, ppp);
                }
                if (hit)
                    return selection;
            }
        }
    }
    const int S = std::max(input.segmentSize, 1);
    const int O = input.segmentOffset;
    // With an offset, the points before it form a shorter first segment. For x0 = 30, ppp = 5, S =
    // 10 and O = 4, a click at 55 gives k = 55 / 50 = 1 and points 5 to 14; a click at 32 gives k
    // = 0 and -5 to 4, which markSelection cuts to 1 to 4.
    if (O > 0) {
        const int k = (x - l.x0 + (S - O) * ppp) / (S * ppp);
        selection.first = (k - 1) * S + O + 1;
        selection.last = k * S + O;
    } else {
        const int k = (x - l.x0) / (S * ppp);
        selection.first = k * S + 1;
        selection.last = (k + 1) * S;
    }
    selection.selects = true;
    return selection;
}

void markSelection(QVector<float>& selectedPoints, int nrOfTimePoints, const SegmentSelection& selection) {
    if (!selection.selects)
        return;
    // The lower limit of 1 and the smallest of the three upper limits keep the index inside the
    // vector; the 1-based points then become 0-based elements.
    const int last = std::min({selection.last, nrOfTimePoints, static_cast<int>(selectedPoints.size())});
    for (int i = std::max(selection.first, 1) - 1; i <= last - 1; i++)
        selectedPoints[i] = 0.5f;
}
