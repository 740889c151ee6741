// Picking without GL: the nearest drawn triangle under a pixel in orthographic and perspective
// projection, back faces culled as drawn, hidden vertices and cutting planes respected, and the
// nearest of several meshes.

#include "surfaces/SurfacePicking.h"
#include "surfaces/SphereMesh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

PickCamera camera(bool perspective) {
    PickCamera c;
    c.perspective = perspective;
    c.viewportWidth = 700;
    c.viewportHeight = 600;
    return c;
}

// The pixel under the sphere centre: eye position (-80, 0.05, -1050) of the start view.
std::pair<int, int> centrePixel(const PickCamera& c) {
    const double aspect = 700.0 / 600.0;
    double right = 350.0, top = 300.0, x = -80.0, y = 0.05;
    if (c.perspective) {
        top = std::tan(15.0 * 3.141592653589793 / 180.0);
        right = top * aspect;
        x = -80.0 / 1050.0;
        y = 0.05 / 1050.0;
    }
    return {static_cast<int>((x + right) / (2.0 * right) * 700.0), static_cast<int>((y + top) / (2.0 * top) * 600.0)};
}

TEST(SurfacePicking, NearestFrontTriangleOfASphere) {
    const SurfaceMesh sphere = sphereMesh(3, 140.0f, {128.0f, 128.0f, 128.0f});
    for (const bool perspective : {false, true}) {
        for (const bool culling : {true, false}) {
            SCOPED_TRACE(std::string(perspective ? "perspective" : "orthographic") + (culling ? " culled" : ""));
            PickCamera c = camera(perspective);
            c.backFaceCulling = culling;
            const auto [x, y] = centrePixel(c);
            const PickHit hit = pickTriangle(c, &sphere, 1, x, y);
            ASSERT_EQ(hit.mesh, 0);
            ASSERT_GE(hit.triangle, 0);
            // The near side of a sphere 140 in radius whose centre is 1050 in front of the eye.
            EXPECT_GT(hit.depth, 905.0);
            EXPECT_LT(hit.depth, 916.0);
        }
        EXPECT_EQ(pickTriangle(camera(perspective), &sphere, 1, 5, 5).triangle, -1);
    }
}

TEST(SurfacePicking, HiddenVerticesAndCuttingPlanes) {
    SurfaceMesh sphere = sphereMesh(3, 140.0f, {128.0f, 128.0f, 128.0f});
    PickCamera c = camera(false);
    const auto [x, y] = centrePixel(c);
    const PickHit first = pickTriangle(c, &sphere, 1, x, y);
    ASSERT_GE(first.triangle, 0);
    for (int k = 0; k < 3; k++)
        sphere.VertexColor[static_cast<size_t>(
            sphere.Triangles[3 * static_cast<size_t>(first.triangle) + static_cast<size_t>(k)])] = -1;
    // Through the hole the far side shows its back faces: culled, nothing is hit; without culling
    // the far side is.
    EXPECT_EQ(pickTriangle(c, &sphere, 1, x, y).triangle, -1);
    c.backFaceCulling = false;
    const PickHit behindHole = pickTriangle(c, &sphere, 1, x, y);
    EXPECT_NE(behindHole.triangle, first.triangle);
    EXPECT_GT(behindHole.depth, first.depth + 250.0);
    c.editingMode = true;
    EXPECT_EQ(pickTriangle(c, &sphere, 1, x, y).triangle, first.triangle);

    // 50 pixels to the right lies at x = 128 + 50 on the mesh; a coronal cut of half 0 at 128 removes
    // the side above, half 1 the side below.
    SurfaceMesh cut = sphereMesh(3, 140.0f, {128.0f, 128.0f, 128.0f});
    PickCamera plain = camera(false);
    ASSERT_GE(pickTriangle(plain, &cut, 1, x + 50, y).triangle, 0);
    cut.TextureSlicesShown = cut.TextureSliceCOR = true;
    cut.TextureSliceCORPos = 128;
    cut.CuttedHalfCOR = 0;
    EXPECT_EQ(pickTriangle(plain, &cut, 1, x + 50, y).triangle, -1);
    cut.CuttedHalfCOR = 1;
    EXPECT_GE(pickTriangle(plain, &cut, 1, x + 50, y).triangle, 0);
    plain.useAlphaValues = true; // transparency: the slices do not cut
    cut.CuttedHalfCOR = 0;
    EXPECT_GE(pickTriangle(plain, &cut, 1, x + 50, y).triangle, 0);
}

TEST(SurfacePicking, NearestOfSeveralMeshes) {
    const SurfaceMesh meshes[2] = {sphereMesh(2, 50.0f, {128.0f, 128.0f, 128.0f}),
                                   sphereMesh(2, 140.0f, {128.0f, 128.0f, 128.0f})};
    const PickCamera c = camera(false);
    const auto [x, y] = centrePixel(c);
    const PickHit any = pickTriangle(c, meshes, 2, x, y);
    EXPECT_EQ(any.mesh, 1);
    const PickHit inner = pickTriangle(c, meshes, 2, x, y, 0);
    EXPECT_EQ(inner.mesh, 0);
    EXPECT_GT(inner.depth, 995.0);
    EXPECT_LT(inner.depth, 1001.0);
}

} // namespace
