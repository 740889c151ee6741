// Every text of every plot figure stays readable: at the sizes the windows give the plots (a small
// pane, the panes of the 1024 x 768 and the 1280 x 1024 window, the dialogs' own sizes), with long
// condition names and five-digit values, no label runs into another and none leaves the canvas. The
// figures are made with the fonts the windows paint with.
#include "plots/PlotLabels.h"
#include "plots/CurvePlot.h"
#include "plots/MatrixPlotFigure.h"
#include "plots/PlotterFigure.h"
#include "plots/RoiPlotFigure.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QPixmap>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

// googletest finds this overload by argument-dependent lookup, so it must sit in the namespace of
// QString itself, which the two Qt macros open when Qt is built with one. A failed comparison then
// prints the text in quotes, and an empty result is seen as "".
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace plotlabels {

// A width function that depends on no installed font, so the expected boxes can be worked out by
// hand: "130" is 3 * 6 = 18 pixels wide.
int sixPixelWide(const QString& text) {
    return 6 * static_cast<int>(text.size());
}

// Line height 12 and ascent 10. A box with its top at 88 therefore has its baseline at 98 and
// needs a canvas at least 100 high.
const PlotFontBox twelvePixelFont{12, 10};

// Each label's text is its own anchor, so a list of kept texts also tells which positions were
// kept, and the digits of the anchor set the width.
QVector<LabelRequest> requestsAt(const std::vector<int>& anchors) {
    QVector<LabelRequest> requests;
    for (int anchor : anchors)
        requests.append(LabelRequest{anchor, QString::number(anchor)});
    return requests;
}

QStringList textsOf(const QVector<PlacedLabel>& labels) {
    QStringList texts;
    for (const PlacedLabel& label : labels)
        texts << label.text;
    return texts;
}

// Thinning keeps every n-th label counted from the first, with the smallest n that leaves enough
// room. At 8 pixels apart, every second label would give 16, still below the 22 needed, and every
// third gives 24, so 110, 134 and 158 stay.
TEST(PlotLabels, AxisLabelsAreThinnedToTheFewestStrideThatPartsThem) {
    struct Case {
        std::string name;
        std::vector<int> anchors;
        int canvasWidth;
        QStringList kept;
    };
    // Three-digit labels are 18 pixels wide and need 4 blank pixels between them: 22 pixels apart fit.
    const std::vector<Case> cases = {
        {"far apart: all kept", {100, 130, 160, 190}, 300, {"100", "130", "160", "190"}},
        {"22 apart: just enough", {100, 122, 144}, 300, {"100", "122", "144"}},
        {"21 apart: every second", {100, 121, 142, 163, 184}, 300, {"100", "142", "184"}},
        {"8 apart: every third", {110, 118, 126, 134, 142, 150, 158}, 300, {"110", "134", "158"}},
        {"one label always stays", {150}, 300, {"150"}},
    };
    for (const Case& c : cases) {
        // Comparing the texts alone would pass with wrongly placed boxes, so the same result also
        // goes through the overlap and canvas check. The canvas height of 100 leaves the labels,
        // with their top at 50, well inside.
        const QVector<PlacedLabel> placed =
            placeXAxisLabels(requestsAt(c.anchors), 50, c.canvasWidth, twelvePixelFont, sixPixelWide);
        EXPECT_EQ(textsOf(placed), c.kept) << c.name;
        EXPECT_EQ(labelLayoutProblem(placed, QSize(c.canvasWidth, 100)), QString()) << c.name;
    }
}

// Edge labels are moved, not dropped or cut. "298" is 18 wide and centred on 298 would cover
// columns 289 to 306; on a canvas 300 wide it is moved to 282 to 299.
TEST(PlotLabels, LabelsAtTheEdgesMoveInsideTheCanvas) {
    const QVector<PlacedLabel> x = placeXAxisLabels(requestsAt({2, 150, 298}), 88, 300, twelvePixelFont, sixPixelWide);
    ASSERT_EQ(x.size(), 3);
    EXPECT_EQ(x[0].box, QRect(0, 88, 6, 12)) << "\"2\" centred on 2 would start at x -1";
    EXPECT_EQ(x[0].baseline, QPoint(0, 98)) << "the baseline lies the font's ascent below the top";
    EXPECT_EQ(x[1].box, QRect(141, 88, 18, 12));
    EXPECT_EQ(x[2].box, QRect(282, 88, 18, 12)) << "\"298\" ends on the last column";

    // A y label's baseline lies half a line below its anchor, its right edge on the given column.
    const QVector<PlacedLabel> y = placeYAxisLabels(requestsAt({0, 50, 99}), 40, 100, twelvePixelFont, sixPixelWide);
    ASSERT_EQ(y.size(), 3);
    EXPECT_EQ(y[0].box, QRect(35, 0, 6, 12)) << "moved down into the canvas";
    EXPECT_EQ(y[1].box, QRect(29, 46, 12, 12));
    EXPECT_EQ(y[1].baseline, QPoint(29, 56));
    EXPECT_EQ(y[2].box, QRect(29, 88, 12, 12)) << "moved up into the canvas";
    // The room is the width of the widest label, here the 5 * 6 pixels of "12345", wherever it
    // stands in the list.
    EXPECT_EQ(yAxisLabelRoom(requestsAt({5, 12345, 60}), sixPixelWide), 30);
}

// A single name is cut from its end and closed with a dot that counts towards the width. In a row,
// the names are also compared with each other, since two names cut to the same text could not be
// told apart.
TEST(PlotLabels, NamesAreShortenedToTheirRoom) {
    struct Case {
        std::string name;
        QString text;
        int width;
        QString shown;
    };
    // At 29 pixels "Task." would need 30, so one more letter goes. At 48 there is room for seven
    // characters and the dot, but the seventh is the blank, which is dropped. The shortest form is
    // a letter and the dot, 12 pixels, so a width of 11 gives an empty text.
    const std::vector<Case> cases = {
        {"fits", "Task", 24, "Task"},
        {"one pixel short", "TaskA", 29, "Tas."},
        {"a word break keeps no trailing blank", "Mental calculation", 48, "Mental."},
        {"cut inside the second word", "Mental calculation", 72, "Mental calc."},
        {"not even a letter and the dot", "Rest", 11, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(abbreviatedToWidth(c.text, c.width, sixPixelWide), c.shown) << c.name;

    // Bar names 40 pixels apart get 34 pixels each: "TaskA" and "TaskB" (30) stay whole and apart;
    // "Menta." would be 36.
    const QVector<LabelRequest> names = {{100, "TaskA"}, {140, "TaskB"}, {180, "Mental calculation"}};
    const QVector<PlacedLabel> row = placeNameRow(names, 40, 90, 300, twelvePixelFont, sixPixelWide);
    EXPECT_EQ(textsOf(row), (QStringList{"TaskA", "TaskB", "Ment."}));
    // The row's top of 90 plus the line height of 12 is exactly 102, so a box even one pixel lower
    // would be reported.
    EXPECT_EQ(labelLayoutProblem(row, QSize(300, 102)), QString());
    // right() of a QRect is its last column, not the one after it. Here the boxes cover 85 to 114
    // and 125 to 154, a difference of 11.
    EXPECT_GE(row[1].box.left() - row[0].box.right(), 6) << "not touching";

    // Names that would be shortened alike keep the end that tells them apart.
    struct Row {
        std::string name;
        QStringList texts;
        int pitch;
        QStringList shown;
    };
    // Each name gets its pitch less 6 pixels: a pitch of 35 leaves 29, four characters. Both
    // "TaskA" and "TaskB" would become "Tas.", so the last letter is kept behind the dot. "Run
    // 10", "Run 11" and "Run 21" need two end characters, because the last digit alone is 1 twice.
    // At a pitch of 23 only 17 pixels remain, and "T.A" would need 18.
    const std::vector<Row> rows = {
        {"one letter apart", {"TaskA", "TaskB"}, 35, {"Ta.A", "Ta.B"}},
        {"the end after a blank", {"Task 1", "Task 2", "Rest"}, 35, {"Ta.1", "Ta.2", "Rest"}},
        {"the end that tells them all apart", {"Run 10", "Run 11", "Run 21"}, 35, {"R.10", "R.11", "R.21"}},
        {"a number is kept whole", {"Run 100", "Run 101"}, 36, {"R.100", "R.101"}},
        {"names apart already stay as they are", {"Mental calculation", "Rest"}, 40, {"Ment.", "Rest"}},
        {"the same name twice stays alike", {"TaskA", "TaskA"}, 35, {"Tas.", "Tas."}},
        {"no room for the end either: shortened alike", {"TaskA", "TaskB"}, 23, {"T.", "T."}},
    };
    for (const Row& r : rows) {
        QVector<LabelRequest> requests;
        // The anchors stand exactly one pitch apart, as the pitch handed to placeNameRow promises.
        for (int i = 0; i < r.texts.size(); i++)
            requests.append({100 + i * r.pitch, r.texts[i]});
        EXPECT_EQ(textsOf(placeNameRow(requests, r.pitch, 90, 400, twelvePixelFont, sixPixelWide)), r.shown) << r.name;
    }
}

// The other tests here rely on this check, so its own limits are pinned with hand-made boxes. It
// returns an empty text when all is well, otherwise a sentence naming the offending label or pair.
TEST(PlotLabels, TheCheckNamesOverlapsAndTextsOutsideTheCanvas) {
    const auto label = [](QRect box, const char* text) { return PlacedLabel{0, box, box.topLeft(), text}; };
    // QRect(0, 0, 10, 10) covers columns 0 to 9, so a neighbour starting at 10 shares no pixel and
    // the two fill the 20 x 10 canvas to its last column. Starting at 9, as in the next case, they
    // share one column.
    EXPECT_EQ(labelLayoutProblem({label(QRect(0, 0, 10, 10), "a"), label(QRect(10, 0, 10, 10), "b")}, QSize(20, 10)),
              QString())
        << "touching edges do not overlap";
    EXPECT_EQ(labelLayoutProblem({label(QRect(0, 0, 10, 10), "110"), label(QRect(9, 0, 10, 10), "130")}, QSize(30, 10)),
              "\"110\" runs into \"130\"");
    EXPECT_EQ(labelLayoutProblem({label(QRect(-1, 0, 10, 10), "02.5")}, QSize(30, 10)),
              "\"02.5\" leaves the 30 x 10 canvas");
    // One pixel too far is enough: this box ends on column 30 where the last is 29, and the next
    // one ends on row 10 where the last is 9.
    EXPECT_EQ(labelLayoutProblem({label(QRect(21, 0, 10, 10), "x")}, QSize(30, 10)), "\"x\" leaves the 30 x 10 canvas");
    EXPECT_EQ(labelLayoutProblem({label(QRect(0, 1, 10, 10), "x")}, QSize(30, 10)), "\"x\" leaves the 30 x 10 canvas");
}

// ---- Every figure at the windows' sizes -----------------------------------------------------------

// The fonts the windows paint with.
QFont roiFont(int W, int H) {
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    font.setPointSize(roiPlotFontPointSize(W, H));
    return font;
}
QFont plotterFont() {
    return QFont(QStringLiteral("Verdana"), 10, QFont::Bold);
}

// The metrics are captured by value, so the returned function stays valid after the caller's own
// metrics object is gone, for instance when it is stored in a plot input.
PlotTextWidth widthIn(const QFontMetrics& metrics) {
    return [metrics](const QString& text) { return metrics.horizontalAdvance(text); };
}

// The name is used only in failure messages, to tell which of the nested cases failed.
struct PlotSize {
    const char* name;
    int width, height;
};

// The ROI panes of the main window: small, 1024 x 768 (with and without the beta pane beside it),
// 1280 x 1024, and the ROI window's own plot.
const std::vector<PlotSize> roiPaneSizes = {
    {"small pane", 150, 60},        {"1024 x 768 pane beside its betas", 235, 103},
    {"1024 x 768 pane", 315, 103},  {"1280 x 1024 pane beside its betas", 314, 134},
    {"1280 x 1024 pane", 414, 134}, {"ROI window", 522, 200}};

struct RoiData {
    const char* name;
    int volumes;
    float low, high; // the curve's values swing between them
    QString taskNames[2];
};
// The sets stress different labels: close values, many time points, five-digit values, and names
// far wider than a bar. Each has at least 24 volumes, which the curve made by roiInput needs to
// reach both its low and its high value.
const std::vector<RoiData> roiData = {
    {"48 volumes near 1000", 48, 995.0f, 1010.0f, {"TaskA", "TaskB"}},
    {"190 volumes near 1000", 190, 990.0f, 1012.0f, {"TaskA", "TaskB"}},
    {"five-digit values over 1000 volumes", 1000, 12000.0f, 48000.0f, {"Task", "Rest"}},
    {"very long names", 144, 600.0f, 640.0f, {"Mental calculation of large sums", "Imagined tennis serve"}},
};

// Builds one complete input from a pane and a data set. The metrics must come from roiFont at the
// same size, because the canvas carries their height and ascent while the point size is computed
// again from the pane.
RoiTimeCourseInput roiInput(const PlotSize& size, const RoiData& data, const QFontMetrics& metrics) {
    RoiTimeCourseInput in;
    in.canvas = RoiPlotCanvas{size.width, size.height, metrics.height(), roiPlotFontPointSize(size.width, size.height),
                              Qt::black,  Qt::white,   metrics.ascent()};
    in.nrOfTimePoints = data.volumes;
    // The last volume is the current one, so the run counts as complete and its whole curve is
    // there to be drawn.
    in.currentTimePoint = data.volumes - 1;
    in.nrOfVolumes = data.volumes;
    // Blocks of 12 volumes alternate: 0 to 11 are low, 12 to 23 high, and so on. The integer
    // division is needed for the blocks; 48 volumes give low, high, low, high.
    for (int t = 0; t < data.volumes; t++)
        in.values.append(data.low + (data.high - data.low) * static_cast<float>((t / 12) % 2));
    // Rest comes first and has no intervals; the two tasks follow. Their interval from 13 to 24
    // lies inside even the shortest run of 48 volumes.
    in.conditions = {RoiPlotCondition{"Rest", Qt::gray, {}}};
    for (const QString& name : data.taskNames)
        in.conditions.append(RoiPlotCondition{name, Qt::red, {RoiPlotInterval{13, 24, -1, -1, -1, -1, {}}}});
    return in;
}

TEST(EveryPlotFigure, RoiTimeCourseAndMotionLabelsAreReadable) {
    for (const PlotSize& size : roiPaneSizes)
        for (const RoiData& data : roiData) {
            const QFontMetrics metrics(roiFont(size.width, size.height));
            RoiTimeCourseInput in = roiInput(size, data, metrics);
            const std::string where = std::string(size.name) + ", " + data.name;
            RoiTimeCourseFigure f = roiTimeCourseFigure(in, widthIn(metrics));
            // Stops here if nothing was plotted, because first() on an empty tick list further
            // down would be invalid.
            ASSERT_TRUE(f.plotted) << where;
            EXPECT_EQ(labelLayoutProblem(f.placedLabels, QSize(size.width, size.height)), QString()) << where;
            // An empty list has no overlaps and would satisfy the layout check, so the presence of
            // labels is asserted separately.
            EXPECT_FALSE(f.placedLabels.isEmpty()) << where;
            // Every labelled tick shows the text that was placed, and the highest value is labelled
            // whole: no digit lost at the left edge.
            int labelled = 0;
            // Thinned ticks are still in the lists with their flag off. The count over both axes
            // must equal the number of placed texts, or a tick would claim a label that is not
            // drawn.
            for (const PlotTick& tick : f.valueTicks + f.timeTicks)
                labelled += tick.labelled ? 1 : 0;
            EXPECT_EQ(labelled, f.placedLabels.size()) << where;
            // The value ticks start at the top, so the first one carries the upper end of the
            // range, cut to a whole number.
            EXPECT_EQ(f.valueTicks.first().label, QString::number(static_cast<int>(f.range.high))) << where;

            // The same input is turned into a motion plot, so canvas, volumes and conditions stay
            // as they were. Every motion parameter needs one value per volume; -2.5 brings in a
            // minus sign and a fraction.
            in.isMotionPlot = true;
            in.motionAvailable = true;
            for (QVector<float>& parameter : in.motion)
                parameter = QVector<float>(data.volumes, -2.5f);
            f = roiTimeCourseFigure(in, widthIn(metrics));
            EXPECT_EQ(labelLayoutProblem(f.placedLabels, QSize(size.width, size.height)), QString())
                << where << ", motion";
        }
}

// Runs each pane with each set of names and each set of betas, because the value labels and the
// bar names compete for the same narrow canvas. At 60 x 60 the long names have to be shortened
// hard.
TEST(EveryPlotFigure, BetaBarLabelsAndNamesAreReadable) {
    const std::vector<PlotSize> betaSizes = {{"small", 60, 60},
                                             {"1024 x 768 beta pane", 80, 103},
                                             {"1280 x 1024 beta pane", 93, 134},
                                             {"ROI window", 250, 200}};
    const std::vector<std::pair<const char*, QVector<float>>> betaSets = {
        {"small betas", {1.2f, 2.7f}},
        {"a wide range", {-14.0f, 27.0f}},
        {"five-digit betas", {-12000.0f, 48000.0f}},
    };
    for (const PlotSize& size : betaSizes)
        for (const RoiData& data : roiData)
            for (const auto& [setName, betas] : betaSets) {
                const QFontMetrics metrics(roiFont(size.width, size.height));
                RoiBetaInput in;
                in.canvas = RoiPlotCanvas{
                    size.width, size.height, metrics.height(), roiPlotFontPointSize(size.width, size.height),
                    Qt::black,  Qt::white,   metrics.ascent()};
                in.nrOfTimePoints = data.volumes;
                in.nrOfBetas = 3;
                in.nrOfTaskPredictors = 2;
                // The sum is a new vector, so the shared set stays unchanged for the next round.
                // The added 1000 is the third beta that nrOfBetas promises; the first two belong
                // to the two task predictors.
                in.betas = betas + QVector<float>{1000.0f};
                // Only the conditions are taken from the time course input, so both figures are
                // tested with the same names.
                in.conditions = roiInput(size, data, metrics).conditions;
                const RoiBetaFigure f = roiBetaFigure(in, widthIn(metrics));
                const std::string where = std::string(size.name) + ", " + data.name + ", " + setName;
                ASSERT_TRUE(f.plotted) << where;
                EXPECT_EQ(labelLayoutProblem(f.placedLabels, QSize(size.width, size.height)), QString()) << where;
            }
}

TEST(EveryPlotFigure, CurvePlotterAxesAreReadable) {
    // The decoder's data plot and response plots and the classifier's plots.
    const std::vector<PlotSize> sizes = {{"small response plot", 140, 70},
                                         {"response plot", 220, 140},
                                         {"data plot at 1024 x 768", 560, 220},
                                         {"data plot at 1280 x 1024", 820, 330}};
    struct Range {
        const char* name;
        double xMin, xMax, yMin, yMax;
        int xTicks, yTicks;
    };
    // Each range strains a different axis: long y labels with a fraction or five digits take width
    // from the plot, while 20 ticks or five-digit x values crowd the bottom edge.
    const std::vector<Range> ranges = {{"signal near 100", 0, 200, 97.5, 102.5, 10, 5},
                                       {"five-digit signal", 0, 1000, 10000, 60000, 10, 5},
                                       {"fractions on many ticks", -0.25, 0.25, -0.0125, 0.0125, 20, 10},
                                       {"five-digit x values", 10000, 90000, 0, 1, 8, 4}};
    const QFontMetrics metrics(plotterFont());
    for (const PlotSize& size : sizes)
        for (const Range& r : ranges) {
            PlotRange range;
            range.xMin = r.xMin;
            range.xMax = r.xMax;
            range.yMin = r.yMin;
            range.yMax = r.yMax;
            range.xTicks = r.xTicks;
            range.yTicks = r.yTicks;
            const PlotterAxisLabels labels =
                plotterAxisLabels(range, size.width, size.height, PlotMargins{},
                                  PlotFontBox{metrics.height(), metrics.ascent()}, widthIn(metrics));
            const std::string where = std::string(size.name) + ", " + r.name;
            ASSERT_FALSE(labels.area.empty()) << where;
            // Both axes go into one list, so an x label running into a y label at the lower left
            // corner is found too.
            EXPECT_EQ(labelLayoutProblem(labels.xLabels + labels.yLabels, QSize(size.width, size.height)), QString())
                << where;
            // "102.5" is shown whole, not "02.5".
            for (const PlacedLabel& label : labels.yLabels)
                EXPECT_EQ(label.text, plotTickLabel(labels.yTicks[static_cast<size_t>(label.index)].value)) << where;
            EXPECT_LT(labels.yLabels.last().box.right(), labels.area.left) << where << ": left of the plot";
        }
}

// The row counts go from 12, where few labels are needed, to 12000, where the labels have five
// digits and must be thinned.
TEST(EveryPlotFigure, MatrixPlotLabelsAreReadable) {
    const QFontMetrics metrics(plotterFont());
    const std::vector<PlotSize> sizes = {{"small", 160, 120}, {"classifier window", 420, 320}};
    const std::vector<std::pair<int, int>> shapes = {{12, 20}, {400, 19}, {12000, 8}};
    for (const PlotSize& size : sizes)
        for (const auto& [rows, columns] : shapes) {
            FloatMatrix m;
            m.resize(rows, columns);
            m[0][0] = 1.0f;
            MatrixPlotInput in;
            in.width = size.width;
            in.height = size.height;
            // The input holds only a pointer, so the matrix has to live until the figure is made.
            in.matrix = &m;
            in.valueRange = computeValueRange(m);
            in.range = matrixPlotRange(rows, columns);
            in.font = PlotFontBox{metrics.height(), metrics.ascent()};
            in.textWidth = widthIn(metrics);
            const MatrixPlotFigure f = matrixPlotFigure(in);
            // A matrix label has just a rectangle and a text. It is wrapped as a placed label so
            // that the common check can be used, with both axes in one list to catch collisions at
            // the corner.
            QVector<PlacedLabel> labels;
            for (const MatrixLabel& label : f.xLabels)
                labels.append(PlacedLabel{0, label.rect, label.rect.topLeft(), label.text});
            for (const MatrixLabel& label : f.yLabels)
                labels.append(PlacedLabel{0, label.rect, label.rect.topLeft(), label.text});
            const std::string where = std::string(size.name) + ", " + std::to_string(rows) + " rows";
            EXPECT_EQ(labelLayoutProblem(labels, QSize(size.width, size.height)), QString()) << where;
            ASSERT_FALSE(f.yLabels.empty()) << where;
            // Labels chosen in even steps could run past the end; none may name a row that the
            // matrix does not have.
            for (const MatrixLabel& label : f.yLabels)
                EXPECT_LE(label.text.toInt(), rows) << where << ": " << label.text.toStdString();
        }
}

// Curves allocated as the program's fillers do.
void fillLabelledCurves(CurvePlotData& data, int curves, int points, float low, float high) {
    data.nrOfCurves = curves;
    data.resetCurveSettings();
    // These arrays come from malloc and calloc, so they have to be released with free, never with
    // delete.
    data.curveValues = static_cast<float**>(std::malloc(static_cast<size_t>(curves) * sizeof(float*)));
    data.curveErrors = static_cast<float**>(std::malloc(static_cast<size_t>(curves) * sizeof(float*)));
    data.nrOfPointsTotal = 0;
    for (int k = 0; k < curves; k++) {
        data.curveValues[k] = static_cast<float*>(std::malloc(static_cast<size_t>(points) * sizeof(float)));
        // The errors start at zero through calloc, while the values are left unset by malloc and
        // must be written for each point below.
        data.curveErrors[k] = static_cast<float*>(std::calloc(static_cast<size_t>(points), sizeof(float)));
        for (int i = 0; i < points; i++)
            data.curveValues[k][i] = low + (high - low) * static_cast<float>((i / 10) % 2);
        data.nrOfPoints[k] = points;
        // The total runs over all curves: three curves of 48 points give 144.
        data.nrOfPointsTotal += points;
    }
}

// Paints into a real pixmap, so both the returned label boxes and the drawn pixels can be
// examined. Pixmaps and font metrics need a running QGuiApplication.
TEST(EveryPlotFigure, CurvePlotTextsAreReadableAndEveryPanelFits) {
    // The ROI GLM window's three panels side by side, and the event-related averages overlaid.
    const std::vector<PlotSize> sizes = {
        {"small", 180, 120}, {"averages at 1024 x 768", 280, 280}, {"ROI GLM window", 584, 262}, {"large", 900, 500}};
    struct Data {
        const char* name;
        int curves, points;
        float low, high;
        bool overlay, titles;
        int tickStep;
    };
    const std::vector<Data> sets = {
        {"ROI GLM of 48 volumes", 3, 48, 995.0f, 1010.0f, false, false, 4},
        {"ROI GLM of 300 volumes", 3, 300, 1002.0f, 1030.0f, false, true, 30},
        {"five-digit values", 3, 120, 12000.0f, 48000.0f, false, true, 12},
        {"overlaid averages", 4, 20, -1.0f, 2.5f, true, true, 1},
    };
    for (const PlotSize& size : sizes)
        for (const Data& set : sets) {
            CurvePlotData data;
            fillLabelledCurves(data, set.curves, set.points, set.low, set.high);
            data.overlayCurves = set.overlay;
            data.xTickStep = set.tickStep;
            data.showTitle = data.showXAxisTitle = data.showYAxisTitle = set.titles;
            data.title = QStringLiteral("GLM - Data, Model and Residuals");
            data.xAxisTitle = QStringLiteral("Time");
            data.yAxisTitle = QStringLiteral("Signal");
            // Every curve is pure red, a colour the pixel search below can recognise without
            // knowing which panel it looks at.
            for (int k = 0; k < set.curves; k++) {
                data.lineColorR[k] = 255;
                data.lineColorG[k] = data.lineColorB[k] = 0;
            }
            QPixmap pixmap(size.width, size.height);
            CurvePlotContext context;
            context.currentTimePoint = set.points;
            const QVector<PlacedLabel> labels = paintCurvePlot(pixmap, data, context);
            const std::string where = std::string(size.name) + ", " + set.name;
            EXPECT_EQ(labelLayoutProblem(labels, QSize(size.width, size.height)), QString()) << where;
            EXPECT_GE(labels.size(), 4) << where;
            // The last panel's curve reaches its last point: no panel is cut at the right.
            const QImage image = pixmap.toImage();
            // Stays -1 if no red pixel is found, which fails the first comparison below. Only
            // fully red pixels count; those blended at a line's edge do not match.
            int rightmostRed = -1;
            for (int x = 0; x < image.width(); x++)
                for (int y = 0; y < image.height(); y++)
                    if (image.pixel(x, y) == qRgb(255, 0, 0))
                        rightmostRed = std::max(rightmostRed, x);
            // Three equal panels would put the end of the second at about two thirds of the width,
            // so passing three quarters needs the last panel's curve. At a width of 584 the last
            // red column must lie between 439 and 573.
            EXPECT_GT(rightmostRed, size.width * 3 / 4) << where;
            EXPECT_LT(rightmostRed, size.width - 10) << where;
        }
}

} // namespace plotlabels
