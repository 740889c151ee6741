/*
 * Tests the layout of the matrix plot as plain data: rectangles, lines, labels and colour indices,
 * with no painting. inputFor gives the tests the same 240 x 150 canvas, on which the cells
 * normally fill 180 x 100 pixels from (40, 20). Text widths come from a function in the input, so
 * the expected positions do not depend on installed fonts. Tests then change single settings of
 * the input and compare the new figure.
 */
#include "plots/MatrixPlotFigure.h"

#include <gtest/gtest.h>

namespace {

FloatMatrix matrixOf(int rows, int columns, const std::vector<float>& values) {
    FloatMatrix m;
    m.resize(rows, columns);
    // Replaces the storage made by resize, so values must hold rows * columns entries, row by row.
    m.values = values;
    return m;
}

MatrixPlotInput inputFor(const FloatMatrix& m) {
    MatrixPlotInput in;
    in.width = 240;
    in.height = 150;
    // Only the address is kept: the matrix has to live until the figure is computed. A temporary
    // is fine within a single expression.
    in.matrix = &m;
    // The range is taken from the matrix here, so an input has to be built anew when the values
    // change.
    in.valueRange = computeValueRange(m);
    in.range = matrixPlotRange(m.rowCount, m.columnCount);
    // Labels 12 pixels high, 6 pixels a character.
    in.font = PlotFontBox{12, 10};
    in.textWidth = [](const QString& text) { return 6 * static_cast<int>(text.size()); };
    return in;
}

std::vector<int> colourIndices(const std::vector<MatrixCell>& cells) {
    std::vector<int> indices;
    for (const MatrixCell& c : cells)
        indices.push_back(c.colorIndex);
    return indices;
}

std::vector<QString> labelTexts(const std::vector<MatrixLabel>& labels) {
    std::vector<QString> texts;
    for (const MatrixLabel& l : labels)
        texts.push_back(l.text);
    return texts;
}

TEST(MatrixPlotFigure, CellColoursFromTheValueRange) {
    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<int> indices;
    };
    // Colours 0 to 9 lie above the midpoint and 10 to 19 from the midpoint downwards, with the
    // distance scaled to 9 and cut. For -8 to 8, the value -2 is a quarter of the way down: 0.25 *
    // 9 = 2.25 gives 10 + 2 = 12. In the thirds case, 2 gets 3 but 1 gets 12, not 13: the product
    // falls just short of 3, so a change of precision can move it.
    const std::vector<Case> cases = {
        {"midpoint takes colour 10", {0, 1, 2, 3, 4}, {19, 14, 10, 4, 9}},
        {"single precision thirds", {0, 1, 2, 3}, {19, 12, 3, 9}},
        {"negative values", {-8, -2, 0, 8}, {19, 12, 10, 9}},
    };
    for (const Case& c : cases) {
        const FloatMatrix m = matrixOf(1, static_cast<int>(c.values.size()), c.values);
        EXPECT_EQ(colourIndices(matrixPlotFigure(inputFor(m)).cells), c.indices) << c.name;
    }
    EXPECT_EQ(matrixColorTable()[12], (std::array<int, 3>{0, 247, 255}));
    EXPECT_EQ(matrixColorTable()[3], (std::array<int, 3>{255, 207, 0}));

    const MatrixValueRange r = computeValueRange(matrixOf(1, 3, {-5, 2, 3}));
    // The largest magnitude comes from the negative end here, while the minimum and maximum keep
    // their signs.
    EXPECT_FLOAT_EQ(r.maxAbsValue, 5);
    EXPECT_FLOAT_EQ(r.minValue, -5);
    EXPECT_FLOAT_EQ(r.maxValue, 3);

    // Equal values have no spread: every cell takes the midpoint's colour.
    EXPECT_EQ(colourIndices(matrixPlotFigure(inputFor(matrixOf(1, 2, {4, 4}))).cells), (std::vector<int>{10, 10}));
}

TEST(MatrixPlotFigure, CellRectangles) {
    const FloatMatrix m = matrixOf(3, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const MatrixPlotFigure f = matrixPlotFigure(inputFor(m));
    ASSERT_EQ(f.cells.size(), 12u);
    // 180 x 100 pixels from (40, 20): cells 45 x 33.3.
    EXPECT_EQ(f.cells[0].rect, QRectF(40, 20, 45, 100.0 / 3));
    // Cells are stored row by row: with four columns, index 6 is row 1, column 2.
    EXPECT_EQ(f.cells[6].rect, QRectF(40 + 2 * 45, 20 + 100.0 / 3, 45, 100.0 / 3));
    // The order is top, bottom, left, right. The lines lie on the outermost pixels of the cells:
    // 40 + 180 - 1 = 219 and 20 + 100 - 1 = 119.
    EXPECT_EQ(f.frame, (std::vector<QLine>{QLine(40, 20, 219, 20), QLine(40, 119, 219, 119), QLine(40, 20, 40, 119),
                                           QLine(219, 20, 219, 119)}));
}

TEST(MatrixPlotFigure, AxisLabels) {
    struct Case {
        const char* name;
        int columns;
        std::vector<QString> xLabels;
    };
    // 13 labels 14.9 pixels apart: "10" and "11" would have 3 blank pixels between them, so every
    // second label is kept.
    std::vector<QString> everySecond;
    for (int i = 0; i <= 12; i += 2)
        everySecond.push_back(QString::number(i));
    // Labels mark the borders between cells, so n columns have numbers 0 to n. 26 has a whole
    // half, 13, which is labelled; 25 has none and keeps its two ends.
    const std::vector<Case> cases = {
        {"12 columns", 12, everySecond},
        {"25 columns", 25, {"0", "25"}},
        {"26 columns", 26, {"0", "13", "26"}},
    };
    for (const Case& c : cases) {
        const FloatMatrix m = matrixOf(2, c.columns, std::vector<float>(static_cast<size_t>(2 * c.columns), 1.0f));
        const MatrixPlotFigure f = matrixPlotFigure(inputFor(m));
        EXPECT_EQ(labelTexts(f.xLabels), c.xLabels) << c.name;
        EXPECT_EQ(labelTexts(f.yLabels), (std::vector<QString>{"0", "1", "2"})) << c.name << ": row 0 on top";
    }
    const FloatMatrix m = matrixOf(2, 12, std::vector<float>(24, 1.0f));
    const MatrixPlotFigure f = matrixPlotFigure(inputFor(m));
    // x = L + i (R - L) / 12 with R - L = 179, the label "2" centred on it 5 pixels below B = 119;
    // y labels end 6 pixels left of L and are centred on their rows' lines (T = 20, B = 119).
    EXPECT_EQ(f.xLabels[1].rect, QRect(40 + 2 * 179 / 12 - 3, 124, 6, 12));
    EXPECT_EQ(f.yLabels[0].rect, QRect(29, 20 - 6, 6, 12));
    EXPECT_EQ(f.yLabels[2].rect, QRect(29, 119 - 6, 6, 12));

    // A row number wider than the margin widens it: the cells move right, the labels stay inside.
    const FloatMatrix tall = matrixOf(120000, 1, std::vector<float>(120000, 1.0f));
    const MatrixPlotFigure wide = matrixPlotFigure(inputFor(tall));
    EXPECT_EQ(wide.yLabels.back().text, "120000");
    EXPECT_EQ(wide.yLabels.back().rect, QRect(1, 119 - 6, 36, 12))
        << "36 pixels of text end 6 pixels left of the cells";
    EXPECT_EQ(wide.frame[2], QLine(42, 20, 42, 119)) << "the left edge at 36 + 6, not at the margin's 40";
}

TEST(MatrixPlotFigure, MeanPatternsByClass) {
    const FloatMatrix m = matrixOf(5, 1, {2, 4, -1, -2, -8});
    MatrixPlotInput in = inputFor(m);
    in.showMeanPatterns = true;
    // One label per row: rows 0 and 1 average to 3, the other three to (-1 - 2 - 8) / 3.
    in.rowClassLabels = {1, 1, 2, 2, 2};
    MatrixPlotFigure f = matrixPlotFigure(in);
    // Class 1: mean 3 of the largest |value| 8; the others: mean -11/3.
    EXPECT_EQ(colourIndices(f.meanCells), (std::vector<int>{3, 14}));
    // Cells reserve (100 x 3) / 5 = 60 pixels: H = 40, ch = 8; mean rows below at + 0.9 x 30.
    EXPECT_EQ(f.meanCells[0].rect, QRectF(40, 20 + 40 + 27, 180, 8));
    EXPECT_EQ(f.meanCells[1].rect, QRectF(40, 20 + 40 + 27 + 8, 180, 8));

    // Four labels for five rows do not match, so the classes are ignored and the rows are averaged
    // together: -5 / 5 = -1, and 1 / 8 * 9 = 1.1 gives 10 + 1.
    in.rowClassLabels = {1, 1, 2, 2};
    f = matrixPlotFigure(in);
    EXPECT_EQ(colourIndices(f.meanCells), (std::vector<int>{11})) << "one mean over all five rows: -1 / 8";

    // The mean of 3 and -3 is 0, which leaves out the mean row but not the cells themselves.
    const FloatMatrix balanced = matrixOf(2, 1, {3, -3});
    MatrixPlotInput zeroMean = inputFor(balanced);
    zeroMean.showMeanPatterns = true;
    EXPECT_TRUE(matrixPlotFigure(zeroMean).meanCells.empty());
    EXPECT_EQ(matrixPlotFigure(zeroMean).cells.size(), 2u);
}

TEST(MatrixPlotFigure, SeparatorsAndEmptyMatrices) {
    const FloatMatrix m = matrixOf(5, 2, std::vector<float>(10, 1.0f));
    MatrixPlotInput in = inputFor(m);
    in.showClassBoundaries = true;
    // Row 7 lies outside the five rows and is dropped. Row 2 gives 20 + 198 / 5 = 59 in integers,
    // and row 5 falls on the bottom edge.
    in.classBoundaryRows = {2, 7, 5};
    const MatrixPlotFigure f = matrixPlotFigure(in);
    EXPECT_EQ(f.separators,
              (std::vector<QLine>{QLine(40, 20 + (99 * 2) / 5, 219, 20 + (99 * 2) / 5), QLine(40, 119, 219, 119)}));
    in.showClassBoundaries = false;
    EXPECT_TRUE(matrixPlotFigure(in).separators.empty());

    // A matrix of zeros gets neither cells nor means, unlike equal values other than zero, which
    // take the midpoint's colour. Frame and labels depend on the size alone and remain.
    const FloatMatrix zeros = matrixOf(5, 3, std::vector<float>(15, 0.0f));
    MatrixPlotInput zeroInput = inputFor(zeros);
    zeroInput.showMeanPatterns = true;
    const MatrixPlotFigure zeroFigure = matrixPlotFigure(zeroInput);
    EXPECT_TRUE(zeroFigure.cells.empty());
    EXPECT_TRUE(zeroFigure.meanCells.empty());
    EXPECT_EQ(zeroFigure.frame.size(), 4u);
    EXPECT_EQ(labelTexts(zeroFigure.xLabels), (std::vector<QString>{"0", "1", "2", "3"}));

    // Without rows and columns there is nothing to frame or label, and the figure comes back
    // empty.
    const FloatMatrix none;
    const MatrixPlotFigure noneFigure = matrixPlotFigure(inputFor(none));
    EXPECT_TRUE(noneFigure.frame.empty());
    EXPECT_TRUE(noneFigure.xLabels.empty());
}

} // namespace
