/*
 * Turns ranges, widget sizes and scores into tick positions, label boxes, pixel coordinates and
 * overlay texts; just the zoom icon is painted here. A range comes from rangeFromData or
 * rubberBandRange, both ending in snapToTicks, and can be kept in a PlotZoomStack. For drawing,
 * plotterAxisLabels settles the final margins and area first; plotPoint and plotMarkerBar need
 * that same area, or curves and labels would not line up.
 */
#include "plots/PlotterFigure.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

// Both ends move by the same amount, so the span and tick count stay as they are: 0 .. 10 with 5
// ticks and dx 1 becomes 2 .. 12.
void PlotRange::shift(int dx, int dy) {
    const double stepX = spanX() / xTicks;
    xMin += dx * stepX;
    xMax += dx * stepX;
    const double stepY = spanY() / yTicks;
    yMin += dy * stepY;
    yMax += dy * stepY;
}

void PlotRange::snapToTicks(double& min, double& max, int& ticks) {
    const double gross = (max - min) * 0.25;
    double step = std::pow(10.0, std::floor(std::log10(gross)));
    if (gross > 5 * step)
        step *= 5;
    else if (gross > 2 * step)
        step *= 2;
    ticks = static_cast<int>(std::ceil(max / step) - std::floor(min / step));
    if (ticks < 4)
        ticks = 4;
    min = std::floor(min / step) * step;
    max = std::ceil(max / step) * step;
}

PlotRange rangeFromData(const PlotRange& current, const CurveMap& curves) {
    double minX = 1e6;
    double maxX = -1e6;
    double minY = 1e6;
    double maxY = -1e6;
    bool any = false;
    for (const auto& [id, points] : curves) {
        for (const QPointF& p : points) {
            any = true;
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
    }
    if (!any)
        return current;
    PlotRange range = current;
    range.dataXMin = minX;
    range.dataXMax = maxX;
    range.dataYMin = minY;
    range.dataYMax = maxY;
    // The half unit on each side also gives a single point a span to snap: x = 3 becomes 2.5 ..
    // 3.5, then 2.4 .. 3.6 in 6 steps of 0.2.
    range.xMin = minX - 0.5;
    range.xMax = maxX + 0.5;
    range.yMin = minY - 0.5;
    range.yMax = maxY + 0.5;
    PlotRange::snapToTicks(range.xMin, range.xMax, range.xTicks);
    PlotRange::snapToTicks(range.yMin, range.yMax, range.yTicks);
    return range;
}

bool PlotZoomStack::stepIn() {
    if (!canZoomIn())
        return false;
    rangeIndex++;
    return true;
}

bool PlotZoomStack::stepOut() {
    if (!canZoomOut())
        return false;
    rangeIndex--;
    return true;
}

// With three ranges and the first one current, the later two are dropped and range becomes the
// second; a stepIn after this makes it current.
void PlotZoomStack::pushAfterCurrent(const PlotRange& range) {
    rangeStack.resize(static_cast<size_t>(rangeIndex) + 1);
    rangeStack.push_back(range);
}

void PlotZoomStack::reset(const PlotRange& range) {
    rangeStack.assign(1, range);
    rangeIndex = 0;
}

PlotArea plotArea(int widgetWidth, int widgetHeight, const PlotMargins& margins) {
    return {margins.left, margins.top, widgetWidth - margins.left - margins.right,
            widgetHeight - margins.top - margins.bottom};
}

std::vector<AxisTick> plotXTicks(const PlotRange& range, const PlotArea& area) {
    std::vector<AxisTick> ticks;
    if (range.xTicks < 1)
        return ticks;
    const double span = range.spanX();
    const double wholeSpan = std::trunc(span);
    const int W = area.width;
    for (int i = 0; i <= range.xTicks; i++) {
        const int x = static_cast<int>(((W - 1) - W / span) * i / range.xTicks + area.left);
        // Whole-number division, so uneven steps round down: a span of 10 in 4 ticks gives offsets
        // 0, 2, 5, 7 and 10.
        const long long step = static_cast<long long>(i * wholeSpan) / range.xTicks;
        ticks.push_back({x, range.xMin + static_cast<double>(step)});
    }
    return ticks;
}

std::vector<AxisTick> plotYTicks(const PlotRange& range, const PlotArea& area) {
    std::vector<AxisTick> ticks;
    if (range.yTicks < 1)
        return ticks;
    const int B = area.bottom();
    const int T = area.top;
    // Multiplying before dividing keeps rounding from adding up: with B 269, T 20 and 5 ticks the
    // first step is 49 pixels, yet the last tick lands exactly on 20.
    for (int j = 0; j <= range.yTicks; j++)
        ticks.push_back({B - (j * (B - T)) / range.yTicks, range.yMin + j * range.spanY() / range.yTicks});
    return ticks;
}

// Six digits hide the binary noise of computed ticks: 0.30000000000000004 reads 0.3.
QString plotTickLabel(double value) {
    return QString::number(value, 'g', 6);
}

PlotterAxisLabels plotterAxisLabels(const PlotRange& range, int widgetWidth, int widgetHeight,
                                    const PlotMargins& wanted, const PlotFontBox& font,
                                    const PlotTextWidth& textWidth) {
    PlotterAxisLabels labels;
    // The y labels' texts do not depend on where they go: measure them first.
    QVector<LabelRequest> yRequests;
    for (const AxisTick& tick : plotYTicks(range, plotArea(widgetWidth, widgetHeight, wanted)))
        yRequests.append(LabelRequest{0, plotTickLabel(tick.value)});
    labels.margins = wanted;
    // The 6 pixels part labels and plot and are taken off again where the y labels are placed:
    // with a widest label of 50 and a smaller wanted margin, left becomes 56 and that label covers
    // x 1 .. 50.
    labels.margins.left = std::max(wanted.left, yAxisLabelRoom(yRequests, textWidth) + 6);
    labels.area = plotArea(widgetWidth, widgetHeight, labels.margins);
    if (labels.area.empty())
        return labels;
    labels.xTicks = plotXTicks(range, labels.area);
    labels.yTicks = plotYTicks(range, labels.area);
    QVector<LabelRequest> xRequests;
    for (const AxisTick& tick : labels.xTicks)
        xRequests.append(LabelRequest{tick.position, plotTickLabel(tick.value)});
    // The number of y ticks depends on the range alone, so this second set matches the requests
    // measured earlier one for one.
    for (size_t j = 0; j < labels.yTicks.size(); j++)
        yRequests[static_cast<qsizetype>(j)].anchor = labels.yTicks[j].position;
    labels.xLabels = placeXAxisLabels(xRequests, labels.area.bottom() + 5, widgetWidth, font, textWidth);
    // The y labels stay above the x labels' row.
    labels.yLabels = placeYAxisLabels(yRequests, labels.margins.left - 6, labels.area.bottom() + 5, font, textWidth);
    return labels;
}

QPointF plotPoint(const QPointF& point, const PlotRange& range, const PlotArea& area) {
    const double L = area.left;
    const double R = area.right();
    const double T = area.top;
    const double B = area.bottom();
    return {L + (R - L) * (point.x() - range.xMin) / range.spanX(),
            B - (B - T) * (point.y() - range.yMin) / range.spanY()};
}

QRect plotPointCircle(const QPointF& mapped, int pointSize) {
    const float x = static_cast<float>(mapped.x());
    const float y = static_cast<float>(mapped.y());
    const float r = static_cast<float>(pointSize);
    const int d = static_cast<int>(2 * r + 1) - 1;
    return {static_cast<int>(x - r), static_cast<int>(y - r), d, d};
}

// QRect counts both corner points as inside, so equal x values make a bar one pixel wide.
QRect plotMarkerBar(float x, const PlotRange& range, const PlotArea& area) {
    const int px = static_cast<int>((area.right() - area.left) * (x - range.xMin) / range.spanX() + area.left);
    return QRect(QPoint(px, area.top), QPoint(px, area.bottom() - 1));
}

// Ask this before rubberBandRange: a band one pixel wide has equal left and right, which would
// leave snapToTicks no span to work on.
bool rubberBandZooms(const QRect& band) {
    return band.width() >= 4 && band.height() >= 4;
}

PlotRange rubberBandRange(const PlotRange& current, const QRect& band, const PlotArea& area) {
    const QRect moved = band.translated(-area.left, -area.top);
    const double dx = current.spanX() / area.width;
    const double dy = current.spanY() / area.height;
    PlotRange range;
    // With 0 .. 34 over 340 pixels, a band 100 .. 169 from the area's left edge gives 10 .. 16.9,
    // snapped to 10 .. 17 in 7 ticks.
    range.xMin = current.xMin + dx * moved.left();
    range.xMax = current.xMin + dx * moved.right();
    // Measured down from yMax, since the band's lower edge is the smaller y.
    range.yMin = current.yMax - dy * moved.bottom();
    range.yMax = current.yMax - dy * moved.top();
    PlotRange::snapToTicks(range.xMin, range.xMax, range.xTicks);
    PlotRange::snapToTicks(range.yMin, range.yMax, range.yTicks);
    return range;
}

namespace {

QString fixed2(float value) {
    return QString::number(static_cast<double>(value), 'f', 2);
}

// False for NaN too, and for the default 1001 of an unset score.
bool withinUnit(float value) {
    return value >= -1.0f && value <= 1.0f;
}

} // namespace

// Rows keep their place by index, 15 pixels apart from y 30, so a correlation or beta outside -1
// .. 1 leaves a gap instead of moving later rows up.
std::vector<ScoreText> plotterScoreTexts(const PlotterScores& s, int widgetWidth, int productWidth, int sumWidth) {
    std::vector<ScoreText> texts;
    const auto line = [](int k) { return 30 + 15 * k; };
    if (s.corrValues[0] < 1000) {
        for (size_t k = 0; k < 4; k++) {
            if (withinUnit(s.corrValues[k]))
                texts.push_back({QRect(30, line(int(k)), 100, 25),
                                 QStringLiteral("r = %1").arg(fixed2(s.corrValues[k])), s.corrColors[k]});
        }
    }
    if (s.betaValues[0] < 1000) {
        for (size_t k = 0; k < 4; k++) {
            if (withinUnit(s.betaValues[k]))
                texts.push_back({QRect(widgetWidth - 150, line(int(k)), 100, 25),
                                 QStringLiteral("b = %1").arg(fixed2(s.betaValues[k])), s.betaColors[k]});
        }
    }
    const auto scoreBlock = [&](const std::array<float, 6>& values, const std::array<QColor, 6>& colours, int width,
                                int shift) {
        if (values[0] >= 1000)
            return;
        for (size_t k = 0; k < 3; k++) {
            if (withinUnit(values[k]))
                texts.push_back(
                    {QRect(widgetWidth / 2 - shift, line(int(k)), width, 25), fixed2(values[k]), colours[k]});
            // The label is added even when its value was out of range and skipped.
            texts.push_back({QRect(widgetWidth - 60, line(int(k)), 30, 25), s.scoreLabels[k], colours[k]});
        }
    };
    if (s.scoreMode == 1)
        scoreBlock(s.productValues, s.productColors, productWidth, 25);
    else if (s.scoreMode == 2)
        scoreBlock(s.sumValues, s.sumColors, sumWidth, 29);
    return texts;
}

QImage zoomIconImage(bool zoomIn, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double lens = size * 0.62;
    const QRectF glass(1.5, 1.5, lens, lens);
    painter.setPen(QPen(QColor(40, 40, 40), std::max(1.5, size / 10.0)));
    painter.setBrush(QColor(225, 240, 255));
    painter.drawEllipse(glass);
    painter.setPen(QPen(QColor(40, 40, 40), std::max(2.0, size / 6.0), Qt::SolidLine, Qt::RoundCap));
    // 0.36 along both axes is about 0.51 of the lens diameter from the centre, so the handle
    // begins at the rim.
    const QPointF handleStart = glass.center() + QPointF(lens * 0.36, lens * 0.36);
    painter.drawLine(handleStart, QPointF(size - 2.0, size - 2.0));
    painter.setPen(QPen(QColor(20, 20, 20), std::max(1.5, size / 10.0), Qt::SolidLine, Qt::FlatCap));
    const QPointF c = glass.center();
    const double arm = lens * 0.26;
    painter.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
    if (zoomIn)
        painter.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
    painter.end();
    return image;
}
