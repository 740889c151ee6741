#pragma once
// Picking on the 3-D view without GL: a ray through the centre of a window pixel, built from the
// same viewpoint and projection the view draws with, meets every triangle the frame would draw
// (hidden vertices, cutting planes and back-face culling as drawn); the nearest hit wins.

#include "surfaces/SurfaceMesh.h"

#include <array>

struct PickCamera {
    std::array<double, 3> rotation{187.0, 0.0, 0.0};
    std::array<double, 3> translation{-80.0, 0.05, -1050.0};
    bool perspective = false;
    float fieldOfView = 30.0f;
    float nearPlane = 1.0f;
    float farPlane = 1200.0f;
    int viewportWidth = 0;
    int viewportHeight = 0;
    bool backFaceCulling = true;
    bool editingMode = false;    // hidden vertices still drawn
    bool useAlphaValues = false; // no cutting by the slice planes
};

struct PickHit {
    int mesh = -1;
    int triangle = -1;
    double depth = 0.0; // distance in front of the eye
};

// The nearest triangle under window pixel (x, y) (origin bottom left). Meshes of a non-negative type
// take part whether shown or not, as in the view's pick passes; onlyMesh >= 0 restricts to one mesh.
PickHit pickTriangle(const PickCamera& camera, const SurfaceMesh* meshes, int nrOfMeshes, int x, int y,
                     int onlyMesh = -1);
