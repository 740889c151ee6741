#pragma once
// The canvases of every drawn plot. The owner paints the whole plot into the public pixmap and
// asks for a repaint; the canvas copies the pixmap to the screen and never knows what it shows.
// RenderArea is also the mouse handle of an ROI: a button release selects the ROI whose
// event-related averages are shown, a right click opens the main window's ROI menu.

#include <QBrush>
#include <QPen>
#include <QPixmap>
#include <QWidget>

class RenderArea : public QWidget {
    Q_OBJECT

public:
    enum Shape { Line, Points, Polyline, Rect, RoundedRect, Ellipse, Arc, Chord, Pie, Path, Text, Pixmap };

    explicit RenderArea(QWidget* parent = nullptr);
    ~RenderArea() override;

    QSize sizeHint() const override { return QSize(400, 200); }
    QSize minimumSizeHint() const override { return QSize(100, 100); }

    QPixmap pixmap;
    // Position in the functional document's ROI list of the ROI whose window owns this canvas; -1 otherwise.
    int roiIndex = -1;

public Q_SLOTS:
    // Stored only; painting never reads them.
    void setShape(RenderArea::Shape shape);
    void setPen(const QPen& pen);
    void setBrush(const QBrush& brush);
    void setAntialiased(bool antialiased);
    void setTransformed(bool transformed);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Shape shape = Rect;
    QPen pen;
    QBrush brush;
    bool antialiased = false;
    bool transformed = false;
};

// The same canvas without any mouse behaviour.
class RenderArea2 : public QWidget {
    Q_OBJECT

public:
    explicit RenderArea2(QWidget* parent = nullptr);
    ~RenderArea2() override;

    QSize sizeHint() const override { return QSize(400, 200); }
    QSize minimumSizeHint() const override { return QSize(100, 100); }

    QPixmap pixmap;

public Q_SLOTS:
    void setShape(RenderArea::Shape shape);
    void setPen(const QPen& pen);
    void setBrush(const QBrush& brush);
    void setAntialiased(bool antialiased);
    void setTransformed(bool transformed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RenderArea::Shape shape = RenderArea::Rect;
    QPen pen;
    QBrush brush;
    bool antialiased = false;
    bool transformed = false;
};

// The text of the ROI menu's display-mode entry for a display mode.
QString roiDisplayModeText(int displayMode);
