/*
 * Works out which slice planes cut a mesh and applies them to single triangles. meshCutOf builds
 * the cut from the mesh's slice settings, and cutTriangle then uses it on the corner positions of
 * one triangle, changing them in place. One plane removes a half space, two planes remove just the
 * quarter beyond both.
 */
#include "surfaces/MeshCutting.h"

namespace {

bool beyond(const CutPlane& p, float u) {
    return p.half == 0 ? u > p.position : u < p.position;
}

int countBeyond(const CutPlane& p, const CutTriangle& t) {
    int n = 0;
    for (const auto& c : t)
        n += beyond(p, c[static_cast<size_t>(p.axis)]) ? 1 : 0;
    return n;
}

// Moves a corner along the plane's axis alone: with position 100 and half 0, x = 104 becomes 100
// while y and z stay.
void flatten(const CutPlane& p, CutTriangle& t) {
    for (auto& c : t)
        if (beyond(p, c[static_cast<size_t>(p.axis)]))
            c[static_cast<size_t>(p.axis)] = p.position;
}

} // namespace

MeshCut meshCutOf(const SurfaceMesh& m) {
    MeshCut cut;
    if (!m.TextureSlicesShown)
        return cut;
    const CutPlane sag{2, static_cast<float>(m.TextureSliceSAGPos), m.CuttedHalfSAG};
    const CutPlane cor{0, static_cast<float>(m.TextureSliceCORPos), m.CuttedHalfCOR};
    const CutPlane tra{1, static_cast<float>(m.TextureSliceTRAPos), m.CuttedHalfTRA};
    auto two = [&](const CutPlane& a, const CutPlane& b) {
        cut.nrOfPlanes = 2;
        cut.planes = {a, b};
    };
    if (m.TextureSliceCOR && m.TextureSliceTRA)
        two(cor, tra);
    else if (m.TextureSliceCOR && m.TextureSliceSAG)
        two(cor, sag);
    else if (m.TextureSliceTRA && m.TextureSliceSAG)
        two(tra, sag);
    else if (m.TextureSliceCOR || m.TextureSliceTRA || m.TextureSliceSAG) {
        cut.nrOfPlanes = 1;
        cut.planes[0] = m.TextureSliceCOR ? cor : m.TextureSliceTRA ? tra : sag;
    }
    return cut;
}

bool cutTriangle(const MeshCut& cut, CutTriangle& t) {
    if (cut.nrOfPlanes == 1) {
        if (countBeyond(cut.planes[0], t) == 3)
            return false;
        flatten(cut.planes[0], t);
        return true;
    }
    if (cut.nrOfPlanes == 2) {
        const CutPlane &a = cut.planes[0], &b = cut.planes[1];
        const int na = countBeyond(a, t), nb = countBeyond(b, t);
        if (na == 3 && nb == 3)
            return false;
        // With no corner beyond one of the planes, the triangle lies outside the removed quarter
        // and stays as it is.
        if (na == 0 || nb == 0)
            return true;
        // The triangle is wholly beyond a and straddles b, so b is the edge of the quarter it
        // crosses: with nb = 1, that one corner is pulled onto b.
        if (na == 3)
            flatten(b, t);
        else if (nb == 3)
            flatten(a, t);
    }
    return true;
}
