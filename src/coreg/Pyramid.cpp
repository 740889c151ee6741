/*
 * Builds a stack of successively halved byte volumes. buildPyramid picks the filter, fixes the
 * sizes, allocates the levels, crops the input into level 0 and derives each further level from
 * the one before. The reductions are separable: they filter along x, then y and, in reduce3D, z,
 * with reduceLine doing the work on single lines. Sizes and reducers must agree that n samples
 * become (n + 1) / 2, which holds because level 0 is 1 or a multiple of the total reduction.
 */
#include "coreg/Pyramid.h"

#include "coreg/BSpline.h"
#include "coreg/RegistrationMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

const float pairAverage[1] = {1.0f};
// The centre tap counts once and the others twice, about 0.9997 in total, so flat areas keep their
// grey value. The cubic taps below sum to about 0.9992.
const float linearReduce[9] = {0.707107f,   0.292893f,    -0.12132f,   -0.0502525f, 0.0208153f,
                               0.00862197f, -0.00357134f, -0.0014793f, 0.000612745f};
const float cubicReduce[20] = {0.596797f,    0.313287f,    -0.0827691f,  -0.0921993f,   0.0540288f,
                               0.0436996f,   -0.0302508f,  -0.0225552f,  0.0162251f,    0.0118738f,
                               -0.00861788f, -0.00627964f, 0.00456713f,  0.00332464f,   -0.00241916f,
                               -0.00176059f, 0.00128128f,  0.000932349f, -0.000678643f, -0.000493682f};

int halved(int n) {
    const int h = n / 2;
    return h < 2 ? 1 : h;
}

// Reduces the line of n bytes at in (stride inStride) into (n + 1) / 2 bytes at out (stride outStride).
void reduceStrided(const uint8_t* in, size_t inStride, int n, uint8_t* out, size_t outStride, const float* g,
                   int gLength, std::vector<uint8_t>& line, std::vector<uint8_t>& reduced) {
    line.resize(static_cast<size_t>(n));
    reduced.resize(static_cast<size_t>((n + 1) / 2));
    for (int i = 0; i < n; i++)
        line[static_cast<size_t>(i)] = in[i * inStride];
    // The input is gathered before any output is written, so in and out may be the same column, as
    // in the y pass of reduce3D.
    reduceLine(line.data(), n, reduced.data(), g, gLength);
    for (int i = 0; i < (n + 1) / 2; i++)
        out[i * outStride] = reduced[static_cast<size_t>(i)];
}

} // namespace

// Level 0 is the largest multiple of s = 2^(levels - 1) that fits. For n = 181 and 3 levels s is 4
// and the sizes are 180, 90 and 45. An axis shorter than s becomes 1 throughout, so n = 3 keeps a
// single sample.
int pyramidLevelSizes(int nx, int ny, int nz, int levels, int* nxPerLevel, int* nyPerLevel, int* nzPerLevel) {
    int s = 1;
    for (int i = 1; i < levels; i++)
        s *= 2;
    const int n[3] = {nx, ny, nz};
    int* sizes[3] = {nxPerLevel, nyPerLevel, nzPerLevel};
    for (int axis = 0; axis < 3; axis++) {
        const int first = (n[axis] / s) * s;
        sizes[axis][0] = first < 2 ? 1 : first;
        for (int level = 1; level < levels; level++)
            sizes[axis][level] = halved(sizes[axis][level - 1]);
    }
    return levels;
}

// The length also acts as a switch: 1 makes reduceLine average pairs, and it then does not read
// the weight.
const float* pyramidReduceFilter(int degree, int* length) {
    switch (degree) {
    case 0:
        *length = 1;
        return pairAverage;
    case 1:
        *length = 9;
        return linearReduce;
    case 3:
        *length = 20;
        return cubicReduce;
    default:
        *length = 0;
        return nullptr;
    }
}

// Copies the corner at index 0 that both volumes share. Samples beyond the target are dropped, and
// target voxels beyond the source stay 0.
void copyIntoVolume(const uint8_t* source, int nx, int ny, int nz, uint8_t* target, int mx, int my, int mz) {
    const int cx = std::min(nx, mx), cy = std::min(ny, my), cz = std::min(nz, mz);
    std::memset(target, 0, static_cast<size_t>(mx) * my * mz);
    for (int z = 0; z < cz; z++)
        for (int y = 0; y < cy; y++)
            std::memcpy(target + (static_cast<size_t>(z) * my + y) * mx,
                        source + (static_cast<size_t>(z) * ny + y) * nx, static_cast<size_t>(cx));
}

// Outputs are centred on the even positions, or average pairs starting there, so output needs room
// for (n + 1) / 2 samples.
void reduceLine(const uint8_t* input, int n, uint8_t* output, const float* g, int gLength) {
    if (n == 1) {
        output[0] = input[0];
        return;
    }
    for (int k = 0; 2 * k < n; k++) {
        float v;
        if (gLength == 1) {
            // With odd n the last sample has no right neighbour: for n = 5 and k = 2, position 5
            // is mirrored back into the line.
            const int partner = 2 * k + 1 < n ? 2 * k + 1 : mirrorIndex(2 * k + 1, n);
            v = (static_cast<float>(input[2 * k]) + static_cast<float>(input[partner])) * 0.5f;
        } else {
            v = g[0] * static_cast<float>(input[2 * k]);
            for (int j = 1; j < gLength; j++)
                v += g[j] * (static_cast<float>(input[mirrorIndex(2 * k - j, n)]) +
                             static_cast<float>(input[mirrorIndex(2 * k + j, n)]));
        }
        // Negative taps can push v below 0 or above 255 next to a sharp edge, so a plain cast to a
        // byte would not do.
        output[k] = roundToGreyByte(v);
    }
}

// Halves x and y slice by slice and keeps z. work holds one slice after the x pass, mx wide and
// still ny high.
int reduce2D(const uint8_t* input, int nx, int ny, int nz, uint8_t* output, int mx, int my, int mz, const float* g,
             int gLength) {
    if (nz != mz)
        return registrationFailure("ERROR - Incoherent 2D pyramid reduction parameters");
    std::vector<uint8_t> work(static_cast<size_t>(mx) * ny), line, reduced;
    for (int z = 0; z < nz; z++) {
        const uint8_t* slice = input + static_cast<size_t>(z) * nx * ny;
        for (int y = 0; y < ny; y++)
            reduceLine(slice + static_cast<size_t>(y) * nx, nx, &work[static_cast<size_t>(y) * mx], g, gLength);
        uint8_t* target = output + static_cast<size_t>(z) * mx * my;
        for (int x = 0; x < mx; x++)
            reduceStrided(&work[static_cast<size_t>(x)], static_cast<size_t>(mx), ny, target + x,
                          static_cast<size_t>(mx), g, gLength, line, reduced);
    }
    return 0;
}

int reduce3D(const uint8_t* input, int nx, int ny, int nz, uint8_t* output, int mx, int my, int mz, const float* g,
             int gLength) {
    (void)mz;
    const size_t workSlice = static_cast<size_t>(mx) * ny;
    std::vector<uint8_t> work(workSlice * nz), line, reduced;
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++)
            reduceLine(input + (static_cast<size_t>(z) * ny + y) * nx, nx,
                       &work[z * workSlice + static_cast<size_t>(y) * mx], g, gLength);
    for (int z = 0; z < nz; z++)
        for (int x = 0; x < mx; x++) {
            // The y pass works in place: results fill the first my rows, and the z pass does not
            // read the stale rows after them.
            uint8_t* column = &work[z * workSlice + x];
            reduceStrided(column, static_cast<size_t>(mx), ny, column, static_cast<size_t>(mx), g, gLength, line,
                          reduced);
        }
    for (int y = 0; y < my; y++)
        for (int x = 0; x < mx; x++)
            reduceStrided(&work[static_cast<size_t>(y) * mx + x], workSlice, nz,
                          output + static_cast<size_t>(y) * mx + x, static_cast<size_t>(mx) * my, g, gLength, line,
                          reduced);
    return 0;
}

// Pointers in pyramid are overwritten without being freed, so the caller passes empty entries and
// frees the levels afterwards, also on failure.
int buildPyramid(const uint8_t* volume, int levels, uint8_t** pyramid, int* nxPerLevel, int* nyPerLevel,
                 int* nzPerLevel, int nx, int ny, int nz, int zSqueeze, int interpolation) {
    if (interpolation < 0 || interpolation > 2)
        return registrationFailure("ERROR - Invalid interpolation degree for pyramid computation");
    int length = 0;
    const float* g = pyramidReduceFilter(interpolation == 2 ? 3 : interpolation, &length);
    pyramidLevelSizes(nx, ny, nz, levels, nxPerLevel, nyPerLevel, nzPerLevel);
    // Undoes the cropping and halving of z before the sizes are used for allocation.
    if (!zSqueeze)
        for (int level = 0; level < levels; level++)
            nzPerLevel[level] = nz;
    for (int level = 0; level < levels; level++) {
        pyramid[level] =
            new (std::nothrow) uint8_t[static_cast<size_t>(nxPerLevel[level]) * nyPerLevel[level] * nzPerLevel[level]];
        if (!pyramid[level])
            return registrationFailure("ERROR - Not enough memory for holding pyramid");
    }
    copyIntoVolume(volume, nx, ny, nz, pyramid[0], nxPerLevel[0], nyPerLevel[0], nzPerLevel[0]);
    for (int level = 1; level < levels; level++) {
        const int r =
            zSqueeze ? reduce3D(pyramid[level - 1], nxPerLevel[level - 1], nyPerLevel[level - 1], nzPerLevel[level - 1],
                                pyramid[level], nxPerLevel[level], nyPerLevel[level], nzPerLevel[level], g, length)
                     : reduce2D(pyramid[level - 1], nxPerLevel[level - 1], nyPerLevel[level - 1], nzPerLevel[level - 1],
                                pyramid[level], nxPerLevel[level], nyPerLevel[level], nzPerLevel[level], g, length);
        if (r != 0)
            return 1;
    }
    return 0;
}
