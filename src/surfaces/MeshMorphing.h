#pragma once
// Morphing a surface mesh towards the intensity boundary of an 8-bit volume: each pass moves every
// visible vertex along its normal by a term that vanishes at the target intensity, plus a smoothing
// pull towards its neighbours; a mesh with a linked mesh is scaled back to the linked mesh's area.

#include "surfaces/SurfaceMesh.h"

#include "core/DialogHandler.h"

#include <array>
#include <cstdint>
#include <functional>

struct MorphSettings {
    int iterations = 500;
    double intensityWeight = 0.3;
    double targetIntensity = 50.0;
    float smoothingWeight = 0.05f;
    int refreshInterval = 10;
};

// An 8-bit volume, x fastest; an absent volume (null data) reads 0 everywhere.
struct IntensityVolume {
    const uint8_t* data = nullptr;
    int dimX = 0, dimY = 0, dimZ = 0;
};

// Trilinear intensity at (x, y, z); 0 when any of the eight voxels lies outside the volume.
double trilinearIntensity(const IntensityVolume& volume, float x, float y, float z);

// The normal step of a vertex at intensity I: weight x tanh((target - I) / 100).
double intensityTerm(const MorphSettings& settings, double intensity);

// Mean length of the directed ring edges between visible vertices of a triangle mesh; 0 when there
// are none or the mesh is not a triangle mesh.
float meanEdgeLength(const SurfaceMesh& mesh);

// The smoothing displacement of vertex v: the mean offset to its ring when every neighbour is
// visible, else a spring towards the average edge length over the visible neighbours (edges of zero
// length left out); the grid rule for grid surfaces. false: no smoothing for this vertex.
bool smoothingVector(const SurfaceMesh& mesh, int32_t v, float averageEdgeLength, std::array<float, 3>& s);

// Ten steps scaling the mesh about its centre towards the area of its linked mesh.
void matchLinkedArea(SurfaceMesh& mesh);

// One pass: every visible vertex within -1000 .. 999 moves (in index order, later vertices seeing
// the moved ones), then the normals are recomputed.
void morphPass(SurfaceMesh& mesh, const IntensityVolume& volume, const MorphSettings& settings);

// The whole morph: area matching first (with a linked mesh), then up to settings.iterations passes.
// Before each pass the progress shows the pass and `betweenPasses` lets the user act; a pressed
// button stops the morph with the passes done so far. Every refreshInterval passes the linked area
// is matched again and `redraw` runs; an aborted morph or one whose pass count is not a multiple of
// the interval ends with one more redraw. Returns the passes applied.
int runMorph(SurfaceMesh& mesh, const IntensityVolume& volume, const MorphSettings& settings, Progress& progress,
             const std::function<void()>& betweenPasses, const std::function<void()>& redraw);
