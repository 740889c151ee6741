/*
 * Checks the two-gamma response curve and the cubic spline against a reference script and against
 * properties that can be worked out by hand. Curves are sampled into vectors sized by the length
 * function, then either inspected directly or written as text records for the script, whose exit
 * code decides the test. Spline tests first compute second derivatives at the knots and then pass
 * them to the evaluation, which depends on that order. Output buffers are often filled with
 * impossible values beforehand to expose entries left unwritten.
 */
#include "core/HaemodynamicResponse.h"
#include "core/CubicSpline.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using HrfParameters = std::array<float, 7>;
// The tests vary three positions: index 4 divides the undershoot, index 5 is the onset and index 6
// the kernel length in seconds. With 2 s between samples, the length of 32 gives 32 / 2 + 1 = 17
// samples.
const HrfParameters defaultHrf = {6, 16, 1, 1, 6, 0, 32};

// twoGammaHrf receives no buffer size, so the vector must be sized with the same RT and kernel
// length that go into the call. EXPECT is used because ASSERT cannot return from a function that
// has a result.
std::vector<double> sampledHrf(float RT, const HrfParameters& p, int T) {
    std::vector<double> out(static_cast<size_t>(twoGammaHrfLength(RT, p[6])));
    EXPECT_TRUE(twoGammaHrf(RT, p.data(), T, out.data()));
    return out;
}

// The file closes on return, which writes out buffered text before the script reads it. A short
// write counts as failure.
bool writeHrfLines(const QString& path, const QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toLatin1() + '\n';
    return file.write(bytes) == bytes.size();
}

// Seventeen significant digits restore a double exactly, so the script compares the computed value
// itself and not a rounded one.
QString curveNumber(double value) {
    return QString::asprintf(" %.17g", value);
}

// Widening a float to double loses nothing, so one format serves both element types.
template <typename T> QString curveFields(const std::vector<T>& values) {
    QString text;
    for (T v : values)
        text += curveNumber(static_cast<double>(v));
    return text;
}

// Setup failures come back as exit code -1 with a text, so callers need just the one check for 0.
// The temporary folder lasts until the return, after the script has delivered its result.
ReferenceResult checkWithReference(const QStringList& lines) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return {-1, QStringLiteral("no temporary folder")};
    const QString path = dir.filePath("curves.txt");
    if (!writeHrfLines(path, lines))
        return {-1, QStringLiteral("cannot write ") + path};
    return runReferenceScript("tests/core/reference/check_hrf_spline.py", {path});
}

TEST(HaemodynamicResponse, AgreesWithScipyGammaReconstruction) {
    struct Case {
        const char* name;
        float RT;
        int T;
        HrfParameters p;
    };
    const std::vector<Case> cases = {
        {"TR 2 s, fine grid", 2, 16, defaultHrf},
        {"TR 2 s, no fine grid", 2, 1, defaultHrf},
        {"TR 1.5 s: kernel not a multiple of TR", 1.5f, 16, defaultHrf},
        {"kernel 31 s at TR 2 s", 2, 16, {6, 16, 1, 1, 6, 0, 31}},
        {"kernel 31 s at TR 2 s, no fine grid", 2, 1, {6, 16, 1, 1, 6, 0, 31}},
        {"undershoot only", 2, 16, {6, 16, 1, 1, 0.0005f, 0, 32}},
        {"onset and other dispersions", 1, 16, {5, 14, 0.9f, 1.2f, 3, 2.5f, 30}},
        {"onset off the fine grid", 2, 1, {6, 16, 1, 1, 6, 1.3f, 32}},
        // 32 / 0.1f is 320 in float but 319.99... in double: the last sample lies beyond the fine grid.
        {"TR 0.1 s, no fine grid", 0.1f, 1, defaultHrf},
    };
    QStringList lines;
    for (const Case& c : cases) {
        const std::vector<double> out = sampledHrf(c.RT, c.p, c.T);
        // The record holds RT, T, the seven parameters, the sample count and then the samples. The
        // count tells the reader where the list ends.
        QString line = QStringLiteral("hrf") + curveNumber(c.RT) + QString::asprintf(" %d", c.T);
        for (float v : c.p)
            line += curveNumber(v);
        lines << line + QString::asprintf(" %d", static_cast<int>(out.size())) + curveFields(out);
    }
    // The times include negative ones, one barely below zero and zero itself, where the density's
    // formula changes over to 0.
    const std::vector<double> times = {-3, -1e-300, 0, 1e-6, 0.5, 1, 2.75, 6, 15, 40};
    struct GammaCase {
        double shape, rate;
    };
    for (const GammaCase& g : std::vector<GammaCase>{{6, 1}, {16, 1}, {6, 0.125}, {4.1666667, 0.0677}, {1.5, 3}}) {
        // A density is never negative, so an entry still at -1 was not written.
        std::vector<double> out(times.size(), -1);
        EXPECT_TRUE(gammaDensity(static_cast<int>(times.size()), times.data(), g.shape, g.rate, out.data()));
        lines << QStringLiteral("gamma") + curveNumber(g.shape) + curveNumber(g.rate) +
                     QString::asprintf(" %d", static_cast<int>(times.size())) + curveFields(times) + curveFields(out);
    }
    const ReferenceResult result = checkWithReference(lines);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

// Samples are 2 s apart: the peak at index 3 lies at 6 s and the undershoot from index 7 on starts
// at 14 s. Both values of T must give the same curve within 5e-4.
TEST(HaemodynamicResponse, DefaultShapeAtTwoSeconds) {
    for (int T : {16, 1}) {
        const std::vector<double> h = sampledHrf(2, defaultHrf, T);
        // The loops below index up to 16, so a wrong size has to end the test here.
        ASSERT_EQ(h.size(), 17u);
        const std::vector<double> rising = {0, 0.225, 0.974, 1, 0.561, 0.2, 0.004};
        for (size_t k = 0; k < rising.size(); ++k)
            EXPECT_NEAR(h[k], rising[k], 5e-4) << "T " << T << ", sample " << k;
        for (size_t k = rising.size(); k < h.size(); ++k)
            EXPECT_LT(h[k], 0) << "T " << T << ", sample " << k;
        const auto deepest = std::min_element(h.begin(), h.end());
        EXPECT_EQ(deepest - h.begin(), 8) << "undershoot deepest at 16 s";
        EXPECT_NEAR(*deepest, -0.097, 5e-4);
        // The peak divisor is a float: the peak comes out within float rounding of 1.
        EXPECT_NEAR(*std::max_element(h.begin(), h.end()), 1.0, 1e-7);
    }
}

// A ratio of 0.0009 is below the limit of 0.001, so no division takes place and the curve is the
// negated undershoot alone, scaled to a minimum of -1.
TEST(HaemodynamicResponse, UndershootOnlyIsNegatedAndScaledToMinusOne) {
    const std::vector<double> h = sampledHrf(2, {6, 16, 1, 1, 0.0009f, 0, 32}, 16);
    EXPECT_NEAR(*std::min_element(h.begin(), h.end()), -1.0, 1e-7);
    EXPECT_EQ(h[0], 0.0);
    for (size_t k = 1; k < h.size(); ++k)
        EXPECT_LT(h[k], 0) << k;
    // The undershoot density peaks at (16 - 1) s, between the samples at 14 and 16 s.
    const auto deepest = std::min_element(h.begin(), h.end()) - h.begin();
    // For shape 16 the densities at 14 and 16 s differ by about 0.3 percent, since (16/14)^15 *
    // e^-2 is 1.003. Either sample may therefore be the lowest.
    EXPECT_TRUE(deepest == 7 || deepest == 8) << deepest;

    // Just at the limit the ratio is used: the response dominates again.
    const std::vector<double> withRatio = sampledHrf(2, {6, 16, 1, 1, 0.001f, 0, 32}, 16);
    EXPECT_NEAR(*std::min_element(withRatio.begin(), withRatio.end()), -1.0, 1e-7);
    // At 4 s the response density is 4^5 * e^-4 / 5! = 0.156. The undershoot's is about 1.5e-5,
    // and a thousand times that is 0.015, so the difference stays positive.
    EXPECT_GT(withRatio[2], 0.0) << "positive response at 4 s when the undershoot is divided by 0.001";
}

// The count is the whole number of steps that fit into the kernel, plus one for time 0: 31 / 2 =
// 15.5 gives 15 + 1 = 16, and 32 / 1.5 = 21.3 gives 22. A kernel shorter than one step still has
// its sample at 0.
TEST(HaemodynamicResponse, KernelLengthSetsTheSampleCount) {
    struct Case {
        const char* name;
        float RT;
        float p6;
        int expected;
    };
    const std::vector<Case> cases = {
        {"multiple of TR", 2, 32, 17},
        {"not a multiple: last sample at 30 s", 2, 31, 16},
        {"TR 1.5 s: last sample at 31.5 s", 1.5f, 32, 22},
        {"kernel shorter than TR", 2, 1.5f, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(twoGammaHrfLength(c.RT, c.p6), c.expected) << c.name;
        HrfParameters p = defaultHrf;
        p[6] = c.p6;
        EXPECT_EQ(sampledHrf(c.RT, p, 16).size(), static_cast<size_t>(c.expected)) << c.name;
    }
}

// yp1 and ypn are the slopes at the two ends; 1e30 selects a natural end with second derivative 0
// instead. integerAbscissae marks knots at 0, 1, 2 and so on, the cases in which interpolated
// values are checked too.
struct SplineCase {
    const char* name;
    std::vector<float> x, y;
    float yp1, ypn;
    bool integerAbscissae;
};

// x, y and y2 must have the same length, as the setup gets a single count. Entries start at -99,
// so a skipped one stands out.
std::vector<float> splineSecondDerivatives(const SplineCase& c) {
    std::vector<float> y2(c.x.size(), -99);
    splineSetup(c.x.data(), c.y.data(), static_cast<int>(c.x.size()), c.yp1, c.ypn, y2.data());
    return y2;
}

TEST(CubicSpline, AgreesWithScipyCubicSpline) {
    const float natural = 1e30f;
    const std::vector<SplineCase> cases = {
        {"natural", {0, 1, 2, 3, 4, 5, 6}, {1, 3, 2, -1, 0.5f, 4, 2}, natural, natural, true},
        {"clamped", {0, 1, 2, 3, 4, 5}, {0, 0.8f, 0.9f, 0.1f, -0.7f, -1}, 0.5f, -2, true},
        {"natural start, clamped end", {0, 1, 2, 3, 4}, {10, 12, 11, 15, 14}, natural, 3, true},
        {"clamped start, natural end", {0, 1, 2, 3, 4}, {10, 12, 11, 15, 14}, -1, natural, true},
        {"two points", {0, 1}, {2, 5}, natural, natural, true},
        {"three points clamped", {0, 1, 2}, {1, -1, 1}, 0, 0, true},
        {"uneven abscissae", {0, 0.5f, 2, 2.2f, 5}, {1, 2, 0, 0.5f, 3}, natural, natural, false},
        {"uneven abscissae clamped", {-1, 0.5f, 2, 4, 4.5f}, {0, 1, 4, 9, 10}, 0.25f, 2, false},
    };
    QStringList lines;
    for (const SplineCase& c : cases) {
        const int n = static_cast<int>(c.x.size());
        const std::vector<float> y2 = splineSecondDerivatives(c);
        std::vector<float> queries, values;
        if (c.integerAbscissae) {
            // The end is exclusive because the evaluation gives 0 at the last knot. Steps of 0.125
            // are exact in float, so the queries hit the knots precisely; two points give 8
            // queries.
            for (float q = 0; q < n - 1; q += 0.125f) {
                float v = 0;
                splineEvaluate(c.x.data(), c.y.data(), y2.data(), n, q, v);
                queries.push_back(q);
                values.push_back(v);
            }
        }
        // Uneven cases write a query count of 0, so the script has just their second derivatives
        // to compare.
        lines << QStringLiteral("spline %1").arg(n) + curveNumber(c.yp1) + curveNumber(c.ypn) + curveFields(c.x) +
                     curveFields(c.y) + curveFields(y2) + QString::asprintf(" %d", static_cast<int>(queries.size())) +
                     curveFields(queries) + curveFields(values);
    }
    const ReferenceResult result = checkWithReference(lines);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST(CubicSpline, NaturalEndsAndKnots) {
    const SplineCase c = {"natural", {0, 1, 2, 3, 4}, {2, -1, 4, 0, 3}, 1e30f, 1e30f, true};
    const std::vector<float> y2 = splineSecondDerivatives(c);
    EXPECT_EQ(y2.front(), 0.0f);
    EXPECT_EQ(y2.back(), 0.0f);
    // The loop stops before knot 4, the last one, which already counts as outside.
    for (int k = 0; k < 4; ++k) {
        float v = 0;
        splineEvaluate(c.x.data(), c.y.data(), y2.data(), 5, static_cast<float>(k), v);
        EXPECT_NEAR(v, c.y[k], 1e-6f) << "knot " << k;
    }

    // A straight line is its own spline.
    const SplineCase line = {"line", {0, 1, 2, 3}, {1, 3, 5, 7}, 2, 2, true};
    for (float s : splineSecondDerivatives(line))
        EXPECT_NEAR(s, 0.0f, 1e-6f);

    // With one point there is no interval to solve for: the single second derivative is set to 0.
    const SplineCase single = {"one point", {0}, {5}, 1e30f, 1e30f, true};
    EXPECT_EQ(splineSecondDerivatives(single), std::vector<float>{0});
}

// The valid range runs from 0 up to but not including n - 1, here 3. Everything else gives 0,
// including NaN, for which each ordered comparison is false, so a test for "outside" alone would
// let it through.
TEST(CubicSpline, OutsideTheKnotsGivesZero) {
    const std::vector<float> x = {0, 1, 2, 3};
    const std::vector<float> y = {5, 6, 7, 9};
    std::vector<float> y2(4);
    splineSetup(x.data(), y.data(), 4, 1e30f, 1e30f, y2.data());
    const float outside[] = {-0.5f, -1, -3.25f, 3, 3.5f, 100, 1e20f, NAN};
    for (float q : outside) {
        // Starting from -99 shows that 0 is written and not just left over from before.
        float v = -99;
        splineEvaluate(x.data(), y.data(), y2.data(), 4, q, v);
        EXPECT_EQ(v, 0.0f) << q;
    }
    float inside = 0;
    // Just below the last knot the curve is still evaluated and lies close to 9, so the drop to 0
    // happens at the knot itself.
    splineEvaluate(x.data(), y.data(), y2.data(), 4, 2.999f, inside);
    EXPECT_NEAR(inside, 9.0f, 0.01f);
}

} // namespace
