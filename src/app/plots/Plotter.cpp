/*
 * Draws numbered curves over a labelled grid and lets the user change the visible range. The data
 * and style setters store their value and call refreshPixmap(), which paints axes first and curves
 * on top into the cached pixmap. The range setters touch just the current entry of the zoom stack,
 * so a caller has to refresh after them. Axes, curves and mouse handling take the plot rectangle
 * from the same axisLabels() computation, which keeps them aligned. The rubber band is left out of
 * the pixmap and painted as an overlay while a selection is active.
 */
#include "app/plots/Plotter.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

Plotter::Plotter(QWidget* parent) : ZoomPlotWidget(parent) {
    refreshPixmap();
}

Plotter::~Plotter() = default;

void Plotter::setCurveData(int id, const std::vector<QPointF>& points) {
    curveData[id] = points;
    refreshPixmap();
}

void Plotter::setCurveStyle(int id, const CurveStyle& style) {
    curveStyles[id] = style;
    refreshPixmap();
}

// Indexing the map creates a default style for an unknown id, so a colour can be set before the
// curve has data. The same holds for the single-property setters below.
void Plotter::setCurveColor(int id, const QColor& color) {
    curveStyles[id].lineColor = color;
    refreshPixmap();
}

void Plotter::setCurveLineWidth(int id, int width) {
    curveStyles[id].lineWidth = width;
    refreshPixmap();
}

void Plotter::setCurvePointSize(int id, int size) {
    curveStyles[id].pointSize = size;
    refreshPixmap();
}

void Plotter::setCurveLinesVisible(int id, bool visible) {
    curveStyles[id].showLines = visible;
    refreshPixmap();
}

void Plotter::setCurvePointsVisible(int id, bool visible) {
    curveStyles[id].showPoints = visible;
    refreshPixmap();
}

void Plotter::setXRange(double min, double max) {
    zoomStack.current().xMin = min;
    zoomStack.current().xMax = max;
}

void Plotter::setYRange(double min, double max) {
    zoomStack.current().yMin = min;
    zoomStack.current().yMax = max;
}

void Plotter::setNumXTicks(int ticks) {
    zoomStack.current().xTicks = ticks;
}

void Plotter::setNumYTicks(int ticks) {
    zoomStack.current().yTicks = ticks;
}

void Plotter::setRangeFromData() {
    // The current range is passed in as well as overwritten, so rangeFromData() can work from its
    // present settings.
    zoomStack.current() = rangeFromData(zoomStack.current(), curveData);
}

PlotArea Plotter::area() const {
    return axisLabels().area;
}

PlotterAxisLabels Plotter::axisLabels() const {
    // The metrics must come from the same font that paintAxes() sets on the painter, or the
    // margins and label positions would not fit the drawn text.
    const QFontMetrics metrics(plotLabelFont(10));
    return plotterAxisLabels(zoomStack.current(), width(), height(), margins(),
                             PlotFontBox{metrics.height(), metrics.ascent()},
                             [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}

void Plotter::refreshPixmap() {
    QPainter painter;
    beginPixmap(painter);
    paintAxes(painter);
    paintCurves(painter);
    // The painter is ended before the repaint is requested, so that nothing is still painting on
    // the pixmap when a paint event copies it.
    painter.end();
    update();
}

void Plotter::paintAxes(QPainter& painter) {
    const PlotterAxisLabels labels = axisLabels();
    const PlotArea& a = labels.area;
    if (a.empty())
        return;
    const QPen gridPen(QColor(50, 50, 50));
    const QPen tickPen(palette().color(QPalette::Light));
    painter.setFont(plotLabelFont(10));
    const int B = a.bottom();
    const int R = a.right();
    for (const AxisTick& tick : labels.xTicks) {
        if (showVerticalGrid) {
            painter.setPen(gridPen);
            painter.drawLine(tick.position, a.top, tick.position, B);
            painter.setPen(tickPen);
            painter.drawLine(tick.position, B, tick.position, B + 5);
        }
    }
    for (const AxisTick& tick : labels.yTicks) {
        if (showHorizontalGrid) {
            painter.setPen(gridPen);
            painter.drawLine(a.left, tick.position, R, tick.position);
            painter.setPen(tickPen);
            painter.drawLine(a.left - 5, tick.position, a.left, tick.position);
        }
    }
    painter.setPen(tickPen);
    for (const PlacedLabel& label : labels.xLabels + labels.yLabels)
        painter.drawText(label.baseline, label.text);
    painter.setBrush(Qt::NoBrush);
    // QRect takes its second corner as inclusive, and drawRect() with a one-pixel pen reaches one
    // pixel further. With left 40 and R 240 the width is 200, so the right edge of the frame lands
    // on 240, which is R.
    painter.drawRect(QRect(QPoint(a.left, a.top), QPoint(R - 1, B - 1)));
}

void Plotter::paintCurves(QPainter& painter) {
    const PlotArea a = area();
    if (a.empty())
        return;
    const PlotRange& range = zoomStack.current();
    // The clip lies one pixel inside the frame on each side, so curves and markers that leave the
    // range cannot paint over the frame or the labels.
    painter.setClipRect(QRect(QPoint(a.left + 1, a.top + 1), QPoint(a.right() - 1, a.bottom() - 1)));

    if (showMarkers) {
        for (qsizetype k = 0; k < markerPositions.size(); k++) {
            // The first and the last marker are drawn lighter than those between them. A single
            // marker is both and gets the light colour.
            const bool outer = k == 0 || k == markerPositions.size() - 1;
            painter.fillRect(plotMarkerBar(markerPositions[k], range, a),
                             outer ? QColor(160, 160, 160) : QColor(100, 100, 100));
        }
    }

    for (const auto& [id, points] : curveData) {
        // A curve without a style gets a default one here, which is why this loop needs the map to
        // be writable.
        const CurveStyle& style = curveStyles[id];
        QPolygonF mapped;
        mapped.reserve(static_cast<qsizetype>(points.size()));
        for (const QPointF& p : points)
            mapped.append(plotPoint(p, range, a));
        painter.setPen(QPen(style.lineColor, style.lineWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(style.lineColor);
        if (style.showLines)
            painter.drawPolyline(mapped);
        if (style.showPoints) {
            for (const QPointF& p : mapped)
                painter.drawEllipse(plotPointCircle(p, style.pointSize));
        }
    }

    const QFont scoreFont = plotLabelFont(11);
    painter.setFont(scoreFont);
    const QFontMetrics metrics(scoreFont);
    for (const ScoreText& text : plotterScoreTexts(*this, width(), metrics.horizontalAdvance(QStringLiteral("0.00")),
                                                   metrics.horizontalAdvance(QStringLiteral("-0.00")))) {
        painter.setPen(text.colour);
        painter.drawText(text.rect, Qt::AlignHCenter | Qt::AlignTop, text.text);
    }
}

// Requests a repaint of the four one-pixel edges of the band instead of its whole area. The edges
// match the outline that paintOverlay() draws, so both have to change together.
void Plotter::updateRubberBandRegion() {
    const QRect rect = selectionRect.normalized();
    update(rect.left(), rect.top(), rect.width(), 1);
    update(rect.left(), rect.top(), 1, rect.height());
    update(rect.left(), rect.bottom(), rect.width(), 1);
    update(rect.right(), rect.top(), 1, rect.height());
}

void Plotter::mousePressEvent(QMouseEvent* event) {
    const PlotArea a = area();
    // A band can start only inside the plot rectangle. Moves and the release are not tested
    // against it, so the band may end outside.
    const QRect inside(a.left, a.top, a.width, a.height);
    if (event->button() != Qt::LeftButton || !inside.contains(event->position().toPoint()))
        return;
    selectionActive = true;
    selectionRect.setTopLeft(event->position().toPoint());
    selectionRect.setBottomRight(event->position().toPoint());
    updateRubberBandRegion();
    setCursor(Qt::CrossCursor);
}

void Plotter::mouseMoveEvent(QMouseEvent* event) {
    if (!selectionActive)
        return;
    // The edges are requested once at the old position, to erase them, and once more at the new
    // one after the corner has moved.
    updateRubberBandRegion();
    selectionRect.setBottomRight(event->position().toPoint());
    updateRubberBandRegion();
}

void Plotter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selectionActive)
        return;
    // Cleared before the edges are requested, so that the following paint event leaves the band
    // out and thereby erases it.
    selectionActive = false;
    updateRubberBandRegion();
    unsetCursor();
    const QRect band = selectionRect.normalized();
    if (!rubberBandZooms(band))
        return;
    // The new range is computed from the entry on which the band was drawn, so this must happen
    // before zoomIn().
    zoomStack.pushAfterCurrent(rubberBandRange(zoomStack.current(), band, area()));
    zoomIn();
}

void Plotter::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_Left:
        // Shifting edits the current stack entry in place and adds no zoom level; the arrow keys
        // and the wheel both work this way.
        zoomStack.current().shift(-1, 0);
        refreshPixmap();
        break;
    case Qt::Key_Right:
        zoomStack.current().shift(+1, 0);
        refreshPixmap();
        break;
    case Qt::Key_Down:
        zoomStack.current().shift(0, -1);
        refreshPixmap();
        break;
    case Qt::Key_Up:
        zoomStack.current().shift(0, +1);
        refreshPixmap();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Plotter::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const bool horizontal = std::abs(delta.x()) > std::abs(delta.y());
    // Qt reports wheel angles in eighths of a degree, and a usual notch is 15 degrees: a delta of
    // 120 gives 120 / 8 / 15 = 1 tick, and -240 gives -2. When both directions are equally large,
    // the vertical one is taken.
    const int ticks = ((horizontal ? delta.x() : delta.y()) / 8) / 15;
    if (horizontal)
        zoomStack.current().shift(ticks, 0);
    else
        zoomStack.current().shift(0, ticks);
    refreshPixmap();
}

void Plotter::paintOverlay(QPainter& painter) {
    if (!selectionActive)
        return;
    painter.setPen(palette().color(QPalette::Light));
    painter.setBrush(Qt::NoBrush);
    // drawRect() reaches one pixel beyond the rectangle's width and height, so both are reduced by
    // one. A band from 10 to 19 is 10 wide, is drawn with width 9 and ends on 19, the column that
    // updateRubberBandRegion() refreshes.
    painter.drawRect(selectionRect.normalized().adjusted(0, 0, -1, -1));
}
