/*
 * Turns ROI time courses and trial onsets into curves of percent signal change with an error per
 * point. The averaging walks the trials twice: first it gathers the baseline samples, then it
 * expresses the window samples relative to their baseline and accumulates sums and squares, from
 * which means and errors follow. Both walks fetch data through averagingSample, whose false result
 * marks a sample as missing. Nothing is kept between calls.
 */
#include "plots/EventRelatedAveraging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The window reaches 6000 ms before the onset and 12000 ms past the condition, rounded to whole
// points. With a TR of 2000 ms and volumes 11 to 20, pre is 3, conditionPoints 10 and post 16, so
// the window holds 20 points.
AveragingWindow averagingWindow(float trMs, int from, int to, bool volumeProtocol) {
    AveragingWindow w;
    // The negated test also catches NaN; the default window then holds the onset point alone.
    if (!(trMs > 0.0f))
        return w;
    w.pre = static_cast<int>(6000.0f / trMs + 0.5f);
    w.conditionPoints = volumeProtocol ? to - from + 1 : static_cast<int>(static_cast<float>(to - from) / trMs + 0.5f);
    w.post = w.conditionPoints + static_cast<int>(12000.0f / trMs + 0.5f);
    return w;
}

bool averagingSample(const AveragingRun& run, int onset, int offset, bool volumeProtocol, float& sample) {
    if (!run.timeCourse)
        return false;
    if (volumeProtocol) {
        const int index = onset + offset - 1;
        if (index < 0 || index >= run.available)
            return false;
        sample = run.timeCourse[index];
        return true;
    }
    // Offsets advance in whole milliseconds, so a TR below 1 ms gives step 0 and is rejected
    // below.
    const long long step = static_cast<long long>(run.trMs);
    const long long t = onset + step * offset;
    if (step <= 0 || t < 0 || t >= step * run.available)
        return false;
    const double f = static_cast<double>(t) / run.trMs;
    const long long j = static_cast<long long>(f);
    // Interpolation needs the right-hand neighbour: with 10 values and a TR of 2000 ms, 18000 ms
    // gives j = 9 and counts as missing.
    if (j + 1 >= run.available)
        return false;
    // At 5000 ms with a TR of 2000 ms, f is 2.5, so values 2 and 3 are weighted equally.
    const double w = f - static_cast<double>(j);
    sample = static_cast<float>((1.0 - w) * run.timeCourse[j] + w * run.timeCourse[j + 1]);
    return true;
}

std::vector<AveragedCurve> averageEventRelatedCurves(const std::vector<std::vector<AveragingTrial>>& curves,
                                                     const std::vector<AveragingRun>& runs,
                                                     const AveragingWindow& window, const AveragingOptions& options) {
    struct Baseline {
        double sum = 0.0;
        int count = 0;
        // A zero sum would make the percent change divide by zero.
        bool usable() const { return count > 0 && sum != 0.0; }
        double value() const { return sum / count; }
    };
    auto sampleOf = [&](const AveragingTrial& trial, int offset, float& value) {
        return trial.run >= 0 && trial.run < static_cast<int>(runs.size()) &&
               averagingSample(runs[static_cast<std::size_t>(trial.run)], trial.onset, offset, options.volumeProtocol,
                               value);
    };

    std::vector<Baseline> runBaselines(runs.size());
    std::vector<std::vector<Baseline>> trialBaselines(curves.size());
    // This pass must finish for all curves first, because a run's baseline pools the trials of
    // every curve in that run.
    for (std::size_t c = 0; c < curves.size(); c++) {
        trialBaselines[c].resize(curves[c].size());
        for (std::size_t k = 0; k < curves[c].size(); k++) {
            const AveragingTrial& trial = curves[c][k];
            for (int o = options.baselineFrom; o <= options.baselineTo; o++) {
                float value = 0.0f;
                if (!sampleOf(trial, o, value))
                    continue;
                // Indexing by trial.run is in range here, since sampleOf has already rejected
                // unknown runs.
                Baseline& b =
                    options.baselinePerTrial ? trialBaselines[c][k] : runBaselines[static_cast<std::size_t>(trial.run)];
                b.sum += value;
                b.count++;
            }
        }
    }

    const int points = std::max(window.points(), 0);
    std::vector<AveragedCurve> result(curves.size());
    for (std::size_t c = 0; c < curves.size(); c++) {
        const int trials = static_cast<int>(curves[c].size());
        // Counts start at the full number of trials and drop for each missing sample: 3 trials
        // with one missing divide by 2.
        std::vector<int> n(static_cast<std::size_t>(points), trials);
        std::vector<double> sum(static_cast<std::size_t>(points), 0.0), squares(sum);
        for (int k = 0; k < trials; k++) {
            const AveragingTrial& trial = curves[c][static_cast<std::size_t>(k)];
            const bool runKnown = trial.run >= 0 && trial.run < static_cast<int>(runs.size());
            const Baseline* baseline = nullptr;
            if (options.baselinePerTrial)
                baseline = &trialBaselines[c][static_cast<std::size_t>(k)];
            else if (runKnown)
                baseline = &runBaselines[static_cast<std::size_t>(trial.run)];
            for (int i = 0; i < points; i++) {
                float value = 0.0f;
                if (!baseline || !baseline->usable() || !sampleOf(trial, i - window.pre, value)) {
                    int& count = n[static_cast<std::size_t>(i)];
                    count = std::max(count - 1, 1);
                    continue;
                }
                const double b = baseline->value();
                const double p = (value - b) * 100.0 / b;
                sum[static_cast<std::size_t>(i)] += p;
                squares[static_cast<std::size_t>(i)] += p * p;
            }
        }
        AveragedCurve& curve = result[c];
        curve.means.assign(static_cast<std::size_t>(points), 0.0f);
        curve.errors.assign(static_cast<std::size_t>(points), 0.0f);
        for (int i = 0; i < points; i++) {
            const double count = n[static_cast<std::size_t>(i)];
            if (count < 1)
                continue;
            const double s = sum[static_cast<std::size_t>(i)];
            curve.means[static_cast<std::size_t>(i)] = static_cast<float>(s / count);
            if (count < 2)
                continue;
            // Population variance from the running sums: changes of 4 and 6 give s = 10 and
            // squares = 52, so (52 - 50) / 2 = 1. The clamp keeps a rounding error below zero from
            // turning the root into NaN.
            double error = std::sqrt(std::max(squares[static_cast<std::size_t>(i)] - s * s / count, 0.0) / count);
            if (options.standardError)
                error /= std::sqrt(count);
            curve.errors[static_cast<std::size_t>(i)] = static_cast<float>(error);
        }
    }
    return result;
}

float storedSampleValue(float mean) {
    if (!std::isfinite(mean))
        return 0.0f;
    // Clamping first keeps the float within the range of long long, where the conversion is
    // defined. The mask then wraps negatives: -1.5 becomes -1 and is returned as 65535.
    const auto whole = static_cast<long long>(std::clamp(mean, -1e15f, 1e15f));
    return static_cast<float>(static_cast<std::uint16_t>(static_cast<unsigned long long>(whole) & 0xffffu));
}
