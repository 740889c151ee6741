/*
 * Follows a registration matrix from its stored form to a resampled anatomy and a readable report.
 * A known rigid pair supplies the matrix as a registration stores it, and
 * viewTransformFromRegistration turns it into the transform that resampleAnatomyCube and
 * rigidMotionOfViewTransform take. Synthetic volumes make the resampling checkable voxel by voxel,
 * while tables of worked cases cover the overlap fit, the report's HTML and the messages for
 * unusable names. Rotations turn about the cube centre 127.5, so a change of that centre has to
 * reach the helpers and the tests together.
 */
#include "core/formats/Coregistration.h"
#include "core/formats/VmrFile.h"
#include "support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Cube = std::vector<unsigned char>;

// x runs fastest, then y, then z. z is widened to size_t first, so the whole product is computed
// in that type. For (1, 2, 3) the result is (3 * 256 + 2) * 256 + 1 = 197121.
size_t cubeIndex(int x, int y, int z) {
    return (static_cast<size_t>(z) * 256 + y) * 256 + x;
}

// The registration's model: reference point p corresponds to moving point x = A (p - O) + O - d,
// and it stores [A^T | d].
struct RigidPair {
    // Has to stay a pure rotation: the resampling test uses its transpose as the inverse, which a
    // scale or shear would make wrong.
    C3dMatrix a;
    float d[3];
    // The shift is filled in after the transpose, so the transpose cannot move it out of elements
    // 3, 7 and 11, the last column of the row-major matrix. Working on a copy leaves a usable for
    // movingPoint.
    C3dMatrix stored() const {
        C3dMatrix m = a;
        m.transpose();
        m.m[3] = d[0];
        m.m[7] = d[1];
        m.m[11] = d[2];
        return m;
    }
    // Turns the point about the cube centre, then takes d off. With turnedAndShifted the centre is
    // untouched by the rotation and lands at (127.5 - 14.5, 127.5 + 9.25, 127.5 - 6) = (113,
    // 136.75, 121.5).
    C3dVector movingPoint(const C3dVector& p) const {
        const C3dVector r = a * C3dVector(p.x - 127.5f, p.y - 127.5f, p.z - 127.5f);
        return C3dVector(r.x + 127.5f - d[0], r.y + 127.5f - d[1], r.z + 127.5f - d[2]);
    }
};

RigidPair turnedAndShifted() {
    RigidPair pair;
    pair.a.rotate(12, -7, 25);
    pair.d[0] = 14.5f;
    pair.d[1] = -9.25f;
    pair.d[2] = 6;
    return pair;
}

// The slopes differ per axis, so mixed-up axes change the value. Inside the cube it runs from 20
// to 20 + 0.9 * 255 = 249.5, which fits an unsigned char. Being linear, it also survives linear
// interpolation apart from rounding, so the expected result is known without a second resampler.
float ramp(const C3dVector& p) {
    return 20.0f + 0.5f * p.x + 0.3f * p.y + 0.1f * p.z;
}

TEST(Coregistration, ViewTransformTransposesAndNegates) {
    C3dMatrix registration;
    registration.rotate(10, -20, 30);
    registration.m[3] = 5;
    registration.m[7] = -3;
    registration.m[11] = 2;
    const C3dMatrix view = viewTransformFromRegistration(registration);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_FLOAT_EQ(view.m[4 * r + c], registration.m[4 * c + r]) << r << ", " << c;
    EXPECT_EQ(view.m[3], -5.0f);
    EXPECT_EQ(view.m[7], 3.0f);
    EXPECT_EQ(view.m[11], -2.0f);
    EXPECT_EQ(view.m[15], 1.0f);
}

TEST(Coregistration, ViewTransformMapsReferencePointsOntoTheMovingVolume) {
    const RigidPair pair = turnedAndShifted();
    const C3dMatrix view = viewTransformFromRegistration(pair.stored());
    for (const C3dVector& p :
         {C3dVector(127.5f, 127.5f, 127.5f), C3dVector(0, 0, 0), C3dVector(200, 40, 90), C3dVector(255, 255, 255)}) {
        const C3dVector viaView = view * C3dVector(p.x - 127.5f, p.y - 127.5f, p.z - 127.5f);
        const C3dVector expected = pair.movingPoint(p);
        EXPECT_NEAR(viaView.x + 127.5f, expected.x, 1e-3);
        EXPECT_NEAR(viaView.y + 127.5f, expected.y, 1e-3);
        EXPECT_NEAR(viaView.z + 127.5f, expected.z, 1e-3);
    }
}

TEST(Coregistration, ResamplingBringsTheMovingVolumeOntoTheReference) {
    // The reference is a linear ramp; the moving volume is the same ramp seen through the pair.
    const RigidPair pair = turnedAndShifted();
    C3dMatrix inverseA = pair.a;
    inverseA.transpose();
    const float* r = inverseA.m;
    Cube moving(static_cast<size_t>(anatomyCubeBytes));
    for (int z = 0; z < 256; z++)
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                // Solves x = A (p - O) + O - d for p: d is added back first, then the transposed
                // rotation is applied, then the centre is added. At the moving point (113, 136.75,
                // 121.5) u, v and w are 0 and q is the centre again, the reverse of movingPoint.
                const float u = x - 127.5f + pair.d[0], v = y - 127.5f + pair.d[1], w = z - 127.5f + pair.d[2];
                const C3dVector q(r[0] * u + r[1] * v + r[2] * w + 127.5f, r[4] * u + r[5] * v + r[6] * w + 127.5f,
                                  r[8] * u + r[9] * v + r[10] * w + 127.5f);
                // Voxels near the border of the moving cube can come from points outside the
                // reference cube, where the ramp may leave 0 to 255; without the clamp the cast
                // would wrap them around.
                const long value = std::lround(ramp(q));
                moving[cubeIndex(x, y, z)] = static_cast<unsigned char>(std::clamp(value, 0L, 255L));
            }
    Cube resampled(static_cast<size_t>(anatomyCubeBytes));
    resampleAnatomyCube(moving.data(), 256, 256, 256, viewTransformFromRegistration(pair.stored()), resampled.data());
    int worst = 0;
    for (int z = 40; z < 216; z += 3)
        for (int y = 40; y < 216; y += 3)
            for (int x = 40; x < 216; x += 3) {
                // Within 100 voxels of the centre the moving point lies inside the cube for this pair.
                const float dx = x - 127.5f, dy = y - 127.5f, dz = z - 127.5f;
                // The shift has length sqrt(14.5^2 + 9.25^2 + 6^2), about 18.2, and a rotation
                // keeps distances, so a point up to 100 from the centre lands within 118.2 of it,
                // less than the 127.5 to the nearest face. A larger shift in the pair needs a
                // smaller radius here.
                if (dx * dx + dy * dy + dz * dz > 100.0f * 100.0f)
                    continue;
                // Rounded samples (0.5) and the truncation of the result (1) bound the error.
                const float expected = ramp(C3dVector(x, y, z));
                const float error = std::fabs(static_cast<float>(resampled[cubeIndex(x, y, z)]) - expected);
                // Rounding up keeps the limit strict: an error of 1.501 becomes 151 and fails, one
                // of 1.5 becomes 150 and passes.
                worst = std::max(worst, static_cast<int>(std::ceil(error * 100)));
            }
    EXPECT_LE(worst, 150) << "largest error in hundredths";
}

TEST(Coregistration, IdentityKeepsTheCubeExceptItsLastPlanes) {
    Cube source(static_cast<size_t>(anatomyCubeBytes));
    std::mt19937 generator(7);
    for (auto& v : source)
        v = static_cast<unsigned char>(generator() & 0xff);
    // Prefilled with 0x5a so that the zeros expected in the last planes must have been written and
    // cannot be left over from the allocation.
    Cube target(static_cast<size_t>(anatomyCubeBytes), 0x5a);
    resampleAnatomyCube(source.data(), 256, 256, 256, C3dMatrix(), target.data());
    size_t wrong = 0;
    for (int z = 0; z < 256; z++)
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 256; x++) {
                const size_t i = cubeIndex(x, y, z);
                // Index 255 on an axis has no successor to interpolate with, so those planes are
                // expected as 0 even under the identity; elsewhere the byte must come through
                // unchanged.
                const unsigned char expected = (x == 255 || y == 255 || z == 255) ? 0 : source[i];
                wrong += target[i] != expected;
            }
    EXPECT_EQ(wrong, 0u);
}

} // namespace

namespace {

// A = Rx(a) Ry(b) Rz(c) written out, angles in degrees, independently of C3dMatrix::rotate.
C3dMatrix viewWithAngles(double a, double b, double c, float dx, float dy, float dz) {
    const double r = 3.141592653589793 / 180.0;
    const double ca = std::cos(a * r), sa = std::sin(a * r), cb = std::cos(b * r), sb = std::sin(b * r),
                 cc = std::cos(c * r), sc = std::sin(c * r);
    // sb stands alone in the top right element, so b can be read from there while it stays between
    // -90 and 90 degrees. At either end cb is 0 and a and c can no longer be told apart, so new
    // test angles should keep clear of that.
    const double m[3][3] = {{cb * cc, -cb * sc, sb},
                            {ca * sc + sa * sb * cc, ca * cc - sa * sb * sc, -sa * cb},
                            {sa * sc - ca * sb * cc, sa * cc + ca * sb * sc, ca * cb}};
    C3dMatrix view;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            view.m[4 * i + j] = static_cast<float>(m[i][j]);
    view.m[3] = dx;
    view.m[7] = dy;
    view.m[11] = dz;
    return view;
}

} // namespace

TEST(CoregistrationReport, RigidMotionGivesBackTheAnglesAndTheShift) {
    struct Case {
        const char* name;
        double a, b, c;
        float shift[3];
    };
    const std::vector<Case> cases = {
        {"identity", 0, 0, 0, {0, 0, 0}},
        {"about x alone", 7, 0, 0, {1.5f, 0, 0}},
        {"about y alone, negative", 0, -9, 0, {0, -2.25f, 0}},
        {"about z alone", 0, 0, 10, {0, 0, 4}},
        {"all three, mixed signs", 4, -3, 5, {2.5f, -1.5f, 1}},
        {"large angles", -40, 25, 120, {-10, 10, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RigidMotion motion =
            rigidMotionOfViewTransform(viewWithAngles(c.a, c.b, c.c, c.shift[0], c.shift[1], c.shift[2]));
        EXPECT_NEAR(motion.rotationDegrees[0], c.a, 1e-4);
        EXPECT_NEAR(motion.rotationDegrees[1], c.b, 1e-4);
        EXPECT_NEAR(motion.rotationDegrees[2], c.c, 1e-4);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(motion.shiftMm[k], c.shift[k]) << k;
    }
    // The registration result of a known rigid pair reads back as its angles and -d.
    const RigidPair pair = turnedAndShifted();
    const RigidMotion stored = rigidMotionOfViewTransform(viewTransformFromRegistration(pair.stored()));
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(stored.shiftMm[k], -pair.d[k], 1e-5) << k;
}

TEST(CoregistrationReport, OverlapFitCountsOnlyVoxelsWithTissueInBoth) {
    struct Case {
        const char* name;
        std::vector<unsigned char> a, b;
        qint64 voxels;
        double correlation, rms;
    };
    // A voxel counts when both values are above 0, so "background left out" drops the pairs (0,
    // 50) and (9, 0) and keeps three. "reversed" differs by -20, 0 and 20, giving sqrt(800 / 3),
    // about 16.33. A flat volume has no variance and an empty overlap no voxels; the correlation
    // is then expected as 0, where the plain formula would divide by zero.
    const std::vector<Case> cases = {
        {"identical", {10, 20, 30, 40}, {10, 20, 30, 40}, 4, 1.0, 0.0},
        {"background left out", {0, 20, 30, 40, 9}, {50, 20, 30, 40, 0}, 3, 1.0, 0.0},
        {"offset by 2", {10, 20, 30}, {12, 22, 32}, 3, 1.0, 2.0},
        {"reversed", {10, 20, 30}, {30, 20, 10}, 3, -1.0, std::sqrt(800.0 / 3.0)},
        {"flat: no correlation", {5, 5, 5}, {1, 2, 3}, 3, 0.0, std::sqrt((16.0 + 9.0 + 4.0) / 3.0)},
        {"no overlap", {0, 7}, {7, 0}, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverlapFit fit = overlapFit(c.a.data(), c.b.data(), static_cast<qint64>(c.a.size()));
        EXPECT_EQ(fit.voxels, c.voxels);
        EXPECT_NEAR(fit.correlation, c.correlation, 1e-12);
        EXPECT_NEAR(fit.rmsDifference, c.rms, 1e-12);
    }
}

TEST(CoregistrationReport, ReportSaysWhatWasAlignedTheMotionTheFitAndTheFiles) {
    CoregistrationOutcome done;
    done.source = "/data/s1/session.vmr";
    done.target = "/data/s1/acpc <head>.vmr";
    done.finished = true;
    done.motion.shiftMm[0] = 1.25;
    done.motion.shiftMm[1] = -0.5;
    done.motion.shiftMm[2] = 3.0;
    done.motion.rotationDegrees[0] = 2.0;
    done.motion.rotationDegrees[1] = -1.5;
    done.motion.rotationDegrees[2] = 0.25;
    done.fit = {1000, 0.98765, 4.321};
    done.transformationFile = "/data/s1/IntraSession-To-ACPC.trf";
    done.settingsFile = "/data/s1/run-1.ksr";
    const QString common = "VMR-VMR coregistration of \"/data/s1/session.vmr\" (source) to \"/data/s1/acpc "
                           "&lt;head&gt;.vmr\" (target) ";
    const QString motion = "<br><br>Shift of the source against the target (x, y, z): 1.250, -0.500, 3.000 mm"
                           "<br>Rotation about x, y, z: 2.000, -1.500, 0.250 degrees"
                           "<br>Fit where both hold tissue (1000 voxels): correlation 0.9877, root mean square "
                           "difference 4.32 grey levels";
    const QString files = "<br><br>Transformation written to \"/data/s1/IntraSession-To-ACPC.trf\""
                          "<br>Its name was stored in the run settings \"/data/s1/run-1.ksr\"";
    // Keeps finished set, which shows that the aborted flag decides the wording while motion, fit
    // and files are still reported.
    CoregistrationOutcome aborted = done;
    aborted.aborted = true;
    CoregistrationOutcome unwritten = done;
    unwritten.transformationFile.clear();
    unwritten.settingsFile.clear();
    unwritten.fit = OverlapFit();
    // Motion, fit and file names stay filled in, so their absence from the expected text comes
    // from finished being false.
    CoregistrationOutcome failed = done;
    failed.finished = false;
    struct Case {
        const char* name;
        CoregistrationOutcome outcome;
        QString body;
    };
    const std::vector<Case> cases = {
        {"finished", done, common + "finished." + motion + files},
        {"aborted", aborted, common + "was aborted; the transformation found until then was used." + motion + files},
        {"nothing written, no overlap", unwritten,
         common + "finished." + motion.left(motion.indexOf("<br>Fit")) +
             "<br>The aligned volumes do not overlap: the fit can not be judged."
             "<br><br>The transformation file could not be written."},
        {"failed", failed, common + "failed; nothing was written."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coregistrationReportHtml(c.outcome, 11),
                  "<body style=\"font-size:11pt\">" + c.body + "<br><br></body>")
            << c.name;
}

TEST(CoregistrationInput, NamesThatCannotBeUsedAreRefusedNamingTheFieldAndTheFile) {
    QTemporaryDir dir;
    // The write is checked with EXPECT_EQ because ASSERT_EQ returns without a value, which a
    // lambda that returns a path cannot do.
    const auto vmr = [&](const char* name, int nx, int ny, int nz) {
        const std::vector<unsigned char> voxels(static_cast<size_t>(nx) * ny * nz, 50);
        EXPECT_EQ(writeVmrFile(dir.filePath(name), nx, ny, nz, voxels.data(), false, 0, nullptr, nullptr),
                  VmrStatus::Ok);
        return dir.filePath(name);
    };
    const QString session = vmr("session.vmr", 16, 16, 16);
    const QString acpc = vmr("acpc.vmr", 256, 256, 256);
    const QString small = vmr("small.vmr", 128, 128, 128);
    const QString wide = vmr("wide.vmr", 300, 2, 2);
    const QString fmr = dir.filePath("run.fmr");
    QFile(fmr).open(QIODevice::WriteOnly);
    QFile truncated(dir.filePath("cut.vmr"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // The length 8 is passed because the data holds zero bytes, at the first of which a plain C
    // string would end. The first six bytes read as 16, 16, 16 in little-endian shorts; a volume
    // of that size needs 4096 voxels, and two bytes follow.
    truncated.write(QByteArray("\x10\x00\x10\x00\x10\x00\x01\x02", 8));
    truncated.close();
    const QString img = dir.filePath("session.img");
    QFile(img).open(QIODevice::WriteOnly);
    const QString fifo = dir.filePath("pipe.vmr");
    // Opening a pipe for reading normally blocks on POSIX systems until a writer opens it, so a
    // check that simply opened this name could hang.
    ASSERT_TRUE(makeFifo(fifo));
    const QString source = "Intra-session VMR (Source)", target = "AC-PC VMR (Target)";
    struct Case {
        const char* name;
        QString source, target, result, problem;
    };
    // An empty problem means the input is accepted. The faulty cases have one fault at a time, so
    // the expected message does not depend on the order in which the names are checked.
    const std::vector<Case> cases = {
        {"all usable", session, acpc, "IntraSession-To-ACPC.trf", ""},
        {"the target as source is fine", acpc, acpc, "x.trf", ""},
        {"empty source", "", acpc, "x.trf", "Please name the " + source + " file."},
        {"blank target", session, "  ", "x.trf", "Please name the " + target + " file."},
        {"empty result", session, acpc, "", "Please name the Transformation file (Result)."},
        {"missing source", dir.filePath("none.vmr"), acpc, "x.trf",
         "The " + source + " file \"" + dir.filePath("none.vmr") + "\" does not exist or can not be read."},
        {"fifo as target", session, fifo, "x.trf",
         "The " + target + " file \"" + fifo + "\" does not exist or can not be read."},
        {"folder as source", dir.path(), acpc, "x.trf",
         "The " + source + " file \"" + dir.path() + "\" does not exist or can not be read."},
        {"fmr as source", fmr, acpc, "x.trf",
         "The " + source + " file \"" + fmr + "\" is not an anatomy: choose a .vmr or an ANALYZE .img file."},
        {"image without header", img, acpc, "x.trf",
         "The " + source + " file \"" + img + "\" is an ANALYZE image without a readable header \"" +
             dir.filePath("session.hdr") + "\"."},
        {"truncated source", dir.filePath("cut.vmr"), acpc, "x.trf",
         "The " + source + " file \"" + dir.filePath("cut.vmr") + "\" is not a complete VMR file."},
        {"source too wide", wide, acpc, "x.trf",
         "The " + source + " file \"" + wide + "\" has 300 x 2 x 2 voxels; at most 256 a side can be aligned."},
        {"target not a cube of 256", session, small, "x.trf",
         "The " + target + " file \"" + small + "\" has 128 x 128 x 128 voxels; it must have 256 x 256 x 256."},
        {"fmr as target", session, fmr, "x.trf", "The " + target + " file \"" + fmr + "\" is not a complete VMR file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString problem;
        ASSERT_TRUE(
            returnsBesideFifo(fifo, [&] { problem = coregistrationInputProblem(c.source, c.target, c.result); }));
        EXPECT_EQ(problem, c.problem);
    }
}
