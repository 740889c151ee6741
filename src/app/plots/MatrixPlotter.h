#pragma once
// A matrix of values as a grid of coloured cells: one row per pattern, one column per feature,
// each cell coloured by where its value lies between the matrix's minimum and maximum; optional
// class separator lines and, below the matrix, one or two rows of column means. Drawn into a
// cached pixmap like the curve plotter; mouse, wheel and key events are consumed without effect.

#include "plots/MatrixPlotFigure.h"
#include "app/plots/ZoomPlotWidget.h"

#include <QColor>
#include <QList>

#include <vector>

class MatrixPlotter : public ZoomPlotWidget {
    Q_OBJECT

public:
    explicit MatrixPlotter(QWidget* parent = nullptr);
    ~MatrixPlotter() override;

    // Copies a rows x columns matrix of doubles (one pointer per row) as floats, recomputes the
    // value range, resets the range and redraws.
    void setMatrix(int rowCount, int columnCount, const double* const* rows);
    // The setters below take effect at the next redraw (the next matrix or resize).
    void setShowMeanPatterns(bool show);
    void setSeparatorColor(int red, int green, int blue);
    // Rows before which a separator line is drawn; switches the separators on.
    void setClassBoundaryRows(const std::vector<int>& rows);
    // The class label of every row.
    void setRowClassLabels(const std::vector<int>& labels);
    void refreshPixmap() override;

    FloatMatrix valueMatrix;
    QList<FloatMatrix> matrixList; // for selectMatrix
    std::vector<int> classBoundaryRows;
    std::vector<int> rowClassLabels;
    MatrixValueRange valueRange;
    QColor separatorColor = QColor(255, 255, 255);
    float separatorWidth = 2.0f;
    bool showClassBoundaries = false;
    bool showMeanPatterns = false;

public Q_SLOTS:
    void selectMatrix(int index);

Q_SIGNALS:
    void selectedSignalChanged(int index);
    void changedNrOfSignals(int count);

protected:
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}
    void keyPressEvent(QKeyEvent*) override {}

private:
    void resetRange();
};
