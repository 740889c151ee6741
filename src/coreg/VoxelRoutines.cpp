/*
 * Walks whole volumes voxel by voxel to measure, combine or change grey levels and masks. Any
 * non-zero mask byte counts as inside, except where maskOperator compares two bytes directly.
 * combineMasks and errorAndSnr share that operator, so a mask combination means the same when
 * masks are merged and when the error is measured. Changes are made in place in the caller's
 * arrays.
 */
#include "coreg/VoxelRoutines.h"

#include "coreg/RegistrationMessages.h"

#include <cmath>
#include <cstddef>

namespace {
// The first factor is widened so that the product cannot overflow int.
size_t voxelCount(int nx, int ny, int nz) {
    return static_cast<size_t>(nx) * ny * nz;
}
} // namespace

double maskedMean(const uint8_t* volume, const uint8_t* mask, int nx, int ny, int nz) {
    double sum = 0.0;
    size_t count = 0;
    const size_t n = voxelCount(nx, ny, nz);
    for (size_t i = 0; i < n; i++)
        if (mask[i]) {
            sum += volume[i];
            count++;
        }
    // An empty mask yields 0 and avoids a division by zero.
    return count ? sum / static_cast<double>(count) : sum;
}

// The result is not clipped at 0: a voxel of 10 minus 12 gives -2 and is stored as 254.
void subtractValue(uint8_t* volume, double value, int nx, int ny, int nz) {
    const float v = static_cast<float>(value);
    const size_t n = voxelCount(nx, ny, nz);
    // The low byte of the truncated difference is kept.
    for (size_t i = 0; i < n; i++)
        volume[i] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(volume[i]) - v) & 0xff);
}

void binarizeMask(uint8_t* mask, int nx, int ny, int nz) {
    const size_t n = voxelCount(nx, ny, nz);
    for (size_t i = 0; i < n; i++)
        mask[i] = mask[i] ? 1 : 0;
}

int centerOfGravity(const uint8_t* volume, const uint8_t* mask, int nx, int ny, int nz, double* cx, double* cy,
                    double* cz) {
    // Integer division puts the centre of an even size on the lower middle voxel: 256 gives 127.
    const int ox = (nx - 1) / 2, oy = (ny - 1) / 2, oz = (nz - 1) / 2;
    double weight = 0.0, sx = 0.0, sy = 0.0, sz = 0.0;
    size_t i = 0;
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++, i++)
                if (mask[i]) {
                    const double w = volume[i];
                    weight += w;
                    sx += w * (x - ox);
                    sy += w * (y - oy);
                    sz += w * (z - oz);
                }
    // The weight is a sum of bytes, so this catches an empty mask or an all-black interior before
    // the divisions; the outputs are then left unset.
    if (weight * weight < 1.192092896e-07)
        return registrationFailure("ERROR - Weightless image");
    *cx = sx / weight;
    *cy = sy / weight;
    *cz = sz / weight;
    return 0;
}

bool maskOperator(uint8_t first, uint8_t second, int op) {
    const bool a = first != 0, b = second != 0;
    switch (op) {
    case 0:
        return a || b;
    case 1:
        return !(a || b);
    case 2:
        return a && b;
    case 3:
        return !(a && b);
    case 4:
        // The raw bytes are compared here and in case 5, so masks of 1 and 2 count as different
        // although both are inside. binarizeMask removes that distinction.
        return first != second;
    case 5:
        return first == second;
    default:
        // An unknown operator accepts every voxel in errorAndSnr, whereas combineMasks returns
        // before it gets here.
        return true;
    }
}

void combineMasks(const uint8_t* first, uint8_t* second, int op, int nx, int ny, int nz) {
    if (op < 0 || op > 5)
        return;
    const size_t n = voxelCount(nx, ny, nz);
    for (size_t i = 0; i < n; i++)
        second[i] = maskOperator(first[i], second[i], op) ? 1 : 0;
}

void fillOutsideMask(uint8_t* output, uint8_t* mask, int nx, int ny, int nz, int subNx, int subNy, int subNz,
                     int enabled, float value) {
    // Rounds half up: 99.5 fills with 100.
    const uint8_t fill = static_cast<uint8_t>(static_cast<int>(std::floor(value + 0.5f)));
    size_t i = 0;
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++, i++) {
                // The valid box starts at the origin and ends before subNx, subNy and subNz.
                const bool inside = x < subNx && y < subNy && z < subNz;
                if (inside) {
                    if (enabled && mask[i] == 0)
                        output[i] = fill;
                } else {
                    // Outside the box the mask is cleared even when filling is disabled.
                    mask[i] = 0;
                    if (enabled)
                        output[i] = fill;
                }
            }
}

// Writes the mean squared difference and the ratio in decibels over the voxels the operator
// accepts. A signal sum of 1000 against a difference sum of 10 gives 20 dB. Identical volumes, a
// black reference or no accepted voxel give 0 dB, which avoids a division by zero or the logarithm
// of zero.
void errorAndSnr(double* error, double* snr, const uint8_t* reference, const uint8_t* output,
                 const uint8_t* referenceMask, const uint8_t* outputMask, int op, int nx, int ny, int nz) {
    const size_t n = voxelCount(nx, ny, nz);
    double signal = 0.0, difference = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < n; i++)
        if (maskOperator(referenceMask[i], outputMask[i], op)) {
            const double r = reference[i];
            const double e = r - output[i];
            signal += r * r;
            difference += e * e;
            count++;
        }
    *error = count ? difference / static_cast<double>(count) : 0.0;
    *snr = (signal == 0.0 || difference == 0.0) ? 0.0 : 10.0 * std::log10(signal / difference);
}
