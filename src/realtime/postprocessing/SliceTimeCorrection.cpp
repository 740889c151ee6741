/*
 * Shifts each voxel's time course back by the fraction of a TR at which its slice was acquired. A
 * slice's place in the acquisition order gives its shift, and the shift gives the sinc weights, so
 * both are worked out once per slice. Each time course is copied before it is resampled, because
 * later time points still need the original neighbours. Linear interpolation also stands in for
 * sinc near the ends of the run.
 */
#include "realtime/postprocessing/SliceTimeCorrection.h"

#include "core/CubicSpline.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Descending order is handled by mirroring the slice number first. With 5 slices starting at the
// first, slices 0, 2, 4 get places 0, 1, 2 and slices 1, 3 get 3, 4. With 4 slices starting at the
// second, slices 1, 3 get 0, 1 and slices 0, 2 get 2, 3.
int sliceAcquisitionPosition(int slice, int nrOfSlices, bool descending, SliceInterleaving interleaving) {
    const int r = descending ? nrOfSlices - 1 - slice : slice;
    const bool even = r % 2 == 0;
    switch (interleaving) {
    case SliceInterleaving::FromFirstSlice:
        return even ? r / 2 : (nrOfSlices + 1) / 2 + (r - 1) / 2;
    case SliceInterleaving::FromSecondSlice:
        return even ? nrOfSlices / 2 + r / 2 : (r - 1) / 2;
    case SliceInterleaving::None:
        break;
    }
    return r;
}

// Place 3 at 100 ms per slice and a TR of 2000 ms gives 0.15. TR must not be 0. When the slices
// fit into the TR, the shift stays below 1, which the interpolation between t - 1 and t relies on.
float sliceTimeShift(int slice, int nrOfSlices, const SliceTimingOptions& options) {
    const int position = sliceAcquisitionPosition(slice, nrOfSlices, options.descending, options.interleaving);
    return static_cast<float>(position) * options.interSliceTime / options.TR;
}

void sincKernel(float shift, float weights[6]) {
    const double pi = 3.14159265358979323846;
    double sum = 0.0;
    for (int j = 0; j < 6; ++j) {
        // Distance, in volumes, of sample t - 3 + j from the wanted time t - shift; weight 3
        // therefore belongs to sample t itself.
        const float u = static_cast<float>(j - 3) + shift;
        const float x = static_cast<float>(static_cast<double>(u) * pi);
        float w;
        // sin(x) / x tends to 1 at 0, where the formula below would divide by zero.
        if (std::fabs(x) < 1e-5f)
            w = 1.0f;
        else if (std::fabs(x) == std::floor(std::fabs(x)))
            w = 0.0f;
        else
            w = (0.5f * std::cos(x / 3.5f) + 0.5f) * std::sin(x) / x;
        weights[j] = w;
        sum += w;
    }
    // With weights summing to 1, a constant time course keeps its level.
    const double scale = 1.0 / sum;
    for (int j = 0; j < 6; ++j)
        weights[j] = static_cast<float>(weights[j] * scale);
}

bool sliceTimingFits(int nrOfSlices, float interSliceTime, float TR) {
    return !(static_cast<float>(nrOfSlices) * interSliceTime > TR);
}

namespace {

unsigned short storedSliceTimeSample(float value) {
    const float limited = value < 0.0f ? 0.0f : (value > 65535.0f ? 65535.0f : value);
    return static_cast<unsigned short>(std::floor(limited + 0.5f));
}

} // namespace

void correctSliceScanTimes(unsigned short* const* volumes, int nrOfVolumes, const VolumeGrid& grid,
                           const SliceTimingOptions& options) {
    const int T = nrOfVolumes;
    if (T < 2)
        return;
    std::vector<float> y(T), out(T), second(T), abscissae(T);
    for (int t = 0; t < T; ++t)
        abscissae[t] = static_cast<float>(t);
    for (int z = 0; z < grid.slices; ++z) {
        const float shift = sliceTimeShift(z, grid.slices, options);
        float weights[6];
        if (options.interpolation == SliceTimeInterpolation::Sinc)
            sincKernel(shift, weights);
        for (int row = 0; row < grid.rows; ++row) {
            for (int column = 0; column < grid.columns; ++column) {
                const qint64 voxel = grid.index(column, row, z);
                for (int t = 0; t < T; ++t)
                    y[t] = static_cast<float>(static_cast<int16_t>(volumes[t][voxel]));
                switch (options.interpolation) {
                case SliceTimeInterpolation::CubicSpline:
                    splineSetup(abscissae.data(), y.data(), T, 0.0f, 0.0f, second.data());
                    // Starts at 1 because the wanted time t - shift lies before the first sample
                    // for t = 0 whenever the shift is above 0.
                    for (int t = 1; t < T; ++t) {
                        const float at = static_cast<float>(t) - shift;
                        // The spline's own evaluation leaves out its last knot; there it is the sample.
                        if (at >= static_cast<float>(T - 1))
                            out[t] = y[T - 1];
                        else
                            splineEvaluate(abscissae.data(), y.data(), second.data(), T, at, out[t]);
                    }
                    break;
                case SliceTimeInterpolation::Sinc:
                case SliceTimeInterpolation::Linear:
                    for (int t = 1; t < T; ++t) {
                        // The kernel reads y[t - 3] to y[t + 2], so the bounds keep it inside the
                        // run; with fewer than 7 volumes each time point is interpolated linearly.
                        if (options.interpolation == SliceTimeInterpolation::Sinc && t >= 3 && t <= T - 4) {
                            float sum = 0.0f;
                            for (int j = 0; j < 6; ++j)
                                sum += y[t - 3 + j] * weights[j];
                            out[t] = sum;
                        } else {
                            // With shift 0.25, samples 100 and 200 give 100 x 0.25 + 200 x 0.75 =
                            // 175.
                            out[t] = y[t - 1] * shift + y[t] * (1.0f - shift);
                        }
                    }
                    break;
                }
                for (int t = 1; t < T; ++t)
                    volumes[t][voxel] = storedSliceTimeSample(out[t]);
            }
        }
    }
}
