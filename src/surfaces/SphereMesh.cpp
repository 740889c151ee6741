/*
 * Builds a unit sphere by repeatedly splitting an icosahedron and turns it into a scaled, centred
 * mesh. subdividedIcosahedron grows one vertex list and replaces the triangle list at each step,
 * then derives the edges from the final triangles. sphereMesh copies that result, uses the
 * triangles' winding to order the neighbours around each vertex, and hands the finished rings to
 * computeMeshNormals. Edges packed into 64-bit numbers serve as hash keys for finding midpoints,
 * edges and neighbours.
 */
#include "surfaces/SphereMesh.h"

#include "surfaces/SrfFile.h"

#include <cmath>
#include <unordered_map>
#include <utility>

namespace {

// The squares add up to 1 (0.2764 + 0.7236), so the twelve base vertices already lie on the unit
// sphere.
constexpr float icoX = 0.525731f;
constexpr float icoZ = 0.850651f;

const float baseVertices[12][3] = {{-icoX, 0, icoZ}, {icoX, 0, icoZ},  {-icoX, 0, -icoZ}, {icoX, 0, -icoZ},
                                   {0, icoZ, icoX},  {0, icoZ, -icoX}, {0, -icoZ, icoX},  {0, -icoZ, -icoX},
                                   {icoZ, icoX, 0},  {-icoZ, icoX, 0}, {icoZ, -icoX, 0},  {-icoZ, -icoX, 0}};
const int32_t baseTriangles[20][3] = {{0, 4, 1}, {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},  {8, 10, 1}, {8, 3, 10},
                                      {5, 3, 8}, {5, 2, 3},  {2, 7, 3},  {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6},
                                      {0, 1, 6}, {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11}};

// An undirected edge (smaller index first), or a directed one, packed into one number.
using EdgeKey = uint64_t;
// The casts to uint32_t keep a sign from spreading into the upper half. Directed key (1, 2) is
// 0x100000002, while (2, 1) is 0x200000001.
EdgeKey directedKey(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}
EdgeKey edgeKey(int32_t a, int32_t b) {
    return a < b ? directedKey(a, b) : directedKey(b, a);
}

// The edges of a triangle list in order of first appearance.
std::vector<std::array<int32_t, 2>> edgesOf(const std::vector<int32_t>& triangles) {
    std::unordered_map<EdgeKey, bool> seen;
    seen.reserve(triangles.size());
    std::vector<std::array<int32_t, 2>> edges;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
        for (int k = 0; k < 3; k++) {
            const int32_t a = triangles[t + static_cast<size_t>(k)],
                          b = triangles[t + static_cast<size_t>((k + 1) % 3)];
            // emplace reports true only for a new key, so the second triangle on an edge adds
            // nothing.
            if (seen.emplace(edgeKey(a, b), true).second)
                edges.push_back({a, b});
        }
    return edges;
}

} // namespace

UnitSphere subdividedIcosahedron(int level) {
    UnitSphere s;
    for (const auto& v : baseVertices)
        s.vertices.insert(s.vertices.end(), {v[0], v[1], v[2]});
    for (const auto& t : baseTriangles)
        s.triangles.insert(s.triangles.end(), {t[0], t[1], t[2]});
    for (int step = 0; step < level; step++) {
        // A midpoint made by the first triangle on an edge is reused by its neighbour across it.
        std::unordered_map<EdgeKey, int32_t> midpoints;
        midpoints.reserve(s.triangles.size() * 2);
        auto midpoint = [&](int32_t a, int32_t b) {
            const auto found = midpoints.find(edgeKey(a, b));
            if (found != midpoints.end())
                return found->second;
            const size_t ia = 3 * static_cast<size_t>(a), ib = 3 * static_cast<size_t>(b);
            // The sum is not halved, because scaling to length 1 gives the same point either way.
            float p[3] = {s.vertices[ia] + s.vertices[ib], s.vertices[ia + 1] + s.vertices[ib + 1],
                          s.vertices[ia + 2] + s.vertices[ib + 2]};
            const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            // Two opposite points sum to zero and have no direction; a fixed unit vector avoids
            // the division by zero.
            if (len == 0.0f) {
                p[0] = 1.0f;
                p[1] = p[2] = 0.0f;
            } else {
                for (float& c : p)
                    c /= len;
            }
            const int32_t index = s.nrOfVertices();
            s.vertices.insert(s.vertices.end(), {p[0], p[1], p[2]});
            midpoints.emplace(edgeKey(a, b), index);
            return index;
        };
        std::vector<int32_t> next;
        next.reserve(s.triangles.size() * 4);
        for (size_t t = 0; t + 2 < s.triangles.size(); t += 3) {
            const int32_t a = s.triangles[t], b = s.triangles[t + 1], c = s.triangles[t + 2];
            const int32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            // Three corner triangles and the middle one, each in the order of a, b, c. Level 0 has
            // 20 triangles, level 1 has 80 and level 3 has 1280.
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        s.triangles = std::move(next);
    }
    s.edges = edgesOf(s.triangles);
    return s;
}

int sphereLevelForSize(const QString& size) {
    // Each count is 20 * 4^level, for example 20 * 4^5 = 20480.
    static const std::pair<const char*, int> levels[] = {
        {"1280", 3}, {"5120", 4}, {"20480", 5}, {"81920", 6}, {"327680", 7}};
    for (const auto& [text, level] : levels)
        if (size == QLatin1String(text))
            return level;
    return -1;
}

SurfaceMesh sphereMesh(int level, float radius, const std::array<float, 3>& centre) {
    const UnitSphere s = subdividedIcosahedron(level);
    SurfaceMesh m;
    m.SurfaceType = 0;
    m.NrOfVertices = s.nrOfVertices();
    m.NrOfTriangles = s.nrOfTriangles();
    m.CenterX = centre[0];
    m.CenterY = centre[1];
    m.CenterZ = centre[2];
    m.GridColumns = m.GridRows = 100;
    const auto n = static_cast<size_t>(m.NrOfVertices);
    m.VertexX.resize(n);
    m.VertexY.resize(n);
    m.VertexZ.resize(n);
    m.NormalX.resize(n);
    m.NormalY.resize(n);
    m.NormalZ.resize(n);
    // Must not be negative, because ringNormals passes over vertices with a negative colour.
    m.VertexColor.assign(n, 0);
    m.Neighbors.assign(n, NeighborRing());
    for (size_t v = 0; v < n; v++) {
        const float x = s.vertices[3 * v], y = s.vertices[3 * v + 1], z = s.vertices[3 * v + 2];
        m.VertexX[v] = radius * x + centre[0];
        m.VertexY[v] = radius * y + centre[1];
        m.VertexZ[v] = radius * z + centre[2];
        m.NormalX[v] = x;
        m.NormalY[v] = y;
        m.NormalZ[v] = z;
    }
    m.Triangles = s.triangles;
    // The vertex that follows w around v: the third vertex of the triangle listing v directly
    // before w in its cyclic order.
    std::unordered_map<EdgeKey, int32_t> thirdAfter; // directed (v, w) -> third vertex
    thirdAfter.reserve(s.triangles.size());
    for (size_t t = 0; t + 2 < s.triangles.size(); t += 3)
        for (int k = 0; k < 3; k++) {
            const int32_t v = s.triangles[t + static_cast<size_t>(k)];
            const int32_t w = s.triangles[t + static_cast<size_t>((k + 1) % 3)];
            // With one winding throughout, each directed edge belongs to one triangle, so no entry
            // overwrites another.
            thirdAfter[directedKey(v, w)] = s.triangles[t + static_cast<size_t>((k + 2) % 3)];
        }
    // Walks around v from neighbour w until it comes back to w. On the icosahedron vertex 0 starts
    // at 4 and collects 4, 1, 6, 11, 9; the neighbour after 9 is 4 again, so the ring stops at
    // five.
    auto fillRing = [&](int32_t v, int32_t w) {
        NeighborRing& ring = m.Neighbors[static_cast<size_t>(v)];
        if (ring.count != 0)
            return;
        ring.vertices[0] = w;
        ring.count = 1;
        while (ring.count < 6) {
            const auto next = thirdAfter.find(directedKey(v, ring.vertices[ring.count - 1]));
            if (next == thirdAfter.end() || next->second == ring.vertices[0])
                break;
            ring.vertices[ring.count] = next->second;
            ring.count++;
        }
    };
    // A vertex takes its start from the first edge that names it first. The second loop fills only
    // vertices that no edge names first, as fillRing leaves a started ring alone.
    for (const auto& e : s.edges)
        fillRing(e[0], e[1]);
    for (const auto& e : s.edges)
        fillRing(e[1], e[0]);
    m.Shown = true;
    m.NoHiddenVertices = true;
    // Runs last because it reads the rings and colours; the radial normals set above are replaced.
    computeMeshNormals(m);
    return m;
}
