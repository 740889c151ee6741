// Merging meshes (indices raised by the vertices before them, strips only when all have them) and
// one step of colour undo.

#include "surfaces/MeshEditing.h"
#include "surfaces/SurfaceFixtures.h"

#include <gtest/gtest.h>

namespace {

// Checks mergedMesh, which joins an array of meshes into one, and the pair saveUndoColours and
// restoreUndoColours, which keep one earlier set of vertex colours. The small triangle built here
// has its own centre and base colour, so a merge with the tetrahedron shows which mesh those came
// from. Both parts also check NoHiddenVertices, which has to follow the vertex colours.
SurfaceMesh triangleMesh() {
    SurfaceMesh m;
    m.SurfaceType = 0;
    m.NrOfVertices = 3;
    m.NrOfTriangles = 1;
    m.VertexX = {1.0f, 2.0f, 3.0f};
    m.VertexY = {4.0f, 5.0f, 6.0f};
    m.VertexZ = {7.0f, 8.0f, 9.0f};
    m.NormalX = m.NormalY = m.NormalZ = {0.0f, 0.0f, 1.0f};
    m.VertexColor = {0, 1, 2};
    m.Neighbors.resize(3);
    for (int v = 0; v < 3; v++) {
        m.Neighbors[static_cast<size_t>(v)].count = 2;
        m.Neighbors[static_cast<size_t>(v)].vertices[0] = (v + 1) % 3;
        m.Neighbors[static_cast<size_t>(v)].vertices[1] = (v + 2) % 3;
    }
    m.Triangles = {0, 1, 2};
    m.CenterX = 11.0f;
    m.Color0 = {0.1f, 0.2f, 0.3f, 1.0f};
    return m;
}

// Vertex numbers of the second mesh rise by 3, the vertex count of the first, in triangles and
// neighbour lists alike: (0, 3, 1) becomes (3, 6, 4). Centre and base colour come from the first
// mesh.
TEST(MeshEditing, MergeRaisesIndicesOfLaterMeshes) {
    SurfaceMesh meshes[2] = {triangleMesh(), tetrahedron()};
    meshes[0].HasTriangleStrips = false; // only the second mesh has strips
    const SurfaceMesh merged = mergedMesh(meshes, 2);
    EXPECT_EQ(merged.NrOfVertices, 7);
    EXPECT_EQ(merged.NrOfTriangles, 5);
    EXPECT_EQ(merged.SurfaceType, 0);
    EXPECT_TRUE(merged.Shown);
    EXPECT_FALSE(merged.HasTriangleStrips);
    EXPECT_EQ(merged.NrOfStripElements, 0);
    EXPECT_EQ(merged.CenterX, 11.0f);
    EXPECT_EQ(merged.Color0, meshes[0].Color0);
    EXPECT_EQ(merged.VertexX[4], 110.5f);
    EXPECT_EQ(merged.VertexColor[6], 0x3F102030);
    EXPECT_EQ(merged.Triangles, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 3, 6, 4, 3, 5, 6, 4, 6, 5}));
    for (int v = 3; v < 7; v++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(merged.Neighbors[static_cast<size_t>(v)].vertices[static_cast<size_t>(k)],
                      meshes[1].Neighbors[static_cast<size_t>(v - 3)].vertices[static_cast<size_t>(k)] + 3);
    EXPECT_EQ(merged.Neighbors[0].vertices[0], 1);

    // Both with strips: strip indices raised, strip ends kept.
    SurfaceMesh both[2] = {tetrahedron(), tetrahedron()};
    const SurfaceMesh withStrips = mergedMesh(both, 2);
    EXPECT_TRUE(withStrips.HasTriangleStrips);
    EXPECT_EQ(withStrips.NrOfStripElements, 10);
    // The second strip rises by 4, but its end mark must stay -1; raised as well, it would read as
    // vertex 3.
    EXPECT_EQ(withStrips.TriangleStrips, (std::vector<int32_t>{0, 1, 2, 3, -1, 4, 5, 6, 7, -1}));
}

TEST(MeshEditing, MergeNotesHiddenVertices) {
    SurfaceMesh meshes[2] = {triangleMesh(), triangleMesh()};
    EXPECT_TRUE(mergedMesh(meshes, 2).NoHiddenVertices);
    // One negative colour in a later mesh is enough to clear the flag for the whole result.
    meshes[1].VertexColor[2] = -1;
    EXPECT_FALSE(mergedMesh(meshes, 2).NoHiddenVertices);
}

TEST(MeshEditing, ColourUndo) {
    SurfaceMesh m = tetrahedron();
    // Undo without saved colours only recomputes the hidden-vertex flag.
    m.VertexColor[1] = -5;
    // Set wrong on purpose: vertex 1 is hidden by its negative colour, so the restore has to clear
    // the flag.
    m.NoHiddenVertices = true;
    restoreUndoColours(m);
    EXPECT_EQ(m.VertexColor[1], -5);
    EXPECT_FALSE(m.NoHiddenVertices);

    m.VertexColor = {0, 1, 2, 3};
    saveUndoColours(m);
    // Stands for a later recolouring that also hides vertex 0; the restore must bring back both
    // the colours and the flag.
    m.VertexColor = {-1, 1020, 1021, 1000};
    restoreUndoColours(m);
    EXPECT_EQ(m.VertexColor, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(m.NoHiddenVertices);
}

} // namespace
