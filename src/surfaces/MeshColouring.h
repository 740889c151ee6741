#pragma once
// Vertex colour codes from the run's maps and ROI labels. A vertex is placed in the anatomical
// volume (the linked mesh's position when there is one, z shifted by 128 - CenterZ), carried into
// functional voxels through the alignment and coloured like an anatomical voxel there.

#include "surfaces/SurfaceMesh.h"
#include "viewlogic/AnatomicalRender.h"

// First colour code of the map colours: code = mapColourCodeBase + entry.
inline constexpr int32_t mapColourCodeBase = 1000;
// ROI label l gives the code roiLabelCodeBase + l (ROI colour l - 1).
inline constexpr int32_t roiLabelCodeBase = 1019;

// The anatomical position of a vertex.
C3dVector vertexAnatomicalPosition(const SurfaceMesh& mesh, int vertex);

// The map colour entry of one vertex, or -1 when it lies outside the functional volume or no map
// passes. `sampling` must go through the alignment.
int mapColourAtVertex(const SurfaceMesh& mesh, int vertex, const FunctionalSampling& sampling,
                      const ShownMapVolumes& maps);

// Recolours every visible vertex: 1000 + entry, else its file colour (code 0 without one); hidden
// vertices keep their codes. UndoColors then holds the result, the base of the ROI labels.
void colourVerticesFromMaps(SurfaceMesh& mesh, const FunctionalSampling& sampling, const ShownMapVolumes& maps);

// The anatomical ROI label volume (X x Y x Z bytes, x fastest; 0 = no ROI).
struct RoiLabelVolume {
    const unsigned char* labels = nullptr;
    int X = 0;
    int Y = 0;
    int Z = 0;
};

// Meshes with UndoColors: a vertex inside a labelled voxel gets 1019 + label, every other vertex
// (also one outside the volume) its UndoColors entry.
void colourVerticesFromLabels(SurfaceMesh& mesh, const RoiLabelVolume& volume);
