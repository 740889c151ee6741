/*
 * Computes the B-spline coefficients that interpolate a volume, evaluates spline weights, and
 * copies single lines between volumes and work buffers. The transform is separable:
 * directBSplineTransform takes poles and gain from bsplinePoles, picks a line filter by boundary
 * rule and runs it over rows, then columns, then towers, each pass working on the result of the
 * one before. A line filter applies the gain once and then, for each pole, a forward and a
 * backward recursion; the three filters differ in how they start these at the ends of the line.
 * Nothing is kept between calls.
 */
#include "coreg/BSpline.h"

#include "coreg/RegistrationMessages.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double singleEpsilon = 1.192092896e-7;

// Smallest k for which |z|^k has fallen to singleEpsilon, where the boundary sums may stop. For
// the cubic pole -0.268 the quotient is 6.92 / 0.572 = 12.1, so 13. z must be non-zero and smaller
// than 1 in size.
int poleHorizon(double z) {
    return static_cast<int>(std::ceil(std::log10(singleEpsilon) / std::log10(std::fabs(z))));
}

// Centred B-spline of degree n >= 4 at |t| from the truncated-power sum; 0 from (n + 1) / 2 on.
double higherDegreeWeight(int n, double t) {
    // The spline is even, so only |t| matters. For n = 4 and t = 0 the terms are 2.5^4 - 5 * 1.5^4
    // + 10 * 0.5^4 = 14.375, and dividing by 4! gives 0.599.
    const double a = std::fabs(t);
    if (a >= (n + 1) / 2.0)
        return 0.0;
    double factorial = 1.0;
    for (int i = 2; i <= n; i++)
        factorial *= i;
    double sum = 0.0;
    double binomial = 1.0; // C(n + 1, i)
    for (int i = 0; i <= n + 1; i++) {
        const double u = a + (n + 1) / 2.0 - i;
        if (u > 0.0)
            sum += (i % 2 ? -1.0 : 1.0) * binomial * std::pow(u, n);
        // Steps C(n + 1, i) to C(n + 1, i + 1), so it has to run for skipped terms too.
        binomial = binomial * (n + 1 - i) / (i + 1);
    }
    return sum / factorial;
}

using LineFilter = void (*)(const double*, double*, int, double, const double*, int);

// A line of one sample is its own coefficient: no gain there.
void scaleCopy(const double* input, double* output, int n, double gain) {
    if (n == 1) {
        output[0] = input[0];
        return;
    }
    for (int k = 0; k < n; k++)
        output[k] = input[k] * gain;
}

// Works in place and does not compute c[0]: the caller must have put the starting value there,
// because the later elements build on it.
void causalPass(double* c, int n, double z) {
    for (int k = 1; k < n; k++)
        c[k] += z * c[k - 1];
}

// Mirror image of causalPass; here c[n - 1] must hold its final value on entry.
void anticausalPass(double* c, int n, double z) {
    for (int k = n - 2; k >= 0; k--)
        c[k] += z * c[k + 1];
}

} // namespace

// The clamp comes before the cast because converting a double outside the byte range is undefined.
// 99.5 gives 100 and 300 gives 225.
uint8_t roundToGreyByte(double v) {
    const double r = v >= 0.0 ? std::trunc(v + 0.5) : std::floor(v + 0.5);
    if (r <= 0.0)
        return 0;
    if (r >= 225.0)
        return 225;
    return static_cast<uint8_t>(r);
}

double bsplineWeight(int degree, int k, double x) {
    const double t = x - k;
    const double a = std::fabs(t);
    switch (degree) {
    case 0:
        // Half-open, so that a point midway between two samples counts once: x = 0.5 gives 0 for k
        // = 0 and 1 for k = 1.
        return (t >= -0.5 && t < 0.5) ? 1.0 : 0.0;
    case 1:
        return a <= 1.0 ? 1.0 - a : 0.0;
    case 2:
        if (a < 0.5)
            return 0.75 - t * t;
        if (a < 1.5)
            return (a - 1.5) * (a - 1.5) / 2.0;
        return 0.0;
    case 3:
        // The two pieces meet at a = 1, where both give 1/6.
        if (a < 1.0)
            return 2.0 / 3.0 - t * t * (2.0 - a) / 2.0;
        if (a < 2.0)
            return (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
        return 0.0;
    case 4:
    case 5:
    case 6:
    case 7:
        return higherDegreeWeight(degree, t);
    default:
        return 0.0;
    }
}

// Only as many entries of poles are written as the returned count says. The poles are negative and
// smaller than 1 in size, which makes the recursions decay.
int bsplinePoles(int degree, double poles[3], double* gain) {
    int count = 0;
    switch (degree) {
    case 2:
        poles[0] = std::sqrt(8.0) - 3.0;
        count = 1;
        break;
    case 3:
        poles[0] = std::sqrt(3.0) - 2.0;
        count = 1;
        break;
    case 4:
        poles[0] = std::sqrt(664.0 - std::sqrt(438976.0)) + std::sqrt(304.0) - 19.0;
        poles[1] = std::sqrt(664.0 + std::sqrt(438976.0)) - std::sqrt(304.0) - 19.0;
        count = 2;
        break;
    case 5:
        poles[0] = (std::sqrt(270.0 - std::sqrt(70980.0)) + std::sqrt(105.0) - 13.0) / 2.0;
        poles[1] = (std::sqrt(270.0 + std::sqrt(70980.0)) - std::sqrt(105.0) - 13.0) / 2.0;
        count = 2;
        break;
    // Degrees 6 and 7 return at once with a tabulated gain, which agrees with the product formed
    // below for the lower degrees.
    case 6:
        poles[0] = -0.48829458930304476;
        poles[1] = -0.08167927107623751;
        poles[2] = -0.0014141518083258177;
        *gain = 2.598975999348578;
        return 3;
    case 7:
        poles[0] = -0.5352804307964382;
        poles[1] = -0.12255461519232669;
        poles[2] = -0.009148694809608277;
        *gain = 3.0248282036441845;
        return 3;
    default:
        *gain = 1.0;
        return 0;
    }
    // The two recursions of a pole multiply a constant line by 1 / (1 - z)^2, so this factor keeps
    // a constant unchanged. For degree 3 it is 1.268^2 = 1.608.
    double g = 1.0;
    for (int i = 0; i < count; i++)
        g *= (1.0 - poles[i]) * (1.0 - poles[i]);
    *gain = g;
    return count;
}

void filterLineMirror(const double* input, double* output, int n, double gain, const double* poles, int poleCount) {
    scaleCopy(input, output, n, gain);
    if (n == 1)
        return;
    for (int p = 0; p < poleCount; p++) {
        const double z = poles[p];
        const int horizon = poleHorizon(z);
        // Horner evaluation of the sum of z^k times sample k, the value the forward recursion
        // would have at index 0 after running in over the mirrored samples. mirrorIndex lets the
        // horizon exceed the line length. The sum must be complete before output[0] is
        // overwritten.
        double sum = output[mirrorIndex(horizon, n)];
        for (int k = horizon - 1; k >= 0; k--)
            sum = sum * z + output[mirrorIndex(k, n)];
        // The forward pass overwrites the last sample, which the backward start still needs.
        const double last = output[n - 1];
        output[0] = sum;
        causalPass(output, n, z);
        // Closed form of the infinite backward sum, possible because the extension is symmetric
        // about the last sample. A line of ones has the forward value 1 / (1 - z) here and gets 1
        // / (1 - z)^2.
        output[n - 1] = (2.0 * output[n - 1] - last) / (1.0 - z * z);
        anticausalPass(output, n, z);
    }
}

// The recursions start from the first sample and the last forward value as they stand, as if only
// zeros lay beyond the ends.
void filterLineFinite(const double* input, double* output, int n, double gain, const double* poles, int poleCount) {
    scaleCopy(input, output, n, gain);
    if (n == 1)
        return;
    for (int p = 0; p < poleCount; p++) {
        causalPass(output, n, poles[p]);
        anticausalPass(output, n, poles[p]);
    }
}

void filterLinePeriodic(const double* input, double* output, int n, double gain, const double* poles, int poleCount) {
    scaleCopy(input, output, n, gain);
    if (n == 1)
        return;
    std::vector<double> before(static_cast<size_t>(n));
    for (int p = 0; p < poleCount; p++) {
        const double z = poles[p];
        const int horizon = poleHorizon(z);
        // Both boundary sums need the line as it was before this pole, and the passes work in
        // place. The copy is renewed because each pole filters the result of the previous one.
        std::memcpy(before.data(), output, sizeof(double) * static_cast<size_t>(n));
        double start = 0.0;
        double zk = 1.0;
        // Walks backwards from sample 0 around the period. A remainder of a negative number can be
        // negative, hence the added n: for n = 4 and k = 5, -1 becomes 3.
        for (int k = 0; k <= horizon + 1; k++, zk *= z)
            start += zk * before[static_cast<size_t>(((-k) % n + n) % n)];
        output[0] = start;
        causalPass(output, n, z);
        // Sum over the samples after the last one, wrapped to the start. It begins with weight z
        // because sample n - 1 is already contained in the forward value.
        double tail = 0.0;
        zk = z;
        for (int k = 1; k <= horizon + 1; k++, zk *= z)
            tail += zk * before[static_cast<size_t>((n - 1 + k) % n)];
        output[n - 1] = (output[n - 1] + tail) / (1.0 - z * z);
        anticausalPass(output, n, z);
    }
}

int directBSplineTransform(const double* input, double* output, int nx, int ny, int nz, int degree, int boundary) {
    const size_t total = static_cast<size_t>(nx) * ny * nz;
    // Splines of degree 0 and 1 take the value of their coefficients at the samples, so the
    // samples are already the result.
    if (degree == 0 || degree == 1) {
        if (input != output)
            std::memmove(output, input, total * sizeof(double));
        return 0;
    }
    if (degree < 0 || degree > 7)
        return registrationFailure("ERROR - Unknown degree");
    double poles[3];
    double gain = 1.0;
    const int poleCount = bsplinePoles(degree, poles, &gain);
    LineFilter filter = nullptr;
    switch (boundary) {
    case 0:
        filter = filterLineFinite;
        break;
    case 1:
        filter = filterLineMirror;
        break;
    case 2:
        filter = filterLinePeriodic;
        break;
    default:
        return registrationFailure("ERROR - Unknown boundary");
    }
    const size_t slice = static_cast<size_t>(nx) * ny;
    // This pass also carries the data from input to output, so it has to run even when nx is 1;
    // the later passes read output only.
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++) {
            const size_t row = z * slice + static_cast<size_t>(y) * nx;
            filter(input + row, output + row, nx, gain, poles, poleCount);
        }
    if (ny > 1) {
        // Samples of a column lie nx apart while the filters need contiguous data, so each column
        // goes through a work line.
        std::vector<double> line(static_cast<size_t>(ny));
        for (int z = 0; z < nz; z++)
            for (int x = 0; x < nx; x++) {
                double* first = output + z * slice + x;
                for (int y = 0; y < ny; y++)
                    line[static_cast<size_t>(y)] = first[static_cast<size_t>(y) * nx];
                filter(line.data(), line.data(), ny, gain, poles, poleCount);
                for (int y = 0; y < ny; y++)
                    first[static_cast<size_t>(y) * nx] = line[static_cast<size_t>(y)];
            }
    }
    if (nz > 1) {
        // Towers are filtered a row of x at a time so that the volume is read in memory order.
        std::vector<double> towers(static_cast<size_t>(nz) * nx);
        std::vector<double> line(static_cast<size_t>(nz));
        // towers holds the x-z plane of the current y, with the sample of x at depth z at z * nx +
        // x.
        for (int y = 0; y < ny; y++) {
            for (int z = 0; z < nz; z++)
                std::memcpy(&towers[static_cast<size_t>(z) * nx], output + z * slice + static_cast<size_t>(y) * nx,
                            sizeof(double) * static_cast<size_t>(nx));
            for (int x = 0; x < nx; x++) {
                for (int z = 0; z < nz; z++)
                    line[static_cast<size_t>(z)] = towers[static_cast<size_t>(z) * nx + x];
                filter(line.data(), line.data(), nz, gain, poles, poleCount);
                for (int z = 0; z < nz; z++)
                    towers[static_cast<size_t>(z) * nx + x] = line[static_cast<size_t>(z)];
            }
            for (int z = 0; z < nz; z++)
                std::memcpy(output + z * slice + static_cast<size_t>(y) * nx, &towers[static_cast<size_t>(z) * nx],
                            sizeof(double) * static_cast<size_t>(nx));
        }
    }
    return 0;
}

int directBSplineTransformMirror(const double* input, double* output, int nx, int ny, int nz, int degree) {
    if (directBSplineTransform(input, output, nx, ny, nz, degree, 1) != 0)
        return registrationFailure("ERROR - Unable to perform direct B-spline transform (mirror boundary)");
    return 0;
}

void convolveLineMirror(const double* input, float* output, int n, int origin, const double* kernel, int kernelLength) {
    // h is how far the window reaches back from i. Length 3 and origin 0 give h = 1, so kernel[2]
    // meets input[i - 1] and kernel[0] meets input[i + 1]. An even length reaches one sample
    // further back than forward: length 4 gives i - 2 to i + 1.
    const int h = (kernelLength - 1) / 2 + origin + (kernelLength % 2 == 0 ? 1 : 0);
    for (int i = 0; i < n; i++) {
        double sum = 0.0;
        for (int j = 0; j < kernelLength; j++)
            sum += kernel[kernelLength - 1 - j] * input[mirrorIndex(i - h + j, n)];
        output[i] = static_cast<float>(sum);
    }
}

namespace {

// start and stride count elements, not bytes. The caller must keep start + (count - 1) * stride
// inside the volume.
template <typename Voxel, typename Line>
void gatherLine(const Voxel* volume, size_t start, size_t stride, Line* line, int count) {
    for (int i = 0; i < count; i++)
        line[i] = static_cast<Line>(volume[start + static_cast<size_t>(i) * stride]);
}

void scatterBytes(uint8_t* volume, size_t start, size_t stride, const double* line, int count) {
    for (int i = 0; i < count; i++)
        volume[start + static_cast<size_t>(i) * stride] = roundToGreyByte(line[i]);
}

// Widened to size_t before multiplying, so that large volumes do not overflow int. With nx = 4 and
// ny = 3, voxel (1, 2, 1) is 1 + 4 * (2 + 3) = 21.
size_t voxelIndex(int x, int y, int z, int nx, int ny) {
    return static_cast<size_t>(x) + static_cast<size_t>(nx) * (static_cast<size_t>(y) + static_cast<size_t>(ny) * z);
}

} // namespace

// x, y, z name the first voxel of the line, here and in the functions below, so a row starting at
// x has nx - x voxels left.
void getRowU8(const uint8_t* volume, int x, int y, int z, int nx, int ny, double* line, int count) {
    gatherLine(volume, voxelIndex(x, y, z, nx, ny), 1, line, count);
}
void getColumnU8(const uint8_t* volume, int x, int y, int z, int nx, int ny, double* line, int count) {
    gatherLine(volume, voxelIndex(x, y, z, nx, ny), static_cast<size_t>(nx), line, count);
}
void getTowerU8(const uint8_t* volume, int x, int y, int z, int nx, int ny, double* line, int count) {
    gatherLine(volume, voxelIndex(x, y, z, nx, ny), static_cast<size_t>(nx) * ny, line, count);
}
void getColumnFloat(const float* volume, int x, int y, int z, int nx, int ny, double* line, int count) {
    gatherLine(volume, voxelIndex(x, y, z, nx, ny), static_cast<size_t>(nx), line, count);
}
void getTowerFloat(const float* volume, int x, int y, int z, int nx, int ny, double* line, int count) {
    gatherLine(volume, voxelIndex(x, y, z, nx, ny), static_cast<size_t>(nx) * ny, line, count);
}
// The line is already float, so values are stored without the rounding and clamping of the byte
// writers.
void putColumnFloat(float* volume, int x, int y, int z, int nx, int ny, const float* line, int count) {
    const size_t start = voxelIndex(x, y, z, nx, ny);
    for (int i = 0; i < count; i++)
        volume[start + static_cast<size_t>(i) * nx] = line[i];
}
void putRowU8(uint8_t* volume, int x, int y, int z, int nx, int ny, const double* line, int count) {
    scatterBytes(volume, voxelIndex(x, y, z, nx, ny), 1, line, count);
}
void putColumnU8(uint8_t* volume, int x, int y, int z, int nx, int ny, const double* line, int count) {
    scatterBytes(volume, voxelIndex(x, y, z, nx, ny), static_cast<size_t>(nx), line, count);
}
void putTowerU8(uint8_t* volume, int x, int y, int z, int nx, int ny, const double* line, int count) {
    scatterBytes(volume, voxelIndex(x, y, z, nx, ny), static_cast<size_t>(nx) * ny, line, count);
}
