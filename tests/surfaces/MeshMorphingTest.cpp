// Morphing: the intensity term, trilinear sampling, which vertices move, smoothing rules, area
// matching to the linked mesh, and an aborted morph that keeps exactly the passes done.

#include "surfaces/MeshMorphing.h"
#include "surfaces/SphereMesh.h"
#include "surfaces/SurfaceFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// These cases check the morphing functions from the inside out: the intensity term and the volume
// sampling first, then a single morphPass, the smoothing helpers, area matching, and last a whole
// runMorph. Many meshes are bound to an empty IntensityVolume, which reads as intensity 0, so the
// step along the normal is the known constant 0.3 * tanh(0.5), about 0.139. Setting
// smoothingWeight to 0 isolates that step from the smoothing. The run with an abort is checked
// against the same number of hand-made morphPass calls.
TEST(MeshMorphing, IntensityTermAndSampling) {
    const MorphSettings s;
    // The three points fit 0.3 * tanh((50 - I) / 100): intensity 50 gives no push, 150 gives
    // tanh(-1) and so a move against the normal, and 0 gives tanh(0.5), a move along it.
    const std::vector<std::pair<double, double>> terms = {
        {50.0, 0.0}, {150.0, 0.3 * std::tanh(-1.0)}, {0.0, 0.3 * std::tanh(0.5)}};
    for (const auto& [intensity, term] : terms)
        EXPECT_NEAR(intensityTerm(s, intensity), term, 1e-12) << intensity;
    EXPECT_NEAR(intensityTerm(s, 150.0), -0.2285, 1e-4);

    // A linear volume is sampled exactly inside; outside it reads 0.
    std::vector<uint8_t> data(4 * 4 * 4);
    // x runs fastest and z slowest in the buffer. The largest value is 30 + 60 + 90 = 180, so
    // nothing wraps in the uint8_t and the volume stays linear, which is what makes the
    // interpolated values exact.
    for (int z = 0; z < 4; z++)
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                data[static_cast<size_t>(x + 4 * (y + 4 * z))] = static_cast<uint8_t>(10 * x + 20 * y + 30 * z);
    const IntensityVolume volume{data.data(), 4, 4, 4};
    struct Case {
        float x, y, z;
        double expected;
    };
    // In the first case each axis contributes on its own: 10 * 1.5 + 20 * 0.25 + 30 * 2.75 =
    // 102.5. The last case has a negative y and must read 0 too.
    const std::vector<Case> cases = {{1.5f, 0.25f, 2.75f, 15.0 + 5.0 + 82.5},
                                     {0.0f, 0.0f, 0.0f, 0.0},
                                     {2.0f, 2.0f, 1.0f, 90.0},
                                     {3.2f, 1.0f, 1.0f, 0.0}, // x0 + 1 beyond the volume
                                     {1.0f, -1.5f, 1.0f, 0.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(trilinearIntensity(volume, c.x, c.y, c.z), c.expected, 1e-9) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(trilinearIntensity(IntensityVolume(), 1.0f, 1.0f, 1.0f), 0.0);
}

TEST(MeshMorphing, WhichVerticesMove) {
    MorphSettings noSmoothing;
    noSmoothing.smoothingWeight = 0.0f;
    struct Case {
        const char* name;
        float x;
        int colour;
        bool moves;
    };
    // The three x limits show that the coordinate is cut to an integer before it is compared:
    // 1000.2 becomes 1000 and stays put, -1000.9 becomes -1000 and moves, -1001 stays put. The
    // accepted range therefore includes -1000 but not 1000.
    const std::vector<Case> cases = {
        {"inside the range", 10.0f, 0, true},
        {"x = 1000.2 never moves", 1000.2f, 0, false},
        {"x = -1001 never moves", -1001.0f, 0, false},
        {"x = -1000.9 truncates into the range", -1000.9f, 0, true},
        {"hidden", 10.0f, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceMesh m = tetrahedron();
        m.VertexX[0] = c.x;
        m.VertexColor = {c.colour, 0, 0, 0};
        // Vertex 0 alone gets a normal, pointing along x, so its whole step shows up in
        // VertexX[0].
        m.NormalX = {1.0f, 0.0f, 0.0f, 0.0f};
        m.NormalY = m.NormalZ = {0.0f, 0.0f, 0.0f, 0.0f};
        SurfaceMesh before = m;
        morphPass(m, IntensityVolume(), noSmoothing); // no volume: intensity 0, +0.139 along the normal
        // The tolerance is wide because floats near 1000 are about 0.00006 apart, so the stored
        // difference can't match the step closely. Vertices that stay put must be bit-identical.
        if (c.moves)
            EXPECT_NEAR(m.VertexX[0] - before.VertexX[0], 0.3 * std::tanh(0.5), 1e-3);
        else
            EXPECT_EQ(m.VertexX[0], before.VertexX[0]);
    }
}

TEST(MeshMorphing, SmoothingRulesAndMeanEdge) {
    SurfaceMesh m = tetrahedron();
    m.VertexColor = {0, 0, 0, 0};
    // Vertex 0 at (100, 100, 100); ring 1, 2, 3 at (110.5, 100, 100), (100, 112.25, 100), (100, 100, 90.75).
    std::array<float, 3> s{};
    // With a target edge length of 0 the result is the plain mean of the offsets to the three
    // neighbours: (10.5, 12.25, -9.25) / 3.
    ASSERT_TRUE(smoothingVector(m, 0, 0.0f, s));
    EXPECT_NEAR(s[0], 10.5f / 3.0f, 1e-5);
    EXPECT_NEAR(s[1], 12.25f / 3.0f, 1e-5);
    EXPECT_NEAR(s[2], -9.25f / 3.0f, 1e-5);

    // With neighbour 3 hidden: springs towards the average edge length over 1 and 2.
    m.VertexColor[3] = -1;
    // With a target of 10 each edge adds only its excess length: 10.5 - 10 = 0.5 along x and 12.25
    // - 10 = 2.25 along y. Both are divided by 2, because the hidden neighbour leaves the count as
    // well as the sum.
    ASSERT_TRUE(smoothingVector(m, 0, 10.0f, s));
    EXPECT_NEAR(s[0], 0.5f / 2.0f, 1e-5);
    EXPECT_NEAR(s[1], 2.25f / 2.0f, 1e-5);
    EXPECT_NEAR(s[2], 0.0f, 1e-6);
    // A zero-length edge is left out rather than divided by.
    m.VertexX[2] = 100.0f;
    // Vertex 2 now lies exactly on vertex 0. The expected 0.5 is divided by 1, not 2, so the
    // skipped edge must not be counted either.
    m.VertexY[2] = 100.0f;
    ASSERT_TRUE(smoothingVector(m, 0, 10.0f, s));
    EXPECT_NEAR(s[0], 0.5f, 1e-5);
    EXPECT_TRUE(std::isfinite(s[1]));
    // Every neighbour hidden, or no ring: no smoothing.
    m.VertexColor = {0, -1, -1, -1};
    EXPECT_FALSE(smoothingVector(m, 0, 10.0f, s));

    // Mean edge over visible directed ring edges: 0 - 1 both ways only.
    EXPECT_NEAR(meanEdgeLength(m), 0.0f, 1e-6); // vertex 0's neighbours are all hidden
    m.VertexColor = {0, 0, -1, -1};
    // The edge is seen once from vertex 0 and once from vertex 1, so the mean is (10.5 + 10.5) /
    // 2.
    EXPECT_NEAR(meanEdgeLength(m), 10.5f, 1e-5);
}

TEST(MeshMorphing, AreaMatchingPullsTowardsTheLinkedMesh) {
    // Both spheres come from the same subdivision level, so their vertices and triangles
    // correspond index by index and the linked positions can be copied straight across.
    SurfaceMesh m = sphereMesh(2, 100.0f, {128.0f, 128.0f, 128.0f});
    const SurfaceMesh reference = sphereMesh(2, 80.0f, {128.0f, 128.0f, 128.0f});
    m.HasLinkedMesh = true;
    m.LinkedVertexX = reference.VertexX;
    m.LinkedVertexY = reference.VertexY;
    m.LinkedVertexZ = reference.VertexZ;
    matchLinkedArea(m);
    const double r = std::hypot(m.VertexX[0] - 128.0, m.VertexY[0] - 128.0, m.VertexZ[0] - 128.0);
    // The bounds ask for a clear move of more than 5 units, and allow an overshoot of less than 5
    // below the linked radius.
    EXPECT_LT(r, 95.0); // moved towards 80 from 100
    EXPECT_GT(r, 75.0);

    SurfaceMesh same = reference;
    same.HasLinkedMesh = true;
    same.LinkedVertexX = reference.VertexX;
    same.LinkedVertexY = reference.VertexY;
    same.LinkedVertexZ = reference.VertexZ;
    matchLinkedArea(same);
    EXPECT_EQ(same.VertexX, reference.VertexX); // equal areas: step 0
}

// Records the reported values and turns to cancelled by counting them, so an abort falls at an
// exact, repeatable round instead of depending on time.
class CountingProgress final : public Progress {
public:
    explicit CountingProgress(int abortAt) : abortAt_(abortAt) {}
    void setValue(int value) override { values.push_back(value); }
    // The comparison is strict: with abortAt_ 13 the flag is still false after 13 values and
    // becomes true with the fourteenth. A negative abortAt_ disables the abort.
    bool wasCanceled() const override { return abortAt_ >= 0 && static_cast<int>(values.size()) > abortAt_; }
    std::vector<int> values;

private:
    int abortAt_;
};

TEST(MeshMorphing, AnAbortedMorphKeepsThePassesDone) {
    MorphSettings settings;
    settings.iterations = 30;
    const SurfaceMesh start = sphereMesh(2, 60.0f, {128.0f, 128.0f, 128.0f});

    SurfaceMesh aborted = start;
    CountingProgress abortAfter13(13);
    int redraws = 0, between = 0;
    const int done = runMorph(
        aborted, IntensityVolume(), settings, abortAfter13, [&] { between++; }, [&] { redraws++; });
    // The fourteenth round still reports its value and calls the between callback, but the cancel
    // is seen before its pass, hence 14 calls for 13 passes. The progress must nevertheless finish
    // at the full 30.
    EXPECT_EQ(done, 13);
    EXPECT_EQ(between, 14);
    EXPECT_EQ(redraws, 2); // after pass 10, and once more at the end
    EXPECT_EQ(abortAfter13.values.back(), 30);

    SurfaceMesh manual = start;
    for (int k = 0; k < 13; k++)
        morphPass(manual, IntensityVolume(), settings);
    // Exact equality is intended: an aborted run may not roll back, blend or half-apply a pass.
    // The further pass below proves that the comparison can tell 13 passes from 14.
    EXPECT_EQ(aborted.VertexX, manual.VertexX);
    EXPECT_EQ(aborted.VertexZ, manual.VertexZ);
    morphPass(manual, IntensityVolume(), settings);
    EXPECT_NE(aborted.VertexX, manual.VertexX);

    SurfaceMesh full = start;
    CountingProgress never(-1);
    redraws = 0;
    // An empty between callback has to be accepted. Redraws fall after passes 10, 20 and 30; since
    // the last pass already redrew, the closing redraw seen in the aborted run must not be added.
    EXPECT_EQ(runMorph(full, IntensityVolume(), settings, never, {}, [&] { redraws++; }), 30);
    EXPECT_EQ(redraws, 3); // every ten passes, no extra one
}

TEST(MeshMorphing, WithoutAVolumeEveryVertexMovesAlongItsNormal) {
    MorphSettings noSmoothing;
    noSmoothing.smoothingWeight = 0.0f;
    SurfaceMesh m = sphereMesh(2, 60.0f, {128.0f, 128.0f, 128.0f});
    const SurfaceMesh before = m;
    morphPass(m, IntensityVolume(), noSmoothing);
    const double step = 0.3 * std::tanh(0.5);
    // The step is compared with the normals of the mesh before the pass, because those are the
    // ones the vertices are moved along.
    for (size_t v = 0; v < before.VertexX.size(); v++) {
        ASSERT_NEAR(m.VertexX[v] - before.VertexX[v], step * before.NormalX[v], 1e-4) << v;
        ASSERT_NEAR(m.VertexY[v] - before.VertexY[v], step * before.NormalY[v], 1e-4) << v;
        ASSERT_NEAR(m.VertexZ[v] - before.VertexZ[v], step * before.NormalZ[v], 1e-4) << v;
    }
}

} // namespace
