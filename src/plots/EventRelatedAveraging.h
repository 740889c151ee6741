#pragma once
// Event-related averaging of a ROI time course: the window of points around each trial onset, the
// samples of a trial (interpolated in millisecond protocols), the baseline of each run or trial and
// the mean percent signal change of every point over the trials, with its standard error.

#include <vector>

struct AveragingWindow {
    int pre = 0;                                  // points before the onset
    int conditionPoints = 0;                      // the condition's first interval in points
    int post = 0;                                 // points after the onset
    int points() const { return pre + post + 1; } // point i lies at offset i - pre
};

// trMs: the repetition time; from and to: the condition's first interval (volumes, 1-based and
// inclusive, or milliseconds).
AveragingWindow averagingWindow(float trMs, int from, int to, bool volumeProtocol);

// One run's ROI time course: available of its values may be used (the volumes acquired so far).
// A run whose time course could not be computed has none; its trials count as missing.
struct AveragingRun {
    const float* timeCourse = nullptr;
    int available = 0;
    float trMs = 0.0f;
};

// The sample of a trial with onset s (a 1-based volume, or milliseconds) at window offset o; false
// when it lies outside the run's available values.
bool averagingSample(const AveragingRun& run, int onset, int offset, bool volumeProtocol, float& sample);

struct AveragingTrial {
    int onset = 0;
    int run = 0; // index into the runs
};

struct AveragingOptions {
    bool volumeProtocol = true;
    bool baselinePerTrial = false; // else one baseline per run
    int baselineFrom = 0;          // window offsets of the baseline samples
    int baselineTo = 0;
    bool standardError = true;
};

struct AveragedCurve {
    std::vector<float> means;  // percent signal change per point
    std::vector<float> errors; // standard error (or deviation) per point
};

// One averaged curve per entry of curves (the trials of one condition). A sample is missing
// outside its run, in a run without time course and where its baseline has no sample or is 0;
// a missing sample lowers the point's count, but never below 1.
std::vector<AveragedCurve> averageEventRelatedCurves(const std::vector<std::vector<AveragingTrial>>& curves,
                                                     const std::vector<AveragingRun>& runs,
                                                     const AveragingWindow& window, const AveragingOptions& options);

// A ROI mean as the 16-bit sample it would be stored as: truncated toward zero, modulo 65536.
float storedSampleValue(float mean);
