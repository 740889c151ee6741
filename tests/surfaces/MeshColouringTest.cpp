// Vertex colour codes from maps and ROI labels on a small synthetic mesh over a 4 x 4 x 4
// functional grid aligned one to one with the anatomy: outside vertices, the cluster test,
// multi-map overlap entries, linked positions, file colours and hidden vertices.

#include "surfaces/MeshColouring.h"
#include "surfaces/SurfaceFixtures.h"

#include <gtest/gtest.h>

namespace {

constexpr int gridSize = 4;
constexpr int gridVoxels = gridSize * gridSize * gridSize;

FunctionalSampling alignedSampling() {
    FunctionalSampling s;
    s.columns = s.rows = s.slices = gridSize;
    s.throughAlignment = true;
    return s;
}

// Vertex v at anatomical (127.5 + offset[v]) on every axis; with CenterZ 128 the z shift is 0.
SurfaceMesh meshAt(const std::vector<float>& offsets) {
    SurfaceMesh m;
    m.SurfaceType = 0;
    m.NrOfVertices = static_cast<int32_t>(offsets.size());
    m.CenterZ = 128.0f;
    for (const float o : offsets) {
        m.VertexX.push_back(127.5f + o);
        m.VertexY.push_back(127.5f + o);
        m.VertexZ.push_back(127.5f + o);
    }
    m.VertexColor.assign(offsets.size(), 0);
    return m;
}

struct MapStack {
    std::vector<std::vector<float>> values;
    std::vector<std::vector<int>> clusterSlices;
    std::vector<const int*> clusterPointers;
    ShownMapVolumes shown;

    MapStack(const std::vector<float>& levels, bool significance, int clusterSize, int clusterThreshold) {
        for (const float level : levels)
            values.emplace_back(gridVoxels, level);
        for (size_t k = 0; k < values.size(); k++) {
            shown.maps[k] = values[k].data();
            shown.modes[k] = 1;
        }
        shown.count = static_cast<int>(values.size());
        shown.colouring.significance = significance;
        clusterSlices.assign(gridSize, std::vector<int>(gridSize * gridSize, clusterSize));
        for (const auto& slice : clusterSlices)
            clusterPointers.push_back(slice.data());
        shown.clusterSizes = clusterPointers.data();
        shown.clusterSliceCount = gridSize;
        shown.clusterThreshold = clusterThreshold;
    }
};

TEST(MeshColouring, VertexColourEntries) {
    struct Case {
        const char* name;
        float offset; // of the vertex from the grid's centre
        std::vector<float> levels;
        bool significance;
        int clusterSize;
        int clusterThreshold;
        int expected;
    };
    const std::vector<Case> cases = {
        {"centre, one strong map", 0.0f, {20.0f}, true, 9, 1, 9},
        {"threshold between the ramp ends", 0.0f, {3.4f + 4.6f / 9.0f * 4.5f}, true, 9, 1, 4},
        {"negative value in mode 1 does not pass", 0.0f, {-20.0f}, true, 9, 1, -1},
        {"outside the functional volume", 40.0f, {20.0f}, true, 9, 1, -1},
        {"at the last column", 1.5f, {20.0f}, true, 9, 1, -1},
        {"cluster of 5 against threshold 6", 0.0f, {20.0f}, true, 5, 6, -1},
        {"cluster of 6 against threshold 6", 0.0f, {20.0f}, true, 6, 6, 9},
        {"three passing maps, multi-map", 0.0f, {5.0f, 6.0f, 7.0f}, false, 9, 1, 6},
        {"two of three passing, multi-map", 0.0f, {5.0f, 1.0f, 7.0f}, false, 9, 1, overlapEntry(0b101)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapStack maps(c.levels, c.significance, c.clusterSize, c.clusterThreshold);
        const SurfaceMesh mesh = meshAt({c.offset});
        EXPECT_EQ(mapColourAtVertex(mesh, 0, alignedSampling(), maps.shown), c.expected);
    }
}

TEST(MeshColouring, LinkedPositionsAndTheCentreShiftPlaceTheVertex) {
    MapStack maps({20.0f}, true, 9, 1);
    SurfaceMesh mesh = meshAt({40.0f});
    EXPECT_EQ(mapColourAtVertex(mesh, 0, alignedSampling(), maps.shown), -1);
    mesh.HasLinkedMesh = true;
    mesh.LinkedVertexX = mesh.LinkedVertexY = mesh.LinkedVertexZ = {127.5f};
    EXPECT_EQ(mapColourAtVertex(mesh, 0, alignedSampling(), maps.shown), 9);
    // z' = z + 128 - CenterZ: a centre 40 lower moves the vertex out of the grid.
    mesh.CenterZ = 88.0f;
    EXPECT_EQ(mapColourAtVertex(mesh, 0, alignedSampling(), maps.shown), -1);
}

TEST(MeshColouring, RecolouringKeepsHiddenVerticesAndFallsBackToFileColours) {
    MapStack maps({20.0f}, true, 9, 1);
    SurfaceMesh mesh = meshAt({0.0f, 40.0f, 0.0f, 40.0f});
    mesh.VertexColor = {0, 0, -10000, 0};
    mesh.FileColors = {3, 4, 5, 6};
    colourVerticesFromMaps(mesh, alignedSampling(), maps.shown);
    EXPECT_EQ(mesh.VertexColor, (std::vector<int32_t>{1009, 4, -10000, 6}));
    EXPECT_EQ(mesh.UndoColors, mesh.VertexColor);

    mesh.FileColors.clear();
    mesh.VertexColor = {0, 77, 0, 77};
    colourVerticesFromMaps(mesh, alignedSampling(), maps.shown);
    EXPECT_EQ(mesh.VertexColor, (std::vector<int32_t>{1009, 0, 1009, 0}));
}

TEST(MeshColouring, RoiLabelsOverTheMapColours) {
    // A 4 x 4 x 4 label volume with label 3 at voxel (1, 2, 1).
    std::vector<unsigned char> labels(64, 0);
    labels[(1 * 4 + 2) * 4 + 1] = 3;
    SurfaceMesh mesh;
    mesh.SurfaceType = 0;
    mesh.NrOfVertices = 3;
    mesh.CenterZ = 128.0f;
    mesh.VertexX = {1.3f, 1.0f, -0.7f};
    mesh.VertexY = {2.4f, 0.0f, 0.0f};
    mesh.VertexZ = {0.6f, 9.0f,
                    0.0f}; // the second lies beyond the volume; the third rounds to the unlabelled voxel (0, 0, 0)
    mesh.VertexColor = {0, 0, 0};
    mesh.UndoColors = {1004, 1005, 1006};
    colourVerticesFromLabels(mesh, {labels.data(), 4, 4, 4});
    EXPECT_EQ(mesh.VertexColor, (std::vector<int32_t>{1022, 1005, 1006}));

    // Without the map colouring's copy nothing changes.
    SurfaceMesh plain = mesh;
    plain.UndoColors.clear();
    plain.VertexColor = {1, 2, 3};
    colourVerticesFromLabels(plain, {labels.data(), 4, 4, 4});
    EXPECT_EQ(plain.VertexColor, (std::vector<int32_t>{1, 2, 3}));
}

} // namespace
