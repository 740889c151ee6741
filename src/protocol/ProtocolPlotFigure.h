#pragma once
// The figure of the protocol time-course plot: a time axis of time points, either divided into
// segments or covered by the conditions' intervals as coloured blocks, with the selected time
// points as a line; and what a click on it selects. Computed here on plain data; the window only
// paints the lines, blocks and labels.

#include "protocol/EditorProtocol.h"

#include <QLine>
#include <QRect>
#include <QVector>

#include <array>
#include <vector>

struct ProtocolPlotLayout {
    int bottomMargin = 0;   // Bm
    int topMargin = 0;      // Tm
    int tickLength = 0;     // L, also the reserve at the right
    int labelOffset = 0;    // 1 in volumes (labels count from 1), 0 in milliseconds
    int pixelsPerPoint = 1; // ppp
    int plotWidth = 0;
    int x0 = 0; // left edge of the time axis
};
// The layout of a canvas width pixels wide showing nrOfTimePoints points (the horizontal scale
// only when there is at least one point).
ProtocolPlotLayout protocolPlotLayout(int width, int nrOfTimePoints, int resolutionOfTime);
// Point size of the labels' font.
int protocolPlotFontSize(int width, int height);
// Pixel offset of a millisecond time from the axis start: whole repetitions plus the rounded rest.
int millisecondsToPixels(int time, int tr, int pixelsPerPoint);

struct ProtocolPlotInput {
    int width = 0;
    int height = 0;
    int nrOfTimePoints = 0;
    int resolutionOfTime = 1;
    int tr = 0; // milliseconds
    int segmentSize = 10;
    int segmentOffset = 0;
    bool useProtocol = false;
    const std::vector<EditorCondition>* conditions = nullptr;
    const QVector<float>* selectedPoints = nullptr;
};

struct ProtocolPlotFigure {
    struct Tick {
        QLine line;
        int labelX = 0; // the label's text is centred on this x
        int label = 0;
    };
    struct Block {
        QRect rect; // both corners included
        std::array<int, 3> colour{};
    };
    ProtocolPlotLayout layout;
    std::vector<QLine> frame;        // axis, top, left and right lines, in the text colour
    std::vector<Tick> ticks;         // in the text colour; labels' baseline at labelBaseline(font height)
    std::vector<QLine> segmentLines; // in (150, 150, 180)
    std::vector<Block> blocks;
    std::vector<QLine> selectionLines; // in the time-course colour and thickness
    int height = 0;
    int labelBaseline(int fontHeight) const { return height - layout.bottomMargin + layout.tickLength + fontHeight; }
};
ProtocolPlotFigure protocolPlotFigure(const ProtocolPlotInput& input);

// What a click at x (canvas pixels) selects: 1-based time points first..last, or nothing (a
// click on an interval block while the protocol is shown, or no time points).
struct SegmentSelection {
    bool selects = false;
    int first = 0;
    int last = 0;
};
SegmentSelection segmentAtClick(const ProtocolPlotInput& input, int x);
// Marks the points of the selection (limited to the axis) with 0.5.
void markSelection(QVector<float>& selectedPoints, int nrOfTimePoints, const SegmentSelection& selection);
