#pragma once
// Small routines over whole byte volumes (x fastest) used by the alignment and the optimiser.
// They allocate nothing.

#include <cstdint>

double maskedMean(const uint8_t* volume, const uint8_t* mask, int nx, int ny, int nz);
void subtractValue(uint8_t* volume, double value, int nx, int ny, int nz);
void binarizeMask(uint8_t* mask, int nx, int ny, int nz);
// Grey-weighted mean position inside the mask, relative to the integer centre (n - 1) / 2.
int centerOfGravity(const uint8_t* volume, const uint8_t* mask, int nx, int ny, int nz, double* cx, double* cy,
                    double* cz);
// True when the operator (0 OR, 1 NOR, 2 AND, 3 NAND, 4 differ, 5 equal) holds for the two bytes.
bool maskOperator(uint8_t first, uint8_t second, int op);
// second[i] = first[i] op second[i]; an operator outside 0..5 leaves second unchanged.
void combineMasks(const uint8_t* first, uint8_t* second, int op, int nx, int ny, int nz);
void fillOutsideMask(uint8_t* output, uint8_t* mask, int nx, int ny, int nz, int subNx, int subNy, int subNz,
                     int enabled, float value);
void errorAndSnr(double* error, double* snr, const uint8_t* reference, const uint8_t* output,
                 const uint8_t* referenceMask, const uint8_t* outputMask, int op, int nx, int ny, int nz);
