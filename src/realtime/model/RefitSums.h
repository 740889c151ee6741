#pragma once
// The sums a refit of the voxel-wise GLM takes over the volumes so far, for a block of analysed
// voxels whose samples of a chunk of volumes are laid out in compact rows: X'y per model column,
// the sum and the sum of squares of the samples.
//
// Every product of a float design value and a 16-bit sample is exact in double precision, so each
// sum, accumulated volume after volume, has the same bits whichever instructions form it: the
// vector kernel (used where the processor has AVX2 and FMA) and the portable one agree to the bit,
// and both equal the plain sequential sum.

struct RefitSumsBlock {
    const unsigned short* samples = nullptr; // volume tt of the chunk at samples[tt * stride + i]
    int volumes = 0;                         // volumes in the chunk
    int stride = 0;                          // a multiple of refitSumsVoxelStep, samples and sums alike
    const double* design = nullptr;          // the chunk's design rows (float values), columns per volume
    int columns = 0;
    double* xty = nullptr;     // column j of voxel i at xty[j * stride + i], accumulated into
    double* sums = nullptr;    // accumulated into
    double* squares = nullptr; // accumulated into
};

// The voxels of a block are taken this many at a time: strides and block sizes are multiples of it.
constexpr int refitSumsVoxelStep = 8;

// Adds the chunk's volumes to the block's sums. portableOnly keeps to the portable kernel.
void accumulateRefitSums(const RefitSumsBlock& block, bool portableOnly = false);
