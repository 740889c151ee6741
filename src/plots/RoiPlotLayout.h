#pragma once
// Geometry of the two plots of an ROI window: the time-course plot (signal over the condition
// blocks) and the beta bar plot. Plain computations on sizes and values; the window paints with them.

#include <QString>
#include <QVector>

// v + 0.5 truncated toward zero: the plots' rounding of a pixel position.
int plotRoundHalfUp(double v);

// Horizontal layout of a time-course plot of W pixels showing n time points.
struct TimeAxisLayout {
    float xScale = 1.0f; // pixels per time point
    int spare = 10;
    int left = 0;  // L, the plot's left edge
    int right = 0; // R
    int limit = 0; // min(R, W - 10)
    // x of time point t: round(t * xScale) + L.
    int xOf(int t) const;
};
// labelRoom: the pixels left of the plot kept for the value labels (36, or more for wide labels).
TimeAxisLayout timeAxisLayout(int W, int n, int labelRoom = 36);

// The labelled ticks of the time axis: every tenth time point (every twentieth above 300 points)
// from time point 9, the i-th candidate only when i is a multiple of labelSkip + 1.
struct TimeTick {
    int timePoint = 0;
    int x = 0;
    int label = 0; // timePoint + 1, halved with a halved time axis
};
QVector<TimeTick> timeAxisTicks(int W, int n, const TimeAxisLayout& layout, int labelSkip, bool halvedTimeAxis);

// The y range of an ROI curve from its shown values (only values above 0 count): a range within
// 0..10 stays as it is, a larger one is widened to multiples of 10; no positive value gives 0..10.
struct ValueRange {
    float low = 0.0f;
    float high = 10.0f;
    bool operator==(const ValueRange&) const = default;
};
ValueRange roiValueRange(const QVector<float>& shownValues);

// The y of value v in a time-course plot of height H over the range; the bottom line H - 20 when
// the range is empty.
int timeCourseY(float v, const ValueRange& range, int H);

// The five y ticks of the time-course plot and their labels.
struct ValueTick {
    int y = 0;
    int label = 0;
};
QVector<ValueTick> timeCourseValueTicks(const ValueRange& range, int H);

// Horizontal layout of a beta plot of W pixels with T task predictors; w9 is the width of "999" + 3.
struct BetaAxisLayout {
    float pitch = 0.0f; // bar pitch, stored as the window's xScale
    int spare = 10;
    int left = 0; // L
    int w9 = 0;
    // Centre of the bar of predictor p.
    int centreOf(int p) const;
};
BetaAxisLayout betaAxisLayout(int W, int T, int w9);

// The beta range: the task betas' range widened to integers and to include 0.
struct BetaRange {
    float low = 0.0f;
    float high = 0.0f;
};
BetaRange betaRange(const QVector<float>& betas, int T);

// The labels of the beta plot's y axis: round(high - low + 1) rows from high down to low, each
// written with 6 significant digits and "%"; none when the range has fewer than two rows.
struct BetaLabel {
    int y = 0;
    QString text;
};
QVector<BetaLabel> betaLabels(const BetaRange& range, int H);
