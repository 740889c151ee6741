#pragma once
// The curve plot: up to 20 curves of equally spaced points with optional error bars, point circles
// and segment boundaries, drawn with axes, integer tick labels and an automatic y range. The data
// and display settings are a plain record that the plot dialog carries; the drawing needs only a
// pixmap and the two values it takes from the program's state.

#include "plots/PlotLabels.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>

class QPixmap;

struct CurveSegments {
    static constexpr int maxSegments = 10;
    int nrOfSegments = 0;
    int segmentStart[maxSegments] = {};  // first point of each segment, counted from 1
    int segmentLength[maxSegments] = {}; // points of each segment
    int segmentColorR[maxSegments] = {};
    int segmentColorG[maxSegments] = {};
    int segmentColorB[maxSegments] = {};
};

struct CurvePlotData {
    static constexpr int maxCurves = 20;

    CurvePlotData();
    ~CurvePlotData();
    CurvePlotData(const CurvePlotData&) = delete;
    CurvePlotData& operator=(const CurvePlotData&) = delete;

    // Allocated by the filler with malloc, one inner array per curve, released here with free.
    float** curveValues = nullptr;
    float** curveErrors = nullptr; // half-length of the error bar at each point
    int nrOfCurves = 0;
    int referenceCurve = 0; // its point count / 10 is the gap between curves
    bool overlayCurves = false;
    bool curvesSideBySide = true;
    bool showGrid = true;
    QString plotWindowTitle;
    QStringList curveNames;
    int nrOfPointsTotal = 0;
    int nrOfPoints[maxCurves] = {};
    int lineWidth[maxCurves];
    int lineColorR[maxCurves];
    int lineColorG[maxCurves];
    int lineColorB[maxCurves];
    int circleSize[maxCurves] = {};
    int fillColorR[maxCurves] = {};
    int fillColorG[maxCurves] = {};
    int fillColorB[maxCurves] = {};
    int errorBarWidth[maxCurves];
    int errorBarColorR[maxCurves];
    int errorBarColorG[maxCurves];
    int errorBarColorB[maxCurves];
    int backgroundColorR = 0;
    int backgroundColorG = 0;
    int backgroundColorB = 0;
    int textColorR = 255;
    int textColorG = 255;
    int textColorB = 240;
    CurveSegments segments[maxCurves];
    bool showSegmentBoundaries = false;
    int xTickStep = 10;
    int axisLineWidth = 1;
    float tickFontScale = 12.0f;
    float titleFontScale = 14.0f;
    float axisTitleFontScale = 14.0f;
    QString title = QStringLiteral("TITLE");
    QString xAxisTitle;
    QString yAxisTitle;
    bool showTitle = false;
    bool showXAxisTitle = false;
    bool showYAxisTitle = false;
    float yMin = 0.0f; // the range chosen by the last drawing
    float yMax = 5.0f;
    QByteArray curveVisible; // one flag per curve
    QByteArray curveLines;
    QByteArray curveCircles;
    QByteArray curveErrorBars;
    QVector<int> curveOrder; // curve indices in drawing order

    // Per-curve defaults for nrOfCurves curves: names "Curve: 1", ..., all visible as lines
    // without circles or error bars, drawn in index order, white circles of size 3.
    void resetCurveSettings();
    // Frees the curve arrays and forgets the curves.
    void releaseCurveData();
};

// Sizes and margins of a curve plot of W x H pixels.
struct CurvePlotMetrics {
    int tickFontSize = 0;
    int axisTitleFontSize = 0;
    int titleFontSize = 0;
    int topMargin = 0;     // T
    int bottomMargin = 0;  // B
    int tickLength = 0;    // t
    int defaultYTicks = 0; // nDef
};
CurvePlotMetrics curvePlotMetrics(int W, int H, const CurvePlotData& data);

// The y axis for data from lo to hi: lower and upper label and the number of tick rows.
struct CurveYAxis {
    int low = 0;
    int high = 0;
    int nrOfTicks = 2;
};
CurveYAxis curveYAxis(float lo, float hi, int defaultYTicks);

// What the drawing takes from the program's state.
struct CurvePlotContext {
    int currentTimePoint = -1; // at most currentTimePoint + 1 points of each curve are drawn
    QColor roiSquareColor;     // colour of the selected ROI's square
};

// Draws the whole plot into the pixmap at its size and stores the chosen range in yMin and yMax.
// Gives every text it drew with the box it covers (a rotated y title by its turned box).
QVector<PlacedLabel> paintCurvePlot(QPixmap& pixmap, CurvePlotData& data, const CurvePlotContext& context);
