#pragma once
// What the curve plotter and the matrix plotter share: the dark (50, 50, 50) background through
// the Shadow role, expanding size, keyboard focus by tab and click, the margins of the plot
// rectangle, the cached pixmap that paint events copy, and the zoom stack with its two buttons
// (our own icons; hidden until a zoom step shows them).

#include "plots/PlotterFigure.h"

#include <QFont>
#include <QPixmap>
#include <QWidget>

class QToolButton;

class ZoomPlotWidget : public QWidget {
    Q_OBJECT

public:
    explicit ZoomPlotWidget(QWidget* parent = nullptr);
    ~ZoomPlotWidget() override;

    // Rebuilds the cached pixmap at the widget's size and schedules a repaint.
    virtual void refreshPixmap() = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int marginLeft = 40;
    int marginRight = 20;
    int marginTop = 20;
    int marginBottom = 30;
    QToolButton* zoomInTool = nullptr;
    QToolButton* zoomOutTool = nullptr;
    PlotZoomStack zoomStack;
    QPixmap pixmap;

public Q_SLOTS:
    // One step forward or back in the zoom stack; nothing at its end.
    void zoomIn();
    void zoomOut();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Drawn over the pixmap, before the focus frame.
    virtual void paintOverlay(QPainter&) {}
    PlotMargins margins() const { return {marginLeft, marginRight, marginTop, marginBottom}; }
    // A new pixmap at the widget's size, filled with the background, and a painter on it with
    // the widget's pen (the palette's Light colour), background and font.
    void beginPixmap(QPainter& painter);
};

// The fonts of the plot labels and scores: Verdana, bold, quality and antialiasing preferred.
QFont plotLabelFont(int pointSize);
