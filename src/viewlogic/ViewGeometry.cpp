/*
 * Converts between widget positions, voxels and picture pixels for the mosaic and the three-plane
 * view, and words the space label. The mouse functions undo a uniform scaling, then split the
 * result into a panel or tile and a position within it. The cross-hair function goes the other
 * way, from the cursor voxel to pixels, with the same centring offset for a volume of smaller
 * depth. All functions work on their arguments alone.
 */
#include "viewlogic/ViewGeometry.h"

#include <algorithm>
#include <cmath>

int roundToPixel(double v) {
    // The cast truncates towards zero, so this rounds to nearest only from -0.5 upwards: 2.5 gives
    // 3, but -1.2 gives 0.
    return static_cast<int>(v + 0.5);
}

MosaicVoxel mosaicPositionToVoxel(QPoint position, QSize widget, int columns, int rows, int voxelColumns,
                                  int voxelRows) {
    MosaicVoxel voxel;
    if (columns < 1 || rows < 1 || voxelColumns < 1 || voxelRows < 1)
        return voxel;
    // The smaller ratio makes the whole mosaic fit: 640 x 512 pixels over 256 x 256 voxels gives s
    // = 2, not 2.5.
    const float s = std::min(static_cast<float>(widget.width()) / static_cast<float>(columns * voxelColumns),
                             static_cast<float>(widget.height()) / static_cast<float>(rows * voxelRows));
    // An empty widget gives a scale of 0, which must not reach the divisions below.
    if (!(s > 0.0f))
        return voxel;
    // Rounds to the nearest voxel edge, so the index changes half a voxel early: at s = 2, pixel 3
    // already gives 2.
    const int u = static_cast<int>(std::floor(static_cast<double>(position.x()) / s + 0.5));
    const int v = static_cast<int>(std::floor(static_cast<double>(position.y()) / s + 0.5));
    voxel.x = u % voxelColumns;
    voxel.tileColumn = u / voxelColumns;
    voxel.y = v % voxelRows;
    voxel.tileRow = v / voxelRows;
    // The remainders are below the tile size by construction, so only negative ones fail. The tile
    // indices go unchecked, and the caller has to compare them with the grid.
    voxel.inside = voxel.x >= 0 && voxel.x < voxelColumns && voxel.y >= 0 && voxel.y < voxelRows;
    return voxel;
}

PlaneVoxel slicePositionToVoxel(QPoint position, QSize widget, QSize image, int X, int Y, int Z, float cursorX,
                                float cursorY, float cursorZ) {
    PlaneVoxel voxel;
    if (X < 1 || Y < 1 || Z < 1 || image.width() < 1 || image.height() < 1)
        return voxel;
    const float s = std::min(static_cast<float>(widget.width()) / static_cast<float>(image.width()),
                             static_cast<float>(widget.height()) / static_cast<float>(image.height()));
    if (!(s > 0.0f))
        return voxel;
    const int c = static_cast<int>(static_cast<float>(position.x()) / s + 0.5f);
    const int r = static_cast<int>(static_cast<float>(position.y()) / s + 0.5f);
    const int m = std::max(X, Y);
    // Centres a shallower volume in its panel: X = Y = 256 and Z = 200 give 28.
    const int o = Z < m ? (m - Z) / 2 : 0;
    voxel.panelColumn = c / X;
    const int u = c % X;
    voxel.panelRow = r / Y;
    const int v = r % Y;
    const int cx = static_cast<int>(cursorX);
    const int cy = static_cast<int>(cursorY);
    const int cz = static_cast<int>(cursorZ);
    if (voxel.panelColumn == 0 && voxel.panelRow == 0) {
        voxel.x = u;
        voxel.y = v;
        voxel.z = cz;
    } else if (voxel.panelColumn == 1 && voxel.panelRow == 0) {
        voxel.x = cx;
        voxel.y = v;
        voxel.z = u - o;
    } else if ((voxel.panelColumn == 1 && voxel.panelRow == 1) || (voxel.panelColumn == 2 && voxel.panelRow == 0)) {
        voxel.x = v;
        voxel.y = cy;
        voxel.z = u - o;
    }
    // Also rejects the margin beside a centred plane: u = 10 with o = 28 gives z = -18.
    voxel.inside = voxel.x >= 0 && voxel.x < X && voxel.y >= 0 && voxel.y < Y && voxel.z >= 0 && voxel.z < Z;
    return voxel;
}

void planeCrossHairs(const CrossHairInput& in, CrossHair hairs[3]) {
    const int T = std::max(in.X, in.Y);
    const int off = in.Z < T ? (T - in.Z) / 2 : 0;
    // Pixels per voxel, two panels of T voxels filling the pixmap width: 512 / (2 x 256) = 1.
    const double s = static_cast<double>(in.pixmapWidth) / (2.0 * T);
    // The arm length is in voxels and gets scaled; the gap is already in pixels.
    const int A = roundToPixel(static_cast<double>(in.armLength) * s);
    const int B = in.gap;
    const int h = in.penWidth / 2;
    struct Plane {
        int cx, cy, xmin, xmax, ymin, ymax;
    };
    // The second and third planes have z across, shifted by one panel and the centring offset; the
    // third also has x downwards, shifted by one panel.
    const Plane planes[3] = {
        {roundToPixel(s * in.cursorX), roundToPixel(s * in.cursorY), 0, roundToPixel(in.X * s - 1), 0,
         roundToPixel(in.Y * s - 1)},
        {roundToPixel((T + in.cursorZ + off) * s), roundToPixel(s * in.cursorY), roundToPixel(T * s),
         roundToPixel((T + in.X - 1) * s), 0, roundToPixel(in.Y * s - 1)},
        {roundToPixel((T + in.cursorZ + off) * s), roundToPixel((T + in.cursorX) * s), roundToPixel(in.X * s),
         roundToPixel((2 * in.X - 1) * s), roundToPixel(in.Y * s), roundToPixel((2 * in.Y - 1) * s)},
    };
    for (int i = 0; i < 3; i++) {
        const Plane& p = planes[i];
        // Both ends are limited to the panel, so an arm without room shrinks to a point: cx = 5, A
        // = 256 and B = 10 give 0 to 0.
        hairs[i].arms[0] = QLine(std::max(p.cx - A + 1, p.xmin), p.cy, std::max(p.cx - B, p.xmin), p.cy);
        hairs[i].arms[1] = QLine(std::min(p.cx + B, p.xmax), p.cy, std::min(p.cx + A, p.xmax), p.cy);
        hairs[i].arms[2] = QLine(p.cx, std::max(p.cy - A + 1, p.ymin), p.cx, std::max(p.cy - B, p.ymin));
        hairs[i].arms[3] = QLine(p.cx, std::min(p.cy + B, p.ymax), p.cx, std::min(p.cy + A, p.ymax));
        // Both corners belong to the QRect, so pen width 1 gives 2 x 2 pixels and 3 gives 4 x 4.
        hairs[i].centre = QRect(QPoint(p.cx - h, p.cy - h), QPoint(p.cx + h + 1, p.cy + h + 1));
    }
}

FunctionalROIBox functionalROIBox(int fromSlice, int left, int right, int top, int bottom, int m, const VolumeGrid& g,
                                  bool flipSlices) {
    m = std::max(m, 1);
    const double columnCentre = (g.columns - 1) / 2.0;
    const double rowCentre = (g.rows - 1) / 2.0;
    const double sliceCentre = (g.slices - 1) / 2.0;
    const int c0 = fromSlice - 1;
    FunctionalROIBox box{};
    // Distances from the grid centre are scaled and moved to 127.5, the middle of 0..255. Column 1
    // of 64 at pixel width 3 gives -31.5 x 3 + 127.5 = 33.
    box.x1 = roundToPixel(((left - 1) - columnCentre) * g.pixelWidth + 127.5);
    box.x2 = roundToPixel(((right - 1) - columnCentre) * g.pixelWidth + 127.5);
    box.y1 = roundToPixel(((top - 1) - rowCentre) * g.pixelHeight + 127.5);
    box.y2 = roundToPixel(((bottom - 1) - rowCentre) * g.pixelHeight + 127.5);
    // The extra 0.5 moves from the slice centre to its face. For slice 1 of 11 at distance 4 and m
    // = 1, z1 is 106 and z2 is 110.
    box.z1 = roundToPixel((c0 - std::floor((m - 1) / 2.0) - 0.5 - sliceCentre) * g.sliceDistance + 127.5);
    box.z2 = roundToPixel((c0 + (m - 1) / 2.0 + 0.5 - sliceCentre) * g.sliceDistance + 127.5);
    if (flipSlices) {
        // Mirroring reverses the order: 106 and 110 become 149 and 145, so z1 is then the larger
        // end.
        box.z1 = 255 - box.z1;
        box.z2 = 255 - box.z2;
    }
    return box;
}

QString spaceLabelText(const SpaceLabelState& state) {
    if (state.overlayOnVMRMode < 1 || state.overlayOnVMRMode > 3)
        return {};
    // Coregistration takes precedence over the view content and the overlay mode.
    if (state.coregistrationMode)
        return state.acpcChosen ? QStringLiteral("ACPC") : QStringLiteral("INTRA-SESSION");
    if (state.anatomicalViewContent != 1)
        return state.overlayInplaneData ? QStringLiteral("INPLANE VOLUME VIEW") : QStringLiteral("EPI VOLUME VIEW");
    switch (state.overlayOnVMRMode) {
    case 1:
        return QStringLiteral("INTRA-SESSION SPACE");
    case 2:
        return state.acpcVMRFile.contains(QLatin1String("ACPC")) || state.acpcVMRFile.contains(QLatin1String("AC-PC"))
                   ? QStringLiteral("AC-PC SPACE")
                   : QStringLiteral("EXTRA-SESSION SPACE");
    default:
        return QStringLiteral("TALAIRACH SPACE");
    }
}
