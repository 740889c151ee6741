#pragma once
// Geodesic spheres: a regular icosahedron split four-fold `level` times, each new vertex pushed out
// onto the unit sphere. Old vertices keep their indices and every new triangle keeps the winding of
// the triangle it came from, so the outward winding of the base table survives every level.

#include "surfaces/SurfaceMesh.h"

#include <QString>

#include <array>
#include <vector>

struct UnitSphere {
    std::vector<float> vertices;    // x, y, z per vertex
    std::vector<int32_t> triangles; // 3 per triangle
    // a, b per edge (each edge once)
    std::vector<std::array<int32_t, 2>> edges;
    int nrOfVertices() const { return static_cast<int>(vertices.size() / 3); }
    int nrOfTriangles() const { return static_cast<int>(triangles.size() / 3); }
};

// The unit sphere of `level` subdivisions (0: the icosahedron itself).
UnitSphere subdividedIcosahedron(int level);

// The subdivision level for a triangle-count text ("1280" .. "327680"), -1 for any other text.
int sphereLevelForSize(const QString& size);

// A shown triangle mesh of the unit sphere scaled to `radius` about `centre`, with ordered neighbour
// rings (5 at the twelve base vertices, 6 elsewhere) and normals from the rings.
SurfaceMesh sphereMesh(int level, float radius, const std::array<float, 3>& centre);
