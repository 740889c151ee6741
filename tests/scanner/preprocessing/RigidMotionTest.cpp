#include "scanner/preprocessing/RigidMotion.h"

#include "core/StageThreads.h"
#include "support/PreprocessingTestVolumes.h"
#include "support/ReferenceScript.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace preprocessing_test;

namespace {

// A case's sampling steps and its motion as the fit holds it (tx ty tz rx ry rz from index 1).
struct FitPoint {
    MotionSampling sampling;
    std::array<double, MotionParameterCount + 1> oneBased{};
};

FitPoint fitPoint(const std::vector<float>& params, int stepX, int stepY, int stepZ) {
    FitPoint point;
    point.sampling.step[0] = stepX;
    point.sampling.step[1] = stepY;
    point.sampling.step[2] = stepZ;
    for (int j = 0; j < MotionParameterCount; j++)
        point.oneBased[j + 1] = params[j];
    return point;
}

// motionFitFailed is process-wide: every test starts and ends with it cleared.
class MotionFitTest : public ::testing::Test {
protected:
    void SetUp() override { motionFitFailed = false; }
    void TearDown() override { motionFitFailed = false; }
};

// The scipy phantom (make_motion_phantom.py) and count copies of it moved by known motions.
struct ScipyPhantom {
    std::vector<uint16_t> target;
    std::vector<std::vector<uint16_t>> moved;
    std::vector<std::vector<float>> motions; // tx ty tz rx ry rz per moved copy
    std::string problem;                     // empty when every file was read
};

ScipyPhantom makeScipyPhantom(const VolumeGrid& grid, int count, int seed, double blur) {
    ScipyPhantom phantom;
    QTemporaryDir folder;
    const ReferenceResult made = runReferenceScript(
        "tests/scanner/preprocessing/reference/make_motion_phantom.py",
        {folder.path(), QString::number(grid.columns), QString::number(grid.rows), QString::number(grid.slices),
         QString::number(grid.pixelWidth), QString::number(grid.pixelHeight), QString::number(grid.sliceDistance),
         QString::number(count), QString::number(seed), QString::number(blur)});
    QFile motions(folder.filePath("motions.txt"));
    phantom.target = readRaw(folder.filePath("target.raw"), grid.voxelCount());
    if (!folder.isValid() || made.exitCode != 0 || phantom.target.empty() ||
        !motions.open(QIODevice::ReadOnly | QIODevice::Text)) {
        phantom.problem = "the phantom was not made: " + made.output.toStdString();
        return phantom;
    }
    QTextStream motionText(&motions);
    for (int n = 1; n <= count; n++) {
        const QString name = QStringLiteral("moved_%1.raw").arg(n, 2, 10, QLatin1Char('0'));
        phantom.moved.push_back(readRaw(folder.filePath(name), grid.voxelCount()));
        std::vector<float> truth(MotionParameterCount);
        for (float& value : truth)
            motionText >> value;
        phantom.motions.push_back(truth);
        if (phantom.moved.back().empty() || motionText.status() != QTextStream::Ok)
            phantom.problem = name.toStdString() + " or its motion was not read";
    }
    return phantom;
}

std::vector<uint16_t> resampled(const std::vector<uint16_t>& source, const VolumeGrid& grid,
                                const std::vector<float>& params) {
    std::vector<uint16_t> destination(grid.voxelCount(), 0xBEEF);
    resampleVolumeRigidBody(source.data(), destination.data(), grid, params.data());
    return destination;
}

TEST(MotionSampling, EverySixteenthVoxelAlongEachAxisWhenThatIsAtLeastTwo) {
    struct Case {
        const char* name;
        VolumeGrid grid;
        int x, y, z;
    };
    const std::vector<Case> cases = {
        {"64 x 64 x 30", {64, 64, 30, 3, 3, 3}, 4, 4, 1},
        {"24 x 24 x 20", {24, 24, 20, 3, 3, 3}, 1, 1, 1},
        {"32 x 31 x 47", {32, 31, 47, 3, 3, 3}, 2, 1, 2},
        {"104 x 96 x 72", {104, 96, 72, 2, 2, 2}, 6, 6, 4},
    };
    for (const Case& c : cases) {
        const MotionSampling sampling = motionSamplingFor(c.grid);
        EXPECT_EQ(sampling.step[0], c.x) << c.name;
        EXPECT_EQ(sampling.step[1], c.y) << c.name;
        EXPECT_EQ(sampling.step[2], c.z) << c.name;
        EXPECT_EQ(sampling.intensityThreshold, 100) << c.name;
    }
}

TEST(RigidResampling, ExactMotionsMoveTheVolumeAsTheirSignsSay) {
    using Expected =
        std::function<int(const std::vector<uint16_t>& source, const VolumeGrid& grid, int x, int y, int z)>;
    struct Case {
        const char* name;
        VolumeGrid grid;
        std::vector<float> params;
        Expected expected;
    };
    const auto at = [](const std::vector<uint16_t>& s, const VolumeGrid& g, int x, int y, int z) {
        return static_cast<int>(s[voxelIndex(g, x, y, z)]);
    };
    const std::vector<Case> cases = {
        {"no motion copies the volume",
         {7, 6, 5, 2.5f, 3.0f, 4.0f},
         {0, 0, 0, 0, 0, 0},
         [&](auto& s, auto& g, int x, int y, int z) { return at(s, g, x, y, z); }},
        {"+1 pixel width in x takes the left neighbour; column 0 its nearest",
         {7, 6, 5, 2.5f, 3.0f, 4.0f},
         {2.5f, 0, 0, 0, 0, 0},
         [&](auto& s, auto& g, int x, int y, int z) { return at(s, g, x > 0 ? x - 1 : 0, y, z); }},
        {"-1 slice distance in z takes the next slice; the last slice has none",
         {7, 6, 5, 2.5f, 3.0f, 4.0f},
         {0, 0, -4.0f, 0, 0, 0},
         [&](auto& s, auto& g, int x, int y, int z) { return z + 1 < g.slices ? at(s, g, x, y, z + 1) : 0; }},
        // Interpolated only where the cell's eight corners lie inside: not in row 0, nor in the last
        // column or slice, which take the nearest voxel.
        {"half a pixel height in y averages two rows, halves rounded up",
         {7, 6, 5, 2.5f, 3.0f, 4.0f},
         {0, 1.5f, 0, 0, 0, 0},
         [&](auto& s, auto& g, int x, int y, int z) {
             const bool interpolated = y > 0 && x < g.columns - 1 && z < g.slices - 1;
             return interpolated ? (at(s, g, x, y - 1, z) + at(s, g, x, y, z) + 1) / 2 : at(s, g, x, y, z);
         }},
        {"quarter turn about z",
         {6, 6, 3, 2.0f, 2.0f, 3.0f},
         {0, 0, 0, 0, 0, 90},
         [&](auto& s, auto& g, int x, int y, int z) { return at(s, g, g.columns - 1 - y, x, z); }},
        {"quarter turn about x",
         {4, 5, 5, 2.0f, 3.0f, 3.0f},
         {0, 0, 0, 90, 0, 0},
         [&](auto& s, auto& g, int x, int y, int z) { return at(s, g, x, g.rows - 1 - z, y); }},
        {"quarter turn about y",
         {5, 4, 5, 3.0f, 2.0f, 3.0f},
         {0, 0, 0, 0, 90, 0},
         [&](auto& s, auto& g, int x, int y, int z) { return at(s, g, z, y, g.columns - 1 - x); }},
        {"far outside gives 0",
         {7, 6, 5, 2.5f, 3.0f, 4.0f},
         {1000.0f, 0, 0, 0, 0, 0},
         [](auto&, auto&, int, int, int) { return 0; }},
        {"a NaN motion gives 0",
         {7, 6, 5, 2.5f, 3.0f, 4.0f},
         {std::nanf(""), 0, 0, 0, 0, 0},
         [](auto&, auto&, int, int, int) { return 0; }},
    };
    for (const Case& c : cases) {
        const std::vector<uint16_t> source = randomVolume(c.grid, 0, 65535, 17);
        const std::vector<uint16_t> result = resampled(source, c.grid, c.params);
        int mismatches = 0;
        for (int z = 0; z < c.grid.slices; z++)
            for (int y = 0; y < c.grid.rows; y++)
                for (int x = 0; x < c.grid.columns; x++)
                    if (result[voxelIndex(c.grid, x, y, z)] != c.expected(source, c.grid, x, y, z) && mismatches++ < 3)
                        ADD_FAILURE() << c.name << ": voxel " << x << ' ' << y << ' ' << z << " is "
                                      << result[voxelIndex(c.grid, x, y, z)] << ", expected "
                                      << c.expected(source, c.grid, x, y, z);
        EXPECT_EQ(mismatches, 0) << c.name;
    }
}

TEST(RigidResampling, APositionWhoseCellReachesPastTheVolumeTakesTheNearestVoxel) {
    const VolumeGrid grid{6, 3, 3, 2.0f, 2.0f, 2.0f};
    std::vector<uint16_t> ramp(grid.voxelCount());
    for (int z = 0; z < grid.slices; z++)
        for (int y = 0; y < grid.rows; y++)
            for (int x = 0; x < grid.columns; x++)
                ramp[voxelIndex(grid, x, y, z)] = static_cast<uint16_t>(1000 + 10 * x + 100 * y + 1000 * z);
    // Source position x + 0.3: interpolated where the cell lies inside; in the last column, row and
    // slice the cell reaches past the volume and the nearest voxel, x itself, is copied.
    const std::vector<uint16_t> result = resampled(ramp, grid, {-0.6f, 0, 0, 0, 0, 0});
    for (int z = 0; z < grid.slices; z++)
        for (int y = 0; y < grid.rows; y++)
            for (int x = 0; x < grid.columns; x++) {
                const bool inside = x < grid.columns - 1 && y < grid.rows - 1 && z < grid.slices - 1;
                const int expected = ramp[voxelIndex(grid, x, y, z)] + (inside ? 3 : 0);
                EXPECT_EQ(result[voxelIndex(grid, x, y, z)], expected) << x << ' ' << y << ' ' << z;
            }
}

TEST(RigidResampling, MatchesTrilinearInterpolationOfScipyAtLargeMotions) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const VolumeGrid grid{20, 16, 12, 3.5f, 3.0f, 4.0f};
    const std::vector<uint16_t> source = randomVolume(grid, 0, 65535, 5);
    ASSERT_TRUE(writeRaw(folder.filePath("source.raw"), source));
    struct Case {
        const char* name;
        std::vector<float> params;
    };
    const std::vector<Case> cases = {
        {"all_six", {1.5f, -2.25f, 3.0f, 25.0f, -15.0f, 35.0f}},
        {"rotation_order", {0, 0, 0, 30.0f, 40.0f, 0}},
        {"about_z_off_centre", {-4.0f, 5.5f, 2.0f, 0, 0, -50.0f}},
        {"small", {0.3f, 0.2f, -0.1f, 1.0f, -0.5f, 0.25f}},
    };
    QFile description(folder.filePath("cases.txt"));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&description);
    out << "grid " << grid.columns << ' ' << grid.rows << ' ' << grid.slices << ' ' << grid.pixelWidth << ' '
        << grid.pixelHeight << ' ' << grid.sliceDistance << '\n';
    for (const Case& c : cases) {
        const QString resultName = QString::fromLatin1(c.name) + QStringLiteral(".raw");
        ASSERT_TRUE(writeRaw(folder.filePath(resultName), resampled(source, grid, c.params)));
        out << "case " << c.name;
        for (float value : c.params)
            out << ' ' << QString::number(value, 'g', 9);
        out << " source.raw " << resultName << '\n';
    }
    out.flush();
    description.close();
    const ReferenceResult result = runReferenceScript("tests/scanner/preprocessing/reference/check_rigid_resampling.py",
                                                      {folder.filePath("cases.txt")});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

// The stage threads take fixed ranges of slices, each voxel computed alone: any number of threads,
// also more than slices, gives the volume that one thread gives, to the bit.
TEST(RigidResampling, TheSameVolumeForAnyNumberOfThreads) {
    const VolumeGrid grid{20, 16, 7, 3.5f, 3.0f, 4.0f};
    const std::vector<uint16_t> source = randomVolume(grid, 0, 65535, 9);
    const std::vector<float> params = {1.5f, -2.25f, 3.0f, 12.0f, -8.0f, 20.0f};
    const int previousThreads = stageThreads();
    setStageThreads(1);
    const std::vector<uint16_t> single = resampled(source, grid, params);
    for (int threads : {2, 3, 8}) {
        setStageThreads(threads);
        EXPECT_EQ(resampled(source, grid, params), single) << threads << " threads";
    }
    setStageThreads(previousThreads);
}

// The reslice takes whole rows eight or sixteen columns at a time where the processor runs them
// (runs of neighbouring cells loaded together, scattered cells gathered, positions near and beyond
// the border lane by lane): every width must give the portable volume to the bit. Rows of 16, 20, 37
// and 45 columns: one vector, a last vector that overlaps the one before, and the columns after.
TEST(RigidResampling, EveryVectorWidthGivesThePortableVolume) {
    struct Case {
        const char* name;
        std::vector<float> params;
    };
    const std::vector<Case> cases = {
        {"no motion", {0, 0, 0, 0, 0, 0}},
        {"small motion: runs of neighbouring cells", {0.3f, -0.2f, 0.4f, 0.5f, -0.3f, 0.4f}},
        {"half a voxel beyond the first column and slice", {1.2f, -0.8f, 1.9f, 0, 0, 0}},
        {"large rotations: scattered cells", {1.5f, -2.0f, 1.0f, 12.0f, -8.0f, 20.0f}},
        {"quarter turn about z", {0, 0, 0, 0, 0, 90}},
        {"partly outside the volume", {11.0f, -7.0f, 5.0f, 3.0f, 0, -4.0f}},
        {"far outside", {1000.0f, 0, 0, 0, 0, 0}},
        {"NaN", {std::nanf(""), 0, 0, 0, 0, 0}},
    };
    const std::vector<VolumeGrid> grids = {{45, 13, 9, 2.5f, 2.5f, 3.0f},
                                           {37, 20, 7, 2.0f, 3.0f, 3.5f},
                                           {16, 5, 4, 3.0f, 3.0f, 3.0f},
                                           {20, 17, 6, 2.0f, 2.0f, 2.0f}};
    for (const VolumeGrid& grid : grids) {
        const std::vector<uint16_t> source = randomVolume(grid, 0, 65535, 31);
        for (const Case& c : cases) {
            std::vector<uint16_t> portable;
            {
                const VectorWidthFor limit(PreprocessingVectors::portable);
                portable = resampled(source, grid, c.params);
            }
            for (const auto& [width, widthName] : availableVectorWidths()) {
                const VectorWidthFor limit(width);
                const std::vector<uint16_t> result = resampled(source, grid, c.params);
                std::size_t differing = 0;
                for (std::size_t i = 0; i < result.size(); i++)
                    differing += result[i] != portable[i] ? 1 : 0;
                EXPECT_EQ(differing, 0u) << c.name << ", " << grid.columns << " columns, " << widthName;
            }
        }
    }
}

// The fit's evaluation takes sixteen voxels at a time where the processor runs them (from any rows,
// gathered; lanes with a position near the border sample by sample) and adds each voxel's products
// eight sums at a time: every width must give the portable normal equations to the bit, so that the
// motion estimates do not depend on the processor. Cases with fewer voxels than one vector, many
// vectors, and motions that put some voxels' neighbours outside.
TEST(MotionNormalEquations, EveryVectorWidthGivesThePortableSums) {
    struct Case {
        const char* name;
        VolumeGrid grid;
        std::vector<float> params;
        int stepX, stepY, stepZ;
    };
    const std::vector<Case> cases = {
        {"no motion, every voxel", {37, 20, 9, 2.0f, 3.0f, 3.5f}, {0, 0, 0, 0, 0, 0}, 1, 1, 1},
        {"small motion, every voxel", {37, 20, 9, 2.0f, 3.0f, 3.5f}, {0.3f, -0.2f, 0.4f, 0.5f, -0.3f, 0.4f}, 1, 1, 1},
        {"small motion, sampled", {45, 33, 14, 2.5f, 2.5f, 3.0f}, {-0.4f, 0.9f, -1.1f, -3.0f, 0.5f, 2.5f}, 3, 2, 2},
        {"large rotations", {45, 33, 14, 2.5f, 2.5f, 3.0f}, {1.5f, -2.0f, 1.0f, 12.0f, -8.0f, 20.0f}, 2, 2, 1},
        {"neighbours outside at every border", {24, 21, 10, 2.0f, 2.0f, 2.5f}, {3.1f, -2.7f, 2.2f, 0, 0, 0}, 1, 1, 1},
        {"fewer voxels than one vector", {9, 7, 4, 3.0f, 3.0f, 3.0f}, {0.2f, 0.1f, -0.3f, 1.0f, 0, 0}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const std::vector<uint16_t> target = randomVolume(c.grid, 0, 400, 41);
        const std::vector<uint16_t> source = randomVolume(c.grid, 0, 400, 43);
        const FitPoint point = fitPoint(c.params, c.stepX, c.stepY, c.stepZ);
        const MotionSampling& sampling = point.sampling;
        const double* oneBased = point.oneBased.data();
        MotionNormalEquations portable;
        {
            const VectorWidthFor limit(PreprocessingVectors::portable);
            motionNormalEquations(target.data(), source.data(), c.grid, sampling, oneBased, portable);
        }
        ASSERT_GT(portable.usedVoxels, 0) << c.name;
        for (const auto& [width, widthName] : availableVectorWidths()) {
            const VectorWidthFor limit(width);
            MotionNormalEquations ours;
            motionNormalEquations(target.data(), source.data(), c.grid, sampling, oneBased, ours);
            EXPECT_EQ(ours.usedVoxels, portable.usedVoxels) << c.name << ", " << widthName;
            EXPECT_EQ(ours.chiSquare, portable.chiSquare) << c.name << ", " << widthName;
            for (int j = 1; j <= MotionParameterCount; j++) {
                EXPECT_EQ(ours.beta[j], portable.beta[j]) << c.name << ", " << widthName << ", beta " << j;
                for (int l = 1; l <= MotionParameterCount; l++)
                    EXPECT_EQ(ours.alpha[j][l], portable.alpha[j][l])
                        << c.name << ", " << widthName << ", alpha " << j << ' ' << l;
            }
        }
    }
}

// The evaluation of the fit resamples only the voxels it uses. Recomputed here from a full
// resampling, with the derivatives in mm and degrees, it must agree.
TEST(MotionNormalEquations, AgreeWithTheDerivativesOfTheFullyResampledVolume) {
    const VolumeGrid grid{14, 12, 8, 3.5f, 3.0f, 4.0f};
    const std::vector<uint16_t> target = randomVolume(grid, 0, 400, 2);
    const std::vector<uint16_t> source = randomVolume(grid, 0, 400, 3);
    struct Case {
        const char* name;
        std::vector<float> params;
        int stepX, stepY, stepZ;
    };
    const std::vector<Case> cases = {
        {"no motion, every voxel", {0, 0, 0, 0, 0, 0}, 1, 1, 1},
        {"motion, every voxel", {1.2f, -0.7f, 0.5f, 2.0f, -1.5f, 1.0f}, 1, 1, 1},
        {"motion, sampled", {-0.4f, 0.9f, -1.1f, -3.0f, 0.5f, 2.5f}, 2, 3, 2},
    };
    const double degree = std::numbers::pi / 180.0;
    for (const Case& c : cases) {
        const FitPoint point = fitPoint(c.params, c.stepX, c.stepY, c.stepZ);
        const MotionSampling& sampling = point.sampling;
        const double* oneBased = point.oneBased.data();
        MotionNormalEquations ours;
        motionNormalEquations(target.data(), source.data(), grid, sampling, oneBased, ours);

        const std::vector<uint16_t> r = resampled(source, grid, c.params);
        const auto R = [&](int x, int y, int z) { return static_cast<double>(r[voxelIndex(grid, x, y, z)]); };
        double alpha[6][6] = {}, beta[6] = {}, chiSquare = 0;
        int used = 0;
        for (int z = 1; z <= grid.slices - 2; z += c.stepZ)
            for (int y = 2; y <= grid.rows - 3; y += c.stepY)
                for (int x = 2; x <= grid.columns - 3; x += c.stepX) {
                    const double t = target[voxelIndex(grid, x, y, z)];
                    if (t <= 100 || R(x, y, z) <= 100)
                        continue;
                    const double gx = (R(x + 1, y, z) - R(x - 1, y, z)) / (2 * grid.pixelWidth);
                    const double gy = (R(x, y + 1, z) - R(x, y - 1, z)) / (2 * grid.pixelHeight);
                    const double gz = (R(x, y, z + 1) - R(x, y, z - 1)) / (2 * grid.sliceDistance);
                    const double px = (x - (grid.columns - 1) / 2.0) * grid.pixelWidth * degree;
                    const double py = (y - (grid.rows - 1) / 2.0) * grid.pixelHeight * degree;
                    const double pz = (z - (grid.slices - 1) / 2.0) * grid.sliceDistance * degree;
                    // dD/da for D(p) = S(R p - t): minus the gradient for t, the gradient along axis x p for r.
                    const double J[6] = {-gx, -gy, -gz, py * gz - pz * gy, pz * gx - px * gz, px * gy - py * gx};
                    const double d = t - R(x, y, z);
                    for (int j = 0; j < 6; j++) {
                        for (int l = 0; l < 6; l++)
                            alpha[j][l] += J[j] * J[l];
                        beta[j] += d * J[j];
                    }
                    chiSquare += d * d;
                    used++;
                }
        ASSERT_GT(used, 20) << c.name;
        EXPECT_EQ(ours.usedVoxels, used) << c.name;
        EXPECT_NEAR(ours.chiSquare, chiSquare, 1e-9 * chiSquare) << c.name;
        for (int j = 0; j < 6; j++) {
            EXPECT_NEAR(ours.beta[j + 1], beta[j], 1e-4 * (std::fabs(beta[j]) + 1)) << c.name << " beta " << j;
            for (int l = 0; l < 6; l++)
                EXPECT_NEAR(ours.alpha[j + 1][l + 1], alpha[j][l], 1e-4 * (std::fabs(alpha[j][l]) + 1))
                    << c.name << " alpha " << j << ' ' << l;
        }
    }
}

TEST_F(MotionFitTest, AVolumeIdenticalToTheTargetStopsAfterOneStepWithZeroParameters) {
    const VolumeGrid grid{24, 24, 20, 3.0f, 3.0f, 3.0f};
    const std::vector<uint16_t> volume = texturedBlob(grid);
    float params[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
    const MotionFitResult result = fitRigidMotion(volume.data(), volume.data(), grid, motionSamplingFor(grid), params);
    EXPECT_EQ(result.iterations, 1);
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(motionFitFailed);
    EXPECT_GT(result.usedVoxels, 1000);
    for (float p : params)
        EXPECT_EQ(p, 0.0f);
}

TEST_F(MotionFitTest, DegenerateVolumesFailTheFitWithZeroParametersAndTheProcessGoesOn) {
    const VolumeGrid grid{24, 24, 12, 3.0f, 3.0f, 3.0f};
    const std::vector<uint16_t> blob = texturedBlob(grid);
    std::vector<uint16_t> zeros(grid.voxelCount(), 0);
    std::vector<uint16_t> brightVoxel = zeros;
    brightVoxel[voxelIndex(grid, 12, 12, 6)] = 3000;
    std::vector<uint16_t> dim(grid.voxelCount(), 100);
    // Texture in x and y only: the z derivative is 0 everywhere, so the normal matrix is singular
    // while it is not all zero.
    std::vector<uint16_t> flatInZ(grid.voxelCount());
    for (int z = 0; z < grid.slices; z++)
        for (int y = 0; y < grid.rows; y++)
            for (int x = 0; x < grid.columns; x++)
                flatInZ[voxelIndex(grid, x, y, z)] = blob[voxelIndex(grid, x, y, grid.slices / 2)];
    VolumeGrid noPixelWidth = grid;
    noPixelWidth.pixelWidth = 0.0f;

    struct Case {
        const char* name;
        VolumeGrid grid;
        const std::vector<uint16_t>& target;
        const std::vector<uint16_t>& source;
        bool moveFirst; // start away from zero, where the bright voxel is spread by the interpolation
        int iterations;
    };
    const std::vector<Case> cases = {
        {"all-zero volume", grid, blob, zeros, true, 1},
        {"single bright voxel", grid, blob, brightVoxel, true, 1},
        {"single bright voxel, no motion", grid, blob, brightVoxel, false, 1},
        {"target at or below the intensity threshold", grid, dim, blob, true, 1},
        {"singular normal matrix", grid, flatInZ, flatInZ, false, 1},
        {"pixel width 0", noPixelWidth, blob, blob, true, 0},
    };
    for (const Case& c : cases) {
        motionFitFailed = false;
        const float start = c.moveFirst ? 1.0f : 0.0f;
        float params[MotionParameterCount] = {0.5f * start, -0.5f * start, 0.25f * start, start, -start, 0.5f * start};
        const MotionFitResult result =
            fitRigidMotion(c.target.data(), c.source.data(), c.grid, motionSamplingFor(grid), params);
        EXPECT_TRUE(result.failed) << c.name;
        EXPECT_TRUE(motionFitFailed) << c.name;
        EXPECT_EQ(result.iterations, c.iterations) << c.name;
        for (float p : params)
            EXPECT_EQ(p, 0.0f) << c.name;
    }

    // The singular case really reaches the solver: its normal matrix has entries.
    double start[MotionParameterCount + 1] = {};
    MotionNormalEquations equations;
    motionNormalEquations(flatInZ.data(), flatInZ.data(), grid, motionSamplingFor(grid), start, equations);
    EXPECT_GT(equations.alpha[TranslationX + 1][TranslationX + 1], 0.0);
    EXPECT_EQ(equations.alpha[TranslationZ + 1][TranslationZ + 1], 0.0);
}

TEST_F(MotionFitTest, AfterAFailedFitEveryFitGivesZeroParametersWithoutFitting) {
    const VolumeGrid grid{24, 24, 12, 3.0f, 3.0f, 3.0f};
    const std::vector<uint16_t> target = texturedBlob(grid);
    const std::vector<uint16_t> moved = resampled(target, grid, {1.0f, 0, 0, 0, 0, 0});
    motionFitFailed = true;
    float params[MotionParameterCount] = {1, 1, 1, 1, 1, 1};
    const MotionFitResult result = fitRigidMotion(target.data(), moved.data(), grid, motionSamplingFor(grid), params);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.iterations, 0);
    for (float p : params)
        EXPECT_EQ(p, 0.0f);
}

// The residual sums over the used voxels only: moving the volume out of reach would leave none.
TEST_F(MotionFitTest, AStepThatMovesEveryVoxelOutOfReachIsRejected) {
    const VolumeGrid grid{24, 24, 12, 3.0f, 3.0f, 3.0f};
    const std::vector<uint16_t> volume = texturedBlob(grid);
    MotionFitState state;
    state.lambda = 0.001;
    state.minimumUsedVoxels = minimumMotionFitVoxels(volume.data(), grid, motionSamplingFor(grid));
    ASSERT_GT(state.minimumUsedVoxels, 100);
    state.previousChiSquare = 5.0;
    for (int j = 1; j <= MotionParameterCount; j++)
        state.current.alpha[j][j] = 1.0;
    state.current.beta[TranslationX + 1] = 1e6; // a step of about 1 km in x
    const double chiSquare =
        motionLevenbergMarquardtStep(volume.data(), volume.data(), grid, motionSamplingFor(grid), state);
    EXPECT_EQ(state.trial.usedVoxels, 0);
    EXPECT_EQ(chiSquare, 5.0);
    EXPECT_DOUBLE_EQ(state.lambda, 0.01);
    EXPECT_FALSE(state.failed);
    for (int j = 1; j <= MotionParameterCount; j++)
        EXPECT_EQ(state.params[j], 0.0);
}

// The phantom and its moved copies come from scipy (cubic spline interpolation), so the fit does
// not meet its own resampling. Non-square pixels and thicker slices keep the axes apart.
TEST_F(MotionFitTest, RecoversRandomRigidMotionsOfATexturedPhantomMadeWithScipy) {
    const VolumeGrid grid{64, 64, 30, 3.5f, 3.0f, 4.0f};
    const ScipyPhantom phantom = makeScipyPhantom(grid, 10, 2024, 1.0);
    ASSERT_EQ(phantom.problem, "");
    for (std::size_t n = 0; n < phantom.moved.size(); n++) {
        float params[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
        const MotionFitResult result =
            fitRigidMotion(phantom.target.data(), phantom.moved[n].data(), grid, motionSamplingFor(grid), params);
        EXPECT_FALSE(result.failed) << "moved copy " << n;
        for (int j = 0; j < MotionParameterCount; j++)
            EXPECT_NEAR(params[j], phantom.motions[n][static_cast<std::size_t>(j)], j < RotationX ? 0.2 : 0.3)
                << "moved copy " << n << " parameter " << j << " after " << result.iterations << " iterations";
    }
}

} // namespace

namespace {

// Magnitude-image noise: the sample is the length of (value + n1, n2), n1 and n2 Gaussian.
std::vector<uint16_t> withRicianNoise(const std::vector<uint16_t>& volume, double sigma, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> gaussian(0.0, sigma);
    std::vector<uint16_t> noisy(volume.size());
    for (std::size_t i = 0; i < volume.size(); i++) {
        const double real = volume[i] + gaussian(generator);
        const double imaginary = gaussian(generator);
        noisy[i] = static_cast<uint16_t>(std::min(std::lround(std::hypot(real, imaginary)), 65535L));
    }
    return noisy;
}

// The largest distance, over the voxels of the head (target above the fit's threshold), between
// the source positions R p - t that the estimate and the truth give them (mm).
double largestPositionError(const std::vector<uint16_t>& target, const VolumeGrid& grid, const float estimate[6],
                            const float truth[6]) {
    const auto map = [](const float params[6], const double p[3], double out[3]) {
        const double degree = std::numbers::pi / 180.0;
        const double a = params[3] * degree, b = params[4] * degree, c = params[5] * degree;
        // R = Rx(a) Ry(b) Rz(c) applied to p: Rz first.
        const double z1[3] = {std::cos(c) * p[0] - std::sin(c) * p[1], std::sin(c) * p[0] + std::cos(c) * p[1], p[2]};
        const double y1[3] = {std::cos(b) * z1[0] + std::sin(b) * z1[2], z1[1],
                              -std::sin(b) * z1[0] + std::cos(b) * z1[2]};
        const double x1[3] = {y1[0], std::cos(a) * y1[1] - std::sin(a) * y1[2],
                              std::sin(a) * y1[1] + std::cos(a) * y1[2]};
        for (int axis = 0; axis < 3; axis++)
            out[axis] = x1[axis] - params[axis];
    };
    double largest = 0.0;
    for (int z = 0; z < grid.slices; z++)
        for (int y = 0; y < grid.rows; y++)
            for (int x = 0; x < grid.columns; x++) {
                if (target[voxelIndex(grid, x, y, z)] <= 100)
                    continue;
                const double p[3] = {(x - (grid.columns - 1) / 2.0) * grid.pixelWidth,
                                     (y - (grid.rows - 1) / 2.0) * grid.pixelHeight,
                                     (z - (grid.slices - 1) / 2.0) * grid.sliceDistance};
                double a[3], b[3];
                map(estimate, p, a);
                map(truth, p, b);
                largest = std::max(largest, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
            }
    return largest;
}

// The scipy phantom with edges sharper than its voxels (blur 0.5 voxel) and the noise of a magnitude
// image (SNR about 50 in the head): every voxel of the head must land within 0.15 mm of where the
// true motion puts it. Fitted as read, the interpolation of the coarse voxels leaves errors of up
// to half a millimetre here.
TEST_F(MotionFitTest, TheEstimateOfNoisyMovedPhantomsPutsEveryHeadVoxelWithinFifteenHundredthsOfAMillimetre) {
    const VolumeGrid grid{64, 64, 30, 3.5f, 3.0f, 4.0f};
    const ScipyPhantom phantom = makeScipyPhantom(grid, 8, 77, 0.5);
    ASSERT_EQ(phantom.problem, "");
    const std::vector<uint16_t> target = withRicianNoise(phantom.target, 20.0, 1);
    MotionFitWorkspace workspace;
    workspace.prepare(grid);
    for (std::size_t n = 0; n < phantom.moved.size(); n++) {
        const std::vector<uint16_t> source = withRicianNoise(phantom.moved[n], 20.0, 100 + static_cast<unsigned>(n));
        float params[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
        const MotionFitResult result =
            estimateRigidMotion(target.data(), source.data(), grid, motionSamplingFor(grid), params, workspace);
        EXPECT_FALSE(result.failed) << "moved copy " << n;
        EXPECT_LT(largestPositionError(phantom.target, grid, params, phantom.motions[n].data()), 0.15)
            << "moved copy " << n << " after " << result.iterations << " iterations";
    }
}

// The smoothed target is kept between volumes: a target whose samples change in place must be
// smoothed again, and the estimate must be the one a fresh workspace gives.
TEST_F(MotionFitTest, AnEstimateAfterTheTargetChangedInPlaceEqualsOneWithAFreshWorkspace) {
    const VolumeGrid grid{24, 24, 12, 3.0f, 3.0f, 3.0f};
    const std::vector<uint16_t> blob = texturedBlob(grid);
    const std::vector<uint16_t> shiftedBlob = resampled(blob, grid, {2.0f, 0, 0, 0, 0, 3.0f});
    const std::vector<uint16_t> source = resampled(blob, grid, {0.6f, -0.4f, 0.3f, 1.0f, 0, -0.5f});
    const MotionSampling sampling = motionSamplingFor(grid);

    std::vector<uint16_t> target = blob;
    MotionFitWorkspace reused;
    reused.prepare(grid);
    float first[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
    estimateRigidMotion(target.data(), source.data(), grid, sampling, first, reused);
    target = shiftedBlob; // same size: the buffer keeps its address
    float afterChange[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
    estimateRigidMotion(target.data(), source.data(), grid, sampling, afterChange, reused);

    MotionFitWorkspace fresh;
    fresh.prepare(grid);
    float expected[MotionParameterCount] = {0, 0, 0, 0, 0, 0};
    estimateRigidMotion(shiftedBlob.data(), source.data(), grid, sampling, expected, fresh);
    for (int j = 0; j < MotionParameterCount; j++) {
        EXPECT_EQ(afterChange[j], expected[j]) << "parameter " << j;
        EXPECT_NE(afterChange[j], first[j]) << "parameter " << j;
    }
}

// The full reslice takes rows eight or four columns at a time (neighbouring cells loaded together,
// scattered ones gathered), the fit's evaluation samples voxel by voxel: both must give the very
// values, so the corrected volume holds what the fit compared. With a constant target every
// voxel's residual is exact, and so is the chi-square from the resliced volume.
TEST(RigidResampling, TheCorrectedVolumeHoldsTheValuesTheFitCompared) {
    const VolumeGrid grid{45, 13, 9, 2.5f, 2.5f, 3.0f};
    const std::vector<uint16_t> source = randomVolume(grid, 200, 4000, 23);
    const std::vector<uint16_t> target(grid.voxelCount(), 1000);
    struct Case {
        const char* name;
        std::vector<float> params;
    };
    const std::vector<Case> cases = {
        {"small motion: neighbouring cells along a row", {0.3f, -0.2f, 0.4f, 0.5f, -0.3f, 0.4f}},
        {"large rotations: scattered cells", {1.5f, -2.0f, 1.0f, 12.0f, -8.0f, 20.0f}},
        {"two whole voxels along x", {5.0f, 0, 0, 0, 0, 0}},
    };
    MotionSampling everyVoxel;
    for (const Case& c : cases) {
        double oneBased[MotionParameterCount + 1] = {};
        for (int j = 0; j < MotionParameterCount; j++)
            oneBased[j + 1] = c.params[j];
        MotionNormalEquations fit;
        motionNormalEquations(target.data(), source.data(), grid, everyVoxel, oneBased, fit);

        const std::vector<uint16_t> r = resampled(source, grid, c.params);
        double chiSquare = 0;
        int used = 0;
        for (int z = 1; z <= grid.slices - 2; z++)
            for (int y = 2; y <= grid.rows - 3; y++)
                for (int x = 2; x <= grid.columns - 3; x++) {
                    const double value = r[voxelIndex(grid, x, y, z)];
                    if (value <= 100)
                        continue;
                    chiSquare += (1000 - value) * (1000 - value);
                    used++;
                }
        ASSERT_GT(used, 1000) << c.name;
        EXPECT_EQ(fit.usedVoxels, used) << c.name;
        EXPECT_EQ(fit.chiSquare, chiSquare) << c.name;
    }
}

} // namespace
