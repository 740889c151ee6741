/*
 * Makes the default values of a statistical map and brings a mesh slot back to its empty state
 * while the base colours of the view survive.
 */
#include "surfaces/SurfaceMesh.h"

SurfaceMap defaultSurfaceMap(int position, int nVertices) {
    // Blue, green, red, magenta, cyan, then yellow for every later map.
    static const RgbColour low[6] = {{0, 0, 100},   {0, 100, 0},   {100, 0, 0},
                                     {100, 0, 100}, {0, 100, 100}, {100, 100, 0}};
    static const RgbColour high[6] = {{0, 0, 255},   {0, 255, 0},   {255, 0, 0},
                                      {255, 0, 255}, {0, 255, 255}, {255, 255, 0}};
    // Positions outside the table are clamped: -1 uses entry 0, and 7 uses entry 5, yellow.
    const int k = position < 0 ? 0 : (position > 5 ? 5 : position);
    SurfaceMap map;
    map.values.assign(static_cast<size_t>(nVertices > 0 ? nVertices : 0), 0.0f);
    map.colourLow = low[k];
    map.colourHigh = high[k];
    return map;
}

SurfaceMesh emptySurfaceMesh(const std::array<float, 3>& colour0, const std::array<float, 3>& colour1) {
    SurfaceMesh mesh;
    mesh.Color0 = {colour0[0], colour0[1], colour0[2], 1.0f};
    mesh.Color1 = {colour1[0], colour1[1], colour1[2], 1.0f};
    return mesh;
}

void freeSurfaceMesh(SurfaceMesh& mesh) {
    // The colours are copied out first because assigning a fresh record replaces every field,
    // which also releases all arrays and maps.
    const auto colour0 = mesh.Color0;
    const auto colour1 = mesh.Color1;
    mesh = SurfaceMesh();
    mesh.Color0 = colour0;
    mesh.Color1 = colour1;
}
