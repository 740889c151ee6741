/*
 * Reduces a 16-bit volume to K levels through a lookup table in which entry j belongs to the grey
 * value minimum + j. quantizeVolume fills the table evenly, or from class centres found by
 * histogram equalization or Lloyd-Max iteration, and applyTable writes the output and its error
 * figures. Thresholds and kernels are in bin units, with the count of bin j spread evenly from j -
 * 0.5 to j + 0.5. The histogram array is reused as the table, so the centres must be found before
 * the first entry is overwritten.
 */
#include "coreg/Quantization.h"

#include "coreg/RegistrationMessages.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Grey values from -2 to 5 give 8 bins and minimum -2. The volume needs at least one voxel. The
// caller owns the array and frees it with delete[]; on failure the outputs stay unset.
int getHistogram(double** histogram, int* nbins, int* minimum, const int16_t* volume, int nx, int ny, int nz) {
    const size_t n = static_cast<size_t>(nx) * ny * nz;
    int low = volume[0], high = volume[0];
    for (size_t i = 1; i < n; i++) {
        low = std::min<int>(low, volume[i]);
        high = std::max<int>(high, volume[i]);
    }
    // Reached when the volume holds both -32768 and 32767; 65535 bins still pass.
    if (high - low >= 65535)
        return registrationFailure("ERROR - Too many levels");
    const int count = high - low + 1;
    auto* bins = new double[static_cast<size_t>(count)]();
    for (size_t i = 0; i < n; i++)
        bins[volume[i] - low] += 1.0;
    *histogram = bins;
    *nbins = count;
    *minimum = low;
    return 0;
}

// Places the thresholds so that the K classes hold equal counts. The array first holds target
// counts, which are then replaced by positions. Counts 2 and 6 with K = 2 give the target 4, which
// lies in bin 1 at (4 - 2) / 6 - 0.5 + 1 = 0.83.
int equalizationThresholds(const double* histogram, double* thresholds, int nbins, int K) {
    std::vector<double> cumulative(static_cast<size_t>(nbins));
    double running = 0.0;
    for (int j = 0; j < nbins; j++)
        cumulative[static_cast<size_t>(j)] = running += histogram[j];
    const double total = cumulative[static_cast<size_t>(nbins - 1)];
    if (total * total == 0.0)
        return registrationFailure("ERROR - Histogram is empty");
    for (int k = 1; k <= K; k++)
        thresholds[k - 1] = k * total / K;
    if (K < 2) {
        thresholds[0] = nbins - 0.5;
        return 0;
    }
    int placed = 0;
    for (int j = 0; j < nbins && placed < K - 1; j++) {
        const double before = j == 0 ? 0.0 : cumulative[static_cast<size_t>(j - 1)];
        // One tall bin may hold several thresholds, hence the loop. Both conditions together imply
        // histogram[j] > 0, so the division below is defined.
        while (placed < K - 1 && thresholds[placed] >= before &&
               cumulative[static_cast<size_t>(j)] > thresholds[placed]) {
            thresholds[placed] = (thresholds[placed] - before) / histogram[j] - 0.5 + j;
            placed++;
        }
    }
    // The upper edge of the last bin closes the last class and keeps histogramCentroids inside the
    // histogram.
    thresholds[K - 1] = nbins - 0.5;
    return 0;
}

// Finds the mean position of the counts in each class from a partial first bin, whole bins and a
// partial last bin. Thresholds must ascend. Counts 2 and 6 with thresholds 0.83 and 1.5 give class
// 0 the mass 2 + 2 and the moment 0 + 1.33, so its kernel is 0.33.
void histogramCentroids(const double* histogram, const double* thresholds, int K, double* kernels) {
    double a = -0.5;
    int j = 0;
    for (int i = 0; i < K; i++) {
        const double b = thresholds[i];
        while (a > j + 0.5)
            j++;
        double mass, moment;
        if (b <= j + 0.5) {
            mass = (b - a) * histogram[j];
            moment = (b * b - a * a) * histogram[j] / 2.0;
        } else {
            mass = (j + 0.5 - a) * histogram[j];
            moment = ((j + 0.5) * (j + 0.5) - a * a) * histogram[j] / 2.0;
            int k = j + 1;
            while (b > k + 0.5) {
                mass += histogram[k];
                moment += k * histogram[k];
                k++;
            }
            mass += (b - k + 0.5) * histogram[k];
            moment += (b * b - (k - 0.5) * (k - 0.5)) * histogram[k] / 2.0;
            j = k;
        }
        // An empty class has no mean, so its middle is used instead of dividing by zero.
        kernels[i] = mass == 0.0 ? (a + b) / 2.0 : moment / mass;
        a = b;
    }
}

void midpointThresholds(const double* kernels, double* thresholds, int K) {
    for (int i = 0; i + 1 < K; i++)
        thresholds[i] = (kernels[i] + kernels[i + 1]) / 2.0;
}

// Alternates between moving kernels to their class centroids and thresholds to the midpoints
// between kernels; the last threshold stays at the histogram's edge. It stops once the squared
// change relative to the previous thresholds is within tolerance, which must not be negative. On
// return the thresholds are the midpoints of the returned kernels.
int lloydMaxIterate(const double* histogram, double* thresholds, int K, double* kernels, double tolerance) {
    std::vector<double> previous(thresholds, thresholds + K);
    for (;;) {
        histogramCentroids(histogram, thresholds, K, kernels);
        midpointThresholds(kernels, thresholds, K);
        double change = 0.0, size = 0.0;
        for (int i = 0; i < K; i++) {
            const double d = thresholds[i] - previous[static_cast<size_t>(i)];
            change += d * d;
            size += previous[static_cast<size_t>(i)] * previous[static_cast<size_t>(i)];
        }
        std::memcpy(previous.data(), thresholds, sizeof(double) * static_cast<size_t>(K));
        const double d = change / size;
        if (!(d > tolerance))
            return 0;
    }
}

// The thresholds are dropped here. quantizeVolume later splits at midpoints between kernels, so
// the final classes need not hold equal counts.
int equalizeHistogram(const double* histogram, int nbins, int K, double* kernels) {
    std::vector<double> thresholds(static_cast<size_t>(K));
    if (equalizationThresholds(histogram, thresholds.data(), nbins, K) != 0)
        return registrationFailure("ERROR - Unable to equalize histogram");
    histogramCentroids(histogram, thresholds.data(), K, kernels);
    return 0;
}

int posterizeHistogram(const double* histogram, int nbins, int K, double* kernels, double tolerance) {
    std::vector<double> thresholds(static_cast<size_t>(K));
    if (equalizationThresholds(histogram, thresholds.data(), nbins, K) != 0)
        return registrationFailure("ERROR - Unable to equalize histogram");
    if (lloydMaxIterate(histogram, thresholds.data(), K, kernels, tolerance) != 0)
        return registrationFailure("ERROR - Unable to converge");
    return 0;
}

void uniformLevels(double* table, int nbins, int K, double low, double high) {
    // A single bin or a single class has no spread of levels: every bin takes the low value.
    if (nbins < 2 || K < 2) {
        for (int j = 0; j < nbins; j++)
            table[j] = low;
        return;
    }
    // Rounds to the nearest of K evenly spaced levels: 5 bins with K = 3 from 0 to 100 get 0, 50,
    // 50, 100, 100.
    for (int j = 0; j < nbins; j++)
        table[j] = low + (high - low) * std::floor(static_cast<double>(j) * (K - 1) / (nbins - 1) + 0.5) / (K - 1);
}

// Works on counts instead of single voxels. It builds its own histogram because the one in
// quantizeVolume has become the table by now. table must start at the volume's minimum.
int quantizationSnr(const int16_t* volume, const double* table, double* meanSquaredError, double* snrDb, int nx, int ny,
                    int nz) {
    double* histogram = nullptr;
    int nbins = 0, minimum = 0;
    if (getHistogram(&histogram, &nbins, &minimum, volume, nx, ny, nz) != 0)
        return registrationFailure("ERROR - Unable to get histogram");
    // A signal sum of 1000 against an error sum of 10 gives 20 dB. If either sum is zero the ratio
    // is reported as 0 dB, even for an exact reproduction.
    double signal = 0.0, error = 0.0, count = 0.0;
    for (int j = 0; j < nbins; j++) {
        const double v = minimum + j;
        const double n = histogram[j];
        signal += v * v * n;
        error += (v - table[j]) * (v - table[j]) * n;
        count += n;
    }
    delete[] histogram;
    *snrDb = (signal == 0.0 || error == 0.0) ? 0.0 : 10.0 * std::log10(signal / error);
    *meanSquaredError = count == 0.0 ? 0.0 : error / count;
    return 0;
}

int applyLevelsFloat(const int16_t* volume, double* meanSquaredError, double* snrDb, int nx, int ny, int nz,
                     float* output, const double* table, int minimum) {
    if (quantizationSnr(volume, table, meanSquaredError, snrDb, nx, ny, nz) != 0)
        return registrationFailure("ERROR - Unable to compute signal to noise ratio");
    const size_t n = static_cast<size_t>(nx) * ny * nz;
    for (size_t i = 0; i < n; i++)
        output[i] = static_cast<float>(table[volume[i] - minimum]);
    return 0;
}

int applyLevelsShort(const int16_t* volume, double* meanSquaredError, double* snrDb, int nx, int ny, int nz,
                     int16_t* output, double* table, int minimum, int nbins) {
    // Rounding comes before the error is measured, so the figures describe the values written: 2.5
    // becomes 3 and -2.5 becomes -2.
    for (int j = 0; j < nbins; j++)
        table[j] = std::floor(table[j] + 0.5);
    if (quantizationSnr(volume, table, meanSquaredError, snrDb, nx, ny, nz) != 0)
        return registrationFailure("ERROR - Unable to compute signal to noise ratio");
    const size_t n = static_cast<size_t>(nx) * ny * nz;
    for (size_t i = 0; i < n; i++)
        output[i] = static_cast<int16_t>(table[volume[i] - minimum]);
    return 0;
}

namespace {

// outputType decides how the untyped outputData is written, so the buffer must hold int16_t for 0
// and float otherwise.
int applyTable(QuantizationRequest* r, double* table, int minimum, int nbins) {
    const bool shortOutput = r->outputType == 0;
    const int result = shortOutput
                           ? applyLevelsShort(r->inputData, &r->meanSquaredError, &r->snrDb, r->nx, r->ny, r->nz,
                                              static_cast<int16_t*>(r->outputData), table, minimum, nbins)
                           : applyLevelsFloat(r->inputData, &r->meanSquaredError, &r->snrDb, r->nx, r->ny, r->nz,
                                              static_cast<float*>(r->outputData), table, minimum);
    if (result != 0)
        return registrationFailure(shortOutput ? "ERROR - Unable to build (short) output image"
                                               : "ERROR - Unable to build (float) output image");
    return 0;
}

} // namespace

// mode 0 spaces levels evenly, 1 equalizes and 2 posterizes. labelTag 3 writes grey values and 4
// writes labels that start at firstLabel and grow by labelStep; float output accepts 3 alone.
int quantizeVolume(QuantizationRequest* r) {
    if (r->inputType != 0)
        return registrationFailure("ERROR - Input has to be of type (short)");
    const bool shortOutput = r->outputType == 0;
    if (!shortOutput && r->labelTag != 3)
        return registrationFailure("ERROR - Inconsistent parameters");
    double* histogram = nullptr;
    int nbins = 0, minimum = 0;
    if (getHistogram(&histogram, &nbins, &minimum, r->inputData, r->nx, r->ny, r->nz) != 0)
        return registrationFailure("ERROR - Unable to get histogram");
    const std::unique_ptr<double[]> table(histogram); // the histogram becomes the lookup table
    const int K = static_cast<int>(r->levelCount);
    if (r->mode == 0) {
        if (shortOutput && r->labelTag == 4) {
            // The last label has to fit 16 bits: 8 levels from 5 in steps of 10 end at 75.
            const long last = static_cast<long>(K - 1) * r->labelStep + r->firstLabel;
            if (last > 32767 || last < -32768)
                return registrationFailure("ERROR - Too large label step or too many levels");
            uniformLevels(table.get(), nbins, K, r->firstLabel, static_cast<double>(last));
        } else if (!shortOutput || r->labelTag == 3) {
            uniformLevels(table.get(), nbins, K, minimum, minimum + nbins - 1);
        } else {
            return registrationFailure("ERROR - Unknown label tag");
        }
        return applyTable(r, table.get(), minimum, nbins);
    }
    if (r->mode != 1 && r->mode != 2)
        return registrationFailure("ERROR - Unknown mode tag");
    std::vector<double> kernels(static_cast<size_t>(K));
    if (r->mode == 1 && equalizeHistogram(table.get(), nbins, K, kernels.data()) != 0)
        return registrationFailure("ERROR - Unable to find kernels for histogram equalization");
    if (r->mode == 2 && posterizeHistogram(table.get(), nbins, K, kernels.data(), r->tolerance) != 0)
        return registrationFailure("ERROR - Unable to find kernels for histogram posterization");
    if (shortOutput && r->labelTag != 3 && r->labelTag != 4)
        return registrationFailure("ERROR - Unknown label tag");
    const bool labels = shortOutput && r->labelTag == 4;
    // j runs on across the classes, so each bin is set once and the kernels must ascend. A bin
    // exactly on the decision goes up: kernels 2 and 4 decide at 3, and bin 3 takes the upper
    // value.
    int j = 0;
    for (int i = 0; i + 1 < K; i++) {
        const double decision = (kernels[static_cast<size_t>(i)] + kernels[static_cast<size_t>(i + 1)]) / 2.0;
        const double value = labels ? r->firstLabel + i * r->labelStep : minimum + kernels[static_cast<size_t>(i)];
        for (; j < nbins && j < decision; j++)
            table[static_cast<size_t>(j)] = value;
    }
    const double lastValue =
        labels ? r->firstLabel + (K - 1) * r->labelStep : minimum + kernels[static_cast<size_t>(K - 1)];
    // The top class takes the remaining bins; with K = 1 that is the whole table.
    for (; j < nbins; j++)
        table[static_cast<size_t>(j)] = lastValue;
    return applyTable(r, table.get(), minimum, nbins);
}
