#pragma once
// A zoomable curve plot: numbered curves of (x, y) points over a labelled grid on a dark
// background, zoomed with a rubber band, the zoom buttons, the keys and the wheel, with an
// optional overlay of score texts and vertical marker lines that its owner supplies. Everything is
// drawn into a cached pixmap, rebuilt when data, style or range change; paint events only copy it
// and add the rubber band and the focus frame.

#include "PlotterFigure.h"

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <map>
#include <vector>

class QToolButton;

class Plotter : public QWidget, public PlotterScores {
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
    void refreshPixmap();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int marginLeft = 40;
    int marginRight = 20;
    int marginTop = 20;
    int marginBottom = 30;
    bool showHorizontalGrid = false;
    bool showVerticalGrid = false;
    std::map<int, std::vector<QPointF>> curveData;
    std::map<int, CurveStyle> curveStyles;
    QToolButton* zoomInTool = nullptr;
    QToolButton* zoomOutTool = nullptr;
    PlotZoomStack zoomStack;
    bool selectionActive = false;
    QRect selectionRect;
    QPixmap pixmap;
    bool showMarkers = false;
    QList<float> markerPositions;

public Q_SLOTS:
    void zoomIn();
    void zoomOut();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PlotArea area() const;
    void paintAxes(QPainter& painter);
    void paintCurves(QPainter& painter);
    void updateRubberBandRegion();
};

// The look the curve and matrix plotters share: the dark (50, 50, 50) background through the
// Shadow role, expanding size, keyboard focus by tab and click, and the two hidden zoom buttons
// with our own icons.
void setUpPlotWidget(QWidget& widget, QToolButton*& zoomInTool, QToolButton*& zoomOutTool);
// Zoom-in button at (width - both buttons' widths - 10, 5), zoom-out 5 pixels to its right.
void placeZoomButtons(const QWidget& widget, QToolButton& zoomInTool, QToolButton& zoomOutTool);
// The focus frame of a plot widget that has the keyboard focus.
void paintPlotFocusFrame(QWidget& widget, QPainter& painter);
// The fonts of the plot labels and scores: Verdana, bold, quality and antialiasing preferred.
QFont plotLabelFont(int pointSize);
