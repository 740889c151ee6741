/*
 * Carries ROIs across the functional and anatomical grids in both directions. Either way a voxel
 * index becomes an offset from its grid's centre, goes through one matrix of GridTransforms, and
 * gets the other grid's centre added back. drawRoiLabel paints a functional voxel list into the
 * label volume, while voiAsRoi marks a VOI there and lists the functional voxels it reaches. With
 * overlayMode 3 the Talairach functions sit between the anatomical index and the matrix. Both
 * write into the caller's label buffer without clearing it, so where ROIs overlap the order of the
 * calls decides which label remains.
 */
#include "realtime/outputs/RoiAnatomy.h"

#include "core/formats/VoiFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Standard Talairach distances in mm: AC to anterior, AC to PC, PC to posterior, AC to superior,
// AC to inferior, AC to either lateral edge.
constexpr float acToAnterior = 70.0f;
constexpr float acToPC = 23.0f;
constexpr float pcToPosterior = 79.0f;
constexpr float acToSuperior = 74.0f;
constexpr float acToInferior = 42.0f;
constexpr float acToLateral = 68.0f;

// These are row numbers into both arrays of TalairachFrame, so their order must match the order in
// which the rows are filled.
enum Landmark { AC, PC, Anterior, Posterior, Superior, Inferior, LateralHigh, LateralLow };

// One linear piece of an axis: t = standardOrigin + (a - subjectOrigin) x standardDistance /
// subjectDistance, and back.
struct Piece {
    int subjectOrigin;
    int standardOrigin;
    int subjectDistance; // signed, as the landmarks give it
    float standardDistance;
};

// The piece of axis that holds a subject coordinate (forward) or a grid coordinate (inverse).
Piece pieceOf(const TalairachFrame& f, int axis, float value, bool onGrid) {
    // The piece is chosen by comparing value with landmarks of its own space: the subject's when
    // going forward, the standard ones when going back. A value exactly on the AC gives the same
    // result from either neighbouring piece, since both pass through it.
    const int ac = f.landmarks[AC][axis];
    const int tac = f.standard[AC][axis];
    const float acSide = static_cast<float>(onGrid ? tac : ac);
    if (axis == 0) {
        const int pc = f.landmarks[PC][0];
        const int tpc = f.standard[PC][0];
        if (value <= acSide)
            return {ac, tac, ac - f.landmarks[Anterior][0], acToAnterior};
        if (value <= static_cast<float>(onGrid ? tpc : pc))
            return {ac, tac, pc - ac, acToPC};
        // Behind the PC the piece is hinged on the PC and not on the AC, because the stretch
        // between the two has a scale of its own and the pieces have to meet at the PC.
        return {pc, tpc, f.landmarks[Posterior][0] - pc, pcToPosterior};
    }
    if (axis == 1) {
        if (value <= acSide)
            return {ac, tac, ac - f.landmarks[Superior][1], acToSuperior};
        return {ac, tac, f.landmarks[Inferior][1] - ac, acToInferior};
    }
    if (value <= acSide)
        return {ac, tac, ac - f.landmarks[LateralLow][2], acToLateral};
    return {ac, tac, f.landmarks[LateralHigh][2] - ac, acToLateral};
}

// A float as an int, truncated; values beyond the int range (and NaN) land far outside any grid.
int clampedTrunc(double v) {
    // Written as a negation so that NaN, which fails every comparison, is caught here. Converting
    // NaN or an out-of-range number to int is undefined, and the limit of 100000000 also leaves
    // room for the small margins added to box edges later.
    if (!(v > -1.0e8))
        return -100000000;
    if (v > 1.0e8)
        return 100000000;
    return static_cast<int>(v);
}

int clampedRound(double v) {
    // Halves round upwards, so 2.5 gives 3 and -0.5 gives 0. Because of the floor, -0.9 becomes -1
    // and stays outside a grid, where plain truncation would move it to 0.
    return clampedTrunc(std::floor(v + 0.5));
}

C3dVector transformed(const C3dMatrix& m, float x, float y, float z) {
    return m * C3dVector(x, y, z);
}

// Starts inverted, so the first widen sets both ends. Since widen changes the three axes together,
// looking at axis 0 is enough to tell whether any point was added.
struct Box {
    int low[3] = {INT_MAX, INT_MAX, INT_MAX};
    int high[3] = {INT_MIN, INT_MIN, INT_MIN};

    void widen(int x, int y, int z) {
        const int p[3] = {x, y, z};
        for (int a = 0; a < 3; a++) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    bool empty() const { return low[0] > high[0]; }
};

float centre(int size) {
    // The middle in index units, which falls between two voxels for an even size: 64 gives 31.5
    // and 5 gives 2.
    return static_cast<float>(size - 1) / 2.0f;
}

// The ROI's functional mask at (fx, fy, fz) by trilinear interpolation, or -1 when an interpolation
// neighbour lies outside the grid.
float interpolatedMask(const std::vector<unsigned char>& mask, const VolumeGrid& g, float fx, float fy, float fz) {
    // The upper bounds are strict and one below the size because the voxel at x + 1, y + 1, z + 1
    // is read as well. With 64 columns, 62.9 is accepted and 63.0 is not; NaN is rejected too.
    if (!(fx >= 0.0f && fx < static_cast<float>(g.columns - 1) && fy >= 0.0f && fy < static_cast<float>(g.rows - 1) &&
          fz >= 0.0f && fz < static_cast<float>(g.slices - 1)))
        return -1.0f;
    const int x = static_cast<int>(fx), y = static_cast<int>(fy), z = static_cast<int>(fz);
    const float dx = fx - static_cast<float>(x), dy = fy - static_cast<float>(y), dz = fz - static_cast<float>(z);
    const auto m = [&](int i, int j, int k) { return static_cast<float>(mask[g.index(x + i, y + j, z + k)]); };
    const float front =
        (m(0, 0, 0) * (1 - dx) + m(1, 0, 0) * dx) * (1 - dy) + (m(0, 1, 0) * (1 - dx) + m(1, 1, 0) * dx) * dy;
    const float back =
        (m(0, 0, 1) * (1 - dx) + m(1, 0, 1) * dx) * (1 - dy) + (m(0, 1, 1) * (1 - dx) + m(1, 1, 1) * dx) * dy;
    return front * (1 - dz) + back * dz;
}

} // namespace

int talairachForward(const TalairachFrame& frame, int axis, float a) {
    const Piece p = pieceOf(frame, axis, a, false);
    // Guards the division below. Otherwise the offset is rescaled: with the AC at 128, the PC at
    // 153 and the standard AC at 128, a = 140.5 gives 12.5 x 23 / 25 = 11.5, so 139.5 and,
    // truncated, 139.
    if (p.subjectDistance == 0)
        return p.standardOrigin;
    const float offset =
        (a - static_cast<float>(p.subjectOrigin)) * p.standardDistance / static_cast<float>(p.subjectDistance);
    return clampedTrunc(static_cast<float>(p.standardOrigin) + offset);
}

float talairachInverse(const TalairachFrame& frame, int axis, float t) {
    // No test for a zero subjectDistance is needed here, as it is only a factor: the whole piece
    // then lands on subjectOrigin. The divisor is one of the nonzero standard distances.
    const Piece p = pieceOf(frame, axis, t, true);
    return static_cast<float>(p.subjectOrigin) +
           (t - static_cast<float>(p.standardOrigin)) * static_cast<float>(p.subjectDistance) / p.standardDistance;
}

double talairachInverseDouble(const TalairachFrame& frame, int axis, float t) {
    const Piece p = pieceOf(frame, axis, t, true);
    // The quotient is still formed in single precision and only then widened, so results can
    // differ in the last digits from a calculation done in double throughout.
    const float scale = static_cast<float>(p.subjectDistance) / p.standardDistance;
    return static_cast<double>(p.subjectOrigin) +
           static_cast<double>(t - static_cast<float>(p.standardOrigin)) * static_cast<double>(scale);
}

GridTransforms gridTransforms(const C3dMatrix& alignment, float voxelX, float voxelY, float voxelZ) {
    // A voxel size that is not positive would make the functional grid degenerate; 1 mm keeps it usable.
    const auto usable = [](float size) { return size > 0.0f ? size : 1.0f; };
    GridTransforms t;
    t.functionalToAnatomical = alignment;
    t.functionalToAnatomical.scale(usable(voxelX), usable(voxelY), usable(voxelZ));
    C3dMatrix inverse = alignment;
    // The rigid inverse holds for rotation and translation only, so it is taken from alignment
    // before any voxel size enters. The sizes are undone by a separate matrix.
    inverse.invertRigid();
    C3dMatrix reciprocal;
    reciprocal.scale(1.0f / usable(voxelX), 1.0f / usable(voxelY), 1.0f / usable(voxelZ));
    // Applied to a vector, the right-hand factor acts first: the anatomical offset becomes
    // millimetres, then voxels. With 3 mm voxels, 6 mm becomes 2.
    t.anatomicalToFunctional = reciprocal * inverse;
    return t;
}

void drawRoiLabel(const RoiVoxelSpan& roi, int label, const LabelSpace& space, const GridTransforms& transforms,
                  unsigned char* labels) {
    const VolumeGrid& fg = space.functional;
    const VolumeGrid& ag = space.anatomical;
    const std::size_t n = std::min({roi.columns.size(), roi.rows.size(), roi.slices.size()});
    std::vector<unsigned char> mask(static_cast<std::size_t>(std::max<qint64>(fg.voxels(), 0)), 0);
    const float fc[3] = {centre(fg.columns), centre(fg.rows), centre(fg.slices)};
    const float ac[3] = {centre(ag.columns), centre(ag.rows), centre(ag.slices)};

    Box box;
    for (std::size_t i = 0; i < n; i++) {
        const int x = roi.columns[i], y = roi.rows[i];
        // The mask is filled in the slice order the transforms work in, so the sampling loop below
        // needs no flip. With 30 slices, slice 0 goes to 29.
        const int z = space.flipSlices ? fg.slices - 1 - roi.slices[i] : roi.slices[i];
        if (fg.contains(x, y, z))
            mask[fg.index(x, y, z)] = 225;
        const C3dVector p = transformed(transforms.functionalToAnatomical, static_cast<float>(x) - fc[0],
                                        static_cast<float>(y) - fc[1], static_cast<float>(z) - fc[2]);
        box.widen(clampedTrunc(p.x + ac[0]), clampedTrunc(p.y + ac[1]), clampedTrunc(p.z + ac[2]));
    }
    if (box.empty())
        return;
    const bool talairach = space.overlayMode == 3;
    const int dims[3] = {ag.columns, ag.rows, ag.slices};
    int from[3], to[3];
    for (int a = 0; a < 3; a++) {
        int low = box.low[a], high = box.high[a];
        if (talairach) {
            // The box was collected in untransformed anatomical positions, while under overlayMode
            // 3 the loop walks the Talairach grid, so its ends have to be mapped there first.
            low = talairachForward(space.talairach, a, static_cast<float>(low));
            high = talairachForward(space.talairach, a, static_cast<float>(high));
        }
        // The upper end is exclusive: a box from 10 to 12 is sampled from 8 to 14. A box wholly
        // outside the volume leaves from at or above to, and nothing is drawn.
        from[a] = std::max(low - 2, 0);
        to[a] = std::min(high + 3, dims[a]);
    }

    const unsigned char value = static_cast<unsigned char>(label & 255);
    for (int z = from[2]; z < to[2]; z++)
        for (int y = from[1]; y < to[1]; y++)
            for (int x = from[0]; x < to[0]; x++) {
                float offset[3];
                const int v[3] = {x, y, z};
                // Each target voxel looks up its source position, rather than each ROI voxel being
                // projected, so enlarging leaves no holes in the label.
                for (int a = 0; a < 3; a++)
                    offset[a] =
                        talairach
                            ? static_cast<float>(talairachInverseDouble(space.talairach, a, static_cast<float>(v[a])) -
                                                 static_cast<double>(ac[a]))
                            : static_cast<float>(v[a]) - ac[a];
                const C3dVector f = transformed(transforms.anatomicalToFunctional, offset[0], offset[1], offset[2]);
                const float sample = interpolatedMask(mask, fg, f.x + fc[0], f.y + fc[1], f.z + fc[2]);
                // A sample has to reach 101 of 225, a weight of about 0.45 on marked voxels, so
                // the label extends slightly past the midpoint between a marked and an unmarked
                // voxel.
                if (sample >= 0.0f && static_cast<int>(sample) > 100)
                    labels[ag.index(x, y, z)] = value;
            }
}

VoiAsRoi voiAsRoi(const VOISet& set, int v, const LabelSpace& space, const GridTransforms& transforms,
                  bool radiological, unsigned char* labels) {
    VoiAsRoi roi;
    const VolumeGrid& fg = space.functional;
    const VolumeGrid& ag = space.anatomical;
    const qint64 available = set.coordinates.size() / 3;
    // value() gives 0 for an index outside its list, and both ends are clamped to the complete
    // coordinate triples present. A v outside the set or a negative count therefore yields an
    // empty ROI, and a count that is too large is cut short.
    const qint64 first = std::clamp<qint64>(set.firstVoxel.value(v), 0, available);
    const qint64 last = std::clamp<qint64>(first + std::max(set.voxelCounts.value(v), 0), first, available);
    const float fc[3] = {centre(fg.columns), centre(fg.rows), centre(fg.slices)};
    const float ac[3] = {centre(ag.columns), centre(ag.rows), centre(ag.slices)};
    const int(&subjectAC)[3] = space.talairach.landmarks[AC];
    const bool talairachVOI = set.referenceSpace == 3;
    const unsigned char value = static_cast<unsigned char>((v + 1) & 255);

    Box box;
    for (qint64 i = first; i < last; i++) {
        const int a = set.coordinates[3 * i], b = set.coordinates[3 * i + 1], c = set.coordinates[3 * i + 2];
        int p[3] = {a, b, c};
        if (talairachVOI) {
            p[0] = space.talairach.standard[AC][0] - b;
            p[1] = subjectAC[1] - c;
            p[2] = radiological ? subjectAC[2] - a : subjectAC[2] + a;
        }
        if (ag.contains(p[0], p[1], p[2]))
            labels[ag.index(p[0], p[1], p[2])] = value;
        else
            roi.voxelsOutsideAnatomy++;
        float offset[3];
        for (int k = 0; k < 3; k++)
            offset[k] = (space.overlayMode == 3 ? talairachInverse(space.talairach, k, static_cast<float>(p[k]))
                                                : static_cast<float>(p[k])) -
                        ac[k];
        const C3dVector f = transformed(transforms.anatomicalToFunctional, offset[0], offset[1], offset[2]);
        float fz = f.z + fc[2];
        // The transforms give the slice in flipped order, so it is turned back before rounding to
        // list the slice number the functional data uses.
        if (space.flipSlices)
            fz = static_cast<float>(fg.slices - 1) - fz;
        const int x = clampedRound(f.x + fc[0]), y = clampedRound(f.y + fc[1]), z = clampedRound(fz);
        if (!fg.contains(x, y, z))
            continue;
        roi.columns.append(x);
        roi.rows.append(y);
        roi.slices.append(z);
        box.widen(x, y, z);
    }
    // When no voxel reached the functional grid, the slice and the rectangle keep their zeros.
    // Otherwise the slice is the middle of the range, rounded up: slices 4 to 7 give 5.5 and so 6.
    if (!box.empty()) {
        roi.slice = clampedRound((box.low[2] + box.high[2]) * 0.5);
        roi.left = box.low[0];
        roi.right = box.high[0];
        roi.top = box.low[1];
        roi.bottom = box.high[1];
    }
    return roi;
}
