/*
 * Turns a matrix of values into a picture of coloured cells with labels, separators and a frame. A
 * new or selected matrix first gets its value range, then its full zoom range, and is then painted
 * into the cached pixmap. The layout comes from matrixPlotFigure(); the code here supplies the
 * inputs and font measures and paints the result.
 */
#include "app/plots/MatrixPlotter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

MatrixPlotter::MatrixPlotter(QWidget* parent) : ZoomPlotWidget(parent) {
    refreshPixmap();
}

MatrixPlotter::~MatrixPlotter() = default;

void MatrixPlotter::setMatrix(int rowCount, int columnCount, const double* const* rows) {
    // Null rows give a matrix without rows, so the copy loop below does not touch the pointer.
    valueMatrix.resize(rows ? rowCount : 0, columnCount);
    for (int i = 0; i < valueMatrix.rowCount; i++) {
        for (int j = 0; j < valueMatrix.columnCount; j++)
            valueMatrix[i][j] = static_cast<float>(rows[i][j]);
    }
    // Must precede resetRange(), which redraws at once and colours the cells by this range.
    valueRange = computeValueRange(valueMatrix);
    resetRange();
}

void MatrixPlotter::setShowMeanPatterns(bool show) {
    showMeanPatterns = show;
}

void MatrixPlotter::setSeparatorColor(int red, int green, int blue) {
    separatorColor = QColor(red, green, blue, 255);
}

void MatrixPlotter::setClassBoundaryRows(const std::vector<int>& rows) {
    classBoundaryRows = rows;
    showClassBoundaries = true;
}

void MatrixPlotter::setRowClassLabels(const std::vector<int>& labels) {
    rowClassLabels = labels;
}

void MatrixPlotter::selectMatrix(int index) {
    if (index < 0 || index >= matrixList.size())
        return;
    valueMatrix = matrixList[index];
    // Receivers run after the matrix has been swapped but before its value range and picture are
    // renewed, so a directly connected slot still finds the old valueRange.
    emit selectedSignalChanged(index);
    valueRange = computeValueRange(valueMatrix);
    resetRange();
}

// Goes back to the whole matrix, because a zoom into the previous one may not fit the new
// dimensions.
void MatrixPlotter::resetRange() {
    zoomStack.reset(matrixPlotRange(valueMatrix.rowCount, valueMatrix.columnCount));
    zoomInTool->hide();
    zoomOutTool->hide();
    refreshPixmap();
}

void MatrixPlotter::refreshPixmap() {
    QPainter painter;
    beginPixmap(painter);

    MatrixPlotInput input;
    input.width = width();
    input.height = height();
    input.margins = margins();
    input.matrix = &valueMatrix;
    input.valueRange = valueRange;
    input.range = zoomStack.current();
    input.showMeanPatterns = showMeanPatterns;
    input.showClassBoundaries = showClassBoundaries;
    input.classBoundaryRows = classBoundaryRows;
    input.rowClassLabels = rowClassLabels;
    // The same font is measured here and drawn with below, so the label rectangles fit the text.
    const QFontMetrics labelMetrics(plotLabelFont(10));
    input.font = PlotFontBox{labelMetrics.height(), labelMetrics.ascent()};
    input.textWidth = [&labelMetrics](const QString& text) { return labelMetrics.horizontalAdvance(text); };
    const MatrixPlotFigure figure = matrixPlotFigure(input);

    const auto& table = matrixColorTable();
    const auto paintCells = [&](const std::vector<MatrixCell>& cells) {
        for (const MatrixCell& cell : cells) {
            const auto& c = table[static_cast<size_t>(cell.colorIndex)];
            const QColor colour(c[0], c[1], c[2]);
            // The pen has the fill colour, so the outline that drawRect() adds does not show as a
            // grid between cells.
            painter.setPen(colour);
            painter.setBrush(colour);
            painter.drawRect(cell.rect);
        }
    };
    paintCells(figure.cells);
    paintCells(figure.meanCells);

    painter.setClipRect(rect());
    painter.setFont(plotLabelFont(10));
    painter.setPen(QColor(255, 255, 255));
    for (const MatrixLabel& label : figure.xLabels)
        painter.drawText(label.rect, Qt::AlignLeft | Qt::AlignTop, label.text);
    for (const MatrixLabel& label : figure.yLabels)
        painter.drawText(label.rect, Qt::AlignLeft | Qt::AlignTop, label.text);
    // Separators and frame are painted after the cells, which would otherwise cover them.
    painter.setPen(QPen(separatorColor, static_cast<qreal>(separatorWidth)));
    for (const QLine& line : figure.separators)
        painter.drawLine(line);
    painter.setPen(QColor(255, 255, 255));
    for (const QLine& line : figure.frame)
        painter.drawLine(line);
    painter.end();
    update();
}
