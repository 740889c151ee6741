#pragma once
// The numbers behind the subject's neurofeedback display: baseline windows from the protocol, the
// averaged percent signal change, the feedback level, the no-feedback state, the instruction text,
// and the per-trial value of delayed feedback. Plain functions over the run's per-volume lists.

#include <QString>
#include <QVector>

#include <functional>
#include <vector>

// Nearest integer, halves up (floor(x + 0.5)), for negative x as well.
int roundHalfUp(double x);

// The baseline window's shifts for the repetition time: 6 s at its start and 2 s at its end, in
// volumes.
struct BaselineShifts {
    int start = 0;
    int end = 0;
};
BaselineShifts baselineShiftsForTR(double trMs);

// Whether feedback is withheld at volume t: from startShift volumes after a block of the
// no-feedback condition begins until stopShift volumes after it ends. conditionOfVolume holds the
// condition index of each volume; noFeedbackCondition -1 means none.
bool noFeedbackAt(const QVector<int>& conditionOfVolume, int t, int noFeedbackCondition, int startShift, int stopShift);

// What the protocol baseline does at volume t, with the baseline condition and its two shifts.
enum class BaselineStep {
    CurrentValue, // too early in the run: the current value is the baseline
    Hold,         // no baseline block has just ended: the previous baseline stays
    None,         // a block ended but its start lies before volume 6: no baseline
    Window,       // the mean over the volumes from..to (both included) is the new baseline
};
struct BaselineDecision {
    BaselineStep step = BaselineStep::None;
    int from = 0;
    int to = -1;
};
BaselineDecision protocolBaseline(const QVector<int>& conditionOfVolume, int t, int baselineCondition, int startShift,
                                  int endShift);
// The mean of valueAt(j) over the window; 0 with three samples or fewer.
constexpr int fewestBaselineVolumes = 4;
double baselineWindowMean(const BaselineDecision& window, const std::function<double(int)>& valueAt);
// A Window step whose shifts leave fewer than fewestBaselineVolumes volumes of the block: its mean is 0.
bool baselineWindowTooShort(const BaselineDecision& window);

// The change of value against baseline (value / baseline - 1), stored as history[t]; with
// nrOfAveragedValues of 2 or more, the mean of the non-zero entries history[max(1, t - n + 1) .. t]
// when more than one of them is non-zero.
float averagedChange(float value, float baseline, std::vector<float>& history, int t, int nrOfAveragedValues);

// Boxes above the baseline line for a display with baseline display level b (0..10): n is
// max(b, 10 - b), and the level of a feedback value (percent change / Max PSC) is round(n * value).
int levelScale(int baselineDisplayLevel);
int feedbackLevelOf(float feedbackValue, int baselineDisplayLevel);

// The instruction that announces the condition named conditionName: cut before its last "_", once
// more when the rest still holds one, every remaining "_" a blank ("Tap_3" -> "Tap", "Tap_Left_3"
// -> "Tap", "Up_Left_2_5" -> "Up Left").
QString instructionText(const QString& conditionName);

// Delayed feedback: the trial of the condition whose onset (from - skipped volumes) is the largest
// one at least 0 and below t; -1 when there is none. trialOnset receives its onset.
int delayedFeedbackTrial(const QVector<int>& intervalFrom, int skippedVolumes, int t, int* trialOnset);

// The trial's samples onset + baselineFrom .. onset + modulationTo of the ROI mean (valueAt over
// timePoints points); points outside the curve are 0, and when there was any, every 0 sample takes
// the window's first non-zero value.
std::vector<float> delayedFeedbackSamples(int onset, int baselineFrom, int modulationTo, int timePoints,
                                          const std::function<float(int)>& valueAt);
// The boxcar of the trial's window: 1 from modulationFrom - baselineFrom on, else 0.
std::vector<float> delayedFeedbackBoxcar(int baselineFrom, int modulationFrom, int modulationTo);
// The response in percent of the constant: b0 / b1 x 100 for the fit of samples on [predictor, 1].
// False when the window holds fewer samples than the two-column model needs.
bool trialPercentSignalChange(const std::vector<float>& samples, const std::vector<float>& predictor, float* value);
// One line of the delayed feedback file: trial number in 3 columns, three blanks, the value in 12.
QByteArray delayedFeedbackLine(int trial, float value);
