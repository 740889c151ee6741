/*
 * Resamples small volumes through known transforms and computes their spatial gradients, comparing
 * the results with exact values or an outside reference. A FitVariables block carries the matrix,
 * translation, origin and grey factor, and the forward and inverse resamplers read it together
 * with a volume and its mask. For the forward direction, an output voxel r takes its value from
 * the source at A (r - O) + O - d. Failures come back as 1, with their texts in a recording dialog
 * handler.
 */
#include "coreg/Resampling.h"

#include "coreg/CoregTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A smooth analytic blob volume (values well inside 0..225).
std::vector<uint8_t> blobVolume(int nx, int ny, int nz) {
    // The exponential is weighted by 150 plus or minus 30, so values stay between 20 and 200,
    // below the limit of 225. The centre and radii differ between axes and the sine runs along x,
    // so mixed-up axes would change the data.
    std::vector<uint8_t> v(static_cast<size_t>(nx) * ny * nz);
    size_t i = 0;
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++, i++) {
                const double dx = (x - nx * 0.45) / (nx * 0.3), dy = (y - ny * 0.5) / (ny * 0.25),
                             dz = (z - nz * 0.55) / (nz * 0.3);
                const double r2 = dx * dx + dy * dy + dz * dz;
                v[i] = static_cast<uint8_t>(20.0 + 150.0 * std::exp(-r2) + 30.0 * std::sin(x * 0.4) * std::exp(-r2));
            }
    return v;
}

} // namespace

TEST(Resampling, IdentityReproducesTheInputForEveryInterpolation) {
    const int nx = 12, ny = 10, nz = 8;
    std::vector<uint8_t> input = blobVolume(nx, ny, nz);
    input[5] = 240; // above the registration's range: comes back clamped
    const std::vector<uint8_t> mask(input.size(), 1);
    // A default FitVariables leaves the data in place. The origin is the centre of the grid, (n -
    // 1) / 2 on each axis, which gives 5.5, 4.5 and 3.5 here.
    FitVariables identity;
    identity.Ox1 = 5.5, identity.Ox2 = 4.5, identity.Ox3 = 3.5;
    for (int interpolation : {0, 1, 2}) {
        std::vector<uint8_t> output(input.size()), outputMask(input.size());
        ASSERT_EQ(resampleVolume(&identity, input.data(), output.data(), mask.data(), outputMask.data(), nx, ny, nz, 0,
                                 interpolation, nullptr),
                  0);
        std::vector<uint8_t> expected = input;
        // Interpolations 1 and 2 limit the result to 225, while 0 copies the voxel and keeps the
        // 240.
        if (interpolation > 0)
            expected[5] = 225;
        EXPECT_EQ(output, expected) << "interpolation " << interpolation;
        EXPECT_EQ(outputMask, mask);
    }
}

TEST(Resampling, OneVoxelShiftMovesTheDataTowardsHigherX) {
    const int nx = 8, ny = 6, nz = 5;
    const std::vector<uint8_t> input = blobVolume(nx, ny, nz);
    const std::vector<uint8_t> mask(input.size(), 1);
    FitVariables shift;
    shift.dx1 = 1.0;
    shift.Ox1 = 3.5, shift.Ox2 = 2.5, shift.Ox3 = 2.0;
    for (int interpolation : {1, 2}) {
        std::vector<uint8_t> output(input.size()), outputMask(input.size());
        ASSERT_EQ(resampleVolume(&shift, input.data(), output.data(), mask.data(), outputMask.data(), nx, ny, nz, 0,
                                 interpolation, nullptr),
                  0);
        // Rows start every nx elements because x runs fastest. With dx1 = 1 the output at x reads
        // the source at x - 1, so x = 0 looks outside the volume and gets 0 in both the data and
        // the mask.
        for (size_t row = 0; row < input.size(); row += nx) {
            EXPECT_EQ(output[row], 0);
            EXPECT_EQ(outputMask[row], 0);
            for (int x = 1; x < nx; x++) {
                EXPECT_EQ(output[row + x], input[row + x - 1]);
                EXPECT_EQ(outputMask[row + x], 1);
            }
        }
    }
}

TEST(Resampling, RotationEqualsScipyCubicAffineTransformInside) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int nx = 24, ny = 22, nz = 20;
    const std::vector<uint8_t> input = blobVolume(nx, ny, nz);
    const std::vector<uint8_t> mask(input.size(), 1);
    FitVariables fit;
    fit.psi = 5.0 * M_PI / 180.0;
    // Fills a11 to a33 from the angles, so psi has to be set before this call and the matrix can
    // be used after it.
    eulerToMatrix(&fit);
    fit.dx1 = 0.3, fit.dx2 = -0.7, fit.dx3 = 0.2;
    fit.Ox1 = 11.5, fit.Ox2 = 10.5, fit.Ox3 = 9.5;
    std::vector<uint8_t> output(input.size()), outputMask(input.size());
    ASSERT_EQ(
        resampleVolume(&fit, input.data(), output.data(), mask.data(), outputMask.data(), nx, ny, nz, 0, 2, nullptr),
        0);
    ASSERT_TRUE(writeRaw(dir.filePath("source.u8"), input));
    ASSERT_TRUE(writeRaw(dir.filePath("rotated.u8"), output));
    // p = A r + (O - A O - d)
    const double a[3][3] = {{fit.a11, fit.a12, fit.a13}, {fit.a21, fit.a22, fit.a23}, {fit.a31, fit.a32, fit.a33}};
    const double o[3] = {fit.Ox1, fit.Ox2, fit.Ox3}, d[3] = {fit.dx1, fit.dx2, fit.dx3};
    QStringList arguments = {"rotation", dir.path(), QString::number(nx), QString::number(ny), QString::number(nz)};
    for (const auto& row : a)
        for (double v : row)
            arguments << QString::number(v, 'g', 17);
    // The origin differs between axes, so the full product A O is needed. Without rotation the
    // offset is just -d: dx1 = 0.3 makes output voxel 10 read the source at 9.7.
    for (int r = 0; r < 3; r++)
        arguments << QString::number(o[r] - (a[r][0] * o[0] + a[r][1] * o[1] + a[r][2] * o[2]) - d[r], 'g', 17);
    const ReferenceResult r = runReferenceScript("tests/coreg/reference/check_resampling.py", arguments);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST(Resampling, MaskedOutVoxelsTakeTheNearestVoxelScaledByTheInverseGreyFactor) {
    const int nx = 6, ny = 1, nz = 1;
    const std::vector<uint8_t> input = {10, 20, 30, 40, 50, 60};
    const std::vector<uint8_t> mask = {0, 0, 0, 0, 0, 0};
    FitVariables fit;
    // The grey factor is exp(gam) = 2 and the inverse divides by it, so 10 becomes 5 and 60
    // becomes 30. The geometry is the identity, which makes the nearest voxel the voxel itself.
    fit.gam = std::log(2.0);
    fit.Ox1 = 2.5;
    // The mask starts at 9, so zeros in the result prove that it was written for the masked-out
    // voxels too.
    std::vector<uint8_t> output(6), outputMask(6, 9);
    ASSERT_EQ(resampleVolumeInverse(&fit, input.data(), nullptr, output.data(), mask.data(), outputMask.data(), nx, ny,
                                    nz, 1),
              0);
    EXPECT_EQ(output, (std::vector<uint8_t>{5, 10, 15, 20, 25, 30}));
    EXPECT_EQ(outputMask, mask);
}

TEST(Resampling, UnknownInterpolationsAndSingularTransformsAreReported) {
    RecordingDialogHandler dialogs;
    std::vector<uint8_t> v(8, 1), out(8), outMask(8);
    FitVariables fit;
    EXPECT_EQ(resampleVolume(&fit, v.data(), out.data(), v.data(), outMask.data(), 2, 2, 2, 0, 3, nullptr), 1);
    // Interpolation 0 is refused here, although the forward resampler accepts it.
    EXPECT_EQ(resampleVolumeInverse(&fit, v.data(), nullptr, out.data(), v.data(), outMask.data(), 2, 2, 2, 0), 1);
    // A zero on the diagonal of the identity leaves the matrix without an inverse. This one call
    // adds the last three texts, from the failed elimination outwards to the resampler.
    fit.a22 = 0.0;
    EXPECT_EQ(resampleVolumeInverse(&fit, v.data(), nullptr, out.data(), v.data(), outMask.data(), 2, 2, 2, 1), 1);
    EXPECT_EQ(dialogs.texts(),
              (QStringList{"ERROR - Unknown interpolation specification", "ERROR - Unknown interpolation specification",
                           "ERROR - Singular matrix in Gauss inversion", "ERROR - Non reversible transformation",
                           "ERROR - Unable to compute the backward transformation"}));
}

TEST(SpatialGradients, LinearRampHasUnitSlopeInsideAndZeroAtTheEnds) {
    const int nx = 7, ny = 3, nz = 2;
    std::vector<uint8_t> ramp(static_cast<size_t>(nx) * ny * nz);
    for (size_t i = 0; i < ramp.size(); i++)
        ramp[i] = static_cast<uint8_t>(i % nx);
    for (int interpolation : {1, 2}) {
        // Filling gy and gz with 9 shows that the zeros along the flat axes are written and not
        // left over.
        std::vector<float> gx(ramp.size()), gy(ramp.size(), 9.0f), gz(ramp.size(), 9.0f);
        GradientVolumes g{gx.data(), gy.data(), gz.data()};
        ASSERT_EQ(computeSpatialGradients(&g, ramp.data(), nx, ny, nz, interpolation), 0);
        for (size_t i = 0; i < ramp.size(); i++) {
            const int x = static_cast<int>(i % nx);
            if (interpolation == 1) {
                // Interpolation 1 gives exact slopes, with 0 at both ends. The cubic result is
                // checked just at the middle voxel, x = 3, with a wider tolerance.
                EXPECT_FLOAT_EQ(gx[i], (x == 0 || x == nx - 1) ? 0.0f : 1.0f) << i;
            }
            EXPECT_NEAR(gy[i], 0.0f, 1e-5);
            EXPECT_NEAR(gz[i], 0.0f, 1e-5);
        }
        // The cubic model of a mirrored ramp bends only near the ends.
        EXPECT_NEAR(gx[3], 1.0f, 0.05f);
    }
    std::vector<float> gx(ramp.size()), gy(ramp.size(), 9.0f), gz(ramp.size(), 9.0f);
    GradientVolumes flat{gx.data(), gy.data(), gz.data()};
    // With ny and nz of 1 just the first row of seven values is used. An axis of one voxel has no
    // neighbours to compare, and its gradient must still be written as 0.
    ASSERT_EQ(computeSpatialGradients(&flat, ramp.data(), nx, 1, 1, 2), 0);
    EXPECT_EQ(gy[0], 0.0f);
    EXPECT_EQ(gz[nx - 1], 0.0f);
}
