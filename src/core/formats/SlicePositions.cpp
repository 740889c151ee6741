/*
 * Turns slice-position text into a slab description, and slab descriptions into matrices between
 * functional and anatomical coordinates. slabFrame gives each slab a rotation and a centre in
 * internal axes; fmrToVmrMatrix joins two such frames, and the last two functions add the
 * anatomy's own transformation and the step to voxel units. Matrices are row-major and act on
 * column vectors, so the rightmost factor applies first.
 */
#include "core/formats/SlicePositions.h"

#include "core/TextWords.h"

const char* const posOpenFailedMessage = "ERROR: Can not open POS file: \"%1\" !";
const char* const posDamagedMessage = "ERROR: Can not read POS file: \"%1\" - unexpected end or tokens!";

namespace {

// A key and a finite number: "nan" and "inf" would pass through every matrix built from the slab.
bool keyFiniteFloat(TextWords& in, float& value) {
    return in.skip() && in.finiteFloatValue(value);
}

bool readTriple(TextWords& in, float v[3]) {
    return keyFiniteFloat(in, v[0]) && keyFiniteFloat(in, v[1]) && keyFiniteFloat(in, v[2]);
}

C3dMatrix translation(const C3dVector& t) {
    // Only the last column is set; the rest relies on a new C3dMatrix being the identity.
    C3dMatrix m;
    m.m[3] = t.x;
    m.m[7] = t.y;
    m.m[11] = t.z;
    return m;
}

} // namespace

bool parsePosFile(const QString& text, SlicePositionInfo& positions) {
    // Work happens on a copy, so a failure leaves positions untouched and values the file lacks
    // keep what the caller had.
    SlicePositionInfo p = positions;
    TextWords in(text);
    QString key;
    int version = 1;
    int ignored = 0;
    if (!in.next(key))
        return false;
    if (key.toUpper() == QLatin1String("FILEVERSION:")) {
        if (!in.intValue(version))
            return false;
    } else if (!in.intValue(ignored)) {
        // A file without a version line starts directly with a key and an integer. The integer is
        // read just to move past it, and version stays 1.
        return false;
    }
    if (version >= 2 && !(in.skip() && in.skip() && in.keyInt(ignored)))
        return false;
    float firstCentre[3];
    if (!readTriple(in, firstCentre))
        return false;
    // Before version 3 the triple just read is dropped and both slice centres keep the caller's
    // values. From version 3 on it is the first slice's centre, and the last slice's follows.
    if (version >= 3) {
        for (int i = 0; i < 3; i++)
            p.slice1Center[i] = firstCentre[i];
        if (!readTriple(in, p.sliceNCenter))
            return false;
    }
    if (!readTriple(in, p.rowDir) || !readTriple(in, p.colDir) || !in.keyInt(p.nRows) || !in.keyInt(p.nCols) ||
        !keyFiniteFloat(in, p.fovRows) || !keyFiniteFloat(in, p.fovCols) || !keyFiniteFloat(in, p.sliceThickness) ||
        !keyFiniteFloat(in, p.gapThickness))
        return false;
    // Counts and sizes can not be negative.
    if (p.nRows < 0 || p.nCols < 0 || p.fovRows < 0 || p.fovCols < 0 || p.sliceThickness < 0)
        return false;
    positions = p;
    return true;
}

C3dVector scannerToInternal(const float v[3]) {
    // For example (1, 2, 3) becomes (2, -3, 1). This mapping reverses handedness.
    return C3dVector(v[1], -v[2], v[0]);
}

bool slabFrame(const SlicePositionInfo& slab, C3dMatrix& rotation, C3dVector& centre) {
    const float middle[3] = {(slab.slice1Center[0] + slab.sliceNCenter[0]) / 2.0f,
                             (slab.slice1Center[1] + slab.sliceNCenter[1]) / 2.0f,
                             (slab.slice1Center[2] + slab.sliceNCenter[2]) / 2.0f};
    C3dVector r = scannerToInternal(slab.rowDir);
    C3dVector u = scannerToInternal(slab.colDir);
    if (!r.normalize() || !u.normalize())
        return false;
    // The normal is taken after the axis change. Because that change reverses handedness, a normal
    // computed in scanner space and then mapped would point the opposite way. Parallel row and
    // column directions give a zero normal and are refused below.
    C3dVector n = cross(r, u);
    if (!n.normalize())
        return false;
    C3dMatrix m;
    const C3dVector columns[3] = {r, u, n};
    for (int c = 0; c < 3; c++) {
        m.m[c] = columns[c].x;
        m.m[4 + c] = columns[c].y;
        m.m[8 + c] = columns[c].z;
    }
    rotation = m;
    centre = scannerToInternal(middle);
    return true;
}

bool fmrToVmrMatrix(const SlicePositionInfo& anatomy, const SlicePositionInfo& functional, C3dMatrix& out) {
    C3dMatrix rotationA, rotationF;
    C3dVector centreA, centreF;
    if (!slabFrame(anatomy, rotationA, centreA) || !slabFrame(functional, rotationF, centreF))
        return false;
    C3dMatrix vmrFrame = rotationA;
    // The transpose serves as the inverse of the rotation, which holds as long as the row and
    // column directions are perpendicular.
    vmrFrame.transpose();
    vmrFrame *= translation(C3dVector(-centreA.x, -centreA.y, -centreA.z));
    const C3dMatrix fmrFrame = translation(centreF) * rotationF;
    out = vmrFrame * fmrFrame;
    return true;
}

C3dMatrix anatomyToFunctionalMatrix(const C3dMatrix& vmrTransform, const C3dMatrix& fmrToVmr) {
    C3dMatrix inverse = vmrTransform;
    inverse.invertRigid();
    return inverse * fmrToVmr;
}

C3dMatrix anatomyToFunctionalVoxels(const C3dMatrix& anatomyToFunctional, float pixelWidth, float pixelHeight,
                                    float sliceDistance) {
    C3dMatrix scaling;
    // Scaling is applied after the rigid inverse, since invertRigid could not undo a scaled
    // matrix. With a pixel width of 3, an offset of 12 becomes 4 voxels. The three sizes must not
    // be 0.
    scaling.scale(1.0f / pixelWidth, 1.0f / pixelHeight, 1.0f / sliceDistance);
    C3dMatrix inverse = anatomyToFunctional;
    inverse.invertRigid();
    return scaling * inverse;
}
