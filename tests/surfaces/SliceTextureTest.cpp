// The textured slices: positions kept inside the volume, dark voxels transparent, the opacity of
// transparent meshes, texels outside the volume, the axes each plane samples, and the quad corners.

#include "surfaces/SliceTexture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The code checks sliceTexture by building a small volume whose voxel values reveal their
// coordinates, then reading single texels out of the returned 256 x 256 RGBA buffer. A wrong axis
// or position therefore shows up as a wrong grey value. One planted dark voxel covers the
// transparency rule, and the position argument is checked for the limited value written back into
// it. The quads from sliceQuad are checked separately, from mesh fields set by hand.
struct Texel {
    int r, g, b, a;
};

// Texels are four bytes each, stored row by row, so row 2, column 3 starts at byte 4 * (256 * 2 +
// 3) = 2060. No bounds are checked here, so the caller has to confirm the buffer size first.
// Reading through unsigned char keeps values such as 137 from turning negative where char is
// signed.
Texel texelAt(const QByteArray& t, int row, int column) {
    const auto* p = reinterpret_cast<const unsigned char*>(t.constData()) + 4 * (256 * row + column);
    return {p[0], p[1], p[2], p[3]};
}

TEST(SliceTexture, PositionsOpacityAndAxes) {
    // 20 x 30 x 40 voxels; value = x + 2y + 3z capped, voxel (1, 2, 3) dark.
    const int X = 20, Y = 30, Z = 40;
    std::vector<uint8_t> data(static_cast<size_t>(X * Y * Z));
    // With the added 20 the values run from 20 to 214, so the cap at 255 is never reached and no
    // voxel but the planted one is dark enough to become transparent.
    for (int z = 0; z < Z; z++)
        for (int y = 0; y < Y; y++)
            for (int x = 0; x < X; x++)
                data[static_cast<size_t>(x + X * (y + Y * z))] =
                    static_cast<uint8_t>(std::min(255, 20 + x + 2 * y + 3 * z));
    data[static_cast<size_t>(1 + X * (2 + Y * 3))] = 10;
    const SliceVolume volume{data.data(), X, Y, Z};
    struct Case {
        const char* name;
        SlicePlane plane;
        int position, stored;
        bool transparent;
        int row, column;
        Texel expected;
    };
    // The grey values follow from the coordinates: sagittal row 4, column 7 at z = 5 gives 20 + 4
    // + 14 + 15 = 53, and position 300 is limited to z = 39, giving 20 + 117 = 137. The dark voxel
    // keeps its grey 10 with alpha 0, even for a transparent mesh, where visible voxels get 128.
    // Row 25 lies past the 20 voxels in x, so that texel is entirely 0.
    const std::vector<Case> cases = {
        {"sagittal: row x, column y, at z",
         SlicePlane::Sagittal,
         5,
         5,
         false,
         4,
         7,
         {20 + 4 + 14 + 15, 20 + 4 + 14 + 15, 20 + 4 + 14 + 15, 255}},
        {"sagittal beyond the volume is limited",
         SlicePlane::Sagittal,
         300,
         39,
         false,
         0,
         0,
         {20 + 117, 20 + 117, 20 + 117, 255}},
        {"coronal: at x, row y, column z", SlicePlane::Coronal, 1, 1, false, 2, 3, {10, 10, 10, 0}},
        {"coronal below 0 is limited",
         SlicePlane::Coronal,
         -5,
         0,
         true,
         2,
         4,
         {20 + 4 + 12, 20 + 4 + 12, 20 + 4 + 12, 128}},
        {"transversal: row x, at y, column z", SlicePlane::Transversal, 2, 2, true, 1, 3, {10, 10, 10, 0}},
        {"outside the volume in the plane", SlicePlane::Transversal, 2, 2, false, 25, 3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position is passed by reference and may be changed, so each case hands over a copy
        // of its own.
        int32_t position = c.position;
        const QByteArray t = sliceTexture(volume, c.plane, position, c.transparent);
        ASSERT_EQ(t.size(), 256 * 256 * 4);
        EXPECT_EQ(position, c.stored);
        const Texel got = texelAt(t, c.row, c.column);
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
        EXPECT_EQ(got.a, c.expected.a);
    }
    // Value 11 is the first visible one.
    data[static_cast<size_t>(1 + X * (2 + Y * 3))] = 11;
    int32_t position = 1;
    EXPECT_EQ(texelAt(sliceTexture(volume, SlicePlane::Coronal, position, false), 2, 3).a, 255);
}

TEST(SliceTexture, QuadCornersAndNormals) {
    SurfaceMesh m;
    m.CenterX = 128.0f;
    m.CenterY = 100.0f;
    m.CenterZ = 90.0f;
    m.TextureSliceCORPos = 140;
    m.TextureSliceSAGPos = 80;
    m.CuttedHalfCOR = 1;
    m.CuttedHalfSAG = 1;
    // The corners are taken relative to the mesh centre: 0 - 100 = -100 and 256 - 100 = 156 in y,
    // and in z -(0 - 90) = 90 and -(256 - 90) = -166.
    const SliceQuad cor = sliceQuad(m, SlicePlane::Coronal);
    // x' = 140 - 128; z negated for the mirroring.
    EXPECT_EQ(cor.corners[0], (std::array<float, 3>{12.0f, -100.0f, 90.0f}));
    EXPECT_EQ(cor.corners[2], (std::array<float, 3>{12.0f, 156.0f, -166.0f}));
    EXPECT_EQ(cor.normal, (std::array<float, 3>{-1.0f, 0.0f, 0.0f}));
    const SliceQuad sag = sliceQuad(m, SlicePlane::Sagittal);
    // Here the slice position lies on z: -(80 - 90) = 10. These are whole numbers, which floats
    // hold exactly, so direct comparison works.
    EXPECT_EQ(sag.corners[1], (std::array<float, 3>{-128.0f, 156.0f, 10.0f}));
    EXPECT_EQ(sag.normal, (std::array<float, 3>{0.0f, 0.0f, 1.0f})); // half 1: -1, negated once more
}

} // namespace
