/*
 * Carries a byte volume and its mask through an affine transformation, and computes gradient
 * volumes from a spline model of the same kind of data. Both resampling routines end in
 * sampleSlices, which walks the output voxels, finds the input position of each and either takes
 * the nearest voxel or lets interpolateAt sum weighted neighbours. Cubic interpolation needs
 * B-spline coefficients in place of grey values, so they must be computed before sampling. The
 * gradients are separable: one pass per axis, with a derivative kernel on the axis in question and
 * smoothing on the other two.
 */
#include "coreg/Resampling.h"

#include "coreg/BSpline.h"
#include "coreg/RegistrationMessages.h"

#include "core/DialogHandler.h"

#include <QCoreApplication>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Taps of one axis: the sample indices (mirror-mapped) and their weights.
template <int Degree> struct AxisTaps {
    // Linear interpolation needs two neighbours, cubic needs four; the code uses degrees 1 and 3
    // only.
    static constexpr int count = Degree == 1 ? 2 : 4;
    int index[count];
    double weight[count];

    // Splits the position into a whole part and a fraction f and weights the neighbours so that
    // the weights sum to 1. For p = 2.25 the linear taps are samples 2 and 3 with weights 0.75 and
    // 0.25; the cubic taps start one lower and cover samples 1 to 4.
    void set(double p, int n) {
        // floor, unlike a cast, keeps f within 0..1 for negative positions: -0.25 gives base -1
        // and f 0.75.
        const double base = std::floor(p);
        const double f = p - base;
        const int first = static_cast<int>(base) - (Degree == 1 ? 0 : 1);
        if constexpr (Degree == 1) {
            weight[0] = 1.0 - f;
            weight[1] = f;
        } else {
            const double g = 1.0 - f;
            // Cubic B-spline weights. At f = 0 they are 1/6, 2/3, 1/6 and 0, so even a position
            // exactly on a voxel mixes three coefficients.
            weight[0] = g * g * g / 6.0;
            weight[1] = 2.0 / 3.0 - f * f * (2.0 - f) / 2.0;
            weight[2] = 2.0 / 3.0 - g * g * (1.0 + f) / 2.0;
            weight[3] = f * f * f / 6.0;
        }
        for (int t = 0; t < count; t++) {
            const int j = first + t;
            // A position whose nearest voxel is inside can still have taps outside: p = -0.4
            // rounds to voxel 0 but its linear taps are -1 and 0. Such taps are reflected back
            // into the volume.
            index[t] = (j >= 0 && j < n) ? j : mirrorIndex(j, n);
        }
    }
};

// Sums along x within a row, then the rows of a plane, then the planes, each with the weights of
// its own axis.
template <int Degree, typename Sample>
double interpolateAt(const Sample* data, int nx, int ny, int nz, double px, double py, double pz) {
    AxisTaps<Degree> tx, ty, tz;
    tx.set(px, nx);
    ty.set(py, ny);
    const size_t slice = static_cast<size_t>(nx) * ny;
    int zCount = AxisTaps<Degree>::count;
    // A single slice has no neighbours in z, so one tap of weight 1 is used and pz has no
    // influence.
    if (nz == 1) {
        zCount = 1;
        tz.index[0] = 0;
        tz.weight[0] = 1.0;
    } else {
        tz.set(pz, nz);
    }
    double sum = 0.0;
    for (int c = 0; c < zCount; c++) {
        const Sample* plane = data + tz.index[c] * slice;
        double planeSum = 0.0;
        for (int b = 0; b < AxisTaps<Degree>::count; b++) {
            const Sample* row = plane + static_cast<size_t>(ty.index[b]) * nx;
            double rowSum = 0.0;
            for (int a = 0; a < AxisTaps<Degree>::count; a++)
                rowSum += tx.weight[a] * static_cast<double>(row[tx.index[a]]);
            planeSum += ty.weight[b] * rowSum;
        }
        sum += tz.weight[c] * planeSum;
    }
    return sum;
}

// Rounds to the nearest voxel. The cast truncates towards zero, so negative values need the extra
// step down: p = -0.7 gives v = -0.2, which would truncate to voxel 0 but returns -1 and is
// rejected by the caller.
int nearestIndex(double p) {
    const double v = p + 0.5;
    const int k = static_cast<int>(v);
    return v < 0.0 ? k - 1 : k;
}

// How the grey levels of one resampling are scaled: by interpolated voxels and by the voxels
// whose mask is 0 (taken from the nearest voxel).
struct GreyScale {
    double interpolated = 1.0;
    double nearest = 1.0;
};

// The common sampling rule over slices first..last-1; degree 0, 1 or 3; data is the input (degree
// 0 and 1) or its coefficients (degree 3). Returns false when the progress dialog was cancelled.
template <typename Sample>
bool sampleSlices(const FitVariables* fit, const uint8_t* input, const Sample* data, uint8_t* output,
                  const uint8_t* inputMask, uint8_t* outputMask, int nx, int ny, int nz, int degree, GreyScale scale,
                  Progress* progress) {
    const double a[3][3] = {
        {fit->a11, fit->a12, fit->a13}, {fit->a21, fit->a22, fit->a23}, {fit->a31, fit->a32, fit->a33}};
    const double o[3] = {fit->Ox1, fit->Ox2, fit->Ox3};
    // The constant part O - d of the mapping. With the identity matrix and a shift of 1 in x,
    // output voxel 5 reads input position 4.
    const double shift[3] = {o[0] - fit->dx1, o[1] - fit->dx2, o[2] - fit->dx3};
    const size_t slice = static_cast<size_t>(nx) * ny;
    size_t out = 0;
    for (int z = 0; z < nz; z++) {
        if (progress) {
            // The bar moves from 15 towards 99: slice 10 of 20 gives 15 + floor(840 / 21) = 55.
            // Cancelling is noticed only here, between slices, so slices already done stay
            // written.
            progress->setValue(15 + static_cast<int>(std::floor(84.0 * z / (nz + 1))));
            QCoreApplication::processEvents();
            if (progress->wasCanceled())
                return false;
        }
        const double rz = z - o[2];
        for (int y = 0; y < ny; y++) {
            const double ry = y - o[1];
            double p[3];
            // Position for x = 0 of this row, where the x offset from the origin is -o[0].
            for (int i = 0; i < 3; i++)
                p[i] = a[i][1] * ry + a[i][2] * rz + shift[i] - a[i][0] * o[0];
            // One step in x adds the first matrix column, which saves a full matrix product per
            // voxel. The steps stand in the loop header so that both continue statements below
            // still advance the position and the output index.
            for (int x = 0; x < nx; x++, out++, p[0] += a[0][0], p[1] += a[1][0], p[2] += a[2][0]) {
                const int kx = nearestIndex(p[0]), ky = nearestIndex(p[1]), kz = nearestIndex(p[2]);
                // An output voxel that falls outside the input becomes 0 in both the volume and
                // the mask.
                if (kx < 0 || kx >= nx || ky < 0 || ky >= ny || kz < 0 || kz >= nz) {
                    output[out] = 0;
                    outputMask[out] = 0;
                    continue;
                }
                const size_t k = static_cast<size_t>(kz) * slice + static_cast<size_t>(ky) * nx + kx;
                const uint8_t maskValue = inputMask[k];
                outputMask[out] = maskValue;
                // Voxels outside the mask are not interpolated; they keep the nearest grey level,
                // while the mask byte is copied unchanged.
                if (maskValue == 0 || degree == 0) {
                    // A factor of exactly 1 copies the byte without a trip through floating point.
                    output[out] = scale.nearest == 1.0 ? input[k] : roundToGreyByte(scale.nearest * input[k]);
                    continue;
                }
                // Degree 0 has already left the loop body, so whatever is not 1 here is cubic.
                const double v = degree == 1 ? interpolateAt<1>(data, nx, ny, nz, p[0], p[1], p[2])
                                             : interpolateAt<3>(data, nx, ny, nz, p[0], p[1], p[2]);
                output[out] = roundToGreyByte(v * scale.interpolated);
            }
        }
    }
    return true;
}

// The transform runs in place on a double copy of the input. Its zero for success is turned into
// true.
bool cubicCoefficients(const uint8_t* input, std::vector<double>& coefficients, int nx, int ny, int nz) {
    const size_t total = static_cast<size_t>(nx) * ny * nz;
    coefficients.resize(total);
    for (size_t i = 0; i < total; i++)
        coefficients[i] = input[i];
    return directBSplineTransformMirror(coefficients.data(), coefficients.data(), nx, ny, nz, 3) == 0;
}

} // namespace

int resampleVolume(const FitVariables* fit, const uint8_t* input, uint8_t* output, const uint8_t* inputMask,
                   uint8_t* outputMask, int nx, int ny, int nz, int applyGreyScaling, int interpolation,
                   Progress* progress) {
    if (interpolation < 0 || interpolation > 2)
        return registrationFailure("ERROR - Unknown interpolation specification");
    GreyScale scale;
    // gam is a logarithm: 0 gives a factor of exactly 1, which leaves the grey levels as they are.
    if (applyGreyScaling)
        scale.interpolated = scale.nearest = std::exp(fit->gam);
    if (interpolation < 2) {
        // Codes 0 and 1 equal the degree, so they are passed straight on, and the input itself
        // serves as data. No dialog is passed, so these two cannot be cancelled.
        sampleSlices(fit, input, input, output, inputMask, outputMask, nx, ny, nz, interpolation, scale, nullptr);
        return 0;
    }
    std::vector<double> coefficients;
    if (progress) {
        progress->setValue(15);
        QCoreApplication::processEvents();
        // A cancel at this point skips the coefficient computation and leaves the output
        // untouched.
        if (progress->wasCanceled())
            return 0;
    }
    if (!cubicCoefficients(input, coefficients, nx, ny, nz))
        return registrationFailure("ERROR - Unable to compute B-spline coefficients");
    sampleSlices(fit, input, coefficients.data(), output, inputMask, outputMask, nx, ny, nz, 3, scale, progress);
    return 0;
}

int resampleVolumeInverse(const FitVariables* fit, const uint8_t* input, const double* coefficients, uint8_t* output,
                          const uint8_t* inputMask, uint8_t* outputMask, int nx, int ny, int nz, int interpolation) {
    FitVariables inverse;
    // The transformation is inverted before anything is written, so one that cannot be inverted
    // leaves the output unchanged.
    if (invertFit(fit, &inverse) != 0)
        return registrationFailure("ERROR - Unable to compute the backward transformation");
    GreyScale scale;
    scale.nearest = std::exp(inverse.gam);
    if (interpolation == 1)
        sampleSlices(&inverse, input, input, output, inputMask, outputMask, nx, ny, nz, 1, scale, nullptr);
    else if (interpolation == 2)
        sampleSlices(&inverse, input, coefficients, output, inputMask, outputMask, nx, ny, nz, 3, scale, nullptr);
    else
        return registrationFailure("ERROR - Unknown interpolation specification");
    return 0;
}

namespace {

// Applies the kernel along y (axis 1) or z (axis 2) to every line of a float volume in place.
void filterFloatLines(std::vector<float>& volume, int nx, int ny, int nz, int axis, const double* kernel,
                      int kernelLength) {
    const int n = axis == 1 ? ny : nz;
    // Distance between consecutive samples of a line: one row for y, one slice for z.
    const size_t stride = axis == 1 ? static_cast<size_t>(nx) : static_cast<size_t>(nx) * ny;
    std::vector<double> line(static_cast<size_t>(n));
    std::vector<float> filtered(static_cast<size_t>(n));
    const int outer = axis == 1 ? nz : ny;
    for (int o = 0; o < outer; o++)
        for (int x = 0; x < nx; x++) {
            // First voxel of the line. With nx = 4 and ny = 3, o = 2 and x = 1 give 25 for a y
            // line (slice 2) and 9 for a z line (row 2).
            const size_t start = axis == 1 ? static_cast<size_t>(o) * nx * ny + x : static_cast<size_t>(o) * nx + x;
            for (int i = 0; i < n; i++)
                line[static_cast<size_t>(i)] = volume[start + i * stride];
            // The filter reads the copied line and writes to a second buffer, so the volume is
            // overwritten only once the whole line is done.
            convolveLineMirror(line.data(), filtered.data(), n, 0, kernel, kernelLength);
            for (int i = 0; i < n; i++)
                volume[start + i * stride] = filtered[static_cast<size_t>(i)];
        }
}

} // namespace

int computeSpatialGradients(GradientVolumes* gradients, const uint8_t* input, int nx, int ny, int nz,
                            int interpolation) {
    const size_t total = static_cast<size_t>(nx) * ny * nz;
    std::vector<double> coefficients(total);
    for (size_t i = 0; i < total; i++)
        coefficients[i] = input[i];
    const double derivative[3] = {0.5, 0.0, -0.5};
    const double linearSmoothing[1] = {1.0};
    // Values of the cubic B-spline at the neighbouring sample points; they turn coefficients back
    // into grey values on the axes that are not differentiated.
    const double cubicSmoothing[3] = {1.0 / 6.0, 2.0 / 3.0, 1.0 / 6.0};
    const double* smoothing = nullptr;
    int smoothingLength = 0;
    if (interpolation == 1) {
        smoothing = linearSmoothing;
        smoothingLength = 1;
        if (directBSplineTransformMirror(coefficients.data(), coefficients.data(), nx, ny, nz, 1) != 0)
            return registrationFailure("ERROR - B(1) spline computation for spatial gradient failed");
    } else if (interpolation == 2) {
        smoothing = cubicSmoothing;
        smoothingLength = 3;
        if (directBSplineTransformMirror(coefficients.data(), coefficients.data(), nx, ny, nz, 3) != 0)
            return registrationFailure("ERROR - B(3) spline computation for spatial gradient failed");
    } else {
        return registrationFailure("ERROR - Invalid interpolation degree");
    }
    // gy and gz start at zero and stay so when their axis has a single sample, since there is
    // nothing to differentiate.
    std::vector<float> gx(total), gy(total, 0.0f), gz(total, 0.0f);
    // The x pass reads the shared coefficients for all three results; the later passes work on
    // each result in place.
    for (size_t row = 0; row < total; row += static_cast<size_t>(nx)) {
        convolveLineMirror(&coefficients[row], &gx[row], nx, 0, derivative, 3);
        if (ny > 1)
            convolveLineMirror(&coefficients[row], &gy[row], nx, 0, smoothing, smoothingLength);
        if (nz > 1)
            convolveLineMirror(&coefficients[row], &gz[row], nx, 0, smoothing, smoothingLength);
    }
    // Assigning an empty vector gives the memory back before the remaining passes; clear would
    // keep it allocated.
    coefficients = std::vector<double>();
    if (ny > 1) {
        filterFloatLines(gx, nx, ny, nz, 1, smoothing, smoothingLength);
        filterFloatLines(gy, nx, ny, nz, 1, derivative, 3);
        if (nz > 1)
            filterFloatLines(gz, nx, ny, nz, 1, smoothing, smoothingLength);
    }
    if (nz > 1) {
        filterFloatLines(gx, nx, ny, nz, 2, smoothing, smoothingLength);
        filterFloatLines(gy, nx, ny, nz, 2, smoothing, smoothingLength);
        filterFloatLines(gz, nx, ny, nz, 2, derivative, 3);
    }
    // The caller's three arrays must each hold nx * ny * nz floats. They are written only here, so
    // a failure above leaves them untouched.
    std::memcpy(gradients->gradX, gx.data(), total * sizeof(float));
    std::memcpy(gradients->gradY, gy.data(), total * sizeof(float));
    std::memcpy(gradients->gradZ, gz.data(), total * sizeof(float));
    return 0;
}
