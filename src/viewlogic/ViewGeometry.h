#pragma once
// Geometry of the slice view's pictures: the voxel under a mouse position, the cursor cross-hairs,
// the functional ROI boxes on the three planes and the text of the space label.

#include "core/VolumeGrid.h"

#include <QLine>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// rnd(v): the integer part of v + 0.5.
int roundToPixel(double v);

// The voxel under a widget position of a mosaic of columns x rows tiles of voxelColumns x voxelRows
// voxels, scaled uniformly into the widget; inside when the point lies within a tile's matrix (the
// tile may lie beyond the mosaic).
struct MosaicVoxel {
    int x = 0;
    int y = 0;
    int tileColumn = 0;
    int tileRow = 0;
    bool inside = false;
};
MosaicVoxel mosaicPositionToVoxel(QPoint position, QSize widget, int columns, int rows, int voxelColumns,
                                  int voxelRows);

// The anatomical voxel under a widget position of the three-plane picture (picture size image,
// scaled uniformly into the widget), with the panel column and row; cursor coordinates truncated.
struct PlaneVoxel {
    int x = 0;
    int y = 0;
    int z = 0;
    int panelColumn = 0;
    int panelRow = 0;
    bool inside = false;
};
PlaneVoxel slicePositionToVoxel(QPoint position, QSize widget, QSize image, int X, int Y, int Z, float cursorX,
                                float cursorY, float cursorZ);

// The cross-hair of one plane: four arms and the centre square (corners inclusive).
struct CrossHair {
    QLine arms[4]; // left, right, upper, lower
    QRect centre;
};
struct CrossHairInput {
    int X = 256; // dimX, dimY, dimZ of the anatomical document
    int Y = 256;
    int Z = 256;
    float cursorX = 0.0f;
    float cursorY = 0.0f;
    float cursorZ = 0.0f;
    unsigned int armLength = 256; // voxels
    int gap = 10;                 // pixels
    int penWidth = 1;
    int pixmapWidth = 512;
};
// The SAG, COR and TRA cross-hairs, in this order.
void planeCrossHairs(const CrossHairInput& input, CrossHair hairs[3]);

// A functional ROI rectangle as a box of anatomical voxels in the volume built from the functional
// data: columns on z, rows on x, slices on y.
struct FunctionalROIBox {
    int x1, x2, y1, y2, z1, z2;
};
// fromSlice, left, right, top, bottom 1-based as the ROI stores them; m the multi-slice count;
// flipSlices: the functional slices lie in reverse order in the volume.
FunctionalROIBox functionalROIBox(int fromSlice, int left, int right, int top, int bottom, int m,
                                  const VolumeGrid& grid, bool flipSlices);

// The label naming the shown space; empty when none is drawn.
struct SpaceLabelState {
    int overlayOnVMRMode = 0;
    bool coregistrationMode = false;
    bool acpcChosen = false;
    int anatomicalViewContent = 0;
    bool overlayInplaneData = false;
    QString acpcVMRFile;
};
QString spaceLabelText(const SpaceLabelState& state);
