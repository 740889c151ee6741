#pragma once
// The widest vector instructions that the reslice, the motion fit's sampling and the smoothing use:
// the widest the processor runs, unless a test limits them. Every width gives the same values, bit
// for bit: the lanes take the same float operations in the same order, none of them fused.

enum class PreprocessingVectors {
    portable, // the four lanes every x86-64 processor has, or none
    avx2,     // eight lanes
    avx512,   // sixteen lanes
};

// Whether the processor runs them (portable always).
bool preprocessingVectorsAvailable(PreprocessingVectors vectors);

// The ones in use.
PreprocessingVectors preprocessingVectors();

// Uses at most widest from now on, or the widest below it that the processor runs. For tests that
// compare the widths; not while a stage runs.
void limitPreprocessingVectors(PreprocessingVectors widest);
