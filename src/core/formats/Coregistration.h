#pragma once
// The steps of the anatomy-to-anatomy coregistration around the registration itself: the view
// transform taken from the registration result, and the resampling of the moving cube with it.

#include "core/Geometry.h"

#include <QString>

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

// The three names of the coregistration dialog checked before any work starts: the source an
// intra-session anatomy (.vmr of at most 256 voxels a side, or an ANALYZE .img with its .hdr), the
// target a .vmr of exactly 256^3 voxels, and a name for the transformation file. Empty when they
// can be used; else the reason, naming the field and the file.
QString coregistrationInputProblem(const QString& source, const QString& target, const QString& resultName);

// The rigid transformation held by a view transform [A | -d], in the terms a researcher reads:
// the source's shift relative to the target (millimetres, the cube's voxels being 1 mm) and the
// angles of A = Rx Ry Rz (degrees).
struct RigidMotion {
    double shiftMm[3] = {0.0, 0.0, 0.0};
    double rotationDegrees[3] = {0.0, 0.0, 0.0};
};
RigidMotion rigidMotionOfViewTransform(const C3dMatrix& view);

// How well two cubes agree where both hold tissue (both voxels above 0): Pearson's correlation of
// the grey values and the root mean square of their difference.
struct OverlapFit {
    qint64 voxels = 0;
    double correlation = 0.0;
    double rmsDifference = 0.0;
};
OverlapFit overlapFit(const unsigned char* a, const unsigned char* b, qint64 count);

// What the command ends with in the information pane.
struct CoregistrationOutcome {
    QString source;
    QString target;
    bool finished = false; // false: the registration failed and nothing was written
    bool aborted = false;  // the user stopped it; the last stored transformation was used
    RigidMotion motion;
    OverlapFit fit;
    QString transformationFile; // empty when none was written
    QString settingsFile;       // empty when the settings were not written
};
QString coregistrationReportHtml(const CoregistrationOutcome& outcome, int fontSize);
