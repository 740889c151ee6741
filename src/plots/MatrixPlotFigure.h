#pragma once
// The figures of the matrix plotter: a matrix of values as a grid of cells coloured from a fixed
// 20-entry table by where each value lies between the matrix's minimum and maximum, optional
// column-mean rows below it, class separator lines and whole-number axis labels. The widget
// (MatrixPlotter) only paints what these give.

#include "plots/PlotterFigure.h"

#include <QLine>
#include <QRectF>

#include <array>
#include <vector>

// rows x columns floats in one contiguous row-major block.
struct FloatMatrix {
    int rowCount = 0;
    int columnCount = 0;
    std::vector<float> values;

    // Sizes the matrix; every value becomes 0.
    void resize(int rows, int columns);
    float* operator[](int row) { return values.data() + static_cast<size_t>(row) * static_cast<size_t>(columnCount); }
    const float* operator[](int row) const {
        return values.data() + static_cast<size_t>(row) * static_cast<size_t>(columnCount);
    }
};

// Entries 0-9 serve values above the midpoint (0 just above it, 9 the top), entries 10-19 values
// at or below it (10 the midpoint, 19 the bottom).
const std::array<std::array<int, 3>, 20>& matrixColorTable();

struct MatrixValueRange {
    float maxAbsValue = 0;
    float minValue = 999999;
    float maxValue = -999999;
};
MatrixValueRange computeValueRange(const FloatMatrix& matrix);

// The table index of a value normalised to -1 .. 1: 0-9 above 0, 10-19 at or below it.
int matrixColorIndex(double normalised);
// The normalised value of an element: the minimum maps to -1 and the maximum to +1 (single
// precision).
float normalisedMatrixValue(float value, const MatrixValueRange& range);

// The range of a rows x columns matrix: 0 .. columns and 0 .. rows, a tick per row and column up
// to 20 of them, otherwise 1 (odd) or 2 (even) tick intervals.
PlotRange matrixPlotRange(int rows, int columns);

struct MatrixCell {
    QRectF rect;
    int colorIndex = 0;
};
struct MatrixLabel {
    QRect rect; // the box the text covers, placed so that no two labels meet
    QString text;
};
struct MatrixPlotInput {
    int width = 0;
    int height = 0;
    PlotMargins margins;
    const FloatMatrix* matrix = nullptr;
    MatrixValueRange valueRange;
    PlotRange range;
    bool showMeanPatterns = false;
    bool showClassBoundaries = false;
    std::vector<int> classBoundaryRows;
    std::vector<int> rowClassLabels;
    // The label font.
    PlotFontBox font;
    PlotTextWidth textWidth;
};
struct MatrixPlotFigure {
    std::vector<MatrixCell> cells;
    std::vector<MatrixCell> meanCells;
    std::vector<MatrixLabel> xLabels;
    std::vector<MatrixLabel> yLabels;
    std::vector<QLine> separators; // in the separator colour and width
    std::vector<QLine> frame;      // white
};
MatrixPlotFigure matrixPlotFigure(const MatrixPlotInput& input);
