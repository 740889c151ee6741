/*
 * Checks the B-spline coefficient filters, basis weights and line helpers used for registration,
 * partly against SciPy through a reference script and partly through identities that need no
 * outside reference. The main identity filters samples into coefficients and then weights
 * neighbouring coefficients by 1/6, 2/3 and 1/6, the cubic B-spline at whole-number distances,
 * which must give the samples back. Tests that use SciPy write their data to a temporary folder
 * first and pass when the script exits with 0.
 */
#include "coreg/BSpline.h"

#include "coreg/CoregTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(BSplineCoefficients, AllDegreesEqualScipyMirrorSplineFilter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Three different sizes, so mixed-up axes or strides can't cancel out in the comparison.
    const int nx = 32, ny = 24, nz = 16;
    std::vector<double> volume(static_cast<size_t>(nx) * ny * nz);
    // The fixed seed gives the same volume on each run, so a failure can be repeated.
    QRandomGenerator random(39);
    for (double& v : volume)
        v = random.bounded(225.0);
    ASSERT_TRUE(writeRaw(dir.filePath("volume.f64"), volume));
    // Degrees 0 and 1 are plain copies and SciPy's spline filter ends at degree 5, so this is the
    // range in which both sides really filter.
    for (int degree = 2; degree <= 5; degree++) {
        std::vector<double> coefficients = volume;
        // Input and output are the same buffer, so the transform must also work in place.
        ASSERT_EQ(directBSplineTransformMirror(coefficients.data(), coefficients.data(), nx, ny, nz, degree), 0);
        ASSERT_TRUE(writeRaw(dir.filePath(QStringLiteral("coefficients%1.f64").arg(degree)), coefficients));
    }
    const ReferenceResult r =
        runReferenceScript("tests/coreg/reference/check_bspline.py", {QStringLiteral("coefficients"), dir.path()});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST(BSplineCoefficients, CubicCoefficientsReproduceTheSamplesAndConstantsStayConstant) {
    const int n = 40;
    std::vector<double> line(n), coefficients(n);
    for (int i = 0; i < n; i++)
        line[static_cast<size_t>(i)] = 100.0 + 80.0 * std::sin(i * 0.7) + (i % 3) * 5.0;
    // Three places are enough up to degree 7, as a B-spline of degree n has n / 2 poles, rounded
    // down. The cubic has one, sqrt(3) - 2, or about -0.268.
    double poles[3], gain = 0.0;
    const int count = bsplinePoles(3, poles, &gain);
    filterLineMirror(line.data(), coefficients.data(), n, gain, poles, count);
    for (int i = 0; i < n; i++) {
        // At the ends, one neighbour lies outside the line and mirrorIndex folds it back inside.
        // This must be the same extension that the filter assumed, or the first and last samples
        // would not be reproduced.
        const double back = (coefficients[static_cast<size_t>(mirrorIndex(i - 1, n))] +
                             coefficients[static_cast<size_t>(mirrorIndex(i + 1, n))]) /
                                6.0 +
                            coefficients[static_cast<size_t>(i)] * 2.0 / 3.0;
        EXPECT_NEAR(back, line[static_cast<size_t>(i)], 1e-6 * line[static_cast<size_t>(i)]) << i;
    }
    // The weights of a B-spline add up to 1 at any position, so a constant volume is its own set
    // of coefficients. Lines of 5, 4 and 3 samples also make the filter cope with lengths shorter
    // than its start sums would like.
    for (int degree = 0; degree <= 7; degree++) {
        std::vector<double> constant(5 * 4 * 3, 117.0);
        ASSERT_EQ(directBSplineTransformMirror(constant.data(), constant.data(), 5, 4, 3, degree), 0);
        for (double c : constant)
            EXPECT_NEAR(c, 117.0, 117.0 * 1e-6) << "degree " << degree; // the start sums stop at single precision
    }
}

TEST(BSplineCoefficients, SingleVoxelAxesKeepTheirValues) {
    // 1 x 3 x 1: only the y pass filters; the x and z lines of one sample are left as they are.
    std::vector<double> column = {10.0, 10.0, 10.0};
    ASSERT_EQ(directBSplineTransformMirror(column.data(), column.data(), 1, 3, 1, 3), 0);
    for (double v : column)
        EXPECT_NEAR(v, 10.0, 1e-5);
    std::vector<double> single = {42.0};
    ASSERT_EQ(directBSplineTransformMirror(single.data(), single.data(), 1, 1, 1, 5), 0);
    // Exact equality is right here: no axis has more than one sample, so no arithmetic touches the
    // value, even at degree 5.
    EXPECT_EQ(single[0], 42.0);
}

TEST(BSplineCoefficients, BadDegreesAndBoundariesAreReportedAndLowDegreesCopy) {
    RecordingDialogHandler dialogs;
    std::vector<double> input = {1, 2, 3, 4}, output = {9, 9, 9, 9};
    // A refused degree must leave the output alone, hence the filler value 9 checked next.
    EXPECT_EQ(directBSplineTransform(input.data(), output.data(), 4, 1, 1, 8, 1), 1);
    EXPECT_EQ(output, (std::vector<double>{9, 9, 9, 9}));
    // The mirror variant adds a message of its own after the one about the degree, so three
    // failing calls produce four messages.
    EXPECT_EQ(directBSplineTransformMirror(input.data(), output.data(), 4, 1, 1, 8), 1);
    EXPECT_EQ(directBSplineTransform(input.data(), output.data(), 4, 1, 1, 3, 7), 1);
    EXPECT_EQ(dialogs.texts(), (QStringList{"ERROR - Unknown degree", "ERROR - Unknown degree",
                                            "ERROR - Unable to perform direct B-spline transform (mirror boundary)",
                                            "ERROR - Unknown boundary"}));
    for (int degree : {0, 1}) {
        output.assign(4, 0.0);
        // Boundary 9 is as unknown as 7 above, yet the call succeeds: at degrees 0 and 1 the
        // samples already are the coefficients, so the boundary plays no part.
        EXPECT_EQ(directBSplineTransform(input.data(), output.data(), 4, 1, 1, degree, 9), 0);
        EXPECT_EQ(output, input);
    }
}

TEST(BSplineCoefficients, OtherBoundariesInterpolateTheirOwnExtension) {
    // Periodic coefficients reproduce the samples with the neighbours taken around the period;
    // finite ones reproduce the inner samples of a long line.
    const int n = 64;
    std::vector<double> line(n), coefficients(n);
    // Exactly three periods fit into the 64 samples, so the line continues smoothly from its end
    // to its start.
    for (int i = 0; i < n; i++)
        line[static_cast<size_t>(i)] = 50.0 + 40.0 * std::cos(2.0 * M_PI * 3.0 * i / n);
    double poles[3], gain = 0.0;
    const int count = bsplinePoles(3, poles, &gain);
    filterLinePeriodic(line.data(), coefficients.data(), n, gain, poles, count);
    for (int i = 0; i < n; i++) {
        const double back =
            (coefficients[static_cast<size_t>((i + n - 1) % n)] + coefficients[static_cast<size_t>((i + 1) % n)]) /
                6.0 +
            coefficients[static_cast<size_t>(i)] * 2.0 / 3.0;
        EXPECT_NEAR(back, line[static_cast<size_t>(i)], 1e-5) << i;
    }
    filterLineFinite(line.data(), coefficients.data(), n, gain, poles, count);
    // The influence of the ends shrinks by about 0.268 per sample, so 20 samples in it is near
    // 4e-12 and far below the tolerance.
    for (int i = 20; i < n - 20; i++) {
        const double back =
            (coefficients[static_cast<size_t>(i - 1)] + coefficients[static_cast<size_t>(i + 1)]) / 6.0 +
            coefficients[static_cast<size_t>(i)] * 2.0 / 3.0;
        EXPECT_NEAR(back, line[static_cast<size_t>(i)], 1e-5) << i;
    }
}

TEST(BSplineWeights, EqualScipyBasisElementsForDegreesZeroToSeven) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("weights.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream out(&file);
    // 17 significant digits let the script read back exactly the same doubles.
    out.setRealNumberPrecision(17);
    QRandomGenerator random(7);
    for (int degree = 0; degree <= 7; degree++)
        for (int i = 0; i < 60; i++) {
            // t lies between -5 and 5, which covers the widest support, 4 to either side at degree
            // 7, and some of the zero region beyond. Passing centre 3 with t + 3 also shows that
            // the weight depends on the distance alone.
            const double t = random.bounded(10.0) - 5.0;
            out << degree << ' ' << t << ' ' << bsplineWeight(degree, 3, t + 3.0) << '\n';
        }
    // Closed before the script starts, so that every line is in the file when it is read.
    file.close();
    const ReferenceResult r = runReferenceScript("tests/coreg/reference/check_bspline.py", {"weights", file.fileName()});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST(BSplineWeights, BreakpointsAndDegreesAboveSeven) {
    struct Case {
        const char* name;
        int degree;
        double t;
        double expected;
    };
    // The support ends at (degree + 1) / 2, which is 2 for the cubic and 4 for degree 7. Degree 0
    // is closed below and open above, so a point midway between two centres belongs to one of
    // them: at 0.5, centre 0 gives 0 and centre 1 gives 1. Degrees above 7 give 0.
    const std::vector<Case> cases = {
        {"degree 0 upper edge open", 0, 0.5, 0.0}, {"degree 0 lower edge closed", 0, -0.5, 1.0},
        {"cubic centre", 3, 0.0, 2.0 / 3.0},       {"cubic neighbour", 3, 1.0, 1.0 / 6.0},
        {"cubic support end", 3, 2.0, 0.0},        {"degree 9", 9, 0.0, 0.0},
        {"degree 7 support end", 7, 4.0, 0.0},     {"quadratic centre", 2, 0.0, 0.75},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(bsplineWeight(c.degree, 0, c.t), c.expected) << c.name;
}

TEST(BSplineLines, ByteWritersRoundAndClampToTheRegistrationRange) {
    const std::vector<double> line = {300.7, -3.2, 0.49, 0.5, 224.6, 17.5};
    std::vector<uint8_t> row(6), column(6), tower(6);
    // The sizes passed make the row, column and tower each fill six bytes in sequence, so one
    // expected result serves all three. Halves round up, 0.5 to 1 and 17.5 to 18, and the range
    // ends at 225, not 255.
    putRowU8(row.data(), 0, 0, 0, 6, 1, line.data(), 6);
    putColumnU8(column.data(), 0, 0, 0, 1, 6, line.data(), 6);
    putTowerU8(tower.data(), 0, 0, 0, 1, 1, line.data(), 6);
    const std::vector<uint8_t> expected = {225, 0, 0, 1, 225, 18};
    EXPECT_EQ(row, expected);
    EXPECT_EQ(column, expected);
    EXPECT_EQ(tower, expected);
    // Readers walk the same strides back.
    std::vector<uint8_t> cube(3 * 3 * 3);
    for (size_t i = 0; i < cube.size(); i++)
        cube[i] = static_cast<uint8_t>(i);
    double got[3];
    // Each byte of the cube holds its own index, x + 3 * y + 9 * z. The column at x = 1, z = 2
    // starts at 1 + 18 = 19 and moves by 3; the tower at x = 2, y = 1 starts at 5 and moves by 9.
    getColumnU8(cube.data(), 1, 0, 2, 3, 3, got, 3);
    EXPECT_EQ(std::vector<double>(got, got + 3), (std::vector<double>{19, 22, 25}));
    getTowerU8(cube.data(), 2, 1, 0, 3, 3, got, 3);
    EXPECT_EQ(std::vector<double>(got, got + 3), (std::vector<double>{5, 14, 23}));
}

TEST(BSplineLines, ConvolutionMirrorsAtBothEnds) {
    const double line[4] = {0, 1, 2, 3};
    const double derivative[3] = {0.5, 0.0, -0.5};
    float out[4];
    convolveLineMirror(line, out, 4, 0, derivative, 3);
    // Inside the line the kernel gives half of next minus previous, as in (2 - 0) / 2 = 1. At an
    // end, both neighbours are the same mirrored sample and cancel to 0; repeating the edge sample
    // instead would give 0.5.
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 1, 1, 0}));
    const double one[1] = {5.0};
    float single[1];
    convolveLineMirror(one, single, 1, 0, derivative, 3);
    EXPECT_EQ(single[0], 0.0f);
}
