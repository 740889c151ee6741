#pragma once
// Keyboard and mouse steps of the 3-D view's viewpoint and cutting slice, on plain values.

#include "surfaces/SurfaceMesh.h"

#include <array>

// One key step of a rotation angle: value + delta, wrapped into -180 .. 180 only across the bound
// the step moves towards, then snapped down to a multiple of |step| unless its nearest integer
// already is one (then the fraction stays).
double steppedAngle(double value, double delta, int step);

// The cutting slice of `mesh` moved by `d` voxels: the shown sagittal or coronal plane moves by +d,
// the transversal plane by -d; false (nothing changed) without a shown cutting plane.
bool moveCuttingSlice(SurfaceMesh& mesh, int d);

// How a drag moves the viewpoint.
enum class DragAction { None, Zoom, Pan, Rotate };

// The first of zoom (Shift and Control, or both buttons), pan (Shift with left and no Control, or
// right), rotate (left alone) that holds; None without a button or with Alt.
DragAction dragAction(bool left, bool right, bool shift, bool control, bool alt);

struct DragViewpoint {
    std::array<double, 3> rotation;
    std::array<double, 3> translation;
};

// The viewpoint after a drag of (dx, dy) pixels with `action`.
DragViewpoint draggedViewpoint(const DragViewpoint& from, DragAction action, int dx, int dy);

// The vertical drag that one turn of the mouse wheel stands for in a zoom: 50 units of viewing
// distance per notch (120 eighths of a degree), wheel away from the user bringing the eye closer.
// The eye stops 10 units in front of the origin, so the orthographic view never becomes empty.
DragViewpoint wheelZoomedViewpoint(const DragViewpoint& from, int angleDeltaY);

// The slice step of a drag: dx / 3 when the drag is mostly horizontal, else -dy.
int sliceStepOfDrag(int dx, int dy);

// The stored direction of a light set by a press at widget pixel (px, py) of a w x h viewport: the
// press marks a point on a unit hemisphere facing the viewer (the centre straight ahead, the rim
// and beyond at its edge), and the direction is stored as (-z, -y, -x) of that point so that the
// frame's lights place it at (x, y, z) in eye space before the viewpoint's rotation. A viewport
// without size gives no direction (false).
bool lightDirectionFromPress(int px, int py, int w, int h, std::array<float, 3>& direction);
