// What one frame of the 3-D view draws, recorded without GL: the wire box of an empty table, the
// axes and tripod, meshes emitted centred and mirrored in reversed winding with a material change
// only where the colour code changes, hidden triangles, the colour-code table and the lights.

#include "surfaces/SurfaceScene.h"
#include "surfaces/SurfaceFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The three vectors run in parallel: entry k of colours and diffuse is the state that was current
// when vertex k was emitted.
struct RecordedPrimitive {
    SceneEmitter::Primitive primitive;
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<float, 3>> colours; // current colour at each vertex
    std::vector<SceneColour> diffuse;          // current material at each vertex
};

// Stands in for the GL emitter and keeps what the tests compare. Colour and material are held as
// current state and copied to each vertex, as GL would apply them. Translations and rotations are
// dropped and scales are only logged, so recorded vertices are the raw arguments, before any
// matrix.
class RecordingEmitter final : public SceneEmitter {
public:
    std::vector<RecordedPrimitive> primitives;
    std::vector<SceneColour> materialChanges;
    std::vector<float> scales;
    Light light0, light1;
    int transparentOn = 0;
    int transparentOff = 0;
    std::vector<std::pair<Fill, bool>> styles;

    void setLighting(bool) override {}
    void setLights(const Light& l0, const Light& l1) override {
        light0 = l0;
        light1 = l1;
    }
    void setPolygonStyle(Fill fill, bool smooth) override { styles.emplace_back(fill, smooth); }
    void setBackFaceCulling(bool) override {}
    void setBaseMaterial() override {}
    // Logs each call, even one that repeats the current colour, so the length of materialChanges
    // reveals redundant changes.
    void setDiffuse(const SceneColour& c) override {
        diffuse_ = c;
        materialChanges.push_back(c);
    }
    // The conditional yields one of the two counters itself, which is then incremented; equal
    // counts mean that every switch on was matched by a switch off.
    void setTransparent(bool on) override { (on ? transparentOn : transparentOff)++; }
    void pushMatrix() override {}
    void popMatrix() override {}
    void scale(float s) override { scales.push_back(s); }
    void translate(float, float, float) override {}
    void rotate(float, float, float, float) override {}
    void viewport(int, int, int, int) override {}
    void begin(Primitive p) override { primitives.push_back({p, {}, {}, {}}); }
    void end() override {}
    void colour(float r, float g, float b) override { colour_ = {r, g, b}; }
    void normal(float, float, float) override {}
    // Needs a begin() first, since it appends to the last primitive.
    void vertex(float x, float y, float z) override {
        primitives.back().vertices.push_back({x, y, z});
        primitives.back().colours.push_back(colour_);
        primitives.back().diffuse.push_back(diffuse_);
    }

private:
    // Not reset by begin(), so a colour set before a primitive still applies to its vertices.
    std::array<float, 3> colour_{};
    SceneColour diffuse_{};
};

TEST(SurfaceScene, EmptyTableDrawsAxesTripodAndTheWhiteWireBox) {
    SceneInput input;
    input.viewportWidth = 700;
    input.viewportHeight = 600;
    SceneStyle style;
    RecordingEmitter e;
    emitScene(input, style, e);
    // Three axes, the tripod, two loops and the four edges of the box.
    ASSERT_EQ(e.primitives.size(), 7u);
    const std::array<float, 3> green{0.0f, 1.0f, 0.0f};
    EXPECT_EQ(e.primitives[0].colours[0], green);
    EXPECT_EQ(e.primitives[0].vertices[0], (std::array<float, 3>{-120.0f, 0.0f, 0.0f}));
    EXPECT_EQ(e.primitives[0].vertices[3], (std::array<float, 3>{130.0f, 0.0f, 0.0f}));
    // Four vertices for the axis lines, then 25 ticks of two vertices each. Indices 4 and 5 are
    // therefore the two ends of the first tick, at -120, which the next two checks use for the
    // other axes.
    EXPECT_EQ(e.primitives[0].vertices.size(), 4u + 2u * 25u);
    EXPECT_EQ(e.primitives[2].vertices[5], (std::array<float, 3>{0.0f, 2.0f, -120.0f}));  // z axis ticks along y
    EXPECT_EQ(e.primitives[1].vertices[4], (std::array<float, 3>{-2.0f, -120.0f, 0.0f})); // y axis ticks along x
    EXPECT_EQ(e.primitives[3].vertices.size(), 34u);                                      // tripod
    for (int i : {4, 5}) {
        EXPECT_EQ(e.primitives[static_cast<size_t>(i)].primitive, SceneEmitter::Primitive::LineLoop);
        EXPECT_EQ(e.primitives[static_cast<size_t>(i)].vertices.size(), 4u);
    }
    // Four separate edges of two vertices each, joining the corners of the two loops.
    EXPECT_EQ(e.primitives[6].vertices.size(), 8u);
    for (int i : {4, 5, 6})
        for (const auto& c : e.primitives[static_cast<size_t>(i)].colours)
            EXPECT_EQ(c, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(e.primitives[5].vertices[1], (std::array<float, 3>{1.0f, -0.5f, 0.4f}));
    // The only scale call belongs to the box. Its corners are recorded unscaled, so (1, -0.5, 0.4)
    // stands for (60, -30, 24) in the view.
    EXPECT_EQ(e.scales, (std::vector<float>{60.0f}));

    input.coordinateDisplay = 0;
    RecordingEmitter plain;
    emitScene(input, style, plain);
    // Without the coordinate display the three axes and the tripod go, and only the two loops and
    // the edges of the box are left: 7 - 4 = 3.
    EXPECT_EQ(plain.primitives.size(), 3u);
}

TEST(SurfaceScene, MeshTrianglesAreCentredMirroredAndReversed) {
    SurfaceMesh m = tetrahedron();
    m.HasTriangleStrips = false; // the triangle path (strips: SurfaceStrips tests)
    m.NormalX = m.NormalY = m.NormalZ = {0.0f, 0.0f, 0.0f, 0.0f};
    // Only vertex 2 gets Color1 (codes 1 to 999), which makes the place of each vertex in the
    // emitted order visible in the material.
    m.VertexColor = {0, 0, 5, 0};
    SceneInput input;
    input.coordinateDisplay = 0;
    input.meshes = &m;
    input.nrOfMeshes = 1;
    SceneStyle style;
    RecordingEmitter e;
    emitScene(input, style, e);
    ASSERT_EQ(e.primitives.size(), 1u); // no box with a mesh
    const RecordedPrimitive& t = e.primitives[0];
    EXPECT_EQ(t.primitive, SceneEmitter::Primitive::Triangles);
    ASSERT_EQ(t.vertices.size(), 12u);
    // Triangle (0, 1, 2) is emitted as 0, 2, 1; x - cx, y - cy, cz - z.
    EXPECT_EQ(t.vertices[0], (std::array<float, 3>{100.0f - 128.0f, 100.0f - 127.5f, 129.25f - 100.0f}));
    // Vertex 2 comes before vertex 1. Negating z mirrors the mesh and turns its faces inside out;
    // swapping two corners turns them back, and without that back-face culling would remove the
    // outer side.
    EXPECT_EQ(t.vertices[1], (std::array<float, 3>{100.0f - 128.0f, 112.25f - 127.5f, 129.25f - 100.0f}));
    EXPECT_EQ(t.vertices[2], (std::array<float, 3>{110.5f - 128.0f, 100.0f - 127.5f, 129.25f - 100.0f}));
    EXPECT_EQ(t.diffuse[1], m.Color1);
    EXPECT_EQ(t.diffuse[2], m.Color0);
    // Codes along the emission: 0 0 5 | 0 1? -> material changes only where the code changes.
    int changes = 1;
    // Rebuilds the expected code sequence from the mesh with the same corner swap. It comes to 0 5
    // 0, 0 0 0, 0 0 5, 0 5 0: the first code and six changes, so 7 material calls for 12 vertices.
    // A run of equal codes carries on across triangle borders.
    std::vector<int32_t> emitted;
    for (size_t k = 0; k < 12; k++) {
        const int tri = static_cast<int>(k / 3), corner = static_cast<int>(k % 3);
        const int order[3] = {0, 2, 1};
        emitted.push_back(
            m.VertexColor[static_cast<size_t>(m.Triangles[static_cast<size_t>(3 * tri + order[corner])])]);
        if (k > 0 && emitted[k] != emitted[k - 1])
            changes++;
    }
    EXPECT_EQ(static_cast<int>(e.materialChanges.size()), changes);
    EXPECT_EQ(e.styles.back(), std::make_pair(SceneEmitter::Fill::Faces, true));
}

TEST(SurfaceScene, HiddenTrianglesTransparencyAndUnshownMeshes) {
    SurfaceMesh meshes[2] = {tetrahedron(), tetrahedron()};
    meshes[0].VertexColor[3] = -1; // vertex 3 is in three of the four triangles
    // Kept in step with the -1 above, so that the mesh declares its hidden vertex.
    meshes[0].NoHiddenVertices = false;
    meshes[0].HasTriangleStrips = meshes[1].HasTriangleStrips = false;
    meshes[0].RenderMode = 102;
    meshes[1].Shown = false;
    SceneInput input;
    input.coordinateDisplay = 0;
    input.meshes = meshes;
    input.nrOfMeshes = 2;
    SceneStyle style;
    RecordingEmitter e;
    emitScene(input, style, e);
    ASSERT_EQ(e.primitives.size(), 1u);
    // A single hidden corner drops the whole triangle, so only (0, 1, 2) remains.
    EXPECT_EQ(e.primitives[0].vertices.size(), 3u);
    EXPECT_EQ(e.transparentOn, 1);
    EXPECT_EQ(e.transparentOff, 1);
    // Every mesh of the table sets the style, drawn or not: the second one's smooth fill stays.
    EXPECT_EQ(e.styles[1], std::make_pair(SceneEmitter::Fill::Lines, true));
    // The same style object is passed to the next frame, so what one call leaves in it carries
    // over.
    EXPECT_EQ(style.fill, SceneEmitter::Fill::Faces);

    input.editingMode = true;
    RecordingEmitter editing;
    emitScene(input, style, editing);
    // In editing mode hidden triangles are drawn too, all 4 × 3 vertices, and the hidden vertex is
    // painted in the marking colour instead.
    ASSERT_EQ(editing.primitives[0].vertices.size(), 12u);
    const SceneColour marked{0.8f, 0.1f, 0.1f, 1.0f};
    EXPECT_EQ(editing.primitives[0].diffuse[5], marked); // triangle (0, 3, 1) emitted 0, 1, 3
    EXPECT_NE(editing.primitives[0].diffuse[4], marked);
}

TEST(SurfaceScene, ColourCodes) {
    ViewColorTables views;
    // Just the entries under test are filled; the zero components expected for codes 1000 and 1019
    // rely on the other entries starting at 0. Bytes are divided by 255, so 51 gives 0.2 and 102
    // gives 0.4.
    views.mapRed[0] = 255;
    views.mapGreen[0] = 51;
    views.mapBlue[19] = 102;
    const QColor roi[2] = {QColor(255, 0, 0), QColor(0, 0, 51)};
    const SceneColourTables tables{&views, roi, 2};
    const SurfaceMesh m = tetrahedron();
    struct Case {
        const char* name;
        int32_t code;
        SceneColour expected;
    };
    // The cases sit at the edges of the code ranges. Map colours take 1000 to 1019 and ROI colours
    // start at 1020, so 1022 means index 2, which a table of two does not have, and the result is
    // white. From 10000 bright and dark alternate: dark 1 is 10000 + 2 × 1 + 1. A packed colour
    // carries red, green and blue in its three low bytes.
    const std::vector<Case> cases = {
        {"hidden", -10000, {0.8f, 0.1f, 0.1f, 1.0f}},
        {"base 0", 0, m.Color0},
        {"base 1", 1, m.Color1},
        {"base 999", 999, m.Color1},
        {"map colour 0", 1000, {1.0f, 0.2f, 0.0f, 1.0f}},
        {"map colour 19", 1019, {0.0f, 0.0f, 0.4f, 1.0f}},
        {"ROI colour 0", 1020, {1.0f, 0.0f, 0.0f, 1.0f}},
        {"ROI colour 1", 1021, {0.0f, 0.0f, 0.2f, 1.0f}},
        {"ROI beyond the table", 1022, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"bright 0", 10000, {0.54f, 0.66f, 0.85f, 1.0f}},
        {"dark 0", 10001, {0.27f, 0.33f, 0.42f, 1.0f}},
        {"dark 1", 10003, {0.33f, 0.42f, 0.23f, 1.0f}},
        {"packed", 0x3F000000 + 16 * 65536 + 32 * 256 + 48, {16.0f / 255.0f, 32.0f / 255.0f, 48.0f / 255.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SceneColour got = colourOfCode(c.code, m, tables);
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(got[static_cast<size_t>(k)], c.expected[static_cast<size_t>(k)]) << k;
    }
}

TEST(SurfaceScene, LightsAndProjectionWidth) {
    SceneInput input;
    input.rotation = {0.0, 0.0, 0.0};
    input.light1Direction = {-1.0f, 0.0f, 0.0f};
    SceneEmitter::Light l0, l1;
    sceneLights(input, l0, l1);
    EXPECT_TRUE(l0.on);
    // The fourth component 0 makes this a directional light in GL, shining from the viewer's side.
    EXPECT_EQ(l0.position, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(l1.on);

    // Light 1 off: light 2 becomes GL light 0 and light 1 stays off.
    input.light1On = false;
    sceneLights(input, l0, l1);
    EXPECT_TRUE(l0.on);
    EXPECT_FALSE(l1.on);
    EXPECT_FLOAT_EQ(l0.position[0], 0.65f);
    EXPECT_FLOAT_EQ(l0.position[2], 0.8f);

    // The half width is a third of the eye distance, 1050 / 3 = 350. At -2 the eye is still in
    // front of the origin, but the third falls under the minimum, which then applies.
    EXPECT_FLOAT_EQ(orthographicHalfWidth(-1050.0), 350.0f);
    // A viewpoint at or behind the origin keeps a small view volume instead of none.
    EXPECT_FLOAT_EQ(orthographicHalfWidth(0.0), minOrthographicHalfWidth);
    EXPECT_FLOAT_EQ(orthographicHalfWidth(30.0), minOrthographicHalfWidth);
    EXPECT_FLOAT_EQ(orthographicHalfWidth(-2.0), minOrthographicHalfWidth);
}

} // namespace
