#pragma once
// The texture-slice planes that cut a mesh while its slices are shown: at most two planes, the
// side "beyond" each removed (u > P for half 0, u < P for half 1; a vertex on the plane is kept).

#include "surfaces/SurfaceMesh.h"

#include <array>

struct CutPlane {
    int axis = 0; // coordinate index: 0 x (coronal), 1 y (transversal), 2 z (sagittal)
    float position = 0.0f;
    int half = 1;
};

struct MeshCut {
    int nrOfPlanes = 0;
    std::array<CutPlane, 2> planes;
};

// The planes cutting `mesh`: coronal and transversal when both are shown, else coronal and
// sagittal, else transversal and sagittal, else the one shown; none when the slices are hidden.
MeshCut meshCutOf(const SurfaceMesh& mesh);

using CutTriangle = std::array<std::array<float, 3>, 3>;

// Applies the cut to one triangle's positions: false when it is removed; otherwise coordinates
// beyond a plane may be flattened onto it.
bool cutTriangle(const MeshCut& cut, CutTriangle& corners);
