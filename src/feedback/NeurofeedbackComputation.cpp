/*
 * Turns a run's per-volume condition list and ROI curves into feedback numbers through functions
 * that keep no state of their own. For continuous feedback, protocolBaseline picks a window,
 * baselineWindowMean averages it, and averagedChange relates the current value to that mean,
 * writing to a history the caller keeps between volumes. For delayed feedback,
 * delayedFeedbackTrial finds the onset, delayedFeedbackSamples and delayedFeedbackBoxcar build two
 * vectors of equal length, and trialPercentSignalChange fits one on the other. Results such as -1
 * for no trial or 0 for no baseline are ordinary return values that callers have to test.
 */
#include "feedback/NeurofeedbackComputation.h"

#include "core/MatrixKernels.h"
#include "core/NumericArrays.h"
#include "core/SvdLeastSquares.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

int conditionAt(const QVector<int>& conditionOfVolume, int volume) {
    return volume >= 0 && volume < conditionOfVolume.size() ? conditionOfVolume[volume] : -1;
}

} // namespace

int roundHalfUp(double x) {
    return static_cast<int>(std::floor(x + 0.5));
}

BaselineShifts baselineShiftsForTR(double trMs) {
    // Written as a negation so that NaN is rejected too; both shifts are then 0.
    if (!(trMs > 0.0) || !std::isfinite(trMs))
        return {};
    // The end shift is rounded from the unrounded quotient, not from the start shift: 1200 ms
    // gives 5 and 1.67, so 5 and 2.
    return {roundHalfUp(6000.0 / trMs), roundHalfUp(6000.0 / trMs / 3.0)};
}

bool noFeedbackAt(const QVector<int>& conditionOfVolume, int t, int noFeedbackCondition, int startShift, int stopShift) {
    // Past this test both look-backs below land on volume 1 or later.
    if (noFeedbackCondition < 0 || t <= std::max(startShift, stopShift))
        return false;
    // Inside a block the start shift decides, after it the stop shift. For a block at volumes
    // 10..19 with shifts 3 and 2, feedback is withheld from 13 (13 - 3 = 10) through 21 (21 - 2 =
    // 19).
    if (conditionAt(conditionOfVolume, t) == noFeedbackCondition)
        return conditionAt(conditionOfVolume, t - startShift) == noFeedbackCondition;
    return conditionAt(conditionOfVolume, t - stopShift) == noFeedbackCondition;
}

BaselineDecision protocolBaseline(const QVector<int>& c, int t, int baselineCondition, int startShift, int endShift) {
    BaselineDecision decision;
    const int B = baselineCondition;
    const int end = t - endShift;
    if (end <= 5) {
        decision.step = BaselineStep::CurrentValue;
        return decision;
    }
    // Goes on at one volume per block, the one where end is the first volume after it; elsewhere
    // the caller keeps what it has.
    if (conditionAt(c, end) == B || conditionAt(c, end - 1) != B) {
        decision.step = BaselineStep::Hold;
        return decision;
    }
    // A baseline block has just ended at volume end - 1: find its first and last volume.
    int first = 0, last = 0;
    // Walks back from the block's end and stops once both edges are known; a block of one volume
    // sets both in one pass. A block that begins before volume 6 never sets first and ends as
    // None.
    for (int i = end; i >= 6 && (first <= 0 || last <= 0); i--) {
        if (conditionAt(c, i) != B)
            continue;
        if (conditionAt(c, i + 1) != B)
            last = i;
        if (conditionAt(c, i - 1) != B)
            first = i;
    }
    if (first <= 0 || last <= 0) {
        decision.step = BaselineStep::None;
        return decision;
    }
    decision.step = BaselineStep::Window;
    decision.from = first + startShift;
    // As last is end - 1 here, the window closes at t - 1. A block at 10..19 with shifts 3 and 1
    // is decided at t = 21 and averages volumes 13..20.
    decision.to = std::min(t, last + endShift);
    return decision;
}

double baselineWindowMean(const BaselineDecision& window, const std::function<double(int)>& valueAt) {
    if (window.step != BaselineStep::Window)
        return 0.0;
    double sum = 0.0;
    int count = 0;
    for (int j = window.from; j <= window.to; j++, count++)
        sum += valueAt(j);
    return count >= fewestBaselineVolumes ? sum / count : 0.0;
}

bool baselineWindowTooShort(const BaselineDecision& window) {
    return window.step == BaselineStep::Window && window.to - window.from + 1 < fewestBaselineVolumes;
}

float averagedChange(float value, float baseline, std::vector<float>& history, int t, int nrOfAveragedValues) {
    // The caller must pass a non-zero baseline; computeNeurofeedback tests for one above 0 first.
    float p = value / baseline - 1.0f;
    if (t < 0 || t >= static_cast<int>(history.size()))
        return p;
    history[static_cast<size_t>(t)] = p;
    if (nrOfAveragedValues < 2)
        return p;
    double sum = 0.0;
    int count = 0;
    // Entries of 0 count as volumes without a change, since a fresh history is filled with 0. With
    // three averaged values, 0.01, 0 and 0.03 give 0.02, not 0.013.
    for (int i = std::max(1, t - nrOfAveragedValues + 1); i <= t; i++) {
        if (history[static_cast<size_t>(i)] != 0.0f) {
            sum += history[static_cast<size_t>(i)];
            count++;
        }
    }
    if (count > 1)
        p = static_cast<float>(sum / count);
    return p;
}

int levelScale(int baselineDisplayLevel) {
    const int b = std::clamp(baselineDisplayLevel, 0, 10);
    return std::max(b, 10 - b);
}

int feedbackLevelOf(float feedbackValue, int baselineDisplayLevel) {
    // Halves go up on both sides of the baseline: with display level 3 the scale is 7, so 0.5
    // gives 3.5 and level 4, while -0.5 gives level -3.
    return roundHalfUp(static_cast<double>(levelScale(baselineDisplayLevel)) * feedbackValue);
}

QString instructionText(const QString& conditionName) {
    QString text = conditionName;
    if (text.contains(QLatin1Char('_'))) {
        text.truncate(text.lastIndexOf(QLatin1Char('_')));
        if (text.contains(QLatin1Char('_')))
            text.truncate(text.lastIndexOf(QLatin1Char('_')));
    }
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text;
}

int delayedFeedbackTrial(const QVector<int>& intervalFrom, int skippedVolumes, int t, int* trialOnset) {
    int trial = -1, best = -1;
    for (int j = 0; j < intervalFrom.size(); j++) {
        const int onset = intervalFrom[j] - skippedVolumes;
        // The strict comparisons leave the onset volume itself to the previous trial, and of two
        // equal onsets the earlier entry wins.
        if (onset >= 0 && onset < t && onset > best) {
            best = onset;
            trial = j;
        }
    }
    if (trialOnset)
        *trialOnset = best;
    return trial;
}

std::vector<float> delayedFeedbackSamples(int onset, int baselineFrom, int modulationTo, int timePoints,
                                          const std::function<float(int)>& valueAt) {
    const int n = modulationTo - baselineFrom + 1;
    std::vector<float> y(static_cast<size_t>(std::max(n, 0)), 0.0f);
    bool outside = false;
    for (int i = 0; i < n; i++) {
        const int time = onset + baselineFrom + i;
        if (time < 0 || time >= timePoints)
            outside = true;
        else
            y[static_cast<size_t>(i)] = valueAt(time);
    }
    if (outside) {
        const auto firstNonZero = std::find_if(y.begin(), y.end(), [](float v) { return v != 0.0f; });
        const float fill = firstNonZero == y.end() ? 0.0f : *firstNonZero;
        // With onset 2 and baselineFrom -4 the first two samples lie at times -2 and -1 and take
        // the value at time 0, if that is not 0. A window of zeros stays as it is.
        std::replace(y.begin(), y.end(), 0.0f, fill);
    }
    return y;
}

std::vector<float> delayedFeedbackBoxcar(int baselineFrom, int modulationFrom, int modulationTo) {
    const int n = modulationTo - baselineFrom + 1;
    std::vector<float> x(static_cast<size_t>(std::max(n, 0)), 0.0f);
    // From -3, modulation 2..6 gives 10 points with ones from index 5. The same baselineFrom and
    // modulationTo must go to delayedFeedbackSamples, or the lengths differ and the fit is
    // refused.
    for (int i = std::max(0, modulationFrom - baselineFrom); i < n; i++)
        x[static_cast<size_t>(i)] = 1.0f;
    return x;
}

bool trialPercentSignalChange(const std::vector<float>& samples, const std::vector<float>& predictor, float* value) {
    const int n = static_cast<int>(samples.size());
    if (n < 2 || predictor.size() != samples.size())
        return false;
    // b = pinv(X'X) X'y with X = [predictor, 1].
    float xtx[2][2] = {{0, 0}, {0, 0}};
    float xty[2] = {0, 0};
    for (int i = 0; i < n; i++) {
        const float row[2] = {predictor[static_cast<size_t>(i)], 1.0f};
        for (int a = 0; a < 2; a++) {
            xty[a] += row[a] * samples[static_cast<size_t>(i)];
            for (int b = 0; b < 2; b++)
                xtx[a][b] += row[a] * row[b];
        }
    }
    const float* rows[2] = {xtx[0], xtx[1]};
    float inverse[2][2];
    float* inverseRows[2] = {inverse[0], inverse[1]};
    // The pseudo-inverse still exists when the predictor is constant and X'X is singular, where a
    // plain inverse would not.
    pseudoInverse(rows, inverseRows, 2);
    float beta[2];
    const float* inverseConst[2] = {inverse[0], inverse[1]};
    matVecMul(inverseConst, xty, beta, 2, 2);
    // The constant is the divisor, so a fit without one is refused and *value stays untouched.
    // Samples of 100 at rest and 102 during modulation give 2 / 100 x 100 = 2.
    if (beta[1] == 0.0f)
        return false;
    *value = beta[0] / beta[1] * 100.0f;
    return true;
}

QByteArray delayedFeedbackLine(int trial, float value) {
    QString line;
    QTextStream out(&line);
    out.setFieldAlignment(QTextStream::AlignRight);
    out.setFieldWidth(3);
    out << trial;
    out.setFieldWidth(3);
    out << QStringLiteral(" ");
    out.setFieldWidth(12);
    out << value;
    // The field width stays in force until changed, so without this reset the newline would be
    // padded to 12 columns.
    out.setFieldWidth(0);
    out << '\n';
    out.flush();
    return line.toLatin1();
}
