#pragma once
// The registration's entry: fills the parameter block from a few options, runs the alignment under
// a progress dialog that can abort it, and leaves the transformation with the registration host.

#include <cstdint>

// The masks and the work volumes are allocated here; the input volumes are written only when the
// mean is removed (never by these options). Returns false only when the alignment reported a
// failure; an abort by the user is not one.
bool runMultiScaleAlignment(uint8_t* testVolume, uint8_t* referenceVolume, int nx, int ny, int nz, bool useRotations,
                            int levels, int lastLevel, int maskCombinationMode, int maskSpecification, bool fmrToVmr);

struct RegistrationParameters;
// The block exactly as runMultiScaleAlignment fills it (the four work volumes are left null).
RegistrationParameters driverParameters(uint8_t* testVolume, uint8_t* referenceVolume, int nx, int ny, int nz,
                                        bool useRotations, int levels, int lastLevel, int maskCombinationMode,
                                        int maskSpecification, bool fmrToVmr);
