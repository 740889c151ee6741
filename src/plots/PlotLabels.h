#pragma once
// Where the texts of a plot go. Every figure places its tick labels and names here before anything
// is painted, so that at any canvas size no label runs into another or leaves the canvas: labels of
// an axis are thinned (every second, third, ... kept) until neighbours are apart, names are shortened
// to their room, and a y axis asks for the margin its widest label needs. A placed label carries the
// box its glyphs cover, which the tests check over every figure.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>

// The pixel width of a text in the plot's font.
using PlotTextWidth = std::function<int(const QString&)>;

// The height a line of the font takes and how much of it lies above the baseline.
struct PlotFontBox {
    int height = 12;
    int ascent = 10;
};

// A text to place at a position along its axis (x of an x label's centre, y of a y label's middle).
struct LabelRequest {
    int anchor = 0;
    QString text;
};

struct PlacedLabel {
    int index = 0;   // of its request
    QRect box;       // the pixels it may cover
    QPoint baseline; // where QPainter::drawText(QPoint, text) puts it
    QString text;
};

// Labels under an x axis with their tops at top: each centred on its anchor and moved inside the
// canvas width; when fewer than gap blank pixels would part neighbours, only every k-th label (from
// the first) is kept, with the smallest k that parts them.
QVector<PlacedLabel> placeXAxisLabels(const QVector<LabelRequest>& requests, int top, int canvasWidth,
                                      const PlotFontBox& font, const PlotTextWidth& textWidth, int gap = 4);

// Labels left of a y axis, right-aligned to right with their baselines half a line below their
// anchors (which centres digits on them), moved inside the
// canvas height and thinned like the x labels. A label that would reach left of x 0 is kept whole:
// the figure makes room for it with yAxisLabelRoom.
QVector<PlacedLabel> placeYAxisLabels(const QVector<LabelRequest>& requests, int right, int canvasHeight,
                                      const PlotFontBox& font, const PlotTextWidth& textWidth, int gap = 1);

// The widest of the texts: the room a y axis needs left of its labels' right edge.
int yAxisLabelRoom(const QVector<LabelRequest>& requests, const PlotTextWidth& textWidth);

// The text itself when it fits width, otherwise its longest beginning that fits with a "." added
// ("Mental calculation" -> "Mental calc."); empty when not even one letter and the dot fit.
QString abbreviatedToWidth(const QString& text, int width, const PlotTextWidth& textWidth);

// Names centred on their anchors in one row (bar names under their bars): each shortened to the
// pitch between anchors less gap, so that neighbours never touch, and moved inside the canvas.
// Names that would be shortened alike keep the end that tells them apart ("Ta.A", "Ta.B").
QVector<PlacedLabel> placeNameRow(const QVector<LabelRequest>& requests, int pitch, int top, int canvasWidth,
                                  const PlotFontBox& font, const PlotTextWidth& textWidth, int gap = 6);

// Why a set of label boxes is not readable: the first box that leaves the canvas or overlaps another
// (named by their texts); empty when every box lies inside and apart.
QString labelLayoutProblem(const QVector<PlacedLabel>& labels, const QSize& canvas);
