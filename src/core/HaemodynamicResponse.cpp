/*
 * Computes a sampled response kernel: two gamma densities are evaluated on a fine grid, combined,
 * thinned to one value per RT and scaled to their peak. The caller allocates the output, and
 * twoGammaHrfLength gives both the caller and twoGammaHrf the same sample count.
 */
#include "core/HaemodynamicResponse.h"

#include "core/NumericArrays.h"
#include "core/Statistics.h"

#include <cmath>

bool gammaDensity(int n, const double* t, double shape, double rate, double* out) {
    // Working with logarithms keeps large powers and gamma values from overflowing before they
    // cancel.
    const double logGammaShape = logGamma(static_cast<float>(shape));
    const double logRate = std::log(rate);
    for (int i = 0; i < n; ++i) {
        if (t[i] > 0)
            out[i] = std::exp((shape - 1) * std::log(t[i]) + shape * logRate - rate * t[i] - logGammaShape);
        else
            out[i] = 0;
    }
    return true;
}

int twoGammaHrfLength(float RT, float p6) {
    // The quotient is truncated and time 0 adds one: RT 2 with p6 32 or 33 gives 17 samples.
    return static_cast<int>(p6 / RT) + 1;
}

bool twoGammaHrf(float RT, const float* p, int T, double* out) {
    const double dt = static_cast<double>(RT) / T;
    const int nFine = static_cast<int>(p[6] / dt) + 1;
    double* times = dvector(0, nFine - 1);
    double* response = dvector(0, nFine - 1);
    double* undershoot = dvector(0, nFine - 1);
    double* combined = dvector(0, nFine - 1);

    // Times in units of dt: the rates below are per fine-grid step.
    const double onsetSteps = p[5] / dt;
    for (int i = 0; i < nFine; ++i)
        times[i] = i - onsetSteps;
    // Shape over rate is the mean, here p[0] / dt steps or p[0] seconds, whatever the dispersion
    // p[2].
    gammaDensity(nFine, times, static_cast<double>(p[0]) / p[2], dt / p[2], response);
    gammaDensity(nFine, times, static_cast<double>(p[1]) / p[3], dt / p[3], undershoot);
    for (int i = 0; i < nFine; ++i)
        combined[i] = p[4] < 0.001f ? -undershoot[i] : response[i] - undershoot[i] / p[4];

    const int nOut = twoGammaHrfLength(RT, p[6]);
    for (int k = 0; k < nOut; ++k) {
        // The wide type prevents overflow, and the bound check covers a last sample that rounding
        // puts past the fine grid.
        const long long fineIndex = static_cast<long long>(k) * T;
        out[k] = fineIndex < nFine ? combined[fineIndex] : 0.0;
    }

    // Scale to the peak (not to unit sum).
    double largest = -100;
    double smallest = 100;
    for (int k = 0; k < nOut; ++k) {
        if (out[k] > largest)
            largest = out[k];
        if (out[k] < smallest)
            smallest = out[k];
    }
    const float peak =
        static_cast<float>(std::fabs(largest) >= std::fabs(smallest) ? std::fabs(largest) : std::fabs(smallest));
    // A nearly flat kernel stays unscaled instead of being divided by almost zero.
    if (peak >= 0.0001f)
        for (int k = 0; k < nOut; ++k)
            out[k] /= peak;

    free_dvector(times, 0, nFine - 1);
    free_dvector(response, 0, nFine - 1);
    free_dvector(undershoot, 0, nFine - 1);
    free_dvector(combined, 0, nFine - 1);
    return true;
}
