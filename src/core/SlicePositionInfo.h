#pragma once
// Where the slices of one slab lie in scanner space.

struct SlicePositionInfo {
    int posInfosVerified = 0; // non-zero when the positions come from checked image headers
    int coordinateSystem = 0;
    float slice1Center[3] = {0, 0, 0}; // mm, centre of the first slice
    float sliceNCenter[3] = {0, 0, 0}; // mm, centre of the last slice
    float rowDir[3] = {0, 0, 0};       // direction cosines of the image rows
    float colDir[3] = {0, 0, 0};       // direction cosines of the image columns
    int nRows = 0;
    int nCols = 0;
    float fovRows = 0;
    float fovCols = 0;
    float sliceThickness = 0;
    float gapThickness = 0;
};
