/*
 * Builds the predictor of a modelled condition by spreading boxcar heights over time with a
 * haemodynamic kernel. computeHrfKernel has to run first, as both convolutions only read the
 * kernel. On the volume grid, writeVolumeBoxcar fills a time course that convolveVolumeTimeCourse
 * then replaces in place. On the millisecond grid, clearMsecEvents and addMsecEvents maintain the
 * event lists, and convolveMsecEvents paints them onto a 1 ms buffer and evaluates the result per
 * volume. The kernel must belong to the same grid as the convolution it is handed to, which
 * neither function checks.
 */
#include "realtime/model/TaskPredictors.h"

#include "core/HaemodynamicResponse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

bool sameParameters(const HrfParameters& a, const HrfParameters& b) {
    return a.responsePeak == b.responsePeak && a.undershootPeak == b.undershootPeak &&
           a.responseDispersion == b.responseDispersion && a.undershootDispersion == b.undershootDispersion &&
           a.responseUndershootRatio == b.responseUndershootRatio && a.onset == b.onset && a.timeWindow == b.timeWindow;
}

} // namespace

bool HrfKernel::matches(int trMsOfRun, bool millisecondProtocol, const HrfParameters& p) const {
    // A default-constructed kernel has length 0 and so never matches. The parameters are compared
    // exactly, so the slightest change leads to a new kernel.
    return length > 0 && trMs == trMsOfRun && milliseconds == millisecondProtocol && sameParameters(parameters, p);
}

int roundedTrMs(float tr) {
    return static_cast<int>(std::floor(static_cast<double>(tr) + 0.5));
}

void computeHrfKernel(int trMs, bool millisecondProtocol, const HrfParameters& p, HrfKernel& kernel) {
    if (kernel.matches(trMs, millisecondProtocol, p))
        return;
    // A time step below 1 ms or a negative window would make the grid meaningless.
    const int stepMs = millisecondProtocol ? 1 : std::max(trMs, 1);
    HrfParameters used = p;
    // The negated comparison also catches a NaN window, which a plain test for below 0 would let
    // through.
    if (!(used.timeWindow >= 0.0f))
        used.timeWindow = 0.0f;
    const float stepSeconds = static_cast<float>(stepMs) / 1000.0f;
    const int oversampling = millisecondProtocol ? 1 : 16;
    const float parameters[7] = {used.responsePeak,
                                 used.undershootPeak,
                                 used.responseDispersion,
                                 used.undershootDispersion,
                                 used.responseUndershootRatio,
                                 used.onset,
                                 used.timeWindow};
    const int length = twoGammaHrfLength(stepSeconds, used.timeWindow);
    std::vector<double> response(static_cast<size_t>(length));
    twoGammaHrf(stepSeconds, parameters, oversampling, response.data());

    float sum = 0.0f;
    for (double value : response)
        sum += value;
    const float magnitude = std::fabs(sum);

    kernel.trMs = trMs;
    kernel.milliseconds = millisecondProtocol;
    // Keeps the caller's p, not the corrected copy: matches compares with what callers pass, so a
    // negative window stored as 0 would be computed again on each call.
    kernel.parameters = p;
    kernel.length = length;
    kernel.samples.resize(static_cast<size_t>(std::min(length, hrfKernelCapacity)));
    for (size_t i = 0; i < kernel.samples.size(); i++) {
        const float value = static_cast<float>(response[i]);
        // An all-zero response (sum 0) stays as it is instead of turning into NaN.
        kernel.samples[i] = magnitude > 0.0f ? value / magnitude : value;
    }
}

void writeVolumeBoxcar(const int* from, const int* to, int nrOfIntervals, float height, float* predictor,
                       int nrOfVolumes) {
    for (int i = 0; i < nrOfIntervals; i++) {
        // An interval from 0 to 12 in a run of 10 volumes fills indices 0 to 9, and one wholly
        // outside the run fills none. Volumes between the intervals keep their contents, so the
        // predictor must hold its baseline beforehand.
        const int first = std::max(from[i], 1);
        const int last = std::min(to[i], nrOfVolumes);
        for (int volume = first; volume <= last; volume++)
            predictor[volume - 1] = height;
    }
}

void clearMsecEvents(MsecEventLists& events) {
    events.count = 0;
    events.names.clear();
    events.starts.clear();
    events.ends.clear();
    events.values.clear();
}

void addMsecEvents(const int* from, const int* to, int nrOfIntervals, const QString& conditionName, float height,
                   MsecEventLists& events) {
    const float value = static_cast<float>(static_cast<int>(height * 1000.0f + 0.5f));
    for (int i = 0; i < nrOfIntervals; i++) {
        bool listed = false;
        for (int k = 0; k < events.count; k++) {
            if (events.starts[k] == from[i] && events.ends[k] == to[i]) {
                // The entry keeps the name of the condition that listed the interval first.
                events.values[k] = value;
                listed = true;
                break;
            }
        }
        if (listed)
            continue;
        events.starts.append(from[i]);
        events.ends.append(to[i]);
        events.names.append(conditionName);
        events.values.append(value);
        events.count++;
    }
}

void convolveVolumeTimeCourse(float* timeCourse, int n, const HrfKernel& kernel, float* scratch) {
    const int applied = static_cast<int>(kernel.samples.size());
    // The sums need their own buffer because later inputs must still be read unconvolved from
    // timeCourse.
    std::fill(scratch, scratch + n, 0.0f);
    for (int t = 0; t < n; t++) {
        const float input = timeCourse[t];
        // Cuts the response at the end of the run: with kernel samples 0.25 and 0.75 and the input
        // 0, 0, 1, only 0.25 lands, at index 2.
        const int lags = std::min(applied, n - t);
        for (int l = 0; l < lags; l++)
            scratch[t + l] += kernel.samples[static_cast<size_t>(l)] * input;
    }
    std::copy(scratch, scratch + n, timeCourse);
}

bool convolveMsecEvents(const MsecEventLists& events, int n, const HrfKernel& kernel, float* out,
                        std::vector<float>& upsampled) {
    if (n <= 0)
        return true;
    const int64_t tr = std::max(kernel.trMs, 1);
    const int64_t samples = tr * n;
    try {
        if (upsampled.size() < static_cast<size_t>(samples))
            upsampled.resize(static_cast<size_t>(samples));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // The buffer may be longer and hold old values from an earlier call; just the part in use is
    // cleared.
    std::fill(upsampled.begin(), upsampled.begin() + samples, 0.0f);
    for (int k = 0; k < events.count; k++) {
        const int64_t first = std::max<int64_t>(events.starts[k], 0);
        // The end is exclusive here, unlike in volume intervals: 0 to 1000 fills samples 0 to 999.
        // Where events overlap, the later one in the list wins.
        const int64_t end = std::min<int64_t>(events.ends[k], samples);
        const float value = events.values[k] / 1000.0f;
        for (int64_t t = first; t < end; t++)
            upsampled[static_cast<size_t>(t)] = value;
    }

    // Lags from 1 to length - 3, and never beyond the stored samples.
    const int64_t largestLag = std::min<int64_t>(kernel.length - 3, static_cast<int64_t>(kernel.samples.size()) - 1);
    std::fill(out, out + n, 0.0f);
    for (int64_t t = 0; t < samples; t++) {
        const float input = upsampled[static_cast<size_t>(t)];
        if (input == 0.0f)
            continue;
        // Starts at the first boundary after t: with a TR of 2000, t = 1999 reaches boundary 1 at
        // lag 1, and t = 2000 reaches boundary 2 at lag 2000. So out[0] stays 0. The lag grows
        // with the boundary, which is why the first one too large ends the loop.
        for (int64_t boundary = t / tr + 1; boundary < n; boundary++) {
            const int64_t lag = boundary * tr - t;
            if (lag > largestLag)
                break;
            out[boundary] += kernel.samples[static_cast<size_t>(lag)] * input;
        }
    }
    return true;
}
