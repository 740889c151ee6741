/*
 * Turns vertex positions into colour codes in two layers. colourVerticesFromMaps writes the map or
 * file colours and copies them to UndoColors; colourVerticesFromLabels then lays ROI codes over
 * that copy, so it has to run second. Both place a vertex with vertexAnatomicalPosition, which
 * keeps the two layers aligned.
 */
#include "surfaces/MeshColouring.h"

#include <cmath>

C3dVector vertexAnatomicalPosition(const SurfaceMesh& mesh, int vertex) {
    const auto v = static_cast<size_t>(vertex);
    // The length of LinkedVertexX stands for all three linked arrays, so they must be equally
    // long.
    const bool linked = mesh.HasLinkedMesh && mesh.LinkedVertexX.size() > v;
    const float x = linked ? mesh.LinkedVertexX[v] : mesh.VertexX[v];
    const float y = linked ? mesh.LinkedVertexY[v] : mesh.VertexY[v];
    const float z = linked ? mesh.LinkedVertexZ[v] : mesh.VertexZ[v];
    return C3dVector(x, y, z + 128.0f - mesh.CenterZ);
}

int mapColourAtVertex(const SurfaceMesh& mesh, int vertex, const FunctionalSampling& sampling,
                      const ShownMapVolumes& maps) {
    if (vertex < 0 || vertex >= mesh.NrOfVertices || maps.count < 1)
        return -1;
    return mapColourAtPosition(functionalPositionOfPoint(vertexAnatomicalPosition(mesh, vertex), sampling), sampling,
                               maps);
}

void colourVerticesFromMaps(SurfaceMesh& mesh, const FunctionalSampling& sampling, const ShownMapVolumes& maps) {
    if (!mesh.hasVertices())
        return;
    const bool fileColours = mesh.FileColors.size() == static_cast<size_t>(mesh.NrOfVertices);
    for (int v = 0; v < mesh.NrOfVertices; v++) {
        int32_t& code = mesh.VertexColor[static_cast<size_t>(v)];
        // A negative code marks a hidden vertex; overwriting it would make the vertex visible
        // again.
        if (code < 0)
            continue;
        const int e = mapColourAtVertex(mesh, v, sampling, maps);
        code = e >= 0 ? mapColourCodeBase + e : (fileColours ? mesh.FileColors[static_cast<size_t>(v)] : 0);
    }
    mesh.UndoColors = mesh.VertexColor;
}

void colourVerticesFromLabels(SurfaceMesh& mesh, const RoiLabelVolume& volume) {
    if (!mesh.hasVertices() || !volume.labels || mesh.UndoColors.size() != static_cast<size_t>(mesh.NrOfVertices))
        return;
    for (int v = 0; v < mesh.NrOfVertices; v++) {
        const C3dVector p = vertexAnatomicalPosition(mesh, v);
        // Adding 0.5 and truncating picks the nearest voxel: 41.5 gives 42. The range test is done
        // on doubles, so a huge or NaN coordinate is rejected before the conversion to an integer.
        const double x = std::trunc(static_cast<double>(p.x) + 0.5), y = std::trunc(static_cast<double>(p.y) + 0.5),
                     z = std::trunc(static_cast<double>(p.z) + 0.5);
        int label = 0;
        if (x >= 0 && y >= 0 && z >= 0 && x < volume.X && y < volume.Y && z < volume.Z)
            label = volume.labels[(static_cast<long long>(z) * volume.Y + static_cast<long long>(y)) * volume.X +
                                  static_cast<long long>(x)];
        // Falling back to UndoColors instead of the current code lets the labels be applied
        // repeatedly: a vertex that has lost its label regains its map colour.
        mesh.VertexColor[static_cast<size_t>(v)] =
            label != 0 ? roiLabelCodeBase + label : mesh.UndoColors[static_cast<size_t>(v)];
    }
}
