/*
 * Fits one pyramid level by damped least squares. optimizeLevel prepares gradients, spline
 * coefficients, alpha and the first beta, then calls marquardtStep until the error comes back
 * non-positive, and once more with lambda 0. Each step solves the damped system with svdcmp and
 * svbksb, builds a trial fit, resamples the reference through it and keeps or drops the trial. The
 * sign of err is the stop signal, while fit, beta, lambda and the two work volumes carry state
 * from step to step. Flags, Jacobian entries and parameter values share one index order, which
 * depends on usesRotationModel.
 */
#include "coreg/Marquardt.h"

#include "coreg/BSpline.h"
#include "coreg/RegistrationMessages.h"
#include "coreg/RegistrationParameters.h"
#include "coreg/VoxelRoutines.h"

#include "core/DialogHandler.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A sign of 0 counts as positive. bidiagonalize negates the result so that g is opposite to f, and
// f - g then adds magnitudes instead of cancelling digits.
double withSign(double magnitude, double sign) {
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// Householder reduction of a (m x n) to upper bidiagonal form: diagonal into w, super-diagonal into
// e (e[0] = 0); a keeps the Householder vectors. Returns the norm used for the negligibility tests.
double bidiagonalize(double* a, int m, int n, double* w, double* e) {
    auto A = [&](int r, int c) -> double& { return a[static_cast<size_t>(r) * n + c]; };
    double g = 0.0, scale = 0.0, norm = 0.0;
    for (int i = 0; i < n; i++) {
        const int l = i + 1;
        // scale * g still holds the result of the row reflection of the previous pass, which is
        // the super-diagonal element left of w[i]. On the first pass both are 0.
        e[i] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        if (i < m) {
            for (int k = i; k < m; k++)
                scale += std::fabs(A(k, i));
            // Dividing by the sum of magnitudes keeps the squares from overflowing or
            // underflowing. A column (3, 4) has scale 7, s = 25/49 and g = -5/7, so w[i] becomes
            // -5. A column of zeros needs no reflection and leaves g at 0.
            if (scale != 0.0) {
                for (int k = i; k < m; k++) {
                    A(k, i) /= scale;
                    s += A(k, i) * A(k, i);
                }
                const double f = A(i, i);
                g = -withSign(std::sqrt(s), f);
                // With u the column after f is replaced by f - g, h equals -|u|^2 / 2. Adding (dot
                // / h) * u to a column is therefore the reflection a - 2 u (u.a) / |u|^2.
                const double h = f * g - s;
                A(i, i) = f - g;
                for (int j = l; j < n; j++) {
                    double dot = 0.0;
                    for (int k = i; k < m; k++)
                        dot += A(k, i) * A(k, j);
                    const double factor = dot / h;
                    for (int k = i; k < m; k++)
                        A(k, j) += factor * A(k, i);
                }
                for (int k = i; k < m; k++)
                    A(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = scale = s = 0.0;
        // The same reflection from the right clears row i beyond the super-diagonal. The last
        // column has nothing to its right, so it is left out.
        if (i < m && i != n - 1) {
            for (int k = l; k < n; k++)
                scale += std::fabs(A(i, k));
            if (scale != 0.0) {
                for (int k = l; k < n; k++) {
                    A(i, k) /= scale;
                    s += A(i, k) * A(i, k);
                }
                const double f = A(i, l);
                g = -withSign(std::sqrt(s), f);
                const double h = f * g - s;
                A(i, l) = f - g;
                // row holds the Householder vector divided by h once, which saves a division for
                // each row j below.
                std::vector<double> row(static_cast<size_t>(n));
                for (int k = l; k < n; k++)
                    row[static_cast<size_t>(k)] = A(i, k) / h;
                for (int j = l; j < m; j++) {
                    double dot = 0.0;
                    for (int k = l; k < n; k++)
                        dot += A(j, k) * A(i, k);
                    for (int k = l; k < n; k++)
                        A(j, k) += dot * row[static_cast<size_t>(k)];
                }
                for (int k = l; k < n; k++)
                    A(i, k) *= scale;
            }
        }
        norm = std::max(norm, std::fabs(w[i]) + std::fabs(e[i]));
    }
    return norm;
}

// Rotates columns i and j of a (rows x stride) by the plane rotation (c, s).
void rotateColumns(double* a, int rows, int stride, int i, int j, double c, double s) {
    for (int r = 0; r < rows; r++) {
        double& x = a[static_cast<size_t>(r) * stride + i];
        double& y = a[static_cast<size_t>(r) * stride + j];
        // Both old values are copied first, because the second line needs the x from before the
        // rotation.
        const double xi = x, yj = y;
        x = xi * c + yj * s;
        y = yj * c - xi * s;
    }
}

} // namespace

// Computes sqrt(a^2 + b^2) with the larger magnitude factored out, so its square is never formed
// and cannot overflow. For 3 and 4 this is 4 * sqrt(1 + 0.5625) = 5. When y is 0 in the last line,
// x is 0 too, and the early 0 avoids 0 / 0.
double pythag(double a, double b) {
    const double x = std::fabs(a), y = std::fabs(b);
    if (x > y)
        return x * std::sqrt(1.0 + (y / x) * (y / x));
    return y == 0.0 ? 0.0 : y * std::sqrt(1.0 + (x / y) * (x / y));
}

// The matrix V has to be built before U: the right-hand Householder vectors sit in the upper part
// of a, which the left-hand accumulation overwrites with zeros. Both then take part in the QR
// sweeps, so that the product U diag(w) V^T is kept while the super-diagonal shrinks.
int svdcmp(double* a, int m, int n, double* w, double* v) {
    std::vector<double> e(static_cast<size_t>(n));
    auto A = [&](int r, int c) -> double& { return a[static_cast<size_t>(r) * n + c]; };
    auto V = [&](int r, int c) -> double& { return v[static_cast<size_t>(r) * n + c]; };
    const double norm = bidiagonalize(a, m, n, w, e.data());
    // The right-hand transformations, accumulated into V from the last row up.
    double g = 0.0;
    for (int i = n - 1; i >= 0; i--) {
        const int l = i + 1;
        if (i < n - 1) {
            // g is e[i + 1], set at the end of the previous pass. If it is 0, row i had no
            // reflection and only the identity entries are written. The two divisions below avoid
            // the product A(i, l) * g, which could underflow.
            if (g != 0.0) {
                for (int j = l; j < n; j++)
                    V(j, i) = (A(i, j) / A(i, l)) / g;
                for (int j = l; j < n; j++) {
                    double dot = 0.0;
                    for (int k = l; k < n; k++)
                        dot += A(i, k) * V(k, j);
                    for (int k = l; k < n; k++)
                        V(k, j) += dot * V(k, i);
                }
            }
            for (int j = l; j < n; j++)
                V(i, j) = V(j, i) = 0.0;
        }
        V(i, i) = 1.0;
        g = e[static_cast<size_t>(i)];
    }
    // The left-hand transformations, accumulated into a itself.
    for (int i = std::min(m, n) - 1; i >= 0; i--) {
        const int l = i + 1;
        double gi = w[i];
        for (int j = l; j < n; j++)
            A(i, j) = 0.0;
        // A zero w[i] means column i had no reflection to apply. It is cleared, and the 1 added to
        // the diagonal afterwards makes it a unit column.
        if (gi != 0.0) {
            gi = 1.0 / gi;
            for (int j = l; j < n; j++) {
                double dot = 0.0;
                for (int k = l; k < m; k++)
                    dot += A(k, i) * A(k, j);
                const double f = (dot / A(i, i)) * gi;
                for (int k = i; k < m; k++)
                    A(k, j) += f * A(k, i);
            }
            for (int j = i; j < m; j++)
                A(j, i) *= gi;
        } else {
            for (int j = i; j < m; j++)
                A(j, i) = 0.0;
        }
        A(i, i) += 1.0;
    }
    // Implicit-shift QR sweeps on the bidiagonal, from the last singular value up.
    for (int k = n - 1; k >= 0; k--) {
        for (int iteration = 1;; iteration++) {
            bool cancel = true;
            int l = k;
            for (; l >= 0; l--) {
                // Looks upward for the place where the block ending at k splits off. Adding to
                // norm tests whether a value is lost in double precision: with norm 1, an e of
                // 1e-17 counts as zero. The test for l == 0 comes first, so w[-1] is never read.
                if (l == 0 || std::fabs(e[static_cast<size_t>(l)]) + norm == norm) {
                    cancel = false;
                    break;
                }
                if (std::fabs(w[l - 1]) + norm == norm)
                    break;
            }
            if (cancel) {
                // w[l - 1] is negligible: chase e[l] out with rotations from the left.
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; i++) {
                    const double f = s * e[static_cast<size_t>(i)];
                    e[static_cast<size_t>(i)] *= c;
                    if (std::fabs(f) + norm == norm)
                        break;
                    const double h = pythag(f, w[i]);
                    c = w[i] / h;
                    s = -f / h;
                    w[i] = h;
                    rotateColumns(a, m, n, l - 1, i, c, s);
                }
            }
            const double z = w[k];
            // The block has shrunk to one element, so w[k] is final. Negating it together with its
            // column of V leaves the product unchanged and makes the singular value non-negative.
            if (l == k) {
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 0; j < n; j++)
                        V(j, k) = -V(j, k);
                }
                break;
            }
            // The convergence test above comes first, so each singular value gets at most 29
            // sweeps before the failure is reported.
            if (iteration >= 30)
                return registrationFailure("ERROR - Singular value decomposition iterations do not converge");
            // Shift from the trailing 2 x 2 block.
            double x = w[l];
            double y = w[k - 1];
            double gk = e[static_cast<size_t>(k - 1)];
            double h = e[static_cast<size_t>(k)];
            // The scan stopped below k, so it found e[k], w[k - 1] and w[l] non-negligible, which
            // keeps these divisions away from zero. withSign gives the root the sign of f, so that
            // the sum in the next denominator cannot cancel.
            double f = ((y - z) * (y + z) + (gk - h) * (gk + h)) / (2.0 * h * y);
            gk = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + withSign(gk, f))) - h)) / x;
            double c = 1.0, s = 1.0;
            // Each round uses two rotations: the first acts on the columns of V and creates an
            // element below the diagonal, the second acts on the columns of U and moves it one
            // place further down the band.
            for (int j = l; j < k; j++) {
                const int i = j + 1;
                gk = e[static_cast<size_t>(i)];
                y = w[i];
                h = s * gk;
                gk = c * gk;
                double r = pythag(f, h);
                e[static_cast<size_t>(j)] = r;
                c = f / r;
                s = h / r;
                f = x * c + gk * s;
                gk = gk * c - x * s;
                h = y * s;
                y *= c;
                rotateColumns(v, n, n, j, i, c, s);
                r = pythag(f, h);
                w[j] = r;
                // If r is 0 the rotation is free to choose, so the previous c and s stay in use
                // instead of dividing 0 by 0.
                if (r != 0.0) {
                    c = f / r;
                    s = h / r;
                }
                f = c * gk + s * y;
                x = c * y - s * gk;
                rotateColumns(a, m, n, j, i, c, s);
            }
            // The first round wrote its r into e[l], which lies outside the block, so it is reset.
            // The last f and x become the new end of the band.
            e[static_cast<size_t>(l)] = 0.0;
            e[static_cast<size_t>(k)] = f;
            w[k] = x;
        }
    }
    return 0;
}

// Skipping zero entries of w gives the solution of least length, and marquardtStep relies on this
// by zeroing weak singular values first. b is read completely before x is written.
int svbksb(const double* u, const double* w, const double* v, int m, int n, const double* b, double* x) {
    std::vector<double> projected(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; j++) {
        if (w[j] == 0.0)
            continue;
        double s = 0.0;
        for (int i = 0; i < m; i++)
            s += u[static_cast<size_t>(i) * n + j] * b[i];
        projected[static_cast<size_t>(j)] = s / w[j];
    }
    for (int j = 0; j < n; j++) {
        double s = 0.0;
        for (int k = 0; k < n; k++)
            s += v[static_cast<size_t>(j) * n + k] * projected[static_cast<size_t>(k)];
        x[j] = s;
    }
    return 0;
}

// Translations alone give false and thus the affine model. The choice also fixes the meaning of
// the flag positions: gam is number 7 in the rotation model but number 12 in the affine one.
bool usesRotationModel(const RegistrationParameters* p) {
    return (p->xRot || p->yRot || p->zRot || p->isoScaling) && !(p->xSkew || p->ySkew || p->zSkew);
}

namespace {

// The Jacobian entries of one voxel; the rotation model fills 8, the affine model 13.
template <bool Rotation>
int jacobian(double* j, double gx, double gy, double gz, double x, double y, double z, double t) {
    j[0] = -gx;
    j[1] = -gy;
    j[2] = -gz;
    if constexpr (Rotation) {
        // The three rotation entries are the cross product of position and gradient, and the
        // scaling entry is their dot product. For gradient (1, 0, 0) at position (0, 3, 0), j[5]
        // is -3 and j[3], j[4] and j[6] are 0.
        j[3] = gz * y - gy * z;
        j[4] = gx * z - gz * x;
        j[5] = gy * x - gx * y;
        j[6] = gx * x + gy * y + gz * z;
        j[7] = t;
        return 8;
    } else {
        // Entry 3 + 3 r + c is gradient component r times coordinate c, matching a11 to a33 row by
        // row. marquardtStep uses the same formula to find flags and steps.
        j[3] = gx * x, j[4] = gx * y, j[5] = gx * z;
        j[6] = gy * x, j[7] = gy * y, j[8] = gy * z;
        j[9] = gz * x, j[10] = gz * y, j[11] = gz * z;
        j[12] = t;
        return 13;
    }
}

// Sums over the masked voxels: alpha (when given) and, with a resampled reference, beta and mse.
template <bool Rotation>
void accumulate(double* alpha, double* beta, double* mse, const uint8_t* test, const uint8_t* resampled,
                const GradientVolumes* g, const uint8_t* mask, int nx, int ny, int nz, const double origin[3]) {
    // The arrays have 13 places in both models. The rotation model leaves entries 8 to 12 at 0, so
    // its unused rows of alpha and beta are 0 as well.
    constexpr int n = fitParameterCount;
    std::vector<double> a(static_cast<size_t>(n * n), 0.0);
    double b[n] = {};
    double squares = 0.0;
    size_t count = 0;
    size_t i = 0;
    double j[n] = {};
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++, i++) {
                // i advances in the loop header together with x, so skipping a voxel keeps all
                // volumes in step.
                if (!mask[i])
                    continue;
                count++;
                const double t = test[i];
                const int used = jacobian<Rotation>(j, g->gradX[i], g->gradY[i], g->gradZ[i], x - origin[0],
                                                    y - origin[1], z - origin[2], t);
                if (alpha)
                    for (int r = 0; r < used; r++) {
                        double* row = &a[static_cast<size_t>(r) * n];
                        for (int c = r; c < used; c++)
                            row[c] += j[r] * j[c];
                    }
                if (resampled) {
                    const double e = resampled[i] - t;
                    squares += e * e;
                    for (int r = 0; r < used; r++)
                        b[r] += j[r] * e;
                }
            }
    // An empty mask gives scale 0, so the results are 0 instead of NaN.
    const double scale = count ? 1.0 / static_cast<double>(count) : 0.0;
    // Only the upper triangle was summed, because the matrix is symmetric. The averaged values are
    // mirrored here.
    if (alpha)
        for (int r = 0; r < n; r++)
            for (int c = r; c < n; c++)
                alpha[r * n + c] = alpha[c * n + r] = a[static_cast<size_t>(r) * n + c] * scale;
    if (resampled) {
        for (int r = 0; r < n; r++)
            beta[r] = b[r] * scale;
        *mse = squares * scale;
    }
}

// The value of parameter k of the fit, in the order of the parameter vector.
double parameterValue(const FitVariables* f, bool rotation, int k) {
    const double rotationValues[8] = {f->dx1, f->dx2, f->dx3, f->phi, f->tht, f->psi, f->lbd, f->gam};
    const double affineValues[13] = {f->dx1, f->dx2, f->dx3, f->a11, f->a12, f->a13, f->a21,
                                     f->a22, f->a23, f->a31, f->a32, f->a33, f->gam};
    // The rotation model has only 8 parameters, so the remaining places of the 13 read as 0.
    if (rotation)
        return k < 8 ? rotationValues[k] : 0.0;
    return affineValues[k];
}

// lbd is the logarithm of the scale, so the factor is positive for any finite value: 0 leaves the
// matrix alone, and 0.693 about doubles it. The entries are scaled in place, so eulerToMatrix has
// to come first.
void rotationModelMatrix(FitVariables* f) {
    eulerToMatrix(f);
    const double s = std::exp(f->lbd);
    for (double* e : {&f->a11, &f->a12, &f->a13, &f->a21, &f->a22, &f->a23, &f->a31, &f->a32, &f->a33})
        *e *= s;
}

// Weights the mean square by exp(2 gam) and the inverse determinant. With gam 0, a determinant of
// 2 and mse 50 the result is 25. In the rotation model the callers run rotationModelMatrix first,
// so that the matrix agrees with the angles.
double normalisedError(const FitVariables* f, double mse) {
    return std::exp(2.0 * f->gam) / absDeterminant(f) * mse;
}

void systemFor(bool rotation, double* beta, double* mse, const uint8_t* test, const uint8_t* resampled,
               const GradientVolumes* g, const uint8_t* mask, int nx, int ny, int nz, const FitVariables* fit) {
    const double origin[3] = {fit->Ox1, fit->Ox2, fit->Ox3};
    if (rotation)
        gradientRotation(beta, mse, test, resampled, g, mask, nx, ny, nz, origin);
    else
        gradientAffine(beta, mse, test, resampled, g, mask, nx, ny, nz, origin);
}

} // namespace

// Without a resampled volume, accumulate leaves beta and mse alone, which is why null pointers are
// enough here and in hessianAffine.
void hessianRotation(double* alpha, const uint8_t* test, const GradientVolumes* g, const uint8_t* mask, int nx, int ny,
                     int nz, const double origin[3]) {
    accumulate<true>(alpha, nullptr, nullptr, test, nullptr, g, mask, nx, ny, nz, origin);
}
void hessianAffine(double* alpha, const uint8_t* test, const GradientVolumes* g, const uint8_t* mask, int nx, int ny,
                   int nz, const double origin[3]) {
    accumulate<false>(alpha, nullptr, nullptr, test, nullptr, g, mask, nx, ny, nz, origin);
}
// A null alpha skips the matrix sums, so testing a trial costs only the sums for beta and mse.
void gradientRotation(double* beta, double* mse, const uint8_t* test, const uint8_t* resampled,
                      const GradientVolumes* g, const uint8_t* mask, int nx, int ny, int nz, const double origin[3]) {
    accumulate<true>(nullptr, beta, mse, test, resampled, g, mask, nx, ny, nz, origin);
}
void gradientAffine(double* beta, double* mse, const uint8_t* test, const uint8_t* resampled, const GradientVolumes* g,
                    const uint8_t* mask, int nx, int ny, int nz, const double origin[3]) {
    accumulate<false>(nullptr, beta, mse, test, resampled, g, mask, nx, ny, nz, origin);
}

// Makes one attempt. On entry *err must be the positive error of *fit, and beta must belong to the
// same fit. On return a negative *err tells optimizeLevel to stop. A rejected trial keeps beta and
// raises lambda, an accepted one replaces beta and lowers lambda.
int marquardtStep(RegistrationParameters* parameters, FitVariables* fit, double* err, double* lambda,
                  const uint8_t* testLevel, const uint8_t* referenceLevel, const double* referenceCoefficients,
                  const uint8_t* testMaskLevel, const uint8_t* referenceMaskLevel, uint8_t* combinedMask,
                  uint8_t* resampled, const GradientVolumes* gradients, int* accepted, const int* flags,
                  const double* alpha, double* beta, double firstLambda, double lambdaFactor, double epsilon,
                  double minGain, int nx, int ny, int nz) {
    constexpr int n = fitParameterCount;
    const double previousError = *err;
    double m[n * n], w[n], v[n * n], step[n];
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            m[i * n + j] = (flags[i] && flags[j]) ? alpha[i * n + j] : 0.0;
    // Damping enlarges the diagonal: with alpha 4 and lambda 0.5 the entry becomes 6. A larger
    // lambda gives a shorter, more cautious step. Unflagged rows and columns stay 0.
    for (int i = 0; i < n; i++)
        if (flags[i])
            m[i * n + i] = alpha[i * n + i] * (1.0 + *lambda);
    if (svdcmp(m, n, n, w, v) != 0)
        return registrationFailure("ERROR - Unable to perform svdcmp in marquardt");
    double largest = 0.0;
    for (double value : w)
        largest = std::max(largest, value);
    // Directions far weaker than the strongest are dropped, since dividing by them would blow up
    // the step. With a largest value of 1000 and epsilon 0.001, everything below 1 goes to zero
    // and svbksb skips it.
    for (int k = 0; k < n; k++)
        if (w[k] < largest * epsilon) {
            w[k] = 0.0;
            for (int r = 0; r < n; r++)
                m[r * n + k] = v[r * n + k] = 0.0;
        }
    // A zero row of v makes the step of an unflagged parameter exactly 0. The rotation update
    // below depends on this, as it uses steps 3 to 5 without looking at the flags.
    for (int k = 0; k < n; k++)
        if (!flags[k])
            for (int c = 0; c < n; c++)
                v[k * n + c] = 0.0;
    // The solution is the step for which J times step best matches the difference r - t, apart
    // from the damping, so no minus sign is needed.
    if (svbksb(m, w, v, n, n, beta, step) != 0)
        return registrationFailure("ERROR - Unable to perform svbksb in marquardt");

    const bool rotation = usesRotationModel(parameters);
    double change = 0.0;
    int fitted = 0;
    for (int k = 0; k < n; k++) {
        if (!flags[k])
            continue;
        fitted++;
        // Sums squared relative changes: a parameter of 2 with a step of 0.1 adds 0.0025. A
        // parameter near 0 has no useful relative change, so its step is compared with beta /
        // alpha instead. If beta is tiny too, nothing is added.
        const double p = parameterValue(fit, rotation, k);
        if (p * p > epsilon)
            change += step[k] * step[k] / (p * p);
        else if (beta[k] * beta[k] > epsilon)
            change += alpha[k * n + k] * alpha[k * n + k] * step[k] * step[k] / (beta[k] * beta[k]);
    }
    // A very small step ends the search without trying the trial, and fit stays as it is. With
    // lambda 0 this exit is closed, so the final call from optimizeLevel still evaluates its step.
    if (change / (static_cast<double>(fitted) * fitted) <= epsilon && *lambda != 0.0) {
        *err = -previousError;
        return 0;
    }

    FitVariables trial = *fit;
    // current keeps the old parameters, and in the rotation model also gets a freshly built
    // matrix. It is what a rejected step writes back.
    FitVariables current = *fit;
    if (rotation) {
        double rc[3][3], rs[3][3], rn[3][3];
        rotationMatrix(fit->phi, fit->tht, fit->psi, rc);
        rotationMatrix(step[3], step[4], step[5], rs);
        // The step is applied as a rotation multiplied on the right of the present one, not by
        // adding angles, because rotations about different axes do not simply add up.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                rn[r][c] = rc[r][0] * rs[0][c] + rc[r][1] * rs[1][c] + rc[r][2] * rs[2][c];
        // The new angles are read back from the product. tht has to come first, since the other
        // two divide by its cosine. An element of 0.5 gives a tht of 30 degrees.
        if (flags[4])
            trial.tht = std::asin(rn[0][2]);
        if (flags[3])
            trial.phi = std::asin(-rn[1][2] / std::cos(trial.tht));
        if (flags[5])
            trial.psi = std::asin(-rn[0][1] / std::cos(trial.tht));
        if (flags[6])
            trial.lbd = fit->lbd + step[6];
        if (flags[7])
            trial.gam = fit->gam + step[7];
        rotationModelMatrix(&current);
        rotationModelMatrix(&trial);
    } else {
        const double a[3][3] = {
            {fit->a11, fit->a12, fit->a13}, {fit->a21, fit->a22, fit->a23}, {fit->a31, fit->a32, fit->a33}};
        double e[3][3];
        // The affine update multiplies the matrix by identity plus step. With a11 = 2 and the
        // other entries of that row 0, a step of 0.1 gives 2.2. Reading from the copy a keeps new
        // entries out of the products.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                e[r][c] = (r == c ? 1.0 : 0.0) + (flags[3 + r * 3 + c] ? step[3 + r * 3 + c] : 0.0);
        double* out[3][3] = {{&trial.a11, &trial.a12, &trial.a13},
                             {&trial.a21, &trial.a22, &trial.a23},
                             {&trial.a31, &trial.a32, &trial.a33}};
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                if (flags[3 + r * 3 + c])
                    *out[r][c] = a[r][0] * e[0][c] + a[r][1] * e[1][c] + a[r][2] * e[2][c];
        if (flags[12])
            trial.gam = fit->gam + step[12];
    }
    const double s[3] = {flags[0] ? step[0] : 0.0, flags[1] ? step[1] : 0.0, flags[2] ? step[2] : 0.0};
    // The translation step is carried through the new matrix, so this has to follow the matrix
    // update. With a11 = 2 and a12 = a13 = 0, a step of 3 moves dx1 by 6.
    trial.dx1 = fit->dx1 + trial.a11 * s[0] + trial.a12 * s[1] + trial.a13 * s[2];
    trial.dx2 = fit->dx2 + trial.a21 * s[0] + trial.a22 * s[1] + trial.a23 * s[2];
    trial.dx3 = fit->dx3 + trial.a31 * s[0] + trial.a32 * s[1] + trial.a33 * s[2];

    // resampled and combinedMask are work buffers filled for this trial, even if it is rejected
    // below. The masks are combined afterwards, because combinedMask is first an output of the
    // resampling.
    if (resampleVolumeInverse(&trial, referenceLevel, referenceCoefficients, resampled, referenceMaskLevel,
                              combinedMask, nx, ny, nz, parameters->interpolation) != 0)
        return registrationFailure("ERROR - Unable to perform inverse transformation");
    combineMasks(testMaskLevel, combinedMask, parameters->maskCombination, nx, ny, nz);
    double trialBeta[n] = {};
    double mse = 0.0;
    systemFor(rotation, trialBeta, &mse, testLevel, resampled, gradients, combinedMask, nx, ny, nz, &trial);
    const double newError = normalisedError(&trial, mse);
    if (newError >= previousError) {
        *accepted = 0;
        // After a rejection lambda jumps to at least firstLambda, then grows by the factor up to
        // the limit. With firstLambda 1 and factor 4, 0.25 becomes 1, then 4, then 16.
        if (*lambda >= firstLambda) {
            if (*lambda < 3.4028234663852886e+38)
                *lambda *= lambdaFactor;
        } else {
            *lambda = firstLambda;
        }
        *err = previousError;
        *fit = current;
        return 0;
    }
    *accepted = 1;
    *lambda /= lambdaFactor;
    *fit = trial;
    // beta now belongs to the new fit, ready for the next call. The sign of the error is set by
    // the gain: from 100 with minGain 0.01, a result of 99.5 is accepted but returned as -99.5 to
    // stop, while 98 goes on.
    std::copy(trialBeta, trialBeta + n, beta);
    *err = newError > (1.0 - minGain) * previousError ? -newError : newError;
    return 0;
}

int optimizeLevel(FitVariables* fit, RegistrationParameters* parameters, const int* flags, const uint8_t* testLevel,
                  const uint8_t* referenceLevel, const uint8_t* testMaskLevel, const uint8_t* referenceMaskLevel,
                  uint8_t* resampled, uint8_t* combinedMask, double* lambda, double firstLambda, double lambdaFactor,
                  double epsilon, double minGain, int nx, int ny, int nz, Progress* progress, int level, int levels,
                  int lastLevel) {
    const size_t total = static_cast<size_t>(nx) * ny * nz;
    std::vector<float> gx(total), gy(total), gz(total);
    // Only pointers into the three vectors are stored here, so the vectors must outlive every use
    // of gradients in this function.
    GradientVolumes gradients{gx.data(), gy.data(), gz.data()};
    if (computeSpatialGradients(&gradients, testLevel, nx, ny, nz, parameters->interpolation) != 0)
        return registrationFailure("ERROR - Unable to perform spatial gradient computation");
    // Spline coefficients exist only for interpolation 2, where the transform runs in place on a
    // copy of the reference. For interpolation 1 the vector stays empty.
    std::vector<double> coefficients;
    if (parameters->interpolation == 2) {
        coefficients.resize(total);
        for (size_t i = 0; i < total; i++)
            coefficients[i] = referenceLevel[i];
        if (directBSplineTransformMirror(coefficients.data(), coefficients.data(), nx, ny, nz, 3) != 0)
            return registrationFailure("ERROR - B(3) spline computation failed");
    } else if (parameters->interpolation != 1) {
        return registrationFailure("ERROR - Invalid interpolation degree");
    }
    // The matrix has to be rebuilt from the angles and lbd before the first resampling, which
    // takes it from fit.
    const bool rotation = usesRotationModel(parameters);
    if (rotation)
        rotationModelMatrix(fit);
    if (resampleVolumeInverse(fit, referenceLevel, coefficients.data(), resampled, referenceMaskLevel, combinedMask, nx,
                              ny, nz, parameters->interpolation) != 0)
        return registrationFailure("ERROR - Unable to perform inverse transformation");
    // The result is written into the caller's parameters, because marquardtStep reads it there for
    // each trial. With finalMaskAnd 1 and lastLevel 1, only level 0 uses value 2.
    parameters->maskCombination = (parameters->finalMaskAnd == 1 && level == lastLevel - 1) ? 2 : 0;
    combineMasks(testMaskLevel, combinedMask, parameters->maskCombination, nx, ny, nz);
    constexpr int n = fitParameterCount;
    double alpha[n * n] = {}, beta[n] = {};
    double mse = 0.0;
    const double origin[3] = {fit->Ox1, fit->Ox2, fit->Ox3};
    if (rotation)
        hessianRotation(alpha, testLevel, &gradients, combinedMask, nx, ny, nz, origin);
    else
        hessianAffine(alpha, testLevel, &gradients, combinedMask, nx, ny, nz, origin);
    systemFor(rotation, beta, &mse, testLevel, resampled, &gradients, combinedMask, nx, ny, nz, fit);
    double err = normalisedError(fit, mse);

    // Each level gets an equal share of the range from 15 to 100. With 3 levels and lastLevel 1,
    // level 2 spans 15 to 43, level 1 spans 43 to 71 and level 0 the rest. The number of loops is
    // unknown, so the bar moves by fixed amounts and is held at the end of the share, or at 99.
    const float optimised = static_cast<float>(levels - lastLevel + 1);
    const int end = 15 + static_cast<int>(85.0f * static_cast<float>(levels - level) / optimised);
    int value = 15 + static_cast<int>(85.0f * static_cast<float>(levels - level - 1) / optimised);
    const int increment = level == levels - 1 ? 2 : (level == levels - 2 ? 5 : 8);
    const char* direction = parameters->fmrToVmr ? "FMR -> VMR" : "VMR -> VMR";
    int loop = 0;
    int accepted = 0;
    do {
        // Records the fit each step starts from, before a cancel can leave the loop. fit then
        // holds the last accepted parameters.
        storeAlignmentResult(fit, level);
        if (progress) {
            loop++;
            value += increment;
            progress->setLabelText(QStringLiteral(" Multi-Scale %1 Alignment (level: %2, loop: %3)...")
                                       .arg(QLatin1String(direction))
                                       .arg(level)
                                       .arg(loop));
            progress->setValue(std::min({value, end, 99}));
            QCoreApplication::processEvents();
            if (progress->wasCanceled())
                return 0;
        }
        if (marquardtStep(parameters, fit, &err, lambda, testLevel, referenceLevel, coefficients.data(), testMaskLevel,
                          referenceMaskLevel, combinedMask, resampled, &gradients, &accepted, flags, alpha, beta,
                          firstLambda, lambdaFactor, epsilon, minGain, nx, ny, nz) != 0)
            return registrationFailure("ERROR - Optimization aborted");
    } while (err > 0.0);
    // The stop signal may have made err negative. It has to be positive again, as the next call
    // compares its new error with it and would reject any trial against a negative value. Setting
    // lambda to 0 then asks for one undamped step, which is kept only if it lowers the error.
    err = std::fabs(err);
    *lambda = 0.0;
    if (marquardtStep(parameters, fit, &err, lambda, testLevel, referenceLevel, coefficients.data(), testMaskLevel,
                      referenceMaskLevel, combinedMask, resampled, &gradients, &accepted, flags, alpha, beta,
                      firstLambda, lambdaFactor, epsilon, minGain, nx, ny, nz) != 0)
        return registrationFailure("ERROR - Optimization aborted");
    return 0;
}
