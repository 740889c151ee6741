#pragma once
// The recursive update of the voxel-wise GLM and the t values of its contrasts, for runs of analysed
// voxels of a model of few columns, in one walk over the state: each voxel's slots are read once, its
// residual, new betas, residual sum and t values formed in registers, and slots and maps written once.
//
// Per voxel the operations and their order are those of the block walk of IncrementalGlm (no
// operation fused, the residual summed from 0 in column order, the contrast sums in float from 0 in
// column order), so every kernel gives the same bits as that walk.

struct GlmUpdateRuns {
    double* state = nullptr; // slot j of voxel v at state[j * voxels + v]; slot columns holds the residual sum
    long long voxels = 0;
    int columns = 0; // 1 .. fusedUpdateColumns
    const unsigned short* volume = nullptr;
    const double* regressors = nullptr;         // x of the volume, one per column
    const double* gain = nullptr;               // k, one per column
    double denominator = 1.0;                   // the residual's weight in the residual sum: rss += r r / denominator
    int degrees = 0;                            // residual degrees of freedom of the t values
    int contrasts = 0;                          // t maps computed
    const float* const* contrastRows = nullptr; // columns weights each
    const float* contrastVariances = nullptr;   // c'Pc of each contrast
    float* maps = nullptr;                      // map r of voxel v at maps[r * voxels + v]
    const long long* starts = nullptr;          // the runs: first voxel and length of each
    const int* lengths = nullptr;
    int runs = 0;
};

// The largest model the one walk takes; larger models keep their betas out of registers.
constexpr int fusedUpdateColumns = 8;

enum class GlmUpdateKernel {
    best,     // the widest the processor has
    portable, // no vector instructions of its own
};

// Whether the processor runs the kernel's own instructions (AVX-512 for best; portable always).
bool glmUpdateKernelUsesVectors();

// Updates the runs' slots and writes their t values; nothing when columns is outside 1 .. fusedUpdateColumns.
void updateRunsInOneWalk(const GlmUpdateRuns& runs, GlmUpdateKernel kernel = GlmUpdateKernel::best);
