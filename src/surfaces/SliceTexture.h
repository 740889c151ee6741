#pragma once
// The textured slices drawn where the shown planes cut a mesh: a 256 x 256 RGBA picture of one
// plane of an 8-bit volume (dark voxels transparent) and the four corners of its quad.

#include "surfaces/SurfaceMesh.h"

#include <QByteArray>

#include <array>

struct SliceVolume {
    const uint8_t* data = nullptr; // x fastest
    int dimX = 0, dimY = 0, dimZ = 0;
};

enum class SlicePlane { Sagittal = 1, Coronal = 2, Transversal = 3 };

// The RGBA texels of `plane` at `position`, which is first limited to the volume (and written back):
// texel (row r, column k) is (g, g, g, alpha) with alpha 0 for g below 11, else 128 for a transparent
// mesh or 255; texels outside the volume are (0, 0, 0, 0).
QByteArray sliceTexture(const SliceVolume& volume, SlicePlane plane, int32_t& position, bool transparentMesh);

struct SliceQuad {
    std::array<std::array<float, 3>, 4> corners; // with texture coordinates (0,0), (1,0), (1,1), (0,1)
    std::array<float, 3> normal;
};

// The quad of `plane` of `mesh` in the mesh's drawn space (centred, rotated, mirrored along z).
SliceQuad sliceQuad(const SurfaceMesh& mesh, SlicePlane plane);
