/*
 * Checks a rigid or affine fit, its text file and the voxel helpers against values worked out by
 * hand. Most fit tests start from sampleFit and send it through an operation and its reverse:
 * inversion twice, an origin swap twice, or export then import. Failures are read in two places:
 * the return code, and the messages gathered by a RecordingDialogHandler that must exist before
 * the failing call. The voxel test runs on eight voxels, so each expected number can be summed by
 * eye.
 */
#include "coreg/FitVariables.h"
#include "coreg/FitFile.h"
#include "coreg/VoxelRoutines.h"

#include "coreg/CoregTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The angles must be set before eulerToMatrix, which derives the matrix from them. One third has
// no exact binary form, so it shows up any digits lost in the export file.
FitVariables sampleFit() {
    FitVariables f;
    f.phi = 0.07, f.tht = -0.05, f.psi = 0.09;
    eulerToMatrix(&f);
    f.dx1 = 2.5, f.dx2 = -1.25, f.dx3 = 1.0 / 3.0;
    f.gam = 0.3, f.lbd = 0.1;
    f.Ox1 = 127.5, f.Ox2 = 63.5, f.Ox3 = 31.5;
    return f;
}

} // namespace

TEST(FitVariables, InversionUndoesTheTransformation) {
    FitVariables identity, inverse;
    ASSERT_EQ(invertFit(&identity, &inverse), 0);
    EXPECT_EQ(inverse.a11, 1.0);
    EXPECT_EQ(inverse.a12, 0.0);
    EXPECT_EQ(inverse.dx1, 0.0);

    const FitVariables f = sampleFit();
    ASSERT_EQ(invertFit(&f, &inverse), 0);
    // The two scale terms invert by changing sign. The inverse holds its rotation in the matrix
    // alone: phi reads 0 although f.phi is 0.07, so code given an inverse must not rely on the
    // angles.
    EXPECT_DOUBLE_EQ(inverse.gam, -0.3);
    EXPECT_DOUBLE_EQ(inverse.lbd, -0.1);
    EXPECT_EQ(inverse.phi, 0.0);
    EXPECT_EQ(inverse.Ox2, f.Ox2);
    // A rotation inverts to its transpose, and the inverse of the inverse is the original.
    EXPECT_NEAR(inverse.a12, f.a21, 1e-15);
    EXPECT_NEAR(inverse.a31, f.a13, 1e-15);
    FitVariables back;
    ASSERT_EQ(invertFit(&inverse, &back), 0);
    EXPECT_NEAR(back.dx2, f.dx2, 1e-14);
    EXPECT_NEAR(back.a23, f.a23, 1e-15);
}

TEST(FitVariables, SingularMatricesAreReportedAsAChain) {
    struct Case {
        const char* name;
        double a[9];
    };
    // The first matrix has a row of zeros from the start. In the second, row two is twice row one,
    // so the zeros appear only once one has been subtracted from the other.
    const std::vector<Case> cases = {
        {"zero row", {1, 2, 3, 0, 0, 0, 4, 5, 6}},
        {"zero pivot after the first elimination", {1, 2, 3, 2, 4, 6, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        RecordingDialogHandler dialogs;
        FitVariables f, inverse;
        f.a11 = c.a[0], f.a12 = c.a[1], f.a13 = c.a[2], f.a21 = c.a[3], f.a22 = c.a[4], f.a23 = c.a[5];
        f.a31 = c.a[6], f.a32 = c.a[7], f.a33 = c.a[8];
        EXPECT_EQ(invertFit(&f, &inverse), 1) << c.name;
        // The order matters: the elimination reports first, then invertFit adds its own message.
        EXPECT_EQ(dialogs.texts(),
                  (QStringList{"ERROR - Singular matrix in Gauss inversion", "ERROR - Non reversible transformation"}))
            << c.name;
    }
    // The zero in the top left corner cannot serve as a pivot, so this matrix is invertible only
    // if rows or columns are exchanged. The inverse replaces a in place.
    double a[3][3] = {{0, 2, 0}, {3, 0, 0}, {0, 0, 4}}, b[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_EQ(gaussInvert(a, b), 0);
    EXPECT_DOUBLE_EQ(a[0][1], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(a[1][0], 0.5);
    EXPECT_DOUBLE_EQ(a[2][2], 0.25);
}

TEST(FitVariables, OriginChangesAndLevelRescalingsRoundTrip) {
    FitVariables f = sampleFit();
    const FitVariables original = f;
    double origin[3] = {10.0, -4.0, 7.0};
    // The call swaps: f takes the new origin and the array receives the old one. Passing the same
    // array again therefore restores the fit, up to rounding in the translation.
    changeFitOrigin(&f, origin);
    EXPECT_EQ(f.Ox1, 10.0);
    EXPECT_EQ(origin[0], original.Ox1);
    changeFitOrigin(&f, origin);
    EXPECT_NEAR(f.dx1, original.dx1, 1e-12);
    EXPECT_NEAR(f.dx3, original.dx3, 1e-12);
    EXPECT_EQ(f.Ox3, original.Ox3);

    const int sx[2] = {8, 4}, sy[2] = {8, 1}, sz[2] = {8, 4};
    // Only x shrinks here, from 8 to 4. Its translation halves, 2.5 to 1.25, and because one
    // coarse x step now spans two fine ones, the x coefficients of the other rows, a21 and a31,
    // double. The y size of 1 and the unsqueezed z leave dx2 and dx3 alone.
    reduceFitToCoarserLevel(&f, sx, sy, sz, 0, 0);
    EXPECT_DOUBLE_EQ(f.dx1, original.dx1 / 2);
    EXPECT_NEAR(f.dx2, original.dx2, 1e-12); // y not reduced: the matrix is rescaled instead
    EXPECT_DOUBLE_EQ(f.a21, original.a21 * 2 / 2 * 2);
    EXPECT_NEAR(f.dx3, original.dx3, 1e-12); // no zSqueeze
    EXPECT_DOUBLE_EQ(f.a31, original.a31 * 2);
}

TEST(FitVariables, StoredResultIsTheTransposeWithTheTranslationScaledToFullResolution) {
    FitVariables f = sampleFit();
    {
        // With the host closed, nothing is stored and resetFit leaves the fit as it was, so dx1 is
        // still 2.5. The braces end this host's life before the next one is created.
        RecordingRegistrationHost closed(false);
        storeAlignmentResult(&f, 3);
        resetFit(&f);
        EXPECT_EQ(closed.storeCount, 0);
        EXPECT_EQ(f.dx1, 2.5);
    }
    RecordingRegistrationHost host;
    storeAlignmentResult(&f, 3);
    ASSERT_EQ(host.storeCount, 1);
    // Level 3 means a factor of 2^3 = 8: 2.5 becomes 20 and -1.25 becomes -10. The array is a 4 x
    // 4 matrix in row order with the translation in the last column; only the 3 x 3 part is
    // transposed, so m[1] holds a21.
    EXPECT_FLOAT_EQ(host.stored.m[3], 20.0f);
    EXPECT_FLOAT_EQ(host.stored.m[7], -10.0f);
    EXPECT_FLOAT_EQ(host.stored.m[1], static_cast<float>(f.a21));
    EXPECT_FLOAT_EQ(host.stored.m[8], static_cast<float>(f.a13));
    EXPECT_EQ(host.stored.m[15], 1.0f);
    resetFit(&f);
    EXPECT_EQ(f.dx1, 0.0);
    EXPECT_EQ(f.a12, 0.0);
    EXPECT_EQ(f.lbd, 0.1); // scale and origin stay
    EXPECT_EQ(f.Ox1, 127.5);
}

TEST(FitFile, RoundTripIsExactAndDamagedFilesNameTheVariable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.filePath("export.txt").toLocal8Bit();
    const FitVariables f = sampleFit();
    ASSERT_EQ(exportFitFile(&f, path.constData()), 0);
    QFile file(QString::fromLocal8Bit(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines[0], "$Ox1 =  +1.27500000000000000E+02");
    // Angles are written in degrees: 0.07 rad is about 4.0107. The conversion both ways can cost
    // the last bit, which is why the angles are compared below with a tolerance and the other
    // values exactly.
    EXPECT_TRUE(lines[16].startsWith("$phi =  +4.0107045659157")) << lines[16].toStdString();
    FitVariables back;
    ASSERT_EQ(importFitFile(&back, path.constData()), 0);
    for (double FitVariables::*m : {&FitVariables::dx1, &FitVariables::dx3, &FitVariables::a12, &FitVariables::a33,
                                    &FitVariables::gam, &FitVariables::lbd, &FitVariables::Ox2})
        EXPECT_EQ(back.*m, f.*m);
    for (double FitVariables::*m : {&FitVariables::phi, &FitVariables::tht, &FitVariables::psi})
        EXPECT_NEAR(back.*m, f.*m, 1e-16);

    struct Case {
        const char* name;
        QByteArray content;
        QString message;
    };
    QByteArray wrongIndex = lines.mid(0, 20).join('\n');
    wrongIndex.replace("$Ox3", "$Ox4");
    // A missing or misnamed line gives "recover" with the name that was expected, not the one
    // found. A right name without a readable number gives "access". Sixteen lines stop just before
    // $phi, which is at index 16.
    const std::vector<Case> cases = {
        {"wrong index", wrongIndex, "ERROR - Unable to recover $Ox3 variable"},
        {"ends after 16 lines", lines.mid(0, 16).join('\n') + '\n', "ERROR - Unable to recover $phi variable"},
        {"no value", "$Ox1 = x\n", "ERROR - Unable to access $Ox1 variable"},
    };
    for (const Case& c : cases) {
        RecordingDialogHandler dialogs;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        FitVariables target;
        EXPECT_EQ(importFitFile(&target, path.constData()), 1) << c.name;
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.name;
    }
}

TEST(FitReports, SummaryOfTheIdentityAndTheFitBoxes) {
    RecordingDialogHandler dialogs;
    FitVariables identity;
    EXPECT_EQ(showSummaryVariables(&identity, 2.0, 10.0), 0);
    EXPECT_EQ(showFitVariables(&identity), 0);
    ASSERT_EQ(dialogs.messages.size(), 8);
    // An identity has determinant 1 and neither skew nor rotation. The error and the ratio are
    // printed as passed in; 10.0 is already taken as decibels.
    EXPECT_EQ(dialogs.messages[0].text, " $det= +1.000000000E+00, $skw= +0.000000000E+00, $rot= +0.000000000E+00");
    EXPECT_EQ(dialogs.messages[1].text, " $err= +2.000000000E+00, $snr= +1.000000000E+01 dB");
    EXPECT_EQ(dialogs.messages[7].text, " $lbd= +0.000000000E+00, $gam= +0.000000000E+00");
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
}

TEST(VoxelRoutines, MasksMeansCentresAndErrors) {
    const int nx = 4, ny = 2, nz = 1;
    const std::vector<uint8_t> volume = {0, 10, 20, 30, 40, 50, 60, 70};
    std::vector<uint8_t> mask = {0, 1, 1, 0, 0, 0, 0, 3};
    // Any nonzero mask value counts once: (10 + 20 + 70) / 3. The 3 in the mask is not a weight.
    // An empty mask gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(maskedMean(volume.data(), mask.data(), nx, ny, nz), 100.0 / 3.0);
    EXPECT_EQ(maskedMean(volume.data(), std::vector<uint8_t>(8, 0).data(), nx, ny, nz), 0.0);
    binarizeMask(mask.data(), nx, ny, nz);
    EXPECT_EQ(mask, (std::vector<uint8_t>{0, 1, 1, 0, 0, 0, 0, 1}));

    struct Case {
        int op;
        std::vector<uint8_t> expected;
    };
    // The two masks run through the pairs 00, 01, 10, 11 twice, so each expected row reads as a
    // truth table: or, nor, and, nand, xor, xnor. The unknown operator 6 leaves the target
    // untouched.
    const std::vector<uint8_t> first = {0, 0, 1, 1, 0, 0, 1, 1}, second = {0, 1, 0, 1, 0, 1, 0, 1};
    const std::vector<Case> cases = {{0, {0, 1, 1, 1, 0, 1, 1, 1}},
                                     {1, {1, 0, 0, 0, 1, 0, 0, 0}},
                                     {2, {0, 0, 0, 1, 0, 0, 0, 1}},
                                     {3, {1, 1, 1, 0, 1, 1, 1, 0}},
                                     {4, {0, 1, 1, 0, 0, 1, 1, 0}},
                                     {5, {1, 0, 0, 1, 1, 0, 0, 1}},
                                     {6, second}};
    for (const Case& c : cases) {
        std::vector<uint8_t> target = second;
        combineMasks(first.data(), target.data(), c.op, nx, ny, nz);
        EXPECT_EQ(target, c.expected) << "operator " << c.op;
    }

    double cx = 0, cy = 0, cz = 0;
    const std::vector<uint8_t> all(8, 1);
    ASSERT_EQ(centerOfGravity(volume.data(), all.data(), nx, ny, nz, &cx, &cy, &cz), 0);
    // Positions count from (n - 1) / 2 in whole numbers, which is 1 for four columns and 0 for two
    // rows. Column 0 is therefore -1, and the voxel of value 40 pulls cx down.
    EXPECT_DOUBLE_EQ(cx, (10.0 * 0 + 20 * 1 + 30 * 2 + 40 * -1 + 50 * 0 + 60 * 1 + 70 * 2) / 280.0);
    EXPECT_DOUBLE_EQ(cy, 220.0 / 280.0);
    RecordingDialogHandler dialogs;
    // The only voxel in this mask has value 0, so there is no weight to divide by.
    EXPECT_EQ(
        centerOfGravity(volume.data(), std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}.data(), nx, ny, nz, &cx, &cy, &cz),
        1);
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR - Weightless image"});

    double error = -1, snr = -1;
    errorAndSnr(&error, &snr, volume.data(), volume.data(), all.data(), all.data(), 2, nx, ny, nz);
    EXPECT_EQ(error, 0.0);
    // Equal volumes would give an infinite ratio; 0 is returned instead.
    EXPECT_EQ(snr, 0.0);
    std::vector<uint8_t> shifted = volume;
    shifted[1] = 20;
    errorAndSnr(&error, &snr, volume.data(), shifted.data(), all.data(), all.data(), 2, nx, ny, nz);
    // One voxel differs by 10, so the squared error 100 is spread over 8 voxels. The ratio uses
    // the first volume's sum of squares, 14000, giving about 21.5 dB.
    EXPECT_DOUBLE_EQ(error, 100.0 / 8);
    EXPECT_DOUBLE_EQ(snr, 10.0 * std::log10(14000.0 / 100.0));

    std::vector<uint8_t> output = volume, outMask = {1, 0, 1, 1, 1, 1, 1, 1};
    fillOutsideMask(output.data(), outMask.data(), nx, ny, nz, 3, 2, 1, 1, 4.6f);
    // Voxel 1 is masked out, and voxels 3 and 7 lie in column 3, beyond the valid width of 3. All
    // three get 4.6 rounded to 5, and the mask is cleared for the last two.
    EXPECT_EQ(output, (std::vector<uint8_t>{0, 5, 20, 5, 40, 50, 60, 5}));
    EXPECT_EQ(outMask, (std::vector<uint8_t>{1, 0, 1, 0, 1, 1, 1, 0}));
}
