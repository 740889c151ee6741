#pragma once
// ROIs between the functional and the anatomical grid: drawing ROIs into an 8-bit label volume on
// the anatomical grid, and turning volumes of interest into functional voxel lists. Both use one
// pair of transforms and, for Talairach space, the piecewise-linear Talairach mapping.

#include "core/Geometry.h"
#include "realtime/outputs/RoiOutputFiles.h"

#include <QVector>

#include <span>
#include <vector>

struct VOISet;

// The eight landmarks of a subject (AC, PC, anterior, posterior, superior, inferior, two lateral)
// and their positions on the standard Talairach grid, three ints each.
struct TalairachFrame {
    int landmarks[8][3] = {};
    int standard[8][3] = {};
};

// Axis 0..2, a point of the subject's AC-PC space to the Talairach grid (single precision,
// truncated); a collapsed landmark pair maps its whole side onto the landmark.
int talairachForward(const TalairachFrame& frame, int axis, float a);
// The Talairach grid to AC-PC space, single precision.
float talairachInverse(const TalairachFrame& frame, int axis, float t);
// The same with the final product and sum in double precision (used by the label volume).
double talairachInverseDouble(const TalairachFrame& frame, int axis, float t);

// The transforms between functional and anatomical voxel offsets (both taken from their grid
// centres). alignment maps functional offsets in mm to anatomical voxel offsets (the inverse of the
// anatomical frame times the functional frame); voxelSize is the functional voxel size in mm.
struct GridTransforms {
    C3dMatrix functionalToAnatomical; // alignment x diag(voxelSize)
    C3dMatrix anatomicalToFunctional; // diag(1 / voxelSize) x rigid inverse of alignment
};
GridTransforms gridTransforms(const C3dMatrix& alignment, float voxelX, float voxelY, float voxelZ);

struct LabelSpace {
    VolumeGrid functional;
    VolumeGrid anatomical;
    int overlayMode = 0; // 3: the anatomical grid is the Talairach grid
    bool flipSlices = false;
    TalairachFrame talairach;
};

struct RoiVoxelSpan {
    std::span<const int> columns, rows, slices;
};

// Draws ROI r (1-based, written as r & 255) into labels (anatomical.voxels() bytes, x fastest):
// an anatomical voxel takes the label when the trilinear interpolation of the ROI's functional
// mask (225 on its voxels) at its functional position, truncated, is above 100. Only the ROI's
// bounding box, enlarged by 2 voxels below and 3 above, is resampled; later ROIs overwrite
// earlier ones.
void drawRoiLabel(const RoiVoxelSpan& roi, int label, const LabelSpace& space, const GridTransforms& transforms,
                  unsigned char* labels);

// A VOI as a ROI of functional voxels, with the rectangle of its plot (0-based, inclusive).
struct VoiAsRoi {
    QVector<int> columns, rows, slices;
    int slice = 0;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int voxelsOutsideAnatomy = 0; // not marked in the labels, but still mapped
};
// VOI v of the set: its voxels (Talairach mm relative to the AC when the set's reference space is 3)
// are marked with v + 1 in labels where they lie in the anatomical grid, and mapped to the
// functional grid; every mapped voxel inside it is listed (several VOI voxels may give the same
// functional voxel). radiological: the anatomical document's convention.
VoiAsRoi voiAsRoi(const VOISet& set, int v, const LabelSpace& space, const GridTransforms& transforms,
                  bool radiological, unsigned char* labels);
