#pragma once
// The two figures of an ROI window, computed before anything is painted: the time-course plot
// (condition blocks, responses, axes, the ROI curve or the six motion parameters) and the beta bar
// plot. Each figure is a plain function of a plain input record; the window keeps the input a
// figure was made from and computes a new figure only when the input changes (a new volume, a new
// pane size, another option). Painting then only draws what the figure lists, in its order.

#include "plots/PlotLabels.h"
#include "plots/RoiPlotLayout.h"
#include "protocol/ProtocolCondition.h"

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <vector>

// The point size of the bold plot font for a pixmap of W x H: 8 points per 400 pixels of the
// longer side, 7 to 12 points.
int roiPlotFontPointSize(int W, int H);

// One interval of a protocol condition as the plots read it, with its response event (rt < 0: none).
struct RoiPlotInterval {
    int from = 0;
    int to = 0;
    int timeOfResponse = -1;
    int rt = -1;
    int accuracy = -1;
    int omission = -1;
    QString buttons;
    bool operator==(const RoiPlotInterval&) const = default;
};

struct RoiPlotCondition {
    QString name;
    QColor colour;
    QVector<RoiPlotInterval> intervals;
    bool operator==(const RoiPlotCondition&) const = default;
};

// The first count conditions of a protocol copy.
QVector<RoiPlotCondition> roiPlotConditions(const std::vector<ProtocolCondition>& conditions, int count);

// The pixmap a figure is drawn into: its size, the plot font's height and point size, the colours.
struct RoiPlotCanvas {
    int width = 0;
    int height = 0;
    int fontHeight = 0;
    int fontPointSize = 0;
    QColor background;
    QColor axisColour;
    int fontAscent = 0; // 0: four fifths of the height
    bool operator==(const RoiPlotCanvas&) const = default;
};

// Everything the time-course figure depends on.
struct RoiTimeCourseInput {
    RoiPlotCanvas canvas;
    int nrOfTimePoints = 0;
    int currentTimePoint = -1;
    bool runActive = false;
    int interruptedRunVolumeCount = -1; // -1 when no run ended early
    bool isResponsePlot = false;
    bool isMotionPlot = false;
    // The square in the ROI's colour at the lower left, filled while its averages are shown.
    bool roiSquareShown = false;
    QColor roiColour;
    bool roiSelected = false;
    // The ROI's first rectangle as the window's texts show it; no bottom text in an anatomical project.
    int fromSlice = 0;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int nrOfVoxels = 0;
    bool anatomicalProject = false;
    int xLabelSkip = 1;
    int yLabelSkip = 1;
    bool halvedTimeAxis = false;
    int resolutionOfTime = 1; // 1 volumes, otherwise milliseconds
    int trMsec = 3000;
    QVector<RoiPlotCondition> conditions;
    QVector<RoiPlotCondition> responseConditions;
    QVector<float> values; // curve 0
    QColor curveColour;
    int curveWidth = 1;
    float referenceOffset = -10000.0f; // no reference line at -10000 or below
    float referenceSlope = 0.0f;
    // The linear trend is taken out of the curve when asked for and fitted: betas (task
    // predictors, then the constant, then the trend) from a full fit, and the trend predictor exists.
    bool detrendRequested = false;
    QVector<float> betas;
    int nrOfTaskPredictors = 0;
    int nrOfConfoundPredictors = 0;
    int fullRefitCount = 0;
    bool trendAvailable = false;
    QVector<float> trend;
    int nrOfVolumes = 0;
    // Motion plot: the three translations and three rotations per volume, and the range shown so far.
    bool motionAvailable = false;
    std::array<QVector<float>, 6> motion;
    ValueRange motionRange{-1.0f, 1.0f};
    bool operator==(const RoiTimeCourseInput&) const = default;
};

struct PlotLine {
    QLine line;
    QColor colour;
    bool operator==(const PlotLine&) const = default;
};

// A tick with its label at the label's top-left text position (baseline y).
struct PlotTick {
    QLine line;
    bool labelled = true;
    QPoint labelAt;
    QString label;
};

// A polyline drawn as its first point and then one line to each following point.
struct PlotCurve {
    QColor colour;
    int width = 1;
    QVector<QPoint> points;
};

struct ConditionBlock {
    QRect rect;
    QColor colour;
    QVector<PlotLine> responseMarks; // drawn over the block
};

struct RoiRectangleTexts {
    QString fromSlice, left, right, top, bottom, nrOfVoxels;
    bool operator==(const RoiRectangleTexts&) const = default;
};

struct RoiTimeCourseFigure {
    bool valid = false; // made from an input
    RoiTimeCourseInput input;
    // Only the background without data (fewer than 3 time points or no current time point).
    bool plotted = false;
    bool squareShown = false;
    bool squareFilled = false;
    QRect square; // the filled area, or the outline's rectangle
    QColor squareColour;
    QVector<PlotTick> timeTicks;
    QVector<QLine> gridLines; // response and motion plots
    QColor gridColour{150, 150, 180};
    QVector<ConditionBlock> blocks;
    QVector<PlotLine> responseMarks; // of the response conditions, after the blocks
    QVector<PlotTick> valueTicks;
    bool curveShown = false;
    PlotCurve curve;
    QVector<QPoint> referencePoints;
    QColor referenceColour{0, 0, 255};
    QVector<PlotCurve> motionCurves;
    QVector<QLine> frame;
    QVector<PlacedLabel> placedLabels; // every label drawn, with the box it covers

    // What the window keeps of it.
    float xScale = 1.0f;
    ValueRange range;
    ValueRange motionRange{-1.0f, 1.0f};
    QVector<float> displayedValues; // the curve's values up to the current time point
    bool curveDrawn = false;        // the ROI curve or the motion parameters were drawn
    RoiRectangleTexts texts;
};

RoiTimeCourseFigure roiTimeCourseFigure(const RoiTimeCourseInput& input, const PlotTextWidth& textWidth);

// Everything the beta figure depends on.
struct RoiBetaInput {
    RoiPlotCanvas canvas;
    int nrOfTimePoints = 0;
    int nrOfBetas = 0;
    int nrOfTaskPredictors = 0;
    QVector<float> betas;     // task betas in percent first
    bool commonRange = false; // all ROI windows share commonLow .. commonHigh
    float commonLow = 0.0f;
    float commonHigh = 0.0f;
    QVector<RoiPlotCondition> conditions; // condition p + 1 names and colours the bar of predictor p
    bool operator==(const RoiBetaInput&) const = default;
};

// The bar of one task predictor: its tick, and (when it has a condition) its name and bar.
struct BetaBar {
    QLine tick;
    bool hasCondition = false;
    QPoint nameAt;
    QString name;
    QRect bar;
    QColor colour;
};

struct RoiBetaFigure {
    bool valid = false;
    RoiBetaInput input;
    bool plotted = false;
    QVector<PlotTick> labels;
    QVector<BetaBar> bars;
    QVector<QLine> frame; // with the zero line last when the range spans 0
    QVector<PlacedLabel> placedLabels;
    BetaAxisLayout axis;
    BetaRange range;
};

RoiBetaFigure roiBetaFigure(const RoiBetaInput& input, const PlotTextWidth& textWidth);
