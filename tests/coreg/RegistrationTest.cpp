/*
 * Aligns one volume to another by a rigid motion and checks the found transform, the options, the
 * abort path and the failures. An analytic phantom is sampled twice, once moved by a known
 * rotation and translation, and the driver has to recover that motion from coarse to fine. The
 * driver turns its arguments into a parameter block, multiScaleAlign works from such a block, and
 * the result reaches a recording host that must exist before the run. A recording dialog handler,
 * also created first, collects messages and progress and can trigger an abort.
 */
#include "coreg/MultiScaleAlign.h"
#include "coreg/RegistrationDriver.h"
#include "coreg/RegistrationParameters.h"

#include "coreg/CoregTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double degree = M_PI / 180.0;

// An analytic head-like phantom: a smooth ellipsoid with brighter and darker inner blobs.
double phantom(double x, double y, double z, int n) {
    // Offsets and radii are given for a grid of 64 voxels, and s scales them to n. At n = 32 the
    // same head is half as wide, so tests of different sizes share one shape.
    const double c = (n - 1) / 2.0, s = n / 64.0;
    auto blob = [&](double cx, double cy, double cz, double rx, double ry, double rz) {
        const double dx = (x - c - cx * s) / (rx * s), dy = (y - c - cy * s) / (ry * s),
                     dz = (z - c - cz * s) / (rz * s);
        // A logistic edge: almost 1 at the blob's centre, exactly 0.5 on the ellipsoid where the
        // scaled distance is 1, and falling to 0 outside.
        return 1.0 / (1.0 + std::exp(8.0 * (std::sqrt(dx * dx + dy * dy + dz * dz) - 1.0)));
    };
    // The sum runs from about 10 in the background to about 190 in the brightest blob, so rounding
    // it into a uint8_t cannot overflow.
    return 10.0 + 110.0 * blob(0, 0, 0, 24, 20, 18) + 70.0 * blob(-7, 4, 3, 6, 9, 5) - 60.0 * blob(8, -5, -2, 5, 4, 7) +
           40.0 * blob(2, 10, -8, 4, 3, 3);
}

// A rotation r about the volume centre and a translation d in voxels. A reference point p lies at
// r (p - O) + O - d in the test volume, so d is subtracted there.
struct Rigid {
    double r[3][3];
    double d[3];
};

// Builds r as Rx(4°) · Ry(-3°) · Rz(5°). Rotations do not commute, so another order would give a
// different truth. Both products are summed in place and rely on their matrices starting at zero.
Rigid knownMotion() {
    Rigid m{};
    const double a = 4 * degree, b = -3 * degree, c = 5 * degree;
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
    const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
    const double rz[3][3] = {{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}};
    double xy[3][3] = {};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                xy[i][j] += rx[i][k] * ry[k][j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                m.r[i][j] += xy[i][k] * rz[k][j];
    m.d[0] = 2.5, m.d[1] = -1.5, m.d[2] = 1.0;
    return m;
}

// reference(p) = phantom(p); test(x) = phantom(A^T (x - O + d) + O), so that x = A (p - O) + O - d.
void makePair(int n, const Rigid& m, std::vector<uint8_t>& reference, std::vector<uint8_t>& test) {
    const double o = (n - 1) / 2.0;
    reference.resize(static_cast<size_t>(n) * n * n);
    test.resize(reference.size());
    size_t i = 0;
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++, i++) {
                reference[i] = static_cast<uint8_t>(std::lround(phantom(x, y, z, n)));
                const double v[3] = {x - o + m.d[0], y - o + m.d[1], z - o + m.d[2]};
                double p[3];
                // Indexing r by [row][k] with k as the output axis multiplies by the transpose,
                // which is the inverse of a rotation.
                for (int k = 0; k < 3; k++)
                    p[k] = m.r[0][k] * v[0] + m.r[1][k] * v[1] + m.r[2][k] * v[2] + o;
                test[i] = static_cast<uint8_t>(std::lround(phantom(p[0], p[1], p[2], n)));
            }
}

// The affine taking a reference voxel to a test voxel: [A | O - A O - d].
QStringList affineArguments(const double a[3][3], const double d[3], int n) {
    const double o = (n - 1) / 2.0;
    QStringList out;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            out << QString::number(a[r][c], 'g', 17);
        out << QString::number(o - (a[r][0] + a[r][1] + a[r][2]) * o - d[r], 'g', 17);
    }
    return out;
}

} // namespace

TEST(RegistrationDriver, FillsTheBlockFromTheOptions) {
    struct Case {
        const char* name;
        bool rotations;
        int combination, specification;
        int rot, skew, maskCombination, finalAnd, mask;
    };
    // The combination number drives two fields: 3 sets finalMaskAnd, 1 sets maskCombination to 2,
    // and 2 or the unlisted 7 leave both at 0. The specification number picks the mask source for
    // both volumes, with 0, 1 and 5 becoming 0, 2 and 1.
    const std::vector<Case> cases = {
        {"program's call", true, 3, 0, 1, 0, 0, 1, 0},
        {"affine, AND", false, 1, 1, 0, 1, 2, 0, 2},
        {"OR, supplied masks", true, 2, 5, 1, 0, 0, 0, 1},
        {"other mode", true, 7, 0, 1, 0, 0, 0, 0},
    };
    // Single bytes are passed with dimensions of 256, so driverParameters must store the pointers
    // without reading voxels through them.
    uint8_t a = 0, b = 0;
    for (const Case& c : cases) {
        const RegistrationParameters p =
            driverParameters(&a, &b, 256, 256, 256, c.rotations, 4, 2, c.combination, c.specification, false);
        // The sums cover three axis flags at once. Rotations and skews replace each other here,
        // and multiScaleAlign refuses a block that asks for both.
        EXPECT_EQ(p.xRot + p.yRot + p.zRot, 3 * c.rot) << c.name;
        EXPECT_EQ(p.xSkew + p.ySkew + p.zSkew, 3 * c.skew) << c.name;
        EXPECT_EQ(p.maskCombination, c.maskCombination) << c.name;
        EXPECT_EQ(p.finalMaskAnd, c.finalAnd) << c.name;
        EXPECT_EQ(p.testMask, c.mask) << c.name;
        EXPECT_EQ(p.referenceMask, c.mask) << c.name;
        EXPECT_EQ(p.epsilon, 1.192092896e-07) << c.name;
        EXPECT_EQ(p.interpolation, 2);
        EXPECT_EQ(p.zSqueeze, 1);
        EXPECT_EQ(p.testData, &a);
    }
}

TEST(RegistrationDriver, RecoversAKnownRigidMotionOfAnAnalyticPhantomAsDipyDoes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int n = 64;
    const Rigid truth = knownMotion();
    std::vector<uint8_t> reference, test;
    makePair(n, truth, reference, test);
    ASSERT_TRUE(writeRaw(dir.filePath("reference.u8"), reference));
    ASSERT_TRUE(writeRaw(dir.filePath("test.u8"), test));

    RecordingDialogHandler dialogs;
    RecordingRegistrationHost host;
    // The test volume comes first and the reference second, as in driverParameters. Swapping them
    // would ask for the inverse motion.
    ASSERT_TRUE(runMultiScaleAlignment(test.data(), reference.data(), n, n, n, true, 3, 1, 3, 0, false));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('|').toStdString();
    ASSERT_EQ(dialogs.progresses.size(), 1);
    const RecordedProgress& progress = dialogs.progresses[0];
    EXPECT_EQ(progress.title, " Multi-Scale VMR -> VMR Alignment (preparing data structures)...");
    EXPECT_EQ(progress.buttonText, " Abort alignment ");
    EXPECT_EQ(progress.values.front(), 3);
    EXPECT_EQ(progress.values.back(), 100);
    EXPECT_TRUE(progress.labels.contains(" Multi-Scale VMR -> VMR Alignment (level: 0, loop: 1)..."));

    // The stored matrix is [A^T | d] at full resolution.
    double a[3][3], d[3];
    for (int r = 0; r < 3; r++) {
        // Swapped indices undo the stored transpose: a[0][1] is read from m[4], which is row 1,
        // column 0. The translation sits in the fourth column, so d[1] is m[7].
        for (int c = 0; c < 3; c++)
            a[r][c] = host.stored.m[c * 4 + r];
        d[r] = host.stored.m[r * 4 + 3];
    }
    double worstAngle = 0.0;
    for (int r = 0; r < 3; r++) {
        EXPECT_NEAR(d[r], truth.d[r], 0.3) << "translation " << r;
        // For a small rotation error the entries of the matrix change by about the error angle in
        // radians, so the largest difference can be held against 0.3 degrees, or about 0.0052.
        for (int c = 0; c < 3; c++)
            worstAngle = std::max(worstAngle, std::fabs(a[r][c] - truth.r[r][c]));
    }
    EXPECT_LT(worstAngle, 0.3 * degree);
    // The script gets the folder with both volumes, their size, then the true and the found affine
    // in the same twelve-number form.
    const ReferenceResult r = runReferenceScript("tests/coreg/reference/check_rigid_registration.py",
                                                 QStringList{dir.path(), QString::number(n)} +
                                                     affineArguments(truth.r, truth.d, n) + affineArguments(a, d, n));
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST(RegistrationDriver, AbortKeepsTheLastStoredTransformWithoutAMessage) {
    const int n = 32;
    std::vector<uint8_t> reference, test;
    makePair(n, knownMotion(), reference, test);
    RecordingDialogHandler dialogs;
    dialogs.abortProgressAtStep = 8; // inside the coarsest level's loop
    RecordingRegistrationHost host;
    // An abort counts as a regular end: the call returns true, shows no message, and at least one
    // transform has been stored by then.
    EXPECT_TRUE(runMultiScaleAlignment(test.data(), reference.data(), n, n, n, true, 3, 1, 3, 0, false));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_GE(host.storeCount, 1);
    ASSERT_EQ(dialogs.progresses.size(), 1);
    EXPECT_TRUE(dialogs.progresses[0].aborted);
    // Level 1 comes after the coarsest level, so its missing label shows that the abort ended the
    // whole run and not just one loop.
    EXPECT_FALSE(dialogs.progresses[0].labels.contains(" Multi-Scale VMR -> VMR Alignment (level: 1, loop: 1)..."));
}

TEST(RegistrationDriver, FailuresAreReportedAndReturnFalse) {
    struct Case {
        const char* name;
        int nz;
        bool rotations;
        QStringList messages;
    };
    // The driver's block asks for z reduction, as zSqueeze is 1 in the cases above, but a single
    // slice cannot be shrunk along z. The refusal must come before a transform is stored.
    const std::vector<Case> cases = {
        {"2-D volume with z reduction", 1, true, {"ERROR - Inconsistent parameters: unable to shrink Z-axis in 2-D"}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> a(16 * 16 * static_cast<size_t>(c.nz), 50), b = a;
        RecordingDialogHandler dialogs;
        RecordingRegistrationHost host;
        EXPECT_FALSE(runMultiScaleAlignment(a.data(), b.data(), 16, 16, c.nz, c.rotations, 2, 1, 3, 0, false))
            << c.name;
        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        EXPECT_EQ(host.storeCount, 0) << c.name;
    }
}

TEST(MultiScaleAlign, OptionChecksAndTheGravityPath) {
    const int n = 8;
    std::vector<uint8_t> test(n * n * n, 0), reference(test.size(), 0), tm(test.size()), rm(test.size()),
        out(test.size()), outMask(test.size());
    // A bright cube, shifted by (1, 0, -1) in the reference.
    for (int z = 2; z < 5; z++)
        for (int y = 2; y < 5; y++)
            for (int x = 2; x < 5; x++) {
                test[static_cast<size_t>((z * n + y) * n + x)] = 100;
                reference[static_cast<size_t>(((z - 1) * n + y) * n + x + 1)] = 100;
            }
    // driverParameters gives the common block. The mask and output buffers are added by hand, and
    // the vectors behind them must outlive the calls.
    RegistrationParameters p = driverParameters(test.data(), reference.data(), n, n, n, true, 2, 1, 3, 0, false);
    p.testMaskData = tm.data(), p.referenceMaskData = rm.data(), p.outputVolume = out.data();
    p.outputMaskVolume = outMask.data();
    struct Case {
        const char* name;
        void (*change)(RegistrationParameters&);
        QString message;
    };
    const std::vector<Case> cases = {
        {"gravity with rotations", [](RegistrationParameters& q) { q.convergence = 0; },
         "ERROR - Gravity center can only be translated"},
        {"unknown convergence", [](RegistrationParameters& q) { q.convergence = 4; },
         "ERROR - Unknown convergence specification"},
        {"nearest with Marquardt", [](RegistrationParameters& q) { q.interpolation = 0; },
         "ERROR - Nearest neighbor interpolation valid only for gravity"},
        {"rotations and skews", [](RegistrationParameters& q) { q.xSkew = 1; },
         "ERROR - Inconsistent parameters: (x,y,z)Rot and (x,y,z)Skew"},
        {"xRot without zSqueeze", [](RegistrationParameters& q) { q.zSqueeze = 0; },
         "ERROR - Inconsistent parameters: xRot needs zSqueeze"},
        {"unknown test mask", [](RegistrationParameters& q) { q.testMask = 7; },
         "ERROR - Unknown test mask specification"},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one change from leaking into the next, so the single
        // expected message belongs to that change.
        RegistrationParameters q = p;
        c.change(q);
        RecordingDialogHandler dialogs;
        EXPECT_EQ(multiScaleAlign(&q, nullptr), 1) << c.name;
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.name;
    }

    // The option checks above shape this block: the gravity method accepts translations alone, and
    // nearest neighbour interpolation is accepted with gravity.
    RegistrationParameters gravity = p;
    gravity.convergence = 0;
    gravity.xRot = gravity.yRot = gravity.zRot = 0;
    gravity.interpolation = 0;
    RecordingDialogHandler dialogs;
    ASSERT_EQ(multiScaleAlign(&gravity, nullptr), 0);
    ASSERT_EQ(dialogs.messages.size(), 8);
    // The cube's centre is (3, 3, 3) in the test volume and (4, 3, 2) in the reference, a
    // difference of (1, 0, -1). A shift by whole voxels loses nothing, so the output equals the
    // reference exactly.
    EXPECT_EQ(dialogs.messages[0].text, " $dx1= +1.000000000E+00, $dx2= +0.000000000E+00, $dx3= -1.000000000E+00");
    EXPECT_EQ(out, reference);
}
