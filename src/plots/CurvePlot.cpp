/*
 * Draws a set of curves with axes, titles, grid, segment boundaries and error bars into a pixmap,
 * and holds the settings and curve arrays they come from. Each call of paintCurvePlot builds a
 * CurvePainter, which derives margins and fonts from the pixmap's size, picks the curves, fits the
 * y axis to their values and only then lays out the x direction, since the y labels take width
 * from it. Every text is recorded as it is placed: the x title is positioned below the recorded
 * tick labels, and the caller gets the whole list back. The y range used is written back into the
 * caller's data.
 */
#include "plots/CurvePlot.h"

#include "core/TextHelpers.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>

CurvePlotData::CurvePlotData() {
    std::fill(std::begin(lineWidth), std::end(lineWidth), 3);
    std::fill(std::begin(lineColorR), std::end(lineColorR), 255);
    std::fill(std::begin(lineColorG), std::end(lineColorG), 255);
    std::fill(std::begin(lineColorB), std::end(lineColorB), 255);
    std::fill(std::begin(errorBarWidth), std::end(errorBarWidth), 2);
    std::fill(std::begin(errorBarColorR), std::end(errorBarColorR), 30);
    std::fill(std::begin(errorBarColorG), std::end(errorBarColorG), 200);
    std::fill(std::begin(errorBarColorB), std::end(errorBarColorB), 30);
}

CurvePlotData::~CurvePlotData() {
    releaseCurveData();
}

// Sizes the per-curve flags for nrOfCurves, which must be set first, and puts the curves in index
// order, visible, as plain lines. Line and error bar widths and colours keep their values; only
// the fill colour and circle size are reset with the flags.
void CurvePlotData::resetCurveSettings() {
    const int n = std::clamp(nrOfCurves, 0, maxCurves);
    curveVisible.resize(n);
    curveOrder.resize(n);
    curveLines.resize(n);
    curveErrorBars.resize(n);
    curveCircles.resize(n);
    curveNames.clear();
    for (int k = 0; k < n; k++) {
        curveNames.append(QString::asprintf("Curve: %i", k + 1));
        curveVisible[k] = 1;
        curveLines[k] = 1;
        curveCircles[k] = 0;
        curveErrorBars[k] = 0;
        curveOrder[k] = k;
        fillColorR[k] = 255;
        fillColorG[k] = 255;
        fillColorB[k] = 255;
        circleSize[k] = 3;
    }
}

// Frees each curve before the array that points to it, so nrOfCurves must still match the
// allocation when this runs, and the arrays must come from malloc or its relatives. The pointers
// and counts are cleared afterwards, so a second call, such as the destructor's, finds nothing to
// free.
void CurvePlotData::releaseCurveData() {
    const int n = std::clamp(nrOfCurves, 0, maxCurves);
    if (curveValues) {
        for (int k = 0; k < n; k++)
            std::free(curveValues[k]);
        std::free(curveValues);
    }
    if (curveErrors) {
        for (int k = 0; k < n; k++)
            std::free(curveErrors[k]);
        std::free(curveErrors);
    }
    curveValues = nullptr;
    curveErrors = nullptr;
    nrOfCurves = 0;
    nrOfPointsTotal = 0;
    curveVisible.clear();
    curveLines.clear();
    curveCircles.clear();
    curveErrorBars.clear();
    curveOrder.clear();
}

namespace {

// Rounds halves upwards for negative numbers too: 2.5 gives 3 and -2.5 gives -2.
int nint(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}
// Cuts towards zero, so adding 0.5 first rounds to the nearest only for values that are not
// negative.
int truncInt(double v) {
    return static_cast<int>(v);
}

// The scale is the point size at a longer side of 500 pixels. A scale of 12 gives 12 there; at
// 1000 pixels it would give 24, which sizeHigh cuts to 16 for the tick font. No font gets smaller
// than 6.
int scaledFontSize(int side, float scale, float scaleLow, float scaleHigh, int sizeHigh) {
    const float f = std::clamp(scale, scaleLow, scaleHigh);
    return std::clamp(truncInt(side / 500.0 * f + 0.5), 6, sizeHigh);
}

QFont plotFont(int pointSize) {
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    font.setPointSize(pointSize);
    return font;
}

// An index beyond the flags counts as off, so flag arrays shorter than the number of curves are
// allowed.
bool flagSet(const QByteArray& flags, int k) {
    return k >= 0 && k < flags.size() && flags[k] != 0;
}

} // namespace

// The margins follow the canvas, the bottom one its width rather than its height: 430 by 390
// pixels give a top margin of 30, a bottom margin of 32, ticks of 4 and 10 rows on the y axis. At
// least two rows are kept because the row spacing is divided by their number less one.
CurvePlotMetrics curvePlotMetrics(int W, int H, const CurvePlotData& data) {
    CurvePlotMetrics m;
    const int side = std::max(W, H);
    m.tickFontSize = scaledFontSize(side, data.tickFontScale, 4.0f, 20.0f, 16);
    m.axisTitleFontSize = scaledFontSize(side, data.axisTitleFontScale, 6.0f, 20.0f, 20);
    m.titleFontSize = scaledFontSize(side, data.titleFontScale, 4.0f, 30.0f, 26);
    m.topMargin = truncInt(H / 195.0 * 15.0 + 0.5);
    m.bottomMargin = truncInt(W / 215.0 * 16.0 + 0.5);
    m.tickLength = truncInt(W / 215.0 * 2.0 + 0.5);
    m.defaultYTicks = std::max(truncInt(H / 195.0 * 5.0 + 0.5), 2);
    return m;
}

// Chooses whole-number limits and a tick count for the value range. Narrow ranges get a tick every
// one or two units; wide ones keep the default count and stretch the upper limit to a whole step.
CurveYAxis curveYAxis(float lo, float hi, int defaultYTicks) {
    CurveYAxis axis;
    int a = nint(lo);
    int b = nint(hi);
    int n = defaultYTicks;
    if (a > b || b - a >= 20) {
        // For 103 to 151 with 5 ticks, the lower limit drops to 100, the step is 51 / 4 rounded up
        // to 13, and the upper limit becomes 152.
        a -= std::abs(a % 10);
        const int step = static_cast<int>(std::ceil(static_cast<double>(b - a) / (n - 1)));
        b = a + step * (n - 1);
    } else {
        // One unit of room on both sides, which also keeps the limits apart for a flat curve: a
        // constant 5 gives 4 to 6 with three ticks. A range of 3 to 8 gives 2 to 9 with eight.
        a -= 1;
        b += 1;
        const int d = b - a;
        if (d < 10) {
            n = d + 1;
        } else if (d < 20) {
            if (d % 2 == 0) {
                n = d / 2 + 1;
            } else {
                // An odd span cannot be split into steps of two, so the upper room is given up
                // again: 0 to 11 widens to -1 to 12 and ends as -1 to 11 with seven ticks. The
                // rounded maximum is still on the axis.
                b -= 1;
                n = (b - a) / 2 + 1;
            }
        }
    }
    axis.low = a;
    axis.high = b;
    axis.nrOfTicks = n;
    return axis;
}

namespace {

// The drawn curves and their x layout.
struct CurveLayout {
    QVector<int> drawn; // curve indices in drawing order
    int gap = 0;
    int M = 0; // largest point count (overlaid)
    int S = 0; // sum of point counts (side by side)
    int E = 0; // extent in points
    // Pixels per point, the same for every curve of the drawing.
    float scale = 0.0f;
    int axisX = 0;
    QVector<int> offsets; // per drawn curve
};

// Serves a single drawing: the margins grow and the layout and label list fill up while it paints,
// so an instance cannot be painted with twice.
class CurvePainter {
public:
    CurvePainter(QPixmap& pixmap, CurvePlotData& data, const CurvePlotContext& context)
        : pixmap(pixmap), d(data), context(context), W(pixmap.width()), H(pixmap.height()),
          metrics(curvePlotMetrics(W, H, data)), tickFont(plotFont(metrics.tickFontSize)),
          axisTitleFont(plotFont(metrics.axisTitleFontSize)), titleFont(plotFont(metrics.titleFontSize)),
          tickMetrics(tickFont, &pixmap), axisTitleMetrics(axisTitleFont, &pixmap), titleMetrics(titleFont, &pixmap) {
        hA = tickMetrics.height();
        hB = axisTitleMetrics.height();
        hC = titleMetrics.height();
        T = metrics.topMargin;
        B = metrics.bottomMargin;
        t = metrics.tickLength;
    }

    QVector<PlacedLabel> paint();

private:
    QColor textColor() const { return QColor(d.textColorR, d.textColorG, d.textColorB); }
    int points(int k) const { return std::max(d.nrOfPoints[k], 0); }
    bool overlaid() const { return d.overlayCurves; }
    void chooseCurves();
    void layOut(const CurveYAxis& axis);
    void drawTitles();
    void drawAxes();
    void drawSegmentBoundaries();
    void drawYAxis(const CurveYAxis& axis, int plotH);
    PlotFontBox tickBox() const { return PlotFontBox{hA, tickMetrics.ascent()}; }
    int tickWidth(const QString& text) const { return tickMetrics.horizontalAdvance(text); }
    void drawCurves(const CurveYAxis& axis, int plotH);
    void drawErrorBar(int x, int top, int bottom, int k, const QPen& linePen);

    QPixmap& pixmap;
    CurvePlotData& d;
    const CurvePlotContext& context;
    // Left unopened by the constructor; paint() begins it on the pixmap and can return early when
    // that fails.
    QPainter painter;
    // Members are initialised in the order declared here: the metrics need W and H, the fonts need
    // the metrics, and the font metrics need the fonts. Reordering them would read values not yet
    // set.
    const int W;
    const int H;
    const CurvePlotMetrics metrics;
    const QFont tickFont, axisTitleFont, titleFont;
    const QFontMetrics tickMetrics, axisTitleMetrics, titleMetrics;
    int hA = 0, hB = 0, hC = 0;
    // T and B are the current margins: layOut adds the x title's line to B and paint() the title's
    // line to T. B0 keeps the bottom margin without the x title, and L is the width of the column
    // left of the axis.
    int T = 0, B = 0, B0 = 0, t = 0, L = 0;
    bool drawYTitle = false, drawXTitle = false;
    int xTitleSpan = 0;
    CurveLayout lay;
    QVector<PlacedLabel> drawn; // the texts drawn so far
};

// The label of row i of n on the y axis.
QString yAxisLabel(const CurveYAxis& axis, int i) {
    const int n = axis.nrOfTicks;
    // Row 0 is the upper limit: on an axis from 100 to 152 with 5 ticks, row 1 is 152 - 13 = 139.
    const double value = axis.high - static_cast<double>(i) * (axis.high - axis.low) / (n - 1);
    return QString::asprintf("%i", static_cast<int>(std::floor(value + 0.5)));
}

// Only the number of visible curves is taken from the flags; the curves themselves are the first
// that many entries of curveOrder. The order must therefore list the visible curves first. Entries
// outside the range of curves are skipped.
void CurvePainter::chooseCurves() {
    const int n = std::clamp(d.nrOfCurves, 0, CurvePlotData::maxCurves);
    int nVis = 0;
    for (int k = 0; k < std::min<int>(n, d.curveVisible.size()); k++)
        if (d.curveVisible[k])
            nVis++;
    for (int j = 0; j < nVis && j < d.curveOrder.size(); j++) {
        const int k = d.curveOrder[j];
        if (k >= 0 && k < n)
            lay.drawn.append(k);
    }
}

// Works out the horizontal layout in points first and then in pixels. Two curves of 100 points,
// with a reference curve of 100, have a gap of 10: side by side the extent is 200 + 10 + 5 = 215
// points, overlaid 100 + 5 = 105.
void CurvePainter::layOut(const CurveYAxis& axis) {
    const int reference = std::clamp(d.referenceCurve, 0, CurvePlotData::maxCurves - 1);
    lay.gap = points(reference) / 10;
    const int nVis = static_cast<int>(lay.drawn.size());
    for (int k : lay.drawn) {
        lay.M = std::max(lay.M, points(k));
        lay.S += points(k);
    }
    const int halfGap = truncInt(lay.gap * 0.5 + 0.5);
    lay.E = overlaid() ? lay.M + halfGap : lay.S + std::max(nVis - 1, 0) * lay.gap + halfGap;

    // The label column is as wide as the widest label of the axis this drawing uses.
    int labelWidth = 0;
    for (int i = 0; i < axis.nrOfTicks; i++)
        labelWidth = std::max(labelWidth, tickWidth(yAxisLabel(axis, i)));
    L = labelWidth + 10;
    // The turned title needs the plot's height as its length. If it does not fit, it is dropped
    // and no column is reserved for it.
    if (d.showYAxisTitle && axisTitleMetrics.horizontalAdvance(d.yAxisTitle) < H - B - 5) {
        L += hB;
        drawYTitle = true;
    }
    // The whole extent, gaps between side-by-side curves included, fits left of the right margin.
    const float avail = static_cast<float>(W - 10 - t - L);
    // Five percent of the width stays free and half of it goes left of the axis: 400 pixels for
    // 200 points give a scale of 1.9, a pad of 20 and an axis 10 pixels right of the label column.
    lay.scale = lay.E > 0 ? avail / lay.E * 0.95f : 0.0f;
    const int pad = std::max(nint(avail - lay.E * lay.scale), 1);
    lay.axisX = L + pad / 2;

    B0 = B;
    if (d.showXAxisTitle && axisTitleMetrics.horizontalAdvance(d.xAxisTitle) < W) {
        // The width the x title is centred on: the whole extent when overlaid, otherwise one
        // curve's average share, counted from the axis.
        xTitleSpan = truncInt(lay.E * lay.scale);
        if (!overlaid())
            xTitleSpan = nVis > 0 ? truncInt(lay.E * lay.scale / nVis) : 0;
        B += hB;
        drawXTitle = true;
    }

    const float gapPixels = lay.gap * lay.scale;
    if (overlaid()) {
        // Overlaid curves share one offset, a fifth of the gap, so that equal time points lie
        // above each other.
        lay.offsets.fill(nint(gapPixels * 0.2), nVis);
    } else {
        for (int j = 0; j < nVis; j++) {
            if (j == 0) {
                // Half a gap before the first curve, the part that the extent includes beyond the
                // gaps between curves.
                lay.offsets.append(truncInt(gapPixels * 0.5 + 0.5));
                continue;
            }
            // The curve whose index is one below; the previous drawn curve for curve 0.
            const int k = lay.drawn[j];
            const int before = k >= 1 ? k - 1 : lay.drawn[j - 1];
            lay.offsets.append(lay.offsets[j - 1] + truncInt(gapPixels + 0.5) +
                               truncInt(points(before) * lay.scale + 0.5));
        }
    }
}

// Must run after drawAxes, whose recorded tick labels decide how low the x title goes.
void CurvePainter::drawTitles() {
    // A title is shortened to the canvas and kept inside it.
    const auto placeTitle = [this](const QString& text, const QFontMetrics& metrics, int centre, int baseline) {
        const PlotTextWidth width = [&metrics](const QString& s) { return metrics.horizontalAdvance(s); };
        const QString shown = abbreviatedToWidth(text, W - 20, width);
        const int w = width(shown);
        // The inner maximum keeps the upper bound from falling below 10 on a very narrow canvas,
        // since std::clamp requires ordered bounds.
        const int x = std::clamp(centre - w / 2, 10, std::max(W - 10 - w, 10));
        const int top = std::max(baseline - metrics.ascent(), 0);
        const PlacedLabel label{0, QRect(x, top, w, metrics.height()), QPoint(x, top + metrics.ascent()), shown};
        painter.drawText(label.baseline, label.text);
        drawn.append(label);
    };
    if (d.showTitle) {
        painter.setFont(titleFont);
        placeTitle(d.title, titleMetrics, truncInt(lay.E * lay.scale * 0.5 + lay.axisX), T / 2 + hC / 2 - 2);
    }
    // The x title goes below the tick labels; where the canvas leaves no line for it, it is left out.
    int labelsBottom = H - B;
    for (const PlacedLabel& label : drawn)
        labelsBottom = std::max(labelsBottom, label.box.bottom());
    // Normally centred in the bottom margin without its title line, but pushed down as far as
    // needed to clear the tick labels.
    const int xTitleBaseline = std::max(H - B0 / 2 + hB / 2, labelsBottom + 1 + axisTitleMetrics.ascent());
    if (drawXTitle && xTitleBaseline + axisTitleMetrics.descent() < H) {
        painter.setFont(axisTitleFont);
        placeTitle(d.xAxisTitle, axisTitleMetrics, xTitleSpan / 2 + lay.axisX, xTitleBaseline);
    }
    if (drawYTitle) {
        // Turned to read upwards in the column left of the tick labels, centred on the plot's height.
        painter.setFont(axisTitleFont);
        const int w = axisTitleMetrics.horizontalAdvance(d.yAxisTitle);
        const int x = 2 + axisTitleMetrics.ascent();
        // The text runs upwards from this point, so it starts half its length below the plot's
        // middle. In the recorded box its width and height are swapped for the same reason.
        const int y = std::min(T + (H - T - B) / 2 + w / 2, H - 1);
        drawRotatedText(painter, -90.0f, x, y, d.yAxisTitle);
        drawn.append(PlacedLabel{0, QRect(2, y - w, hB, w), QPoint(x, y), d.yAxisTitle});
    }
}

// Draws the x axis with its ticks: one framed axis for overlaid curves, or a separate stretch for
// each curve side by side, with the numbering starting again on each.
void CurvePainter::drawAxes() {
    painter.setFont(tickFont);
    painter.setPen(QPen(textColor(), d.axisLineWidth));
    const int axisY = H - B + 1;
    const int step = std::max(d.xTickStep, 1);
    // Points are numbered from the end of the first curve's first segment: with a length of 4,
    // points 0 to 3 are labelled -4 to -1 and the next one 0. Without segments, -1 makes the
    // numbering start at 1.
    const int g = d.segments[0].nrOfSegments >= 1 ? d.segments[0].segmentLength[0] : -1;
    // Every tick asks for its label; they are placed together, thinned where they would meet.
    QVector<LabelRequest> labels;
    int baseline = H - B + t + hB + 2;
    auto label = [&](int x, int i, int labelBaseline) {
        labels.append(LabelRequest{x, QString::asprintf("%i", i - g)});
        baseline = labelBaseline;
    };

    int xR = 0;
    if (overlaid()) {
        xR = std::min(lay.axisX + nint(lay.E * lay.scale), W - 10);
        painter.drawLine(lay.axisX, axisY, xR, axisY);
        painter.drawLine(lay.axisX, T, xR, T);
        const int o = lay.offsets.isEmpty() ? 0 : lay.offsets[0];
        const int baseline = H - B + t + hB + (drawXTitle ? 2 : -2);
        for (int i = 0; i < lay.M; i += step) {
            const int x = truncInt(lay.axisX + o + i * lay.scale);
            if (x >= W - 10)
                continue;
            painter.drawLine(x, axisY, x, axisY + t);
            label(x, i, baseline);
        }
    } else {
        for (int j = 0; j < lay.drawn.size(); j++) {
            const int k = lay.drawn[j];
            const int x0 = lay.axisX + lay.offsets[j];
            painter.drawLine(x0, axisY, x0 + truncInt((points(k) - 1) * lay.scale + 0.5), axisY);
            for (int i = 0; i < points(k); i += step) {
                const int x = truncInt(x0 + i * lay.scale);
                if (x >= W - 10)
                    continue;
                painter.drawLine(x, axisY, x, axisY + t);
                label(x, i, H - B + t + hB + 2);
            }
            // The last point gets a tick even when the step misses it: 10 points in steps of 4
            // have ticks at 0, 4 and 8, and this one at 9.
            const int xEnd = truncInt(x0 + (points(k) - 1) * lay.scale);
            painter.drawLine(xEnd, axisY, xEnd, axisY + t);
        }
    }
    painter.drawLine(lay.axisX, T + 1, lay.axisX, axisY);
    if (overlaid())
        painter.drawLine(xR, T + 1, xR, axisY);
    // Moved up where necessary so that a full line of labels still fits on the canvas.
    const int top = std::min(baseline - tickMetrics.ascent(), H - hA);
    for (const PlacedLabel& placed :
         placeXAxisLabels(labels, top, W, tickBox(), [this](const QString& text) { return tickWidth(text); })) {
        painter.drawText(placed.baseline, placed.text);
        drawn.append(placed);
    }
}

void CurvePainter::drawSegmentBoundaries() {
    if (!d.showSegmentBoundaries)
        return;
    painter.setPen(QPen(QColor(180, 180, 255), d.axisLineWidth));
    for (int j = 0; j < lay.drawn.size(); j++) {
        const int k = lay.drawn[j];
        const CurveSegments& seg = d.segments[k];
        const int o = lay.offsets[j];
        const int low = overlaid() ? lay.axisX : lay.axisX + o;
        const double high = overlaid() ? std::min<double>(W - 10, lay.axisX + lay.M * lay.scale)
                                       : std::min<double>(W - 10, lay.axisX + o + lay.S * lay.scale);
        // Starts at the second segment, as a boundary is drawn where a segment begins and the
        // first has none before it.
        for (int s = 1; s < std::min(seg.nrOfSegments, CurveSegments::maxSegments); s++) {
            // Segment starts count from 1: a start of 21 is point 20, which with a scale of 2, the
            // axis at 50 and an offset of 4 gives x = 94. The next line holds the result within
            // the plot.
            int x = truncInt((seg.segmentStart[s] - 1) * lay.scale + lay.axisX + o);
            x = std::max(std::min(x, truncInt(high)), low);
            painter.drawLine(x, T, x, H - B);
        }
    }
}

void CurvePainter::drawYAxis(const CurveYAxis& axis, int plotH) {
    const int n = axis.nrOfTicks;
    // Spreads n rows evenly over the plot from the top down: 5 rows over 200 pixels lie at 0, 50,
    // 100, 150 and 200.
    auto row = [&](int i) { return truncInt(static_cast<double>(i) * plotH / (n - 1) + 0.5); };
    if (d.showGrid) {
        QPen gridPen(QColor(180, 180, 180), 1, Qt::DashLine);
        painter.setPen(gridPen);
        auto gridRow = [&](int i, int x1, int x2) {
            // A thick grid line is built from one-pixel lines, because Qt scales a dash pattern
            // with the pen's width and a wide pen would lengthen the dashes.
            for (int l = 0; l < d.axisLineWidth; l++) {
                const int y = T + row(i) - d.axisLineWidth / 2 + l;
                painter.drawLine(x1, y, x2, y);
            }
        };
        if (overlaid()) {
            const int x2 = truncInt(std::min<double>(lay.axisX + lay.E * lay.scale, W - 10));
            // The first and last rows are left out, since drawAxes has already drawn the frame
            // there. Side by side there is no upper frame line, so that branch includes row 0.
            for (int i = 1; i <= n - 2; i++)
                gridRow(i, lay.axisX, x2);
        } else {
            for (int j = 0; j < lay.drawn.size(); j++) {
                const int x0 = lay.axisX + lay.offsets[j];
                const int x2 = std::min(x0 + truncInt((points(lay.drawn[j]) - 1) * lay.scale + 0.5), W - 10);
                for (int i = 0; i <= n - 2; i++)
                    gridRow(i, x0, x2);
            }
        }
    }
    painter.setPen(QPen(textColor(), d.axisLineWidth));
    painter.setFont(tickFont);
    QVector<LabelRequest> labels;
    for (int i = 0; i < n; i++) {
        const int y = T + row(i);
        painter.drawLine(lay.axisX - t, y, lay.axisX, y);
        // The baseline a fifth of a line above the tick's half-line offset, as the labels have always sat.
        labels.append(LabelRequest{truncInt(y - 0.2 * hA), yAxisLabel(axis, i)});
    }
    for (const PlacedLabel& placed : placeYAxisLabels(labels, truncInt(lay.axisX - 0.3 * hA) - 1, H, tickBox(),
                                                      [this](const QString& text) { return tickWidth(text); })) {
        painter.drawText(placed.baseline, placed.text);
        drawn.append(placed);
    }
}

// Draws the bar with a cap at both ends and then restores the curve's pen, which the loop in
// drawCurves relies on for its next line.
void CurvePainter::drawErrorBar(int x, int top, int bottom, int k, const QPen& linePen) {
    painter.setPen(QPen(QColor(d.errorBarColorR[k], d.errorBarColorG[k], d.errorBarColorB[k]), d.errorBarWidth[k]));
    painter.drawLine(x, top, x, bottom);
    for (int y : {top, bottom}) {
        painter.drawLine(x - 4, y, x + 3, y);
        painter.drawLine(x + 3, y, x - 4, y);
    }
    painter.setPen(linePen);
}

void CurvePainter::drawCurves(const CurveYAxis& axis, int plotH) {
    const int a = axis.low;
    const int b = axis.high;
    const int side = std::max(W, H);
    const int bottom = H - B;
    auto clampY = [&](int y) { return std::clamp(y, T, bottom); };
    for (int j = 0; j < lay.drawn.size(); j++) {
        const int k = lay.drawn[j];
        const float* values = d.curveValues ? d.curveValues[k] : nullptr;
        if (!values)
            continue;
        const float* errors = d.curveErrors ? d.curveErrors[k] : nullptr;
        const int x0 = lay.axisX + lay.offsets[j];
        const QPen linePen(QColor(d.lineColorR[k], d.lineColorG[k], d.lineColorB[k]), d.lineWidth[k]);
        painter.setPen(linePen);
        const bool lines = flagSet(d.curveLines, k);
        const bool circles = flagSet(d.curveCircles, k);
        const bool bars = flagSet(d.curveErrorBars, k);
        const QColor fill(d.fillColorR[k], d.fillColorG[k], d.fillColorB[k]);
        if (circles)
            painter.setBrush(QBrush(fill, Qt::SolidPattern));
        // Draws only the points up to the current time point, which counts from 0. The y axis was
        // fitted to all points, so it does not change with the time point.
        const int nk = std::min(points(k), context.currentTimePoint + 1);

        struct Point {
            int x, y, barTop, barBottom;
        };
        // Turns a value into pixels above the plot's bottom: on an axis from 0 to 10 and 200
        // pixels, 2.5 lies 50 above it. barTop belongs to the value minus the error and so lies
        // lower on the screen when the error is positive; drawErrorBar treats both ends alike.
        // Points outside the plot are moved to its edge.
        auto pointAt = [&](int i, int x) {
            const float e = errors ? errors[i] : 0.0f;
            int yv = 0, ev = 0;
            if (b != a) {
                yv = truncInt((values[i] - a) / static_cast<double>(b - a) * plotH);
                ev = truncInt(e / static_cast<double>(b - a) * plotH);
            }
            return Point{x, clampY(bottom - yv), clampY(bottom - (yv - ev)), clampY(bottom - (yv + ev))};
        };
        if (nk < 1)
            continue;
        // One pixel right of its computed place, unlike the points that follow.
        Point previous = pointAt(0, x0 + 1);
        if (lines)
            painter.drawPoint(previous.x, previous.y);
        if (bars)
            drawErrorBar(previous.x, previous.barTop, previous.barBottom, k, linePen);
        // Circles grow with the longer side: a size of 3 on 900 pixels gives a radius of 6.
        const int r = truncInt(static_cast<double>(d.circleSize[k]) * side / 450);
        for (int i = 1; i < nk; i++) {
            const int x = truncInt(x0 + i * lay.scale);
            if (x >= W - 10)
                break;
            const Point current = pointAt(i, x);
            if (lines)
                painter.drawLine(previous.x, previous.y, current.x, current.y);
            // The circle of the previous point is drawn only now, after the line leaving it, so
            // that it covers both line ends. The last point has no later turn and is drawn at
            // once.
            if (circles) {
                painter.setPen(QPen(fill, 1));
                painter.drawEllipse(
                    QRect(QPoint(previous.x - r, previous.y - r), QPoint(previous.x + r, previous.y + r)));
                if (i == nk - 1)
                    painter.drawEllipse(
                        QRect(QPoint(current.x - r, current.y - r), QPoint(current.x + r, current.y + r)));
                painter.setPen(linePen);
            }
            if (bars)
                drawErrorBar(current.x, current.barTop, current.barBottom, k, linePen);
            previous = current;
        }
    }
}

QVector<PlacedLabel> CurvePainter::paint() {
    if (!painter.begin(&pixmap))
        return drawn;
    painter.fillRect(0, 0, W, H, QColor(d.backgroundColorR, d.backgroundColorG, d.backgroundColorB));
    painter.fillRect(3, H - 10, 8, 8, context.roiSquareColor);
    // With fewer than two points the picture is just the background and the coloured square.
    if (d.nrOfPointsTotal < 2)
        return drawn;

    chooseCurves();
    // The y axis first: its labels set the width of the label column.
    float lo = 30000.0f;
    // Starting with the bounds reversed lets the first value set both. If no curve has values they
    // stay reversed, which curveYAxis handles in its first branch.
    float hi = -30000.0f;
    for (int k : lay.drawn) {
        const float* values = d.curveValues ? d.curveValues[k] : nullptr;
        if (!values)
            continue;
        const float* errors = d.curveErrors ? d.curveErrors[k] : nullptr;
        // Errors widen the range only for curves whose bars are shown.
        const bool bars = flagSet(d.curveErrorBars, k) && errors;
        for (int i = 0; i < points(k); i++) {
            const float e = bars ? errors[i] : 0.0f;
            lo = std::min(lo, values[i] - e);
            hi = std::max(hi, values[i] + e);
        }
    }
    const CurveYAxis axis = curveYAxis(lo, hi, metrics.defaultYTicks);
    painter.setPen(textColor());
    layOut(axis);
    // Has to come before drawAxes, which already uses T for the frame; layOut does not read it.
    if (d.showTitle)
        T += hC; // the title's line above the plot
    drawAxes();
    drawTitles();
    drawSegmentBoundaries();
    if (lay.drawn.isEmpty())
        return drawn;
    // Records the limits actually drawn for the caller; without drawn curves the earlier values
    // stay.
    d.yMin = static_cast<float>(axis.low);
    d.yMax = static_cast<float>(axis.high);
    // Both the top row and the bottom row belong to the plot, hence the added 1.
    const int plotH = H - T - B + 1;
    drawYAxis(axis, plotH);
    drawCurves(axis, plotH);
    return drawn;
}

} // namespace

QVector<PlacedLabel> paintCurvePlot(QPixmap& pixmap, CurvePlotData& data, const CurvePlotContext& context) {
    return CurvePainter(pixmap, data, context).paint();
}
