#pragma once
// The curve plot dialog: a canvas that shows up to 20 curves (CurvePlot.h). Users set nrOfCurves
// and plotWindowTitle, call init(), fill the curve data and settings, and then show the dialog
// (redrawn at every repaint) or call drawPlot() and use the canvas's pixmap elsewhere.

#include "plots/CurvePlot.h"

#include <QDialog>
#include <QPointer>

class QVBoxLayout;
class RenderArea;

namespace Ui {
class Plot2DDlg {
public:
    QVBoxLayout* vboxLayout = nullptr;
    void setupUi(QDialog* dialog);
};
} // namespace Ui
using Ui_Plot2DDlg = Ui::Plot2DDlg;

class Plot2DDlg : public QDialog, public Ui::Plot2DDlg, public CurvePlotData {
    Q_OBJECT

public:
    explicit Plot2DDlg(QWidget* parent = nullptr);
    ~Plot2DDlg() override;

    RenderArea* canvas = nullptr;
    // When set, the pixmap is a square sized from this widget; not owned.
    QPointer<QWidget> sizeSource;

    // Draws the plot into the canvas's pixmap; does not schedule a repaint of the canvas.
    void drawPlot();

public Q_SLOTS:
    void init();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
