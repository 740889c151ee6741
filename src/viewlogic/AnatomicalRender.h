#pragma once
// The anatomical three-plane picture: the planes z, x and y through the cursor of an 8-bit volume
// in three quarters of a 512 x 512 picture, with the functional maps sampled trilinearly at every
// anatomical voxel and the 3-D functional volume's ROI labels in ROI colours.

#include "core/Geometry.h"
#include "viewlogic/MapColour.h"
#include "viewlogic/MosaicRender.h"

#include <QColor>
#include <QImage>

inline constexpr int anatomicalPictureSize = 512;

// The eight landmarks of the Talairach boxes in AC-PC space (acpc) and in Talairach space
// (talairach), in the order AC, PC, AP, PP, SP, IP and the two lateral points.
struct TalairachLandmarks {
    int acpc[8][3];
    int talairach[8][3];
};

// A Talairach-space voxel carried back into AC-PC space, piecewise linear per axis.
C3dVector talairachToACPC(const C3dVector& p, const TalairachLandmarks& landmarks);

// How an anatomical voxel finds its functional position.
struct FunctionalSampling {
    int columns = 0; // functional grid
    int rows = 0;
    int slices = 0;
    bool flipSlices = false;
    // VMR view: p - 127.5 through vmrToFmrMatrix (after the Talairach boxes when talairach is set).
    bool throughAlignment = true;
    C3dMatrix vmrToFmrMatrix;
    bool talairach = false;
    TalairachLandmarks landmarks{};
    // EPI view: per axis (offset - anatomicalCentre) x inverseVoxelSize + functionalCentre.
    float inverseVoxelSize[3] = {1.0f, 1.0f, 1.0f};
    float anatomicalCentre[3] = {127.5f, 127.5f, 127.5f};
    float functionalCentre[3] = {31.5f, 5.0f, 31.5f};
};

// Functional column u, row w and slice t of anatomical voxel (x, y, z).
struct FunctionalPosition {
    float column;
    float row;
    float slice;
};
FunctionalPosition functionalPositionOf(int x, int y, int z, const FunctionalSampling& sampling);
// The same through the alignment for a point between voxels (a surface vertex).
FunctionalPosition functionalPositionOfPoint(const C3dVector& point, const FunctionalSampling& sampling);

// Trilinear samples of the shown maps at a functional position; false (no map colour) when the
// position lies outside: both u0 and u0 + 1, w0 and w0 + 1, t0 and t0 + 1 must be inside, where
// the half voxel below slice 0 snaps to slice 0. values[k] gets map k's sample, and
// largestCluster the largest cluster size of the eight voxels when clusterSizes are given.
struct TrilinearSample {
    float values[viewMaxShownMaps] = {};
    int largestCluster = 0;
};
bool sampleMapsTrilinear(const FunctionalPosition& position, const ShownMapVolumes& maps, int columns, int rows,
                         int slices, TrilinearSample& sample);

// One map at (column, row, slice): the same as above for a single float volume; NaN outside.
float trilinearSample(const float* map, int columns, int rows, int slices, const FunctionalPosition& position);

// The map colour entry of the voxel or -1: sampling, the cluster test when the threshold is not 1
// and the colour coding.
int mapColourAtVoxel(int x, int y, int z, const FunctionalSampling& sampling, const ShownMapVolumes& maps);
// The same at a functional position.
int mapColourAtPosition(const FunctionalPosition& position, const FunctionalSampling& sampling,
                        const ShownMapVolumes& maps);

struct AnatomicalInput {
    const unsigned char* volume = nullptr; // X x Y x Z, x fastest
    int X = 0;
    int Y = 0;
    int Z = 0;
    float cursorX = 0.0f;
    float cursorY = 0.0f;
    float cursorZ = 0.0f;
    // ROI labels of the 3-D functional volume (same layout), VMR view only; may be null.
    const unsigned char* functionalVolume = nullptr;
    // Maps sampled onto the anatomy; null or count 0: none.
    const FunctionalSampling* sampling = nullptr;
    const ShownMapVolumes* maps = nullptr;
    const ViewColorTables* colours = nullptr;
    // Colours of the ROI indices 246..255: roiColours[i] for i < roiCount, white for the others.
    const QColor* roiColours = nullptr;
    int roiCount = 0;
};

// The 256-entry colour table of the picture: 0-9 black, 10-225 grey, 226-245 map colours,
// 246-255 ROI colours.
void anatomicalColourTable(const AnatomicalInput& input, QRgb table[256]);

// Colour index of voxel (x, y, z) with the volume value v.
int anatomicalColourIndex(const AnatomicalInput& input, int x, int y, int z);

// Plane offset of the two right quarters: (max(X, Y) - Z) / 2 when Z is smaller, else 0.
int planeOffset(int X, int Y, int Z);

// The 512 x 512 RGB32 picture; the lower-left quarter and everything outside the planes black.
void renderAnatomicalPicture(const AnatomicalInput& input, QImage& picture);
