/*
 * Makes the picture and the quad for one slice plane of a mesh. The texture half copies one plane
 * of an 8-bit volume into 256 rows of 256 RGBA texels and limits the caller's position on the way.
 * The quad half puts a 256-unit square at the mesh's stored slice position and passes corners and
 * normal through the same rotation. The two share only the convention of rows and columns, so a
 * change of axes in one needs the same change in the other.
 */
#include "surfaces/SliceTexture.h"

#include "core/Geometry.h"

#include <algorithm>

QByteArray sliceTexture(const SliceVolume& v, SlicePlane plane, int32_t& position, bool transparentMesh) {
    QByteArray texels(256 * 256 * 4, '\0');
    // Sagittal slices are stacked along z, coronal ones along x and transversal ones along y.
    const int limit = plane == SlicePlane::Sagittal ? v.dimZ : plane == SlicePlane::Coronal ? v.dimX : v.dimY;
    // The inner max keeps the upper bound at 0 for an empty volume, since std::clamp needs low <=
    // high. With 256 slices a position of 300 becomes 255.
    position = std::clamp(position, 0, std::max(limit - 1, 0));
    if (!v.data || v.dimX <= 0 || v.dimY <= 0 || v.dimZ <= 0)
        return texels;
    const auto opacity = static_cast<char>(transparentMesh ? 128 : 255);
    for (int r = 0; r < 256; r++)
        for (int k = 0; k < 256; k++) {
            int x = r, y = k, z = position; // sagittal
            if (plane == SlicePlane::Coronal) {
                x = position;
                y = r;
                z = k;
            } else if (plane == SlicePlane::Transversal) {
                x = r;
                y = position;
                z = k;
            }
            if (x >= v.dimX || y >= v.dimY || z >= v.dimZ)
                continue;
            const uint8_t g =
                v.data[static_cast<size_t>(x) +
                       static_cast<size_t>(v.dimX) *
                           (static_cast<size_t>(y) + static_cast<size_t>(v.dimY) * static_cast<size_t>(z))];
            // Four bytes per texel: row 1, column 2 starts at byte 4 * 258 = 1032.
            char* t = texels.data() + 4 * (256 * r + k);
            t[0] = t[1] = t[2] = static_cast<char>(g);
            t[3] = g < 11 ? '\0' : opacity;
        }
    return texels;
}

SliceQuad sliceQuad(const SurfaceMesh& m, SlicePlane plane) {
    const float cx = m.CenterX, cy = m.CenterY, cz = m.CenterZ;
    SliceQuad q{};
    float s = 1.0f;
    C3dMatrix rotation;
    rotation.rotate(m.RotationX, m.RotationY, m.RotationZ);
    auto rotated = [&](float x, float y, float z, bool mirror) {
        const C3dVector p = rotation * C3dVector(x, y, z);
        return std::array<float, 3>{p.x, p.y, mirror ? -p.z : p.z};
    };
    switch (plane) {
    case SlicePlane::Sagittal: {
        s = m.CuttedHalfSAG == 0 ? -1.0f : 1.0f; // negated once more for the mirroring
        const float z = cz - static_cast<float>(m.TextureSliceSAGPos);
        q.corners = {rotated(-cx, -cy, z, false), rotated(-cx, 256.0f - cy, z, false),
                     rotated(256.0f - cx, 256.0f - cy, z, false), rotated(256.0f - cx, -cy, z, false)};
        q.normal = rotated(0.0f, 0.0f, s, false);
        break;
    }
    case SlicePlane::Coronal: {
        s = m.CuttedHalfCOR == 0 ? 1.0f : -1.0f;
        const float x = static_cast<float>(m.TextureSliceCORPos) - cx;
        // The first texture coordinate runs along the columns, here z, and the second along the
        // rows, here y, so the second corner steps in z and the fourth in y.
        q.corners = {rotated(x, -cy, -cz, true), rotated(x, -cy, 256.0f - cz, true),
                     rotated(x, 256.0f - cy, 256.0f - cz, true), rotated(x, 256.0f - cy, -cz, true)};
        q.normal = rotated(s, 0.0f, 0.0f, true);
        break;
    }
    case SlicePlane::Transversal: {
        s = m.CuttedHalfTRA == 0 ? 1.0f : -1.0f;
        const float y = static_cast<float>(m.TextureSliceTRAPos) - cy;
        q.corners = {rotated(-cx, y, -cz, true), rotated(-cx, y, 256.0f - cz, true),
                     rotated(256.0f - cx, y, 256.0f - cz, true), rotated(256.0f - cx, y, -cz, true)};
        q.normal = rotated(0.0f, s, 0.0f, true);
        break;
    }
    }
    return q;
}
