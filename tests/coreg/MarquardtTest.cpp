// The optimiser's own pieces: the singular value decomposition and back-substitution, and the rules
// of one Marquardt step (how the step is composed into the transformation in each model, how lambda
// moves, when a level counts as converged), checked on a small cube with a step set directly
// through alpha and beta.

#include "coreg/Marquardt.h"
#include "coreg/RegistrationParameters.h"

#include "coreg/CoregTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

using Matrix = std::vector<double>; // row-major

// ---- svdcmp and svbksb ------------------------------------------------------------------------

struct Decomposition {
    Matrix u, v;
    std::vector<double> w;
    int status = 0;
};

Decomposition decompose(const Matrix& a, int m, int n) {
    Decomposition d;
    d.u = a;
    d.w.assign(static_cast<size_t>(n), -1.0);
    d.v.assign(static_cast<size_t>(n) * n, 0.0);
    d.status = svdcmp(d.u.data(), m, n, d.w.data(), d.v.data());
    return d;
}

double at(const Matrix& a, int cols, int r, int c) {
    return a[static_cast<size_t>(r) * cols + c];
}

TEST(SingularValueDecomposition, RebuildsTheMatrixWithOrthonormalFactorsAndItsSingularValues) {
    struct Case {
        const char* name;
        int m, n;
        Matrix a;
        std::vector<double> singularValues; // sorted, largest first
    };
    // A rank-one 5 x 4 matrix u v^T has the singular value |u| |v|.
    const std::array<double, 5> u1{1, -2, 0.5, 3, 1};
    const std::array<double, 4> v1{2, 0, -1, 1};
    Matrix rankOne;
    for (double x : u1)
        for (double y : v1)
            rankOne.push_back(x * y);
    const double norm = std::sqrt(1 + 4 + 0.25 + 9 + 1) * std::sqrt(4 + 0 + 1 + 1);
    // A 13 x 13 symmetric positive matrix like the optimiser's alpha.
    Matrix alphaLike(169);
    for (int r = 0; r < 13; r++)
        for (int c = 0; c < 13; c++)
            alphaLike[static_cast<size_t>(r) * 13 + c] = 1.0 / (1.0 + r + c) + (r == c ? 0.5 : 0.0);
    const std::vector<Case> cases = {
        {"diagonal with a negative entry", 3, 3, {3, 0, 0, 0, -5, 0, 0, 0, 1}, {5, 3, 1}},
        {"general 3 x 3", 3, 3, {2, -1, 0.5, 1, 3, -2, 0.25, 4, 1}, {}},
        {"tall 4 x 3", 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10, -1, 0, 2}, {}},
        {"rank one 5 x 4", 5, 4, rankOne, {norm, 0, 0, 0}},
        {"zero matrix", 3, 3, Matrix(9, 0.0), {0, 0, 0}},
        {"13 x 13 alpha-like", 13, 13, alphaLike, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decomposition d = decompose(c.a, c.m, c.n);
        ASSERT_EQ(d.status, 0);
        double scale = 1.0;
        for (double x : c.a)
            scale = std::max(scale, std::fabs(x));
        for (double w : d.w)
            EXPECT_GE(w, 0.0);
        // a = U diag(w) V^T
        for (int r = 0; r < c.m; r++)
            for (int col = 0; col < c.n; col++) {
                double sum = 0.0;
                for (int k = 0; k < c.n; k++)
                    sum += at(d.u, c.n, r, k) * d.w[static_cast<size_t>(k)] * at(d.v, c.n, col, k);
                EXPECT_NEAR(sum, at(c.a, c.n, r, col), 1e-12 * scale) << r << "," << col;
            }
        // V^T V = I; the columns of U that carry a singular value are orthonormal.
        for (int i = 0; i < c.n; i++)
            for (int j = 0; j < c.n; j++) {
                double vv = 0.0, uu = 0.0;
                for (int k = 0; k < c.n; k++)
                    vv += at(d.v, c.n, k, i) * at(d.v, c.n, k, j);
                EXPECT_NEAR(vv, i == j ? 1.0 : 0.0, 1e-12) << "V " << i << "," << j;
                if (d.w[static_cast<size_t>(i)] > 1e-12 && d.w[static_cast<size_t>(j)] > 1e-12) {
                    for (int k = 0; k < c.m; k++)
                        uu += at(d.u, c.n, k, i) * at(d.u, c.n, k, j);
                    EXPECT_NEAR(uu, i == j ? 1.0 : 0.0, 1e-12) << "U " << i << "," << j;
                }
            }
        if (!c.singularValues.empty()) {
            std::vector<double> sorted = d.w;
            std::sort(sorted.rbegin(), sorted.rend());
            for (size_t k = 0; k < sorted.size(); k++)
                EXPECT_NEAR(sorted[k], c.singularValues[k], 1e-12 * scale) << k;
        }
    }
}

TEST(SingularValueDecomposition, BackSubstitutionGivesTheLeastSquaresAndMinimumNormSolutions) {
    // Full rank, overdetermined: x solves the normal equations A^T A x = A^T b.
    const Matrix a{1, 2, 0, 0, 1, 1, 2, 0, 1, 1, 1, 1};
    const std::vector<double> b{3, 1, -2, 4};
    Decomposition d = decompose(a, 4, 3);
    std::vector<double> x(3);
    ASSERT_EQ(svbksb(d.u.data(), d.w.data(), d.v.data(), 4, 3, b.data(), x.data()), 0);
    for (int i = 0; i < 3; i++) {
        double normal = 0.0; // (A^T (A x - b))_i
        for (int r = 0; r < 4; r++) {
            double residual = -b[static_cast<size_t>(r)];
            for (int k = 0; k < 3; k++)
                residual += at(a, 3, r, k) * x[static_cast<size_t>(k)];
            normal += at(a, 3, r, i) * residual;
        }
        EXPECT_NEAR(normal, 0.0, 1e-12) << i;
    }
    // Rank one, u v^T: the terms of the zero singular values are left out, which gives the
    // minimum-norm solution v (u . b) / (|u|^2 |v|^2).
    const std::array<double, 3> u{1, 2, 2}, v{0, 3, 4};
    Matrix rankOne;
    for (double p : u)
        for (double q : v)
            rankOne.push_back(p * q);
    d = decompose(rankOne, 3, 3);
    const double largest = *std::max_element(d.w.begin(), d.w.end());
    for (double& w : d.w)
        if (w < largest * 1e-12)
            w = 0.0;
    const std::vector<double> rhs{1, -1, 3};
    ASSERT_EQ(svbksb(d.u.data(), d.w.data(), d.v.data(), 3, 3, rhs.data(), x.data()), 0);
    const double factor = (1 - 2 + 6) / (9.0 * 25.0);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(x[static_cast<size_t>(i)], v[static_cast<size_t>(i)] * factor, 1e-12) << i;
    EXPECT_EQ(pythag(0.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(pythag(3e300, 4e300), 5e300);
    EXPECT_DOUBLE_EQ(pythag(-3e-300, 4e-300), 5e-300);
}

// ---- One Marquardt step -----------------------------------------------------------------------

constexpr int cube = 8;
constexpr int parameterCount = fitParameterCount;

// R = Rx(phi) Ry(tht) Rz(psi), written out here rather than taken from the library.
std::array<std::array<double, 3>, 3> rotation(double phi, double tht, double psi) {
    const double cx = std::cos(phi), sx = std::sin(phi), cy = std::cos(tht), sy = std::sin(tht), cz = std::cos(psi),
                 sz = std::sin(psi);
    return {{{cy * cz, -cy * sz, sy},
             {cx * sz + sx * sy * cz, cx * cz - sx * sy * sz, -sx * cy},
             {sx * sz - cx * sy * cz, sx * cz + cx * sy * sz, cx * cy}}};
}

std::array<std::array<double, 3>, 3> product(const std::array<std::array<double, 3>, 3>& a,
                                             const std::array<std::array<double, 3>, 3>& b) {
    std::array<std::array<double, 3>, 3> p{};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < 3; k++)
                p[r][c] += a[r][k] * b[k][c];
    return p;
}

// A smooth blob in an 8^3 cube as both levels, whole masks, linear interpolation; alpha the
// identity, so that with lambda 0 the step of every flagged parameter is its beta.
class MarquardtStep : public ::testing::Test {
protected:
    void SetUp() override {
        const size_t total = static_cast<size_t>(cube) * cube * cube;
        test.resize(total);
        for (int z = 0, i = 0; z < cube; z++)
            for (int y = 0; y < cube; y++)
                for (int x = 0; x < cube; x++, i++)
                    test[static_cast<size_t>(i)] = static_cast<uint8_t>(
                        40 +
                        150 * std::exp(-((x - 3.2) * (x - 3.2) + (y - 3.9) * (y - 3.9) + (z - 4.3) * (z - 4.3)) / 6.0));
        reference = test;
        testMask.assign(total, 1);
        referenceMask.assign(total, 1);
        resampled.assign(total, 0);
        combined.assign(total, 0);
        gx.assign(total, 0.0f);
        gy.assign(total, 0.0f);
        gz.assign(total, 0.0f);
        gradients = {gx.data(), gy.data(), gz.data()};
        parameters.interpolation = 1;
        parameters.maskCombination = 0;
        alpha.assign(parameterCount * parameterCount, 0.0);
        for (int k = 0; k < parameterCount; k++)
            alpha[static_cast<size_t>(k) * parameterCount + k] = 1.0;
        fit.Ox1 = fit.Ox2 = fit.Ox3 = (cube - 1) / 2.0;
    }
    int step(const std::array<int, parameterCount>& flags, std::array<double, parameterCount>& beta, double& err,
             double& lambda, int& accepted, double minGain = 0.0) {
        return marquardtStep(&parameters, &fit, &err, &lambda, test.data(), reference.data(), nullptr, testMask.data(),
                             referenceMask.data(), combined.data(), resampled.data(), &gradients, &accepted,
                             flags.data(), alpha.data(), beta.data(), 1.0, 4.0, 1.192092896e-07, minGain, cube, cube,
                             cube);
    }
    std::vector<uint8_t> test, reference, testMask, referenceMask, resampled, combined;
    std::vector<float> gx, gy, gz;
    GradientVolumes gradients;
    RegistrationParameters parameters;
    std::vector<double> alpha;
    FitVariables fit;
    RecordingDialogHandler dialogs;
};

constexpr double acceptAnything = 1e300;

// The step's rotation is applied after the current one, R' = R(current) R(step), and the angles
// are read back from R'; the translation step goes through the new matrix: d' = d + A' s.
TEST_F(MarquardtStep, RotationStepIsComposedAfterTheCurrentRotation) {
    parameters.xRot = parameters.yRot = parameters.zRot = 1;
    parameters.xTrans = parameters.yTrans = parameters.zTrans = 1;
    struct Case {
        const char* name;
        std::array<double, 3> angles, turn, shift;
    };
    const std::vector<Case> cases = {
        {"all three angles", {0.3, -0.2, 0.25}, {0.05, -0.04, 0.03}, {0.5, -0.25, 0.125}},
        {"turn about y from a turn about x", {0.4, 0.0, 0.0}, {0.0, 0.1, 0.0}, {0.0, 0.0, 0.0}},
        {"turn about x from a turn about z", {0.0, 0.0, -0.5}, {0.08, 0.0, 0.0}, {1.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fit = FitVariables();
        fit.Ox1 = fit.Ox2 = fit.Ox3 = 3.5;
        fit.phi = c.angles[0];
        fit.tht = c.angles[1];
        fit.psi = c.angles[2];
        fit.dx1 = 0.2;
        fit.dx2 = -0.1;
        fit.dx3 = 0.3;
        const FitVariables before = fit;
        std::array<int, parameterCount> flags{1, 1, 1, 1, 1, 1};
        std::array<double, parameterCount> beta{c.shift[0], c.shift[1], c.shift[2], c.turn[0], c.turn[1], c.turn[2]};
        double err = acceptAnything, lambda = 0.0;
        int accepted = -1;
        ASSERT_EQ(step(flags, beta, err, lambda, accepted), 0);
        ASSERT_EQ(accepted, 1);
        const auto composed =
            product(rotation(before.phi, before.tht, before.psi), rotation(c.turn[0], c.turn[1], c.turn[2]));
        const double tht = std::asin(composed[0][2]);
        EXPECT_NEAR(fit.tht, tht, 1e-12);
        EXPECT_NEAR(fit.phi, std::asin(-composed[1][2] / std::cos(tht)), 1e-12);
        EXPECT_NEAR(fit.psi, std::asin(-composed[0][1] / std::cos(tht)), 1e-12);
        const auto a = rotation(fit.phi, fit.tht, fit.psi);
        EXPECT_NEAR(fit.a12, a[0][1], 1e-12);
        EXPECT_NEAR(fit.a31, a[2][0], 1e-12);
        const double d[3] = {before.dx1, before.dx2, before.dx3};
        const double got[3] = {fit.dx1, fit.dx2, fit.dx3};
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(got[r], d[r] + a[r][0] * c.shift[0] + a[r][1] * c.shift[1] + a[r][2] * c.shift[2], 1e-12) << r;
    }
}

// An angle whose flag is unset keeps its value exactly, whatever its beta holds.
TEST_F(MarquardtStep, UnflaggedAnglesKeepTheirValues) {
    parameters.zRot = 1;
    fit.phi = 0.3;
    fit.tht = -0.2;
    fit.psi = 0.1;
    std::array<int, parameterCount> flags{0, 0, 0, 0, 0, 1};
    std::array<double, parameterCount> beta{0.7, 0.7, 0.7, 0.2, 0.3, 0.05};
    double err = acceptAnything, lambda = 0.0;
    int accepted = -1;
    ASSERT_EQ(step(flags, beta, err, lambda, accepted), 0);
    ASSERT_EQ(accepted, 1);
    EXPECT_EQ(fit.phi, 0.3);
    EXPECT_EQ(fit.tht, -0.2);
    EXPECT_NE(fit.psi, 0.1);
    EXPECT_EQ(fit.dx1, 0.0);
}

// Affine model: A' = A (I + E) with E the matrix steps row by row; unflagged elements keep their
// old values; d' = d + A' s.
TEST_F(MarquardtStep, AffineStepMultipliesTheMatrixFromTheRight) {
    parameters.xSkew = parameters.ySkew = parameters.zSkew = 1;
    const double a[3][3] = {{1.1, 0.2, -0.1}, {0.05, 0.9, 0.3}, {-0.2, 0.1, 1.05}};
    const double e[3][3] = {{0.02, -0.03, 0.01}, {0.04, -0.01, 0.05}, {-0.02, 0.03, 0.015}};
    struct Case {
        const char* name;
        std::array<int, 9> matrixFlags;
    };
    const std::vector<Case> cases = {
        {"all nine", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"a12 and a33 held", {1, 0, 1, 1, 1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fit = FitVariables();
        fit.Ox1 = fit.Ox2 = fit.Ox3 = 3.5;
        double* elements[9] = {&fit.a11, &fit.a12, &fit.a13, &fit.a21, &fit.a22,
                               &fit.a23, &fit.a31, &fit.a32, &fit.a33};
        for (int k = 0; k < 9; k++)
            *elements[k] = a[k / 3][k % 3];
        fit.dx1 = 0.5;
        std::array<int, parameterCount> flags{1, 1, 1};
        std::array<double, parameterCount> beta{0.3, -0.2, 0.1};
        for (int k = 0; k < 9; k++) {
            flags[static_cast<size_t>(3 + k)] = c.matrixFlags[static_cast<size_t>(k)];
            beta[static_cast<size_t>(3 + k)] = e[k / 3][k % 3];
        }
        double err = acceptAnything, lambda = 0.0;
        int accepted = -1;
        ASSERT_EQ(step(flags, beta, err, lambda, accepted), 0);
        ASSERT_EQ(accepted, 1);
        double expected[3][3];
        for (int r = 0; r < 3; r++)
            for (int col = 0; col < 3; col++) {
                double sum = 0.0; // A (I + E) with the unflagged steps taken as 0
                for (int k = 0; k < 3; k++) {
                    const bool flagged = c.matrixFlags[static_cast<size_t>(k * 3 + col)] != 0;
                    sum += a[r][k] * ((k == col ? 1.0 : 0.0) + (flagged ? e[k][col] : 0.0));
                }
                expected[r][col] = c.matrixFlags[static_cast<size_t>(r * 3 + col)] ? sum : a[r][col];
            }
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(*elements[k], expected[k / 3][k % 3], 1e-12) << "a" << k / 3 + 1 << k % 3 + 1;
        const double s[3] = {0.3, -0.2, 0.1};
        const double d[3] = {fit.dx1, fit.dx2, fit.dx3};
        const double before[3] = {0.5, 0.0, 0.0};
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(d[r], before[r] + expected[r][0] * s[0] + expected[r][1] * s[1] + expected[r][2] * s[2], 1e-12)
                << r;
    }
}

// Lambda falls by the factor on an accepted step and rises by it on a rejected one, starts again
// at the first lambda when it was below it, and stops rising at the largest single-precision value.
TEST_F(MarquardtStep, LambdaFallsOnAcceptedStepsAndRisesOnRejectedOnes) {
    parameters.xTrans = 1;
    struct Case {
        const char* name;
        double lambda;
        bool accept;
        double beta, dx1;
        double lambdaAfter;
    };
    const double largest = 3.4028234663852886e+38;
    const std::vector<Case> cases = {
        {"accepted at 1", 1.0, true, 0.3, 0.0, 0.25},
        {"accepted at 0.25", 0.25, true, 0.3, 0.0, 0.0625},
        {"rejected at 1", 1.0, false, 0.3, 0.0, 4.0},
        {"rejected at 8", 8.0, false, 0.3, 0.0, 32.0},
        {"rejected below the first lambda", 0.25, false, 0.3, 0.0, 1.0},
        {"rejected undamped step", 0.0, false, 0.3, 0.0, 1.0},
        {"rejected just below the largest", 1e38, false, 1e38, 1e-3, 4e38},
        {"rejected at the largest", largest, false, 1e38, 1e-3, largest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fit = FitVariables();
        fit.Ox1 = fit.Ox2 = fit.Ox3 = 3.5;
        fit.dx1 = c.dx1;
        std::array<int, parameterCount> flags{1};
        std::array<double, parameterCount> beta{c.beta};
        // An error of 0 cannot be lowered: the step is rejected.
        double err = c.accept ? acceptAnything : 0.0, lambda = c.lambda;
        int accepted = -1;
        ASSERT_EQ(step(flags, beta, err, lambda, accepted), 0);
        EXPECT_EQ(accepted, c.accept ? 1 : 0);
        EXPECT_DOUBLE_EQ(lambda, c.lambdaAfter);
        if (c.accept) {
            EXPECT_NEAR(fit.dx1, c.dx1 + c.beta / (1.0 + c.lambda), 1e-12);
            EXPECT_GT(err, 0.0);
            EXPECT_LT(err, acceptAnything);
        } else {
            EXPECT_EQ(fit.dx1, c.dx1);
            EXPECT_EQ(err, 0.0);
            EXPECT_EQ(beta[0], c.beta); // beta is replaced only by an accepted step
        }
    }
}

// A step too small to change anything ends the level (err negative, fit unchanged) unless it is
// the undamped final step; an accepted step that gains less than minGain ends it too.
TEST_F(MarquardtStep, ConvergenceIsSignalledByANegativeError) {
    parameters.xTrans = parameters.yTrans = 1;
    std::array<int, parameterCount> flags{1, 1};
    {
        SCOPED_TRACE("no step, damped");
        std::array<double, parameterCount> beta{};
        double err = 7.0, lambda = 1.0;
        int accepted = -1;
        ASSERT_EQ(step(flags, beta, err, lambda, accepted), 0);
        EXPECT_EQ(err, -7.0);
        EXPECT_EQ(lambda, 1.0);
        EXPECT_EQ(accepted, -1); // no trial was made
        EXPECT_EQ(fit.dx1, 0.0);
    }
    {
        SCOPED_TRACE("no step, undamped: the trial is made and judged");
        std::array<double, parameterCount> beta{};
        double err = acceptAnything, lambda = 0.0;
        int accepted = -1;
        ASSERT_EQ(step(flags, beta, err, lambda, accepted), 0);
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(err, 0.0); // identical levels
    }
    // The error the step below reaches, found once.
    std::array<double, parameterCount> beta{0.4, -0.3};
    double reached = acceptAnything, lambda = 0.0;
    int accepted = -1;
    const FitVariables start = fit;
    ASSERT_EQ(step(flags, beta, reached, lambda, accepted), 0);
    ASSERT_EQ(accepted, 1);
    ASSERT_GT(reached, 0.0);
    struct Case {
        const char* name;
        double previous, minGain;
        double err;
    };
    const std::vector<Case> cases = {
        {"large gain goes on", 4.0 * reached, 0.5, reached},
        {"gain below minGain ends the level", 1.2 * reached, 0.5, -reached},
        {"any gain goes on with minGain 0", 1.0001 * reached, 0.0, reached},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fit = start;
        beta = {0.4, -0.3};
        double err = c.previous, l = 0.0;
        accepted = -1;
        ASSERT_EQ(step(flags, beta, err, l, accepted, c.minGain), 0);
        EXPECT_EQ(accepted, 1);
        EXPECT_DOUBLE_EQ(err, c.err);
    }
}

// An empty mask makes alpha, beta and every singular value 0: the level ends at once and the
// transformation is kept.
TEST(MarquardtLevel, EmptyMaskEndsTheLevelWithTheTransformationKept) {
    RecordingDialogHandler dialogs;
    const size_t total = static_cast<size_t>(cube) * cube * cube;
    std::vector<uint8_t> volume(total), empty(total, 0), resampled(total), combined(total);
    for (size_t i = 0; i < total; i++)
        volume[i] = static_cast<uint8_t>(30 + (i * 37) % 150);
    RegistrationParameters p;
    p.interpolation = 2;
    p.xRot = p.yRot = p.zRot = 1;
    p.xTrans = p.yTrans = p.zTrans = 1;
    FitVariables fit;
    fit.Ox1 = fit.Ox2 = fit.Ox3 = 3.5;
    fit.dx1 = 0.75;
    fit.phi = 0.1;
    const FitVariables before = fit;
    const int flags[parameterCount] = {1, 1, 1, 1, 1, 1};
    double lambda = 1.0;
    ASSERT_EQ(optimizeLevel(&fit, &p, flags, volume.data(), volume.data(), empty.data(), empty.data(), resampled.data(),
                            combined.data(), &lambda, 1.0, 4.0, 1.192092896e-07, 0.0, cube, cube, cube, nullptr, 0, 1,
                            1),
              0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(fit.dx1, before.dx1);
    EXPECT_EQ(fit.dx2, before.dx2);
    EXPECT_EQ(fit.phi, before.phi);
    EXPECT_EQ(fit.tht, before.tht);
}

} // namespace
