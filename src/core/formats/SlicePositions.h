#pragma once
// Slice-position (.pos) files and the rigid relation between a functional and an anatomical slab.

#include "core/Geometry.h"
#include "core/SlicePositionInfo.h"

#include <QString>

// Reads the words of a POS file into positions: the centres (from version 3 on), the row and
// column directions, the matrix, the fields of view, the thickness and the gap. False, with
// positions unchanged, when the text ends early, a number does not parse or is not finite, or a
// count, field of view or thickness is negative.
bool parsePosFile(const QString& text, SlicePositionInfo& positions);

// A scanner-space vector (x, y, z) in the system's internal axes: (y, -z, x).
C3dVector scannerToInternal(const float v[3]);

// The slab's centre (middle of the first and the last slice centre) and its rotation, whose
// columns are the normalised row direction, column direction and their normal, all internal.
// False when a direction has no length.
bool slabFrame(const SlicePositionInfo& slab, C3dMatrix& rotation, C3dVector& centre);

// transpose(R_A) x T(-c_A) x T(c_F) x R_F: functional slab coordinates into anatomical ones.
// False, with out unchanged, when a slab has no directions.
bool fmrToVmrMatrix(const SlicePositionInfo& anatomy, const SlicePositionInfo& functional, C3dMatrix& out);

// invertRigid(vmrTransform) x fmrToVmr: the slab relation seen from the transformed anatomy.
C3dMatrix anatomyToFunctionalMatrix(const C3dMatrix& vmrTransform, const C3dMatrix& fmrToVmr);

// diag(1 / pixelWidth, 1 / pixelHeight, 1 / sliceDistance) x invertRigid(anatomyToFunctional):
// anatomical cube coordinates into functional voxel offsets from the slab centre.
C3dMatrix anatomyToFunctionalVoxels(const C3dMatrix& anatomyToFunctional, float pixelWidth, float pixelHeight,
                                    float sliceDistance);

extern const char* const posOpenFailedMessage; // %1: the path
extern const char* const posDamagedMessage;    // %1: the path
