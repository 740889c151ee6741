// Geodesic spheres: counts per level, edges, rings of five at the base vertices and six elsewhere in
// the order around the vertex, every vertex at the radius, the winding of the base table kept.

#include "surfaces/SphereMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// These cases build spheres by subdividing an icosahedron and check them at two levels: the bare
// unit sphere with its counts and radius, and the finished SurfaceMesh with its rings, normals and
// winding. sphereLevelForSize links the two by turning a triangle count given as text into a
// subdivision level. The large case tests structure instead of stored coordinates, so it does not
// depend on how new vertices are numbered beyond the first twelve.
TEST(SphereMesh, CountsPerLevel) {
    struct Case {
        int level;
        int triangles;
        int vertices;
        int edges;
    };
    // Each level splits a triangle into four, so level L has 20 * 4^L triangles, half as many plus
    // 2 vertices, and one and a half times as many edges. For level 3 that is 1280, 642 and 1920,
    // and vertices - edges + triangles is 2, as for any closed sphere.
    const std::vector<Case> cases = {{0, 20, 12, 30}, {1, 80, 42, 120}, {3, 1280, 642, 1920}, {5, 20480, 10242, 30720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const UnitSphere s = subdividedIcosahedron(c.level);
        EXPECT_EQ(s.nrOfTriangles(), c.triangles);
        EXPECT_EQ(s.nrOfVertices(), c.vertices);
        EXPECT_EQ(static_cast<int>(s.edges.size()), c.edges);
        for (int v = 0; v < s.nrOfVertices(); v++) {
            // Coordinates are packed as x, y, z triples, so vertex v starts at index 3 * v.
            const float* p = &s.vertices[3 * static_cast<size_t>(v)];
            ASSERT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0, 1e-5) << v;
        }
    }
}

TEST(SphereMesh, SizeTextsGiveLevels) {
    // The text is the triangle count: 20 * 4^3 = 1280 is level 3 and 20 * 4^7 = 327680 is level 7.
    // A number between two levels, or empty text, gives -1 instead of the nearest level.
    const std::vector<std::pair<QString, int>> cases = {{"1280", 3},   {"5120", 4},   {"20480", 5}, {"81920", 6},
                                                        {"327680", 7}, {"20481", -1}, {"", -1}};
    for (const auto& [text, level] : cases)
        EXPECT_EQ(sphereLevelForSize(text), level) << text.toStdString();
}

TEST(SphereMesh, Level5SphereHasRingsRadiusAndOutwardWinding) {
    const std::array<float, 3> centre{128.0f, 128.0f, 90.0f};
    const SurfaceMesh m = sphereMesh(5, 140.0f, centre);
    ASSERT_EQ(m.NrOfTriangles, 20480);
    ASSERT_EQ(m.NrOfVertices, 10242);
    EXPECT_EQ(m.SurfaceType, 0);
    EXPECT_TRUE(m.Shown);
    int fives = 0, sixes = 0;
    for (int v = 0; v < m.NrOfVertices; v++) {
        const auto i = static_cast<size_t>(v);
        // Offsets are taken from the given centre, which differs in z from x and y, so a mix-up of
        // its components would show as a wrong radius.
        const double dx = m.VertexX[i] - centre[0], dy = m.VertexY[i] - centre[1], dz = m.VertexZ[i] - centre[2];
        ASSERT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 140.0, 1e-3) << v;
        ASSERT_EQ(m.VertexColor[i], 0) << v; // no vertex lost its usable ring pair
        const NeighborRing& ring = m.Neighbors[i];
        (ring.count == 5 ? fives : sixes)++;
        ASSERT_TRUE(ring.count == 5 || ring.count == 6) << v;
        // This also fixes the numbering: the twelve base vertices must keep the indices 0 to 11
        // through all subdivisions, with new vertices appended after them.
        EXPECT_EQ(ring.count == 5, v < 12) << v;
        // Consecutive ring entries (cyclically) are joined by an edge: a ring around the vertex.
        std::set<int32_t> distinct;
        for (int k = 0; k < ring.count; k++) {
            const int32_t a = ring.vertices[static_cast<size_t>(k)];
            // The modulo pairs the last entry with the first, so the ring has to close.
            const int32_t b = ring.vertices[static_cast<size_t>((k + 1) % ring.count)];
            distinct.insert(a);
            bool joined = false;
            for (int kk = 0; kk < m.Neighbors[static_cast<size_t>(a)].count; kk++)
                joined = joined || m.Neighbors[static_cast<size_t>(a)].vertices[static_cast<size_t>(kk)] == b;
            ASSERT_TRUE(joined) << v << " ring entries " << a << " " << b;
        }
        // Without this check a ring such as a, b, a, b would pass the edge test above, although it
        // doesn't run around the vertex.
        EXPECT_EQ(static_cast<int>(distinct.size()), ring.count);
        // Normals from the rings point along the radius.
        const double dot = (m.NormalX[i] * dx + m.NormalY[i] * dy + m.NormalZ[i] * dz) / 140.0;
        ASSERT_GT(std::fabs(dot), 0.99) << v;
    }
    EXPECT_EQ(fives, 12);
    // The rest of the 10242 vertices: 10242 - 12.
    EXPECT_EQ(sixes, 10230);
    // The base table's winding survives: every triangle turns the same way about the radius.
    int positive = 0;
    for (int32_t t = 0; t < m.NrOfTriangles; t++) {
        const auto a = static_cast<size_t>(m.Triangles[3 * static_cast<size_t>(t)]);
        const auto b = static_cast<size_t>(m.Triangles[3 * static_cast<size_t>(t) + 1]);
        const auto c = static_cast<size_t>(m.Triangles[3 * static_cast<size_t>(t) + 2]);
        const double ux = m.VertexX[b] - m.VertexX[a], uy = m.VertexY[b] - m.VertexY[a],
                     uz = m.VertexZ[b] - m.VertexZ[a];
        const double vx = m.VertexX[c] - m.VertexX[a], vy = m.VertexY[c] - m.VertexY[a],
                     vz = m.VertexZ[c] - m.VertexZ[a];
        // The cross product of two triangle sides gives the direction the triangle faces. Its dot
        // product with the radius at corner a is positive when the triangle faces outward.
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double rx = m.VertexX[a] - centre[0], ry = m.VertexY[a] - centre[1], rz = m.VertexZ[a] - centre[2];
        positive += nx * rx + ny * ry + nz * rz > 0.0 ? 1 : 0;
    }
    // The expected direction is taken from the first triangle of the undivided icosahedron, so the
    // check doesn't assume a convention.
    const UnitSphere base = subdividedIcosahedron(0);
    const auto* t0 = base.triangles.data();
    const float* p0 = &base.vertices[3 * static_cast<size_t>(t0[0])];
    const float* p1 = &base.vertices[3 * static_cast<size_t>(t0[1])];
    const float* p2 = &base.vertices[3 * static_cast<size_t>(t0[2])];
    const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]},
                 w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const double n0[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    // The unit sphere is centred on the origin, so p0 is itself the radius at that corner.
    const bool baseOutward = n0[0] * p0[0] + n0[1] * p0[1] + n0[2] * p0[2] > 0.0;
    // Either all 20480 triangles face outward or none does; a single flipped one makes the count
    // differ from both.
    EXPECT_EQ(positive, baseOutward ? m.NrOfTriangles : 0);
}

} // namespace
