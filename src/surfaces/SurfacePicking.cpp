/*
 * Finds the triangle under a pixel by computing in eye coordinates what the frame would draw
 * there. pickTriangle builds one ray from the camera, then takes each triangle through the steps
 * of the drawing code: hidden test, cutting, mesh rotation, mirroring and the viewpoint by
 * EyeTransform. rayHit intersects the ray with the result, and the smallest depth inside the near
 * and far planes is kept. These steps must stay in line with drawMesh in the scene code, or picks
 * will miss what is on screen.
 */
#include "surfaces/SurfacePicking.h"

#include "core/Geometry.h"
#include "surfaces/MeshCutting.h"
#include "surfaces/SurfaceScene.h"

#include <cmath>
#include <limits>

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec crossOf(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Eye coordinates of a model-view point: T(translation) Rx Ry Rz, as the view's viewpoint sets it.
class EyeTransform {
public:
    // Each rotation is multiplied on from the right, so a point is turned about z first, then y,
    // then x, and translated last.
    explicit EyeTransform(const PickCamera& c) : t_(c.translation) {
        const double d = 3.141592653589793 / 180.0;
        rotationX(c.rotation[0] * d);
        rotationY(c.rotation[1] * d);
        rotationZ(c.rotation[2] * d);
    }
    Vec operator()(const Vec& p) const {
        Vec e{};
        for (int r = 0; r < 3; r++)
            e[static_cast<size_t>(r)] =
                m_[r][0] * p[0] + m_[r][1] * p[1] + m_[r][2] * p[2] + t_[static_cast<size_t>(r)];
        return e;
    }

private:
    void multiply(const double b[3][3]) {
        // The product needs its own array because every row of m_ is still being read while its
        // new values are formed.
        double out[3][3] = {};
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                for (int k = 0; k < 3; k++)
                    out[r][c] += m_[r][k] * b[k][c];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                m_[r][c] = out[r][c];
    }
    void rotationX(double a) {
        const double r[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
        multiply(r);
    }
    void rotationY(double a) {
        const double r[3][3] = {{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}};
        multiply(r);
    }
    void rotationZ(double a) {
        const double r[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
        multiply(r);
    }
    double m_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec t_;
};

// Möller-Trumbore; the ray parameter of the hit, or a negative value.
double rayHit(const Vec& origin, const Vec& dir, const Vec& a, const Vec& b, const Vec& c) {
    const Vec e1 = sub(b, a), e2 = sub(c, a);
    const Vec p = crossOf(dir, e2);
    const double det = dot(e1, p);
    // A determinant near zero means a ray parallel to the triangle or a triangle without area.
    // Either sign is accepted otherwise, so both sides can be hit and culling is left to the
    // caller.
    if (std::fabs(det) < 1e-12)
        return -1.0;
    const double inv = 1.0 / det;
    const Vec s = sub(origin, a);
    const double u = dot(s, p) * inv;
    if (u < 0.0 || u > 1.0)
        return -1.0;
    const Vec q = crossOf(s, e1);
    const double v = dot(dir, q) * inv;
    if (v < 0.0 || u + v > 1.0)
        return -1.0;
    // The parameter counts in lengths of dir, which need not be a unit vector.
    return dot(e2, q) * inv;
}

} // namespace

PickHit pickTriangle(const PickCamera& c, const SurfaceMesh* meshes, int nrOfMeshes, int x, int y, int onlyMesh) {
    PickHit best;
    // A viewport without size returns the default hit, mesh -1, before the divisions by its width
    // and height.
    if (c.viewportWidth <= 0 || c.viewportHeight <= 0)
        return best;
    const double aspect = static_cast<double>(c.viewportWidth) / static_cast<double>(c.viewportHeight);
    // The view volume at the near plane, as the projection set-up builds it.
    double right = 0.0, top = 0.0;
    if (c.perspective) {
        // Dividing by 360 instead of 180 takes half the field of view: 30 degrees and a near plane
        // of 1 give tan 15° = 0.268. The angle spans the height here, whereas the orthographic
        // branch fixes the width and derives the height.
        top = c.nearPlane * std::tan(c.fieldOfView * 3.141592653589793 / 360.0);
        right = top * aspect;
    } else {
        right = orthographicHalfWidth(c.translation[2]);
        top = right / aspect;
    }
    // Adding 0.5 aims at the pixel centre. With a half width of 350 and 100 pixels, x = 0 gives
    // -350 + 700 * 0.5 / 100 = -346.5.
    const double sx = -right + 2.0 * right * (x + 0.5) / c.viewportWidth;
    const double sy = -top + 2.0 * top * (y + 0.5) / c.viewportHeight;
    const Vec origin = c.perspective ? Vec{0.0, 0.0, 0.0} : Vec{sx, sy, 0.0};
    const Vec dir = c.perspective ? Vec{sx, sy, -static_cast<double>(c.nearPlane)} : Vec{0.0, 0.0, -1.0};
    const EyeTransform eye(c);
    double bestDepth = std::numeric_limits<double>::infinity();
    for (int mi = 0; mi < nrOfMeshes; mi++) {
        const SurfaceMesh& m = meshes[mi];
        if ((onlyMesh >= 0 && mi != onlyMesh) || m.SurfaceType < 0 || m.NrOfVertices <= 0)
            continue;
        // The same condition as in drawMesh, so a mesh drawn uncut is also picked uncut.
        const MeshCut cut = c.useAlphaValues ? MeshCut() : meshCutOf(m);
        const bool rotated = m.RotationX != 0.0f || m.RotationY != 0.0f || m.RotationZ != 0.0f;
        C3dMatrix rotation;
        if (rotated)
            rotation.rotate(m.RotationX, m.RotationY, m.RotationZ);
        for (int32_t t = 0; t < m.NrOfTriangles; t++) {
            const size_t base = 3 * static_cast<size_t>(t);
            // Drawn order a, c, b, as the frame emits it.
            const int32_t idx[3] = {m.Triangles[base], m.Triangles[base + 2], m.Triangles[base + 1]};
            bool valid = true, hidden = false;
            for (const int32_t v : idx) {
                // Once an index is out of range, valid stays false and the colour array is no
                // longer read, so a bad index never reaches it.
                valid = valid && v >= 0 && v < m.NrOfVertices;
                hidden = hidden || (valid && m.VertexColor[static_cast<size_t>(v)] < 0);
            }
            if (!valid || (hidden && !c.editingMode))
                continue;
            CutTriangle corners;
            for (int k = 0; k < 3; k++) {
                const auto i = static_cast<size_t>(idx[k]);
                corners[static_cast<size_t>(k)] = {m.VertexX[i], m.VertexY[i], m.VertexZ[i]};
            }
            if (cut.nrOfPlanes > 0 && !cutTriangle(cut, corners))
                continue;
            Vec e[3];
            for (int k = 0; k < 3; k++) {
                // Centred, rotated by the mesh's rotation and mirrored along z, as drawn.
                const auto& p = corners[static_cast<size_t>(k)];
                if (rotated) {
                    // The centre is not added back after the rotation, since drawMesh adds it only
                    // to subtract it again when emitting.
                    const C3dVector q = rotation * C3dVector(p[0] - m.CenterX, p[1] - m.CenterY, p[2] - m.CenterZ);
                    e[k] = eye({q.x, q.y, -q.z});
                } else {
                    e[k] = eye({p[0] - m.CenterX, p[1] - m.CenterY, m.CenterZ - p[2]});
                }
            }
            if (c.backFaceCulling) {
                // Front faces run clockwise on screen: their normal by the right-hand rule points
                // away from the eye.
                const Vec n = crossOf(sub(e[1], e[0]), sub(e[2], e[0]));
                // The perspective eye is at the origin, so e[0] itself is the line of sight; the
                // orthographic one is (0, 0, -1), which leaves -n[2]. Triangles seen edge-on give
                // 0 and are skipped too.
                const double facing = c.perspective ? dot(n, e[0]) : -n[2];
                if (facing <= 0.0)
                    continue;
            }
            const double s = rayHit(origin, dir, e[0], e[1], e[2]);
            if (s < 0.0)
                continue;
            const Vec hit{origin[0] + s * dir[0], origin[1] + s * dir[1], origin[2] + s * dir[2]};
            // Depth along the eye's axis, not distance along the ray, is compared, so both
            // projections use the measure of the near and far planes. At equal depth the earlier
            // triangle stays.
            const double depth = -hit[2];
            if (depth < c.nearPlane || depth > c.farPlane || depth >= bestDepth)
                continue;
            bestDepth = depth;
            best = {mi, t, depth};
        }
    }
    return best;
}
