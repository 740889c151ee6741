#pragma once
// The figures of the zoomable curve plotter: its ranges and zoom stack, the tick positions and
// labels of its axes, where curve points, markers and score texts land, and its zoom icons. The
// widget (Plotter) only paints what these give.

#include "plots/PlotLabels.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <array>
#include <map>
#include <vector>

struct PlotRange {
    double xMin = 0;
    double xMax = 10;
    int xTicks = 5;
    double yMin = 0;
    double yMax = 10;
    int yTicks = 5;
    double dataXMin = 0; // extents of the curves at the last fit to the data
    double dataXMax = 10;
    double dataYMin = 0;
    double dataYMax = 1.0;

    double spanX() const { return xMax - xMin; }
    double spanY() const { return yMax - yMin; }
    // Moves both ends by dx x steps and dy y steps (a step is one tick interval).
    void shift(int dx, int dy);
    // Widens min..max to whole steps of 1, 2 or 5 times a power of ten and sets the tick count
    // (at least 4).
    static void snapToTicks(double& min, double& max, int& ticks);
};

struct CurveStyle {
    bool showLines = true;
    bool showPoints = false;
    QColor lineColor = QColor(255, 255, 255);
    QColor pointColor = QColor(255, 0, 0); // carried, not drawn: points use lineColor
    int lineWidth = 1;
    int pointSize = 3;
};

using CurveMap = std::map<int, std::vector<QPointF>>;

// The range fitted to every point of every curve, widened by 0.5 and snapped to tick steps; the
// data fields hold the extents. Without any point the current range is returned unchanged.
PlotRange rangeFromData(const PlotRange& current, const CurveMap& curves);

// The zoom stack: at least one range; zooming by rubber band discards the ranges after the
// current one.
struct PlotZoomStack {
    std::vector<PlotRange> rangeStack{PlotRange()};
    int rangeIndex = 0;

    PlotRange& current() { return rangeStack[static_cast<size_t>(rangeIndex)]; }
    const PlotRange& current() const { return rangeStack[static_cast<size_t>(rangeIndex)]; }
    bool canZoomIn() const { return rangeIndex < static_cast<int>(rangeStack.size()) - 1; }
    bool canZoomOut() const { return rangeIndex > 0; }
    // One step forward or back; false when there is none.
    bool stepIn();
    bool stepOut();
    // Cuts the stack after the current range and appends range (not yet current).
    void pushAfterCurrent(const PlotRange& range);
    // The stack holds range alone.
    void reset(const PlotRange& range);
};

struct PlotMargins {
    int left = 40;
    int right = 20;
    int top = 20;
    int bottom = 30;
};

// The plot rectangle inside a widget: left L, top T, width W, height H; right R = L + W - 1,
// bottom B = T + H - 1.
struct PlotArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width - 1; }
    int bottom() const { return top + height - 1; }
    bool empty() const { return left > right() || top > bottom(); }
};
PlotArea plotArea(int widgetWidth, int widgetHeight, const PlotMargins& margins);

struct AxisTick {
    int position = 0; // x of an x tick, y of a y tick
    double value = 0;
};
// x ticks: labels step in whole numbers (the span is truncated before it is divided).
std::vector<AxisTick> plotXTicks(const PlotRange& range, const PlotArea& area);
std::vector<AxisTick> plotYTicks(const PlotRange& range, const PlotArea& area);
// A tick label: 'g' format, 6 significant digits.
QString plotTickLabel(double value);

// The tick labels of both axes placed for a widget of W x H: the left margin widened so that the
// widest y label fits left of the plot, x labels under it, both thinned where they would meet.
struct PlotterAxisLabels {
    PlotMargins margins; // the margins the plot is drawn with
    PlotArea area;
    std::vector<AxisTick> xTicks;
    std::vector<AxisTick> yTicks;
    QVector<PlacedLabel> xLabels; // index: of the tick
    QVector<PlacedLabel> yLabels;
};
PlotterAxisLabels plotterAxisLabels(const PlotRange& range, int widgetWidth, int widgetHeight,
                                    const PlotMargins& wanted, const PlotFontBox& font, const PlotTextWidth& textWidth);

// A data point in widget coordinates, kept fractional.
QPointF plotPoint(const QPointF& point, const PlotRange& range, const PlotArea& area);
// The rectangle a point circle of radius pointSize is drawn in (pen included it covers one more
// pixel each way).
QRect plotPointCircle(const QPointF& mapped, int pointSize);
// The one-pixel bar of a vertical marker at data x.
QRect plotMarkerBar(float x, const PlotRange& range, const PlotArea& area);

// The range a rubber band (normalised, widget coordinates) zooms to, snapped to tick steps.
PlotRange rubberBandRange(const PlotRange& current, const QRect& band, const PlotArea& area);
// A band narrower or lower than 4 pixels does not zoom.
bool rubberBandZooms(const QRect& band);

// The score overlay: correlations, betas, and product or weighted-sum scores with their labels.
// A block whose first value is 1000 or more is not drawn.
struct PlotterScores {
    std::array<float, 6> corrValues{1001, 1001, 1001, 1001, 1001, 1001};
    std::array<float, 6> betaValues{1001, 1001, 1001, 1001, 1001, 1001};
    std::array<float, 6> productValues{1001, 1001, 1001, 1001, 1001, 1001};
    std::array<float, 6> sumValues{1001, 1001, 1001, 1001, 1001, 1001};
    std::array<QColor, 6> corrColors{Qt::white, Qt::white, Qt::white, Qt::white, Qt::white, Qt::white};
    std::array<QColor, 6> betaColors{Qt::white, Qt::white, Qt::white, Qt::white, Qt::white, Qt::white};
    std::array<QColor, 6> productColors{Qt::white, Qt::white, Qt::white, Qt::white, Qt::white, Qt::white};
    std::array<QColor, 6> sumColors{Qt::white, Qt::white, Qt::white, Qt::white, Qt::white, Qt::white};
    int scoreMode = 1; // 1 product scores, 2 weighted-sum scores, other values neither
    std::array<QString, 6> scoreLabels;
};
struct ScoreText {
    QRect rect; // the text is centred horizontally and aligned to the top
    QString text;
    QColor colour;
};
// productWidth and sumWidth: the widths of "0.00" and "-0.00" in the score font.
std::vector<ScoreText> plotterScoreTexts(const PlotterScores& scores, int widgetWidth, int productWidth, int sumWidth);

// Our own zoom button icons: a magnifying glass with a plus or a minus, on a transparent square.
QImage zoomIconImage(bool zoomIn, int size = 20);
