// Cutting by the shown slice planes (which planes, removal and flattening, two-plane quadrants,
// transparency turning the cut off) and drawing from triangle strips.

#include "surfaces/MeshCutting.h"
#include "surfaces/SurfaceFixtures.h"
#include "surfaces/SurfaceScene.h"

#include <gtest/gtest.h>

namespace {

// Checks slice-plane cutting at two levels. The first tests take the planes from meshCutOf and
// pass single triangles through cutTriangle, which reports whether the triangle is still drawn and
// moves its corners in place. The later tests send a whole tetrahedron through emitScene into a
// recording SceneEmitter and compare the recorded vertices, index arrays and strips. In the plane
// tables axis 0 is coronal (x), 1 transversal (y) and 2 sagittal (z). triangleAt varies x per
// corner, shares one y and fixes z at 10, 20 and 30, so a cut on one axis shows up alone.
CutTriangle triangleAt(float x0, float x1, float x2, float y = 50.0f) {
    return {{{x0, y, 10.0f}, {x1, y, 20.0f}, {x2, y, 30.0f}}};
}

TEST(MeshCutting, ChosenPlanes) {
    struct Case {
        const char* name;
        bool sag, cor, tra;
        int planes;
        // An axis of -1 marks a plane that is not in use; the checks below skip it.
        int firstAxis, secondAxis;
    };
    const std::vector<Case> cases = {
        {"coronal and transversal win over sagittal", true, true, true, 2, 0, 1},
        {"coronal and sagittal", true, true, false, 2, 0, 2},
        {"transversal and sagittal", true, false, true, 2, 1, 2},
        {"sagittal alone", true, false, false, 1, 2, -1},
        {"none", false, false, false, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceMesh m;
        m.TextureSlicesShown = true;
        m.TextureSliceSAG = c.sag;
        m.TextureSliceCOR = c.cor;
        m.TextureSliceTRA = c.tra;
        const MeshCut cut = meshCutOf(m);
        ASSERT_EQ(cut.nrOfPlanes, c.planes);
        // Entries of planes are compared only up to nrOfPlanes, so what an unused entry holds is
        // not part of the contract.
        if (c.planes > 0) {
            EXPECT_EQ(cut.planes[0].axis, c.firstAxis);
        }
        if (c.planes > 1) {
            EXPECT_EQ(cut.planes[1].axis, c.secondAxis);
        }
    }
    // A plane's own flag does nothing while TextureSlicesShown is off.
    SurfaceMesh hidden;
    hidden.TextureSliceCOR = true;
    EXPECT_EQ(meshCutOf(hidden).nrOfPlanes, 0);
}

// With the plane at x = 100, half 1 takes away x < 100 and half 0 takes away x > 100. A triangle
// goes only when all its corners lie strictly on the removed side; otherwise those corners move
// onto the plane. For half 1, (90, 105, 110) becomes (100, 105, 110), while (100, 95, 99) stays as
// a triangle of no area, since its first corner is on the plane.
TEST(MeshCutting, OneCoronalPlane) {
    struct Case {
        const char* name;
        int half;
        CutTriangle in;
        bool drawn;
        std::array<float, 3> xs;
    };
    const std::vector<Case> cases = {
        {"half 1 removes a triangle wholly below", 1, triangleAt(90, 95, 99.5f), false, {}},
        {"half 1 flattens the vertices below", 1, triangleAt(90, 105, 110), true, {100, 105, 110}},
        {"a vertex on the plane is kept", 1, triangleAt(100, 95, 99), true, {100, 100, 100}},
        {"half 0 removes the side above", 0, triangleAt(101, 150, 120), false, {}},
        {"half 0 flattens the vertices above", 0, triangleAt(90, 105, 100), true, {90, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceMesh m;
        m.TextureSlicesShown = m.TextureSliceCOR = true;
        m.TextureSliceCORPos = 100;
        m.CuttedHalfCOR = c.half;
        CutTriangle t = c.in;
        ASSERT_EQ(cutTriangle(meshCutOf(m), t), c.drawn);
        // The corners of a removed triangle are left unchecked, so callers must go by the return
        // value first.
        if (c.drawn)
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(t[static_cast<size_t>(k)][0], c.xs[static_cast<size_t>(k)]) << k;
                EXPECT_EQ(t[static_cast<size_t>(k)][1], c.in[static_cast<size_t>(k)][1]) << k;
            }
    }
}

// Half 0 on both planes removes only where x > 100 and y > 60 hold together. A corner is flattened
// along one axis only if the whole triangle lies beyond the other plane: with x of 110, 120 and
// 130, the y values 50, 70 and 80 become 50, 60 and 60. A triangle that straddles both planes
// stays whole, so the cut edge is not exact at the corner of the quadrant.
TEST(MeshCutting, CoronalAndTransversalRemoveOnlyTheQuadrant) {
    SurfaceMesh m;
    m.TextureSlicesShown = m.TextureSliceCOR = m.TextureSliceTRA = m.TextureSliceSAG = true;
    m.TextureSliceCORPos = 100;
    m.TextureSliceTRAPos = 60;
    // This position falls between the corners' z values of 10 and 20, so a sagittal cut would find
    // corners on both sides to act on.
    m.TextureSliceSAGPos = 15; // not cutting: two planes at most
    m.CuttedHalfCOR = m.CuttedHalfTRA = 0;
    const MeshCut cut = meshCutOf(m);
    struct Case {
        const char* name;
        CutTriangle in;
        bool drawn;
        CutTriangle out;
    };
    const std::vector<Case> cases = {
        {"beyond both: removed", triangleAt(110, 120, 130, 70), false, {}},
        {"beyond the coronal plane only: unchanged", triangleAt(110, 120, 130, 50), true,
         triangleAt(110, 120, 130, 50)},
        {"straddling the transversal plane, all beyond coronal: y flattened",
         {{{110, 50, 10}, {120, 70, 20}, {130, 80, 30}}},
         true,
         {{{110, 50, 10}, {120, 60, 20}, {130, 60, 30}}}},
        {"straddling the coronal plane, all beyond transversal: x flattened", triangleAt(90, 120, 130, 70), true,
         triangleAt(90, 100, 100, 70)},
        {"straddling both: unchanged",
         {{{90, 50, 10}, {120, 70, 20}, {130, 80, 30}}},
         true,
         {{{90, 50, 10}, {120, 70, 20}, {130, 80, 30}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutTriangle t = c.in;
        ASSERT_EQ(cutTriangle(cut, t), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(t, c.out);
        }
    }
}

// Counts what the frame emits for one mesh.
class CountingEmitter final : public SceneEmitter {
public:
    std::vector<std::pair<Primitive, std::vector<std::array<float, 3>>>> primitives;
    // Runs parallel to the emitted vertices: the diffuse colour in force when each one was sent.
    std::vector<SceneColour> diffuseAtVertex;
    // Primitives begun and not yet ended; back at 0 after a well-formed frame.
    int open = 0;
    bool arrays = false; // take meshes as indexed arrays
    std::vector<SceneMeshArrays> arrayMeshes;
    // The answer decides whether the scene hands over a mesh through triangleArrays or vertex by
    // vertex.
    bool drawsArrays() const override { return arrays; }
    void triangleArrays(const SceneMeshArrays& a) override { arrayMeshes.push_back(a); }
    void setLighting(bool) override {}
    void setLights(const Light&, const Light&) override {}
    void setPolygonStyle(Fill, bool) override {}
    void setBackFaceCulling(bool) override {}
    void setBaseMaterial() override {}
    void setDiffuse(const SceneColour& c) override { diffuse_ = c; }
    void setTransparent(bool) override {}
    void pushMatrix() override {}
    void popMatrix() override {}
    void scale(float) override {}
    void translate(float, float, float) override {}
    void rotate(float, float, float, float) override {}
    void viewport(int, int, int, int) override {}
    void begin(Primitive p) override {
        ASSERT_EQ(open, 0) << "begin inside an open primitive";
        open++;
        primitives.push_back({p, {}});
    }
    void end() override { open--; }
    void colour(float, float, float) override {}
    void normal(float, float, float) override {}
    // Matrix calls are ignored in this class, so the stored coordinates are those passed in,
    // before any rotation or scaling. A begin must have come first, since the vertex joins the
    // last primitive.
    void vertex(float x, float y, float z) override {
        primitives.back().second.push_back({x, y, z});
        diffuseAtVertex.push_back(diffuse_);
    }

private:
    SceneColour diffuse_{};
};

// Emits a frame holding just this mesh and returns the recording. The mesh is passed by address,
// so it only has to outlive the call.
CountingEmitter emitted(const SurfaceMesh& m, bool useAlphaValues = false, bool arrays = false, bool editing = false) {
    SceneInput input;
    input.coordinateDisplay = 0;
    input.meshes = &m;
    input.nrOfMeshes = 1;
    input.useAlphaValues = useAlphaValues;
    input.editingMode = editing;
    SceneStyle style;
    CountingEmitter e;
    e.arrays = arrays;
    emitScene(input, style, e);
    return e;
}

// The index list must follow the order of the vertex emission, because entry k is compared with
// the k-th emitted vertex. Positions take three floats per mesh vertex and colours four, both
// looked up through the index.
TEST(MeshCutting, ArraysDrawWhatTheVertexEmissionDraws) {
    SurfaceMesh m = tetrahedron();
    m.HasTriangleStrips = false;
    m.RotationY = 30.0f;
    m.VertexColor = {0, 1003, -1, 0x3F102030}; // vertex 2 hidden
    m.NoHiddenVertices = false;
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing" : "plain");
        const CountingEmitter one = emitted(m, false, false, editing);
        const CountingEmitter arrays = emitted(m, false, true, editing);
        ASSERT_EQ(one.primitives.size(), 1u);
        ASSERT_TRUE(arrays.primitives.empty());
        ASSERT_EQ(arrays.arrayMeshes.size(), 1u);
        const SceneMeshArrays& a = arrays.arrayMeshes[0];
        ASSERT_EQ(a.indices.size(), one.primitives[0].second.size());
        // Of the four triangles only (0, 3, 1) avoids hidden vertex 2, which leaves 3 indices;
        // editing draws hidden vertices too, giving 4 x 3 = 12.
        EXPECT_EQ(a.indices.size(), editing ? 12u : 3u);
        for (size_t k = 0; k < a.indices.size(); k++) {
            const size_t v = a.indices[k];
            for (size_t c = 0; c < 3; c++)
                EXPECT_FLOAT_EQ(a.positions[3 * v + c], one.primitives[0].second[k][c]) << k << " " << c;
            for (size_t c = 0; c < 4; c++)
                EXPECT_FLOAT_EQ(a.colours[4 * v + c], one.diffuseAtVertex[k][c]) << k << " " << c;
        }
    }
    // A cut mesh keeps the vertex path (its corners move per triangle).
    m.TextureSlicesShown = m.TextureSliceCOR = true;
    EXPECT_TRUE(emitted(m, false, true).arrayMeshes.empty());
}

// Each stored strip is emitted as two primitives: its first triangle alone with the last two
// corners swapped, then a strip that starts at the second element. So 0, 1, 2, 3 gives triangle
// (0, 2, 1) and strip 1, 2, 3. Both parts run opposite to the stored winding, which fits the
// mirrored z.
TEST(MeshCutting, StripsAndWhenTheyAreUsed) {
    SurfaceMesh m = tetrahedron();
    m.NrOfStripElements = 9;
    m.TriangleStrips = {0, 1, 2, 3, -1, 3, 2, 1, 0}; // the last strip has no end mark
    const CountingEmitter e = emitted(m);
    ASSERT_EQ(e.open, 0) << "every strip is closed";
    ASSERT_EQ(e.primitives.size(), 4u);
    // The coordinates expected for a vertex: relative to the centre, with z mirrored.
    auto drawn = [&](int32_t v) {
        const auto i = static_cast<size_t>(v);
        return std::array<float, 3>{m.VertexX[i] - m.CenterX, m.VertexY[i] - m.CenterY, m.CenterZ - m.VertexZ[i]};
    };
    EXPECT_EQ(e.primitives[0].first, SceneEmitter::Primitive::Triangles);
    EXPECT_EQ(e.primitives[0].second, (std::vector<std::array<float, 3>>{drawn(0), drawn(2), drawn(1)}));
    EXPECT_EQ(e.primitives[1].first, SceneEmitter::Primitive::TriangleStrip);
    EXPECT_EQ(e.primitives[1].second, (std::vector<std::array<float, 3>>{drawn(1), drawn(2), drawn(3)}));
    EXPECT_EQ(e.primitives[3].second, (std::vector<std::array<float, 3>>{drawn(2), drawn(1), drawn(0)}));

    // Strips are given up when a vertex is hidden outside editing, or when shown slices can cut.
    // The loop sets TextureSlicesShown without choosing a plane, so that flag is enough to turn
    // strips off.
    struct Case {
        const char* name;
        bool noHidden, editing, slicesShown, alpha;
        bool strips;
    };
    const std::vector<Case> cases = {
        {"plain", true, false, false, false, true},
        {"hidden vertices", false, false, false, false, false},
        {"hidden vertices in an editing mode", false, true, false, false, true},
        {"cut by its slices", true, false, true, false, false},
        {"slices with transparency do not cut", true, false, true, true, true},
    };
    for (const Case& c : cases) {
        SurfaceMesh s = tetrahedron();
        s.NoHiddenVertices = c.noHidden;
        s.TextureSlicesShown = c.slicesShown;
        SceneInput in;
        in.editingMode = c.editing;
        in.useAlphaValues = c.alpha;
        EXPECT_EQ(drawsWithStrips(s, in), c.strips) << c.name;
    }
}

// Vertex 1, at x = 110.5, is the only one on the kept side of x = 105, so three of the four
// triangles survive with 3 x 3 = 9 vertices.
TEST(MeshCutting, TheFrameDrawsTheCutMesh) {
    SurfaceMesh m = tetrahedron();
    m.HasTriangleStrips = false;
    m.TextureSlicesShown = m.TextureSliceCOR = true;
    m.TextureSliceCORPos = 105;
    m.CuttedHalfCOR = 1; // removes x < 105: the three triangles through vertices 0, 2, 3 only
    const CountingEmitter e = emitted(m);
    ASSERT_EQ(e.primitives.size(), 1u);
    // Triangle (0, 2, 3) is wholly below and removed; the three through vertex 1 are flattened.
    ASSERT_EQ(e.primitives[0].second.size(), 9u);
    // Emitted x is relative to the centre; adding CenterX brings it back to the plane's
    // coordinates.
    for (const auto& p : e.primitives[0].second)
        EXPECT_GE(p[0] + m.CenterX, 105.0f);
    // With alpha values in use the same planes do not cut, and all 4 x 3 = 12 vertices return.
    EXPECT_EQ(emitted(m, true).primitives[0].second.size(), 12u);
}

} // namespace
