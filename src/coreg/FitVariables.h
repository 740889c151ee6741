#pragma once
// The transformation the registration estimates: a point p of the reference corresponds to
// x = A (p - O) + O - d of the test volume. In the rotation model A = Rx(phi) Ry(tht) Rz(psi) exp(lbd);
// gam is the logarithm of the grey-level factor. Translation and origin are in voxels of the current
// pyramid level.

struct FitVariables {
    double dx1 = 0.0, dx2 = 0.0, dx3 = 0.0;
    double a11 = 1.0, a12 = 0.0, a13 = 0.0;
    double a21 = 0.0, a22 = 1.0, a23 = 0.0;
    double a31 = 0.0, a32 = 0.0, a33 = 1.0;
    double gam = 0.0;
    double phi = 0.0, tht = 0.0, psi = 0.0;
    double lbd = 0.0;
    double Ox1 = 0.0, Ox2 = 0.0, Ox3 = 0.0;
};

// R[row][column] = Rx(phi) Ry(tht) Rz(psi).
void rotationMatrix(double phi, double tht, double psi, double r[3][3]);
void eulerToMatrix(FitVariables* fit);
double absDeterminant(const FitVariables* fit);
// On success a holds a^-1 and b holds a^-1 b.
int gaussInvert(double a[3][3], double b[3][3]);
int invertFit(const FitVariables* fit, FitVariables* inverse);
// Re-expresses fit about origin; the previous origin comes back in origin.
void changeFitOrigin(FitVariables* fit, double origin[3]);
void reduceFitToCoarserLevel(FitVariables* fit, const int* sizesX, const int* sizesY, const int* sizesZ, int level,
                             int zSqueeze);
void resetFit(FitVariables* fit);
// Hands the transformation, scaled from level to full resolution, to the host as [A^T | 2^level d].
void storeAlignmentResult(const FitVariables* fit, int level);
