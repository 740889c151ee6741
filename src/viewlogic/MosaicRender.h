#pragma once
// The functional mosaic: slice images side by side in a grid of tiles starting at a chosen slice,
// with the shown maps drawn voxel by voxel over them. Pixels are written straight into the scan
// lines of one RGB32 picture.

#include "viewlogic/MapColour.h"

#include <QImage>

// The slices first..last a rectangle on slice spans with the multi-slice count m: the slice alone
// for m = 1, slice .. slice + 1 for 2, slice - 1 .. slice + 1 for 3, slice - 1 .. slice + 2 for 4.
struct SliceRange {
    int first;
    int last;
};
SliceRange multiSliceRange(int slice, int m);

// Where slice s shows in a mosaic of columns x rows tiles whose first tile shows firstSlice, the
// mosaic wrapping around after the last of nrOfSlices slices; shown is false when the slice falls
// in no tile.
struct TilePosition {
    int column = 0;
    int row = 0;
    bool shown = false;
};
TilePosition tileOfSlice(int slice, int firstSlice, int nrOfSlices, int columns, int rows);

// The shown maps of an overlay: K maps, each nrOfSlices x rows x columns floats (slice, row,
// column order) with its display mode. Contrast maps carry a cluster test; plug-in maps do not.
struct ShownMapVolumes {
    const float* maps[viewMaxShownMaps] = {};
    int modes[viewMaxShownMaps] = {};
    int count = 0;
    MapColouring colouring;
    // Cluster sizes per slice (columns x rows ints), clusterSliceCount arrays. With requireClusterSizes
    // a slice without its array gets no overlay; a threshold other than 1 drops voxels in smaller
    // clusters.
    const int* const* clusterSizes = nullptr;
    int clusterSliceCount = 0;
    bool requireClusterSizes = false;
    int clusterThreshold = 1;
};

struct MosaicInput {
    const QImage* images = nullptr; // slice images, imageCount of them, tile size from the first
    int imageCount = 0;
    int columns = 1; // tiles per row
    int rows = 1;    // tile rows
    int firstSlice = 0;
    // Map geometry: voxels per slice and slices of the maps (the overlay's slice of tile p is
    // (firstSlice + p) mod nrOfSlices).
    int voxelColumns = 0;
    int voxelRows = 0;
    int nrOfSlices = 0;
    const ShownMapVolumes* maps = nullptr; // null: tiles only
    const ViewColorTables* colours = nullptr;
};

// Pixels per voxel of a tile w pixels wide over voxelColumns voxels: the nearest whole number.
int pixelsPerVoxel(int tileWidth, int voxelColumns);

// The picture: columns x tile width by rows x tile height, black where no slice is shown; null
// when there is no image or the first image is empty. picture is reused when it has the size.
void renderMosaicPicture(const MosaicInput& input, QImage& picture);

// Draws the overlay of the maps over the tiles already in picture.
void drawMosaicOverlay(const MosaicInput& input, int tileCount, int pixelsPerVoxel, QImage& picture);
