#pragma once
// The steps of the anatomy-to-anatomy coregistration around the registration itself: the view
// transform taken from the registration result, and the resampling of the moving cube with it.

#include "core/Geometry.h"

// The registration stores [A^T | d] for its model x = A (p - O) + O - d (p a reference point, x the
// moving one, O the cube centre). The view transform is [A | -d]: the rotation transposed and the
// translation negated, so that resampleAnatomyCube with it brings the moving volume onto the
// reference.
C3dMatrix viewTransformFromRegistration(const C3dMatrix& registration);

// target (256^3, x fastest) voxel (x, y, z) = trilinear value of source (X x Y x Z) at
// transform x (x - 127.5, y - 127.5, z - 127.5) + the source centre, truncated; 0 where a neighbour
// lies outside the source.
void resampleAnatomyCube(const unsigned char* source, int dimX, int dimY, int dimZ, const C3dMatrix& transform,
                         unsigned char* target);
