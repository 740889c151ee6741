/*
 * Computes the geometry and colour indices of a matrix plot without painting anything. Matrix
 * values are scaled to -1..1 by the value range and then mapped to an index into the 20-entry
 * colour table. matrixPlotFigure measures the row labels first, because their width fixes the left
 * edge shared by cells, labels, separators and frame. Optional mean patterns take space from the
 * bottom of the plot area. The results are collected in one returned figure, and the inputs stay
 * unchanged.
 */
#include "plots/MatrixPlotFigure.h"

#include <algorithm>
#include <cmath>

// Negative sizes become 0, and earlier contents are discarded: all cells restart at 0 even when
// the size stays the same.
void FloatMatrix::resize(int rows, int columns) {
    rowCount = std::max(rows, 0);
    columnCount = std::max(columns, 0);
    values.assign(static_cast<size_t>(rowCount) * static_cast<size_t>(columnCount), 0.0f);
}

const std::array<std::array<int, 3>, 20>& matrixColorTable() {
    static const std::array<std::array<int, 3>, 20> table{
        {{151, 255, 111}, {207, 255, 55}, {255, 255, 0}, {255, 207, 0},   {255, 151, 0},  {255, 95, 0},  {255, 47, 0},
         {247, 0, 0},     {191, 0, 0},    {135, 0, 0},   {103, 255, 159}, {47, 255, 215}, {0, 247, 255}, {0, 199, 255},
         {0, 143, 255},   {0, 87, 255},   {0, 39, 255},  {0, 0, 239},     {0, 0, 183},    {0, 0, 135}}};
    return table;
}

// Minimum and maximum start from the struct's defaults, so an empty matrix returns those. NaN
// values fail the comparisons and leave the range as it is.
MatrixValueRange computeValueRange(const FloatMatrix& matrix) {
    MatrixValueRange range;
    for (float v : matrix.values) {
        range.maxAbsValue = std::max(range.maxAbsValue, std::fabs(v));
        if (v > range.maxValue)
            range.maxValue = v;
        if (v < range.minValue)
            range.minValue = v;
    }
    return range;
}

// Positive values use entries 0 to 9, zero and negative ones 10 to 19, with strength growing
// inside each half: 0.5 gives 4, -0.5 gives 14 and 0 gives 10. The min keeps 1.0 and beyond on the
// last entry of its half.
int matrixColorIndex(double normalised) {
    if (normalised > 0)
        return std::min(static_cast<int>(normalised * 9), 9);
    return std::min(static_cast<int>(-normalised * 9), 9) + 10;
}

float normalisedMatrixValue(float value, const MatrixValueRange& range) {
    // A matrix of equal values has no spread: every cell takes the midpoint's colour.
    if (!(range.maxValue > range.minValue))
        return 0.0f;
    // Maps the minimum to -1 and the maximum to 1: in a range of 2 to 6, the value 5 becomes 0.5.
    // The sign therefore tells the side of the midpoint, not the sign of the matrix value.
    return (value - range.minValue) / (range.maxValue - range.minValue) * 2.0f - 1.0f;
}

namespace {

// Up to 20 rows or columns get one interval each. Beyond that, an even count is halved and an odd
// one left whole, so the labels fall on whole numbers: 30 gives 0, 15, 30 and 31 gives 0, 31.
int tickCount(int count) {
    if (count <= 20)
        return count;
    return count % 2 == 1 ? 1 : 2;
}

QString wholeNumber(double value) {
    return QString::number(static_cast<long long>(std::floor(value + 0.5)));
}

} // namespace

PlotRange matrixPlotRange(int rows, int columns) {
    PlotRange range;
    range.xMin = 0;
    range.xMax = columns;
    range.yMin = 0;
    range.yMax = rows;
    range.xTicks = tickCount(columns);
    range.yTicks = tickCount(rows);
    range.dataXMin = 0;
    range.dataXMax = columns;
    range.dataYMin = 0;
    range.dataYMax = rows;
    return range;
}

MatrixPlotFigure matrixPlotFigure(const MatrixPlotInput& in) {
    MatrixPlotFigure figure;
    if (!in.matrix)
        return figure;
    const FloatMatrix& m = *in.matrix;
    const int rows = m.rowCount;
    const int columns = m.columnCount;
    const int H0 = in.height - in.margins.top - in.margins.bottom;
    const PlotRange& r = in.range;
    // Tick j counts upward from the bottom edge while row numbers grow downward, so j = 0 yields
    // yMax and the last tick yMin.
    const auto yLabelValue = [&r](int j) {
        return r.yTicks > 0 ? r.yMin + (r.yTicks - j) * (r.yMax - r.yMin) / r.yTicks : r.yMin;
    };
    // The left margin widened to the widest row number.
    QVector<LabelRequest> yRequests;
    // The anchors stay 0 for now, as the vertical positions depend on the plot area; only the
    // texts matter for the width.
    for (int j = 0; j <= r.yTicks; j++)
        yRequests.append(LabelRequest{0, wholeNumber(yLabelValue(j))});
    // The 6 pixels match the gap left of the axis at which the labels are placed below.
    const int left = std::max(in.margins.left, yAxisLabelRoom(yRequests, in.textWidth) + 6);
    const auto area = [&](int reserve) {
        return PlotArea{left, in.margins.top, in.width - in.margins.right - left,
                        in.height - in.margins.top - (in.margins.bottom + reserve)};
    };

    // An all-zero matrix gets no cells but still its axes and frame. The test also protects the
    // later division by maxAbsValue.
    if (in.valueRange.maxAbsValue != 0 && rows > 0 && columns > 0) {
        // Keeps up to three row heights free below the cells: H0 = 400 with 10 rows reserves 120
        // pixels.
        const int reserve = in.showMeanPatterns ? (H0 * std::min(rows - 1, 3)) / rows : 0;
        const PlotArea a = area(reserve);
        if (!a.empty()) {
            const double cw = static_cast<double>(a.width) / columns;
            const double ch = static_cast<double>(a.height) / rows;
            for (int i = 0; i < rows; i++) {
                for (int j = 0; j < columns; j++) {
                    const float v = normalisedMatrixValue(m[i][j], in.valueRange);
                    figure.cells.push_back(
                        {QRectF(a.left + j * cw, a.top + i * ch, cw, ch), matrixColorIndex(static_cast<double>(v))});
                }
            }
            if (in.showMeanPatterns) {
                // Rows are split into two groups only when there is exactly one label per row;
                // otherwise all rows form a single mean pattern.
                const bool perRow = static_cast<int>(in.rowClassLabels.size()) == rows;
                const int groups = perRow ? 2 : 1;
                std::vector<double> sums[2] = {std::vector<double>(static_cast<size_t>(columns), 0.0),
                                               std::vector<double>(static_cast<size_t>(columns), 0.0)};
                int counts[2] = {0, 0};
                for (int i = 0; i < rows; i++) {
                    // Label 1 goes to the first pattern, any other label to the second.
                    const int g = perRow && in.rowClassLabels[static_cast<size_t>(i)] != 1 ? 1 : 0;
                    counts[g]++;
                    for (int j = 0; j < columns; j++)
                        sums[g][static_cast<size_t>(j)] += m[i][j];
                }
                double largest = 0;
                for (int g = 0; g < groups; g++) {
                    for (double& s : sums[g]) {
                        // A group without rows gets means of 0 instead of a division by zero.
                        s = counts[g] > 0 ? s / counts[g] : 0.0;
                        largest = std::max(largest, std::fabs(s));
                    }
                }
                if (largest != 0) {
                    for (int g = 0; g < groups; g++) {
                        for (int j = 0; j < columns; j++) {
                            // Unlike the cells, means are scaled by the largest absolute value, so
                            // their own sign picks the colour half: a mean of -2 with a maximum of
                            // 8 gives -0.25 and index 12.
                            const double v = sums[g][static_cast<size_t>(j)] / in.valueRange.maxAbsValue;
                            figure.meanCells.push_back(
                                {QRectF(a.left + j * cw, a.top + a.height + 0.9 * in.margins.bottom + g * ch, cw, ch),
                                 matrixColorIndex(v)});
                        }
                    }
                }
            }
        }
    }

    // The steps below divide by rows.
    if (rows < 1)
        return figure;
    const PlotArea a = area(in.showMeanPatterns ? (3 * H0) / rows : 0);
    if (a.empty())
        return figure;
    const int L = a.left;
    const int T = a.top;
    const int R = a.right();
    const int B = a.bottom();
    QVector<LabelRequest> xRequests;
    for (int i = 0; i <= r.xTicks; i++) {
        // Multiplying before dividing spreads the rounding over the ticks and puts the last one
        // exactly on the right edge.
        const int x = L + (i * (R - L)) / std::max(r.xTicks, 1);
        const double value = r.xTicks > 0 ? r.xMin + i * (r.xMax - r.xMin) / r.xTicks : r.xMin;
        xRequests.append(LabelRequest{x, wholeNumber(value)});
    }
    // Centred on their rows' lines.
    for (int j = 0; j <= r.yTicks; j++)
        yRequests[j].anchor = B - (j * (B - T)) / std::max(r.yTicks, 1) + in.font.ascent - in.font.height;
    for (const PlacedLabel& label : placeXAxisLabels(xRequests, B + 5, in.width, in.font, in.textWidth))
        figure.xLabels.push_back({label.box, label.text});
    for (const PlacedLabel& label : placeYAxisLabels(yRequests, L - 6, in.height, in.font, in.textWidth))
        figure.yLabels.push_back({label.box, label.text});
    if (in.showClassBoundaries) {
        for (int boundary : in.classBoundaryRows) {
            // Boundaries past the last row would fall below the frame. Boundary 4 of 10 rows in a
            // 300 pixel high area lies 120 pixels below the top, under the fourth row.
            if (boundary <= rows) {
                const int y = T + ((B - T) * boundary) / rows;
                figure.separators.emplace_back(L, y, R, y);
            }
        }
    }
    figure.frame = {QLine(L, T, R, T), QLine(L, B, R, B), QLine(L, T, L, B), QLine(R, T, R, B)};
    return figure;
}
