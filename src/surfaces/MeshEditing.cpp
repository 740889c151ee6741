/*
 * Joins several meshes into one and keeps a single step of colour undo. mergedMesh appends the
 * arrays mesh by mesh and raises each index by the number of vertices already placed, so positions
 * and connectivity stay matched. The undo functions copy colour codes to and from UndoColors;
 * since a negative code hides a vertex, restoring also refreshes NoHiddenVertices.
 */
#include "surfaces/MeshEditing.h"

#include <algorithm>

SurfaceMesh mergedMesh(const SurfaceMesh* meshes, int count) {
    SurfaceMesh merged;
    if (count <= 0)
        return merged;
    // Decided before anything is copied, because strips from just some of the meshes would leave
    // the triangles of the others out of the strip list.
    bool allStrips = true;
    for (int i = 0; i < count; i++)
        allStrips = allStrips && meshes[i].HasTriangleStrips && !meshes[i].TriangleStrips.empty();
    const SurfaceMesh& first = meshes[0];
    merged.SurfaceType = 0;
    merged.CenterX = first.CenterX;
    merged.CenterY = first.CenterY;
    merged.CenterZ = first.CenterZ;
    merged.Color0 = first.Color0;
    merged.Color1 = first.Color1;
    int32_t offset = 0;
    for (int i = 0; i < count; i++) {
        const SurfaceMesh& m = meshes[i];
        const auto n = static_cast<size_t>(std::max(m.NrOfVertices, 0));
        auto append = [n](std::vector<float>& to, const std::vector<float>& from) {
            to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(n, from.size())));
        };
        append(merged.VertexX, m.VertexX);
        append(merged.VertexY, m.VertexY);
        append(merged.VertexZ, m.VertexZ);
        append(merged.NormalX, m.NormalX);
        append(merged.NormalY, m.NormalY);
        append(merged.NormalZ, m.NormalZ);
        merged.VertexColor.insert(merged.VertexColor.end(), m.VertexColor.begin(),
                                  m.VertexColor.begin() +
                                      static_cast<std::ptrdiff_t>(std::min(n, m.VertexColor.size())));
        for (size_t v = 0; v < n && v < m.Neighbors.size(); v++) {
            // The ring is a copy, so raising its indices leaves the source mesh untouched.
            NeighborRing ring = m.Neighbors[v];
            for (int k = 0; k < ring.count; k++)
                ring.vertices[static_cast<size_t>(k)] += offset;
            merged.Neighbors.push_back(ring);
        }
        for (const int32_t t : m.Triangles)
            merged.Triangles.push_back(t + offset);
        if (allStrips)
            for (const int32_t s : m.TriangleStrips)
                merged.TriangleStrips.push_back(s < 0 ? s : s + offset);
        // Must come after all index lists of this mesh. For meshes of 100 and 50 vertices, vertex
        // 0 of the second becomes 100, and the final offset 150 is the vertex total.
        offset += static_cast<int32_t>(n);
    }
    merged.NrOfVertices = offset;
    merged.NrOfTriangles = static_cast<int32_t>(merged.Triangles.size() / 3);
    merged.HasTriangleStrips = allStrips;
    merged.NrOfStripElements = allStrips ? static_cast<int32_t>(merged.TriangleStrips.size()) : 0;
    merged.NoHiddenVertices = hasNoHiddenVertices(merged);
    merged.Shown = true;
    return merged;
}

bool hasNoHiddenVertices(const SurfaceMesh& mesh) {
    return std::none_of(mesh.VertexColor.begin(), mesh.VertexColor.end(), [](int32_t c) { return c < 0; });
}

void saveUndoColours(SurfaceMesh& mesh) {
    mesh.UndoColors = mesh.VertexColor;
}

void restoreUndoColours(SurfaceMesh& mesh) {
    // A saved set of another length belongs to a different vertex count and is ignored. The saved
    // codes are kept, so restoring again gives the same colours.
    if (!mesh.UndoColors.empty() && mesh.UndoColors.size() == mesh.VertexColor.size())
        mesh.VertexColor = mesh.UndoColors;
    mesh.NoHiddenVertices = hasNoHiddenVertices(mesh);
}
