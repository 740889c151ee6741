/*
 * Turns key steps, drags, wheel turns and light presses into new angles, viewpoints, slice
 * positions and light directions. A drag is first classified by dragAction, and its result tells
 * draggedViewpoint which part of the viewpoint to change. Viewpoints are returned as changed
 * copies; only moveCuttingSlice writes to a mesh.
 */
#include "surfaces/SurfaceNavigation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

double steppedAngle(double value, double delta, int step) {
    double v = value + delta;
    if (delta < 0.0 && v < -180.0)
        v += 360.0;
    else if (delta > 0.0 && v > 180.0)
        v -= 360.0;
    // The multiple is taken towards zero. With step 5, 7 + 5 = 12 becomes 10 and -12 becomes -10,
    // while 10.4 + 5 = 15.4 rounds to 15, already a multiple, and stays 15.4. Step 0 skips the
    // snapping and so avoids a division by zero.
    const long r = static_cast<long>(std::floor(v + 0.5));
    if (step != 0 && std::labs(r) % step != 0)
        v = static_cast<double>((r / step) * step);
    return v;
}

bool moveCuttingSlice(SurfaceMesh& m, int d) {
    if (!m.TextureSlicesShown || d == 0)
        return false;
    // TextureSlicing selects the plane to move, but that plane's own shown flag must be set too.
    switch (m.TextureSlicing) {
    case 1:
        if (!m.TextureSliceSAG)
            return false;
        m.TextureSliceSAGPos += d;
        return true;
    case 2:
        if (!m.TextureSliceCOR)
            return false;
        m.TextureSliceCORPos += d;
        return true;
    case 3:
        if (!m.TextureSliceTRA)
            return false;
        m.TextureSliceTRAPos -= d;
        return true;
    default:
        return false;
    }
}

DragAction dragAction(bool left, bool right, bool shift, bool control, bool alt) {
    if ((!left && !right) || alt)
        return DragAction::None;
    // Both buttons must be tested before the right button alone, or that drag would pan.
    if ((shift && control) || (left && right))
        return DragAction::Zoom;
    if ((shift && left && !control) || right)
        return DragAction::Pan;
    if (left && !shift && !control)
        return DragAction::Rotate;
    return DragAction::None;
}

DragViewpoint draggedViewpoint(const DragViewpoint& from, DragAction action, int dx, int dy) {
    DragViewpoint v = from;
    switch (action) {
    case DragAction::Zoom:
        v.translation[2] -= dy;
        break;
    case DragAction::Pan:
        v.translation[0] += dx;
        v.translation[1] -= dy;
        break;
    case DragAction::Rotate:
        v.rotation[0] += dy;
        v.rotation[1] -= dx;
        break;
    case DragAction::None:
        break;
    }
    return v;
}

DragViewpoint wheelZoomedViewpoint(const DragViewpoint& from, int angleDeltaY) {
    constexpr double unitsPerNotch = 50.0, nearestEye = -10.0;
    const double dy = -static_cast<double>(angleDeltaY) * unitsPerNotch / 120.0;
    DragViewpoint v = from;
    // One notch of 120 gives dy = -50, so -1050 becomes -1000 and -30 stops at -10. An eye already
    // nearer, say at -5, is not pushed back by the limit but can still move away.
    v.translation[2] = std::min(from.translation[2] - dy, std::max(from.translation[2], nearestEye));
    return v;
}

int sliceStepOfDrag(int dx, int dy) {
    // Integer division makes a horizontal drag of under 3 pixels a step of 0, and equal distances
    // count as vertical.
    return std::abs(dx) > std::abs(dy) ? dx / 3 : -dy;
}

bool lightDirectionFromPress(int px, int py, int w, int h, std::array<float, 3>& direction) {
    if (w <= 0 || h <= 0)
        return false;
    double nx = static_cast<double>(2 * px - w) / w;
    double ny = static_cast<double>(h - 2 * py) / h;
    const double r = std::sqrt(nx * nx + ny * ny);
    // The height falls as a cosine from 1 at the centre to about 0 at the rim, so the point is
    // scaled to unit length afterwards. A press at the centre gives (0, 0, 1), stored as (-1, 0,
    // 0).
    double z = std::cos(std::min(r, 1.0) * 1.570796326795);
    double len = std::sqrt(z * z + nx * nx + ny * ny);
    if (len == 0.0)
        len = 1.0;
    nx /= len;
    ny /= len;
    z /= len;
    direction = {static_cast<float>(-z), static_cast<float>(-ny), static_cast<float>(-nx)};
    return true;
}
