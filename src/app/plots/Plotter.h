#pragma once
// A zoomable curve plot: numbered curves of (x, y) points over a labelled grid on a dark
// background, zoomed with a rubber band, the zoom buttons, the keys and the wheel, with an
// optional overlay of score texts and vertical marker lines that its owner supplies. Everything is
// drawn into a cached pixmap, rebuilt when data, style or range change; paint events only copy it
// and add the rubber band and the focus frame.

#include "app/plots/ZoomPlotWidget.h"
#include "plots/PlotterFigure.h"

#include <QList>
#include <QPointF>
#include <QRect>

#include <map>
#include <vector>

class Plotter : public ZoomPlotWidget, public PlotterScores {
    Q_OBJECT

public:
    explicit Plotter(QWidget* parent = nullptr);
    ~Plotter() override;

    void setCurveData(int id, const std::vector<QPointF>& points);
    void setCurveStyle(int id, const CurveStyle& style);
    void setCurveColor(int id, const QColor& color);
    void setCurveLineWidth(int id, int width);
    void setCurvePointSize(int id, int size);
    void setCurveLinesVisible(int id, bool visible);
    void setCurvePointsVisible(int id, bool visible);
    // The range setters change only the current range and do not redraw.
    void setXRange(double min, double max);
    void setYRange(double min, double max);
    void setNumXTicks(int ticks);
    void setNumYTicks(int ticks);
    void setRangeFromData();
    void refreshPixmap() override;

    bool showHorizontalGrid = false;
    bool showVerticalGrid = false;
    std::map<int, std::vector<QPointF>> curveData;
    std::map<int, CurveStyle> curveStyles;
    bool selectionActive = false;
    QRect selectionRect;
    bool showMarkers = false;
    QList<float> markerPositions;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintOverlay(QPainter& painter) override;

private:
    PlotArea area() const;
    // The tick labels placed in the label font at the widget's size, with the margins they need.
    PlotterAxisLabels axisLabels() const;
    void paintAxes(QPainter& painter);
    void paintCurves(QPainter& painter);
    void updateRubberBandRegion();
};
