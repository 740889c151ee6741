#pragma once
// The sums a refit of the voxel-wise GLM takes over the volumes so far, for a block of analysed
// voxels whose samples of a chunk of volumes are laid out in compact rows: X'y per model column,
// the sum and the sum of squares of the samples.
//
// Every product of a float design value and a 16-bit sample is exact in double precision, so each
// sum, accumulated volume after volume, has the same bits whichever instructions form it: the
// vector kernels (AVX-512 or AVX2 with FMA, where the processor has them) and the portable one
// agree to the bit, and all equal the plain sequential sum.

#include <cstddef>

struct RefitSumsBlock {
    const unsigned short* samples = nullptr; // volume tt of the chunk at samples[tt * stride + i]
    int volumes = 0;                         // volumes in the chunk
    int stride = 0;                          // a multiple of refitSumsVoxelStep, samples and sums alike
    const double* design = nullptr;          // the chunk's design rows (float values), columns per volume
    int columns = 0;
    double* xty = nullptr;     // column j of voxel i at xty[j * stride + i] (xtyStride when set), accumulated into
    double* sums = nullptr;    // accumulated into
    double* squares = nullptr; // accumulated into
    // When set, volume tt of the chunk at rows[tt][i] instead of in samples: stride samples each,
    // read where they lie.
    const unsigned short* const* rows = nullptr;
    std::ptrdiff_t xtyStride = 0; // when above 0, X'y's distance from one column to the next
};

// The voxels of a block are taken this many at a time: strides and block sizes are multiples of it.
constexpr int refitSumsVoxelStep = 8;

enum class RefitSumsKernel {
    best,     // the widest the processor has
    avx2,     // AVX2 and FMA at most
    portable, // no vector instructions of its own
};

// Whether the processor runs the kernel (best and portable always).
bool refitSumsKernelAvailable(RefitSumsKernel kernel);

// Adds the chunk's volumes to the block's sums with the kernel asked for, or the widest one below it
// that the processor has.
void accumulateRefitSums(const RefitSumsBlock& block, RefitSumsKernel kernel = RefitSumsKernel::best);

// The residuals' sums of a fit b of the block, from the sums above: per voxel i, in this order for
// j = 0 .. columns-1: sums[i] -= columnSums[j] b_j[i]; squares[i] -= (2 b_j[i]) xty_j[i]; and for
// l = j .. columns-1: squares[i] += (w_jl b_j[i]) b_l[i], with w_jl = X'X[j][l] for l = j and twice
// that otherwise (y'y - 2 b'X'y + b'X'Xb). Every kernel gives the same bits: no operation is fused.
struct RefitResidualBlock {
    const double* betas = nullptr; // column j of voxel i at betas[j * stride + i]
    const double* xty = nullptr;   // as the betas
    int stride = 0;                // a multiple of refitSumsVoxelStep
    int count = 0;                 // voxels of the block, at most stride
    int columns = 0;
    const double* columnSums = nullptr; // 1'X
    const double* cross = nullptr;      // X'X, columns x columns
    double* sums = nullptr;
    double* squares = nullptr;
};

void subtractFittedSums(const RefitResidualBlock& block, RefitSumsKernel kernel = RefitSumsKernel::best);
