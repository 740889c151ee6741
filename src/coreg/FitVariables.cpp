/*
 * Builds, inverts and re-expresses the registration's transformation, and hands the result to the
 * installed host. The matrix coefficients are what the inversion, origin change and level change
 * work on; the angles enter them only through eulerToMatrix. Helpers copy the nine members to and
 * from a 3 by 3 array, row first. The host pointer is the one piece of shared state, and resetFit
 * and storeAlignmentResult do nothing until a host with an anatomical document is set.
 */
#include "coreg/FitVariables.h"

#include "coreg/RegistrationHost.h"
#include "coreg/RegistrationMessages.h"

#include <cmath>
#include <utility>

namespace {
// Borrowed pointer: it is not deleted here, so the host must stay alive while it is installed.
RegistrationHost* installedHost = nullptr;

void matrixOf(const FitVariables* fit, double a[3][3]) {
    const double values[3][3] = {
        {fit->a11, fit->a12, fit->a13}, {fit->a21, fit->a22, fit->a23}, {fit->a31, fit->a32, fit->a33}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            a[r][c] = values[r][c];
}

void setMatrix(FitVariables* fit, const double a[3][3]) {
    fit->a11 = a[0][0], fit->a12 = a[0][1], fit->a13 = a[0][2];
    fit->a21 = a[1][0], fit->a22 = a[1][1], fit->a23 = a[1][2];
    fit->a31 = a[2][0], fit->a32 = a[2][1], fit->a33 = a[2][2];
}
} // namespace

void setRegistrationHost(RegistrationHost* host) {
    installedHost = host;
}

RegistrationHost* registrationHost() {
    return installedHost;
}

// Angles are in radians. Applied to a column vector, the psi rotation acts first and phi last.
// With only psi = pi / 2, column 0 becomes (0, 1, 0): the first axis turns onto the second.
void rotationMatrix(double phi, double tht, double psi, double r[3][3]) {
    const double cx = std::cos(phi), sx = std::sin(phi);
    const double cy = std::cos(tht), sy = std::sin(tht);
    const double cz = std::cos(psi), sz = std::sin(psi);
    const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    double xy[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            xy[i][j] = 0.0;
            for (int k = 0; k < 3; k++)
                xy[i][j] += rx[i][k] * ry[k][j];
        }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            r[i][j] = 0.0;
            for (int k = 0; k < 3; k++)
                r[i][j] += xy[i][k] * rz[k][j];
        }
}

void eulerToMatrix(FitVariables* fit) {
    double r[3][3];
    rotationMatrix(fit->phi, fit->tht, fit->psi, r);
    setMatrix(fit, r);
}

// The absolute value drops the sign, so a reflection looks the same as a proper rotation.
double absDeterminant(const FitVariables* f) {
    return std::fabs(f->a11 * f->a22 * f->a33 + f->a12 * f->a23 * f->a31 + f->a13 * f->a21 * f->a32 -
                     f->a13 * f->a22 * f->a31 - f->a11 * f->a23 * f->a32 - f->a12 * f->a21 * f->a33);
}

// Gauss-Jordan elimination with the pivot searched over all unused rows and columns. Both arrays
// are worked on in place, so after a failure they hold intermediate values.
int gaussInvert(double a[3][3], double b[3][3]) {
    int used[3] = {0, 0, 0};
    int pivotRow[3], pivotColumn[3];
    for (int step = 0; step < 3; step++) {
        double largest = -1.0;
        int row = -1, column = -1;
        for (int r = 0; r < 3; r++) {
            if (used[r] == 1)
                continue;
            for (int c = 0; c < 3; c++) {
                if (used[c] == 0 && std::fabs(a[r][c]) >= largest) {
                    largest = std::fabs(a[r][c]);
                    row = r;
                    column = c;
                }
            }
        }
        // Any number passes the test against -1, so row stays negative only when the remaining
        // candidates are NaN.
        if (row < 0 || ++used[column] > 1)
            return registrationFailure("ERROR - Singular matrix in Gauss inversion");
        // Swapping rows brings the pivot onto the diagonal, which is why used can serve for rows
        // and columns alike.
        if (row != column)
            for (int c = 0; c < 3; c++) {
                std::swap(a[row][c], a[column][c]);
                std::swap(b[row][c], b[column][c]);
            }
        pivotRow[step] = row;
        pivotColumn[step] = column;
        const double pivot = a[column][column];
        if (pivot == 0.0)
            return registrationFailure("ERROR - Singular matrix in Gauss inversion");
        // Setting the pivot to 1 before dividing leaves 1 / pivot in its place, so the inverse
        // grows inside a without a second matrix. The zero stored in the other rows below serves
        // the same purpose.
        a[column][column] = 1.0;
        for (int c = 0; c < 3; c++) {
            a[column][c] /= pivot;
            b[column][c] /= pivot;
        }
        for (int r = 0; r < 3; r++) {
            if (r == column)
                continue;
            const double factor = a[r][column];
            a[r][column] = 0.0;
            for (int c = 0; c < 3; c++) {
                a[r][c] -= a[column][c] * factor;
                b[r][c] -= b[column][c] * factor;
            }
        }
    }
    // The row swaps left the columns of the inverse permuted; undoing them in reverse order
    // restores them. b needs no such step.
    for (int step = 2; step >= 0; step--)
        if (pivotRow[step] != pivotColumn[step])
            for (int r = 0; r < 3; r++)
                std::swap(a[r][pivotRow[step]], a[r][pivotColumn[step]]);
    return 0;
}

int invertFit(const FitVariables* fit, FitVariables* inverse) {
    double a[3][3], b[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    matrixOf(fit, a);
    if (gaussInvert(a, b) != 0)
        return registrationFailure("ERROR - Non reversible transformation");
    // Worked out in a local copy, so fit and inverse may be the same object, and a failure above
    // leaves inverse untouched.
    FitVariables result = *fit;
    setMatrix(&result, a);
    const double d[3] = {fit->dx1, fit->dx2, fit->dx3};
    double out[3];
    // Solving x = A (p - O) + O - d for p gives the same form with the translation -A^-1 d about
    // the same origin. A pure shift of 3 becomes -3.
    for (int r = 0; r < 3; r++)
        out[r] = -(a[r][0] * d[0] + a[r][1] * d[1] + a[r][2] * d[2]);
    result.dx1 = out[0], result.dx2 = out[1], result.dx3 = out[2];
    result.gam = -fit->gam;
    result.lbd = -fit->lbd;
    // The inverse lives in the matrix alone: reversing the order of the three rotations generally
    // does not amount to negating the angles. Calling eulerToMatrix on the result would replace
    // its matrix by the identity.
    result.phi = result.tht = result.psi = 0.0;
    *inverse = result;
    return 0;
}

void changeFitOrigin(FitVariables* fit, double origin[3]) {
    double a[3][3];
    matrixOf(fit, a);
    const double oldOrigin[3] = {fit->Ox1, fit->Ox2, fit->Ox3};
    const double d[3] = {fit->dx1, fit->dx2, fit->dx3};
    double moved[3];
    for (int r = 0; r < 3; r++) {
        // t is the translation about the zero origin, and the next line moves it to the new one.
        // For a half turn about the third axis with O = (10, 0, 0) and d = 0, moving to origin 0
        // gives dx1 = -10 - 10 = -20, and x = -p + 20 still holds.
        const double t = d[r] + a[r][0] * oldOrigin[0] + a[r][1] * oldOrigin[1] + a[r][2] * oldOrigin[2] - oldOrigin[r];
        moved[r] = t - (a[r][0] * origin[0] + a[r][1] * origin[1] + a[r][2] * origin[2]) + origin[r];
    }
    fit->dx1 = moved[0], fit->dx2 = moved[1], fit->dx3 = moved[2];
    fit->Ox1 = origin[0], fit->Ox2 = origin[1], fit->Ox3 = origin[2];
    for (int i = 0; i < 3; i++)
        origin[i] = oldOrigin[i];
}

// The size arrays must have an entry for level + 1. When all three axes halve, the matrix stays as
// it is, because its coefficients are ratios of lengths.
void reduceFitToCoarserLevel(FitVariables* fit, const int* sizesX, const int* sizesY, const int* sizesZ, int level,
                             int zSqueeze) {
    const int next = level + 1;
    if (sizesX[next] >= 2) {
        fit->dx1 /= 2.0;
        fit->Ox1 /= 2.0;
    } else {
        // This axis keeps its voxel size while others may halve, so the terms from it to the
        // others shrink and those into it grow. If two axes stay, the factors 2 and 1/2 of their
        // mutual terms cancel.
        fit->a21 /= 2.0, fit->a31 /= 2.0;
        fit->a12 *= 2.0, fit->a13 *= 2.0;
    }
    if (sizesY[next] >= 2) {
        fit->dx2 /= 2.0;
        fit->Ox2 /= 2.0;
    } else {
        fit->a12 /= 2.0, fit->a32 /= 2.0;
        fit->a21 *= 2.0, fit->a23 *= 2.0;
    }
    if (zSqueeze && sizesZ[next] >= 2) {
        fit->dx3 /= 2.0;
        fit->Ox3 /= 2.0;
    } else {
        fit->a13 /= 2.0, fit->a23 /= 2.0;
        fit->a31 *= 2.0, fit->a32 *= 2.0;
    }
}

void resetFit(FitVariables* fit) {
    const RegistrationHost* host = registrationHost();
    if (!host || !host->hasAnatomicalDocument())
        return;
    // The origin and lbd keep their values.
    fit->dx1 = fit->dx2 = fit->dx3 = 0.0;
    fit->gam = fit->phi = fit->tht = fit->psi = 0.0;
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    setMatrix(fit, identity);
}

void storeAlignmentResult(const FitVariables* fit, int level) {
    RegistrationHost* host = registrationHost();
    if (!host || !host->hasAnatomicalDocument())
        return;
    // Each pyramid level doubles the translation: at level 2 a shift of 1.5 voxels becomes 6.
    float t[3] = {static_cast<float>(fit->dx1), static_cast<float>(fit->dx2), static_cast<float>(fit->dx3)};
    for (int i = 0; i < level; i++)
        for (float& v : t)
            v *= 2.0f;
    double a[3][3];
    matrixOf(fit, a);
    C3dMatrix m;
    // Rows of four: the indices are swapped on reading a, and the fourth element of each row takes
    // the translation.
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            m.m[r * 4 + c] = static_cast<float>(a[c][r]);
        m.m[r * 4 + 3] = t[r];
    }
    host->storeRegistrationMatrix(m);
}
