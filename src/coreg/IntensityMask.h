#pragma once
// Mask extraction: optional smoothing by a recursive low-pass filter (three equal poles per axis,
// close to a Gaussian of the given width), then K grey-level classes by histogram posterisation.

#include <cstdint>

class Progress;

// The pole and gain of an axis of width s: a = 6 / s^2, z = (a + 2 - sqrt((a + 2)^2 - 4)) / 2, gain (1 - z)^6.
void lowPassPole(double s, double* pole, double* gain);
// Returns 0 also when the user cancelled (the output then is partly filtered).
int lowPassFilterVolume(const uint8_t* input, uint8_t* output, int nx, int ny, int nz, double sx, double sy, double sz,
                        Progress* progress);
// Class labels 0..K-1; without an open anatomical document the input is smoothed first.
int computeIntensityMask(const uint8_t* input, uint8_t* output, int nx, int ny, int nz, double sx, double sy, double sz,
                         int K, Progress* progress);
