// What the slice view draws over its picture at paint time: ROIs on the mosaic, the cursor
// cross-hairs, plane and space labels and functional ROI boxes on the three planes, and the
// bevelled grooves between tiles. Positions follow the size of the picture drawn on.

#include "app/views/QtMendrelView.h"

#include "app/window/Kestrion.h"
#include "viewlogic/MosaicRender.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "viewlogic/ViewGeometry.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Square caps carry a line half the pen's width past its end points, so outlines and arms meet
// without notched corners.
QPen overlayPen(const QColor& colour, int width) {
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// A null document matches no type, so callers need no check of their own. The comparison is exact
// and case-sensitive.
bool isType(const QtMendrelDoc* d, const char* type) {
    return d && d->projectType == QLatin1String(type);
}

} // namespace

// Changes the picture in place. The helpers open a painter of their own on this same image, and Qt
// allows one active painter per image, so none may be open here while they are called. A null
// picture is turned away first because the helpers derive their scales from its size.
void QtMendrelView::drawOverlays(QImage& picture) {
    if (!document || picture.isNull())
        return;
    const Kestrion* window = getMainWindow();
    if (isType(document, ".fmr"))
        drawMosaicROIs(picture);
    if (isType(document, ".vmr")) {
        if (document->showCursor)
            drawPlaneCursors(picture);
        if (document->showPlaneLabels)
            drawPlaneLabels(picture);
        // Without a main window this condition holds, but drawFunctionalROIBoxes then returns by
        // itself.
        if (!(window && window->vmrCoregistrationMode))
            drawFunctionalROIBoxes(picture);
    }
    // The grooves come last so that they cover ROI lines running along a tile border. They do not
    // depend on the project type.
    if (document->showTileGrooves)
        drawTileGrooves(picture);
}

// Draws each ROI according to its display mode: below 1 its rectangles, above 1 its voxels, at
// exactly 1 both. Positions are worked out in voxels of the whole mosaic and scaled to the picture
// at the end, so any picture size works.
void QtMendrelView::drawMosaicROIs(QImage& picture) {
    const QtMendrelDoc& d = *document;
    const Kestrion* window = getMainWindow();
    const int C = d.NrOfColumns, R = d.NrOfRows, X = d.ResolutionX, Y = d.ResolutionY, N = d.NrOfSlices;
    if (!window || C < 1 || R < 1 || X < 1 || Y < 1 || N < 1)
        return;
    // Picture pixels per voxel. Four tiles of 64 voxels on a picture 1024 wide give 1024 / 256 =
    // 4, so voxel 10 of tile column 2 starts at (2 * 64 + 10) * 4 = 552.
    const double sx = static_cast<double>(picture.width()) / (C * X);
    const double sy = static_cast<double>(picture.height()) / (R * Y);
    const int w = C == 1 && R == 1 ? 5 : 3;
    auto pixelOf = [&](const TilePosition& tile, int x, int y) {
        // Tile and voxel offsets are added before scaling and rounding, so rounding errors do not
        // build up from tile to tile.
        return QPoint(roundToPixel((tile.column * X + x) * sx), roundToPixel((tile.row * Y + y) * sy));
    };
    QPainter painter(&picture);
    for (int i = 0; i < d.roiPlots.size(); i++) {
        const TimeCoursePlotDlg* roi = d.roiPlots[i];
        const QColor colour = window->roiColorOf(i);
        const int mode = window->roiDisplayModeOf(i);
        // The count is limited to maxRectangles because j indexes the rectangle fields below.
        const int rectangles = std::clamp(roi->nrOfTCs, 0, TimeCoursePlotDlg::maxRectangles);
        // The shortest of the three coordinate lists sets the count, so that v is a valid index in
        // each of them.
        const int voxels = static_cast<int>(std::min({roi->voxelX.size(), roi->voxelY.size(), roi->voxelZ.size()}));
        for (int j = 0; j < rectangles; j++) {
            if (mode >= 1) {
                // An ROI without voxels ends its pass here, before the rectangle branch.
                if (voxels == 0)
                    continue;
                int best = 0;
                // The ranking is used only if it has one entry per voxel; a list of another length
                // belongs to a different set of voxels. The lower limit of 1 means that a very
                // small ratio still marks one voxel.
                if (window->bestVoxelSelection && roi->sortedVoxelList.size() == voxels)
                    best = std::max(roundToPixel(voxels * static_cast<double>(roi->topVoxelRatio)), 1);
                // The ranking lists voxel indices in order of rank, while the drawing loop runs in
                // voxel order. These flags translate one into the other; a ratio above 1 is cut to
                // the voxel count, and entries outside the list are ignored.
                QVector<bool> isBest(voxels, false);
                for (int k = 0; k < std::min(best, voxels); k++) {
                    const int v = roi->sortedVoxelList[k];
                    if (v >= 0 && v < voxels)
                        isBest[v] = true;
                }
                for (int v = 0; v < voxels; v++) {
                    const int slice = roi->voxelZ[v];
                    // Voxel coordinates are zero-based, unlike the rectangle fields, so slice is
                    // compared and used as stored.
                    if (slice < 0 || slice >= N)
                        continue;
                    const TilePosition tile = tileOfSlice(slice, d.firstMosaicSlice, N, C, R);
                    if (!tile.shown)
                        continue;
                    painter.setPen(overlayPen(isBest[v] ? QColor(255, 255, 255) : colour, w));
                    // The opposite corner is the start of the next voxel, so the box encloses the
                    // whole voxel at any scale.
                    painter.drawRect(QRect(pixelOf(tile, roi->voxelX[v], roi->voxelY[v]),
                                           pixelOf(tile, roi->voxelX[v] + 1, roi->voxelY[v] + 1)));
                }
            }
            if (mode <= 1) {
                painter.setPen(overlayPen(colour, w));
                // fromSlice and the rectangle's edges are stored one-based, hence the subtractions
                // here and below. The range may reach past the volume and is cut to slices 0 to N
                // - 1 in the loop.
                const SliceRange range = multiSliceRange(roi->fromSlice[j] - 1, window->MultiSliceROISelection);
                for (int s = std::max(range.first, 0); s <= std::min(range.last, N - 1); s++) {
                    const TilePosition tile = tileOfSlice(s, d.firstMosaicSlice, N, C, R);
                    if (!tile.shown)
                        continue;
                    // After the subtraction the right and bottom edges are the first voxel outside
                    // the region. Columns 10 to 13 are stored as left 11 and right 15 and drawn
                    // from 10 to 14.
                    painter.drawRect(QRect(pixelOf(tile, roi->left[j] - 1, roi->top[j] - 1),
                                           pixelOf(tile, roi->right[j] - 1, roi->bottom[j] - 1)));
                }
            }
        }
    }
}

// Gathers the cursor and volume sizes for planeCrossHairs and paints the three crosses it returns.
// Only the width of the picture is handed over, so the vertical positions cannot react to its
// height.
void QtMendrelView::drawPlaneCursors(QImage& picture) {
    const QtMendrelDoc& d = *document;
    CrossHairInput input;
    input.X = d.ResolutionX;
    input.Y = d.ResolutionY;
    input.Z = d.DimZ;
    if (input.X < 1 || input.Y < 1)
        return;
    input.cursorX = d.cursorX;
    input.cursorY = d.cursorY;
    input.cursorZ = d.cursorZ;
    input.armLength = d.cursorArmLength;
    input.gap = d.cursorGap;
    input.penWidth = d.cursorPenWidth;
    input.pixmapWidth = picture.width();
    CrossHair hairs[3];
    planeCrossHairs(input, hairs);
    QPainter painter(&picture);
    painter.setPen(overlayPen(QColor(255, 255, 64), d.cursorPenWidth));
    // The brush affects the centre box alone: lines have no area to fill. The box keeps the yellow
    // pen as its border.
    painter.setBrush(QColor(255, 32, 64));
    for (const CrossHair& hair : hairs) {
        for (const QLine& arm : hair.arms)
            painter.drawLine(arm);
        painter.drawRect(hair.centre);
    }
}

// Places text for a layout two planes wide and two high, with the lower left quarter left without
// text. Offsets are in voxels times s, so labels keep their place when the picture is resized.
void QtMendrelView::drawPlaneLabels(QImage& picture) {
    const QtMendrelDoc& d = *document;
    const Kestrion* window = getMainWindow();
    const int X = d.ResolutionX, Y = d.ResolutionY;
    if (X < 1 || Y < 1)
        return;
    // Picture pixels per voxel with two planes side by side. For X = Y = 256 and a width of 1024,
    // s is 2 and the large font becomes 16 points.
    const double s = static_cast<double>(picture.width()) / (2.0 * std::max(X, Y));
    QFont large = QApplication::font();
    large.setBold(true);
    large.setWeight(QFont::Bold);
    QFont small = large;
    // Qt rejects point sizes of zero or less, so very small pictures still get size 1.
    large.setPointSize(std::max(roundToPixel(8 * s), 1));
    small.setPointSize(std::max(roundToPixel(6 * s), 1));
    // The metrics are made for the picture, so that measured text widths fit its resolution and
    // not the screen's.
    const QFontMetrics largeMetrics(large, &picture);
    const QFontMetrics smallMetrics(small, &picture);
    const double H = largeMetrics.height();

    QPainter painter(&picture);
    painter.setPen(overlayPen(QColor(255, 255, 255), 1));
    painter.setFont(large);
    // Centres with the large font's metrics, so the painter must have the large font set when this
    // is called. The y value is the text's baseline.
    auto centred = [&](const QString& text, double x, double y) {
        painter.drawText(roundToPixel(x) - largeMetrics.horizontalAdvance(text) / 2, roundToPixel(y), text);
    };
    centred(QStringLiteral("SAG"), X * s / 2, 1.3 * H + 2 * s);
    centred(QStringLiteral("COR"), 1.5 * X * s, 1.3 * H + 2 * s);
    centred(QStringLiteral("TRA"), 1.5 * X * s, (Y + 2) * s + 1.3 * H);

    SpaceLabelState state;
    // Without a main window the state keeps its default values and the text follows from those.
    if (window) {
        state.overlayOnVMRMode = window->OverlayOnVMRMode;
        state.coregistrationMode = window->vmrCoregistrationMode;
        state.acpcChosen = window->coregistrationShowsACPC;
        state.anatomicalViewContent = window->anatomicalViewContent;
        state.overlayInplaneData = window->OverlayInplaneData;
        state.acpcVMRFile = window->ACPCVMRFile;
    }
    const QString space = spaceLabelText(state);
    if (!space.isEmpty()) {
        painter.setFont(small);
        // The text width is subtracted so that the label ends 5 voxels before the right edge,
        // whatever its length.
        painter.drawText(roundToPixel((2 * X - 5) * s) - smallMetrics.horizontalAdvance(space),
                         roundToPixel(Y * s + 1.4 * H), space);
    }
    // The space label may have left the small font set; the letters are measured and drawn with
    // the large one.
    painter.setFont(large);
    // A third of the line height below the plane's middle brings the letters, drawn upwards from
    // the baseline, roughly to half height.
    const int letterY = roundToPixel(Y * s / 2 + H / 3);
    painter.drawText(roundToPixel(5 * s), letterY, QStringLiteral("A"));
    painter.drawText(roundToPixel((X - 5) * s) - largeMetrics.horizontalAdvance(QStringLiteral("P")), letterY,
                     QStringLiteral("P"));
}

// Projects the functional document's ROI rectangles into the anatomical volume as boxes and draws
// a box on a plane when the cursor's slice for that plane cuts through it. Nothing is drawn while
// anatomicalViewContent is 1 or no functional document is open.
void QtMendrelView::drawFunctionalROIBoxes(QImage& picture) {
    const Kestrion* window = getMainWindow();
    if (!window || window->anatomicalViewContent == 1 || !window->functionalDoc)
        return;
    const QtMendrelDoc& d = *document;
    const QtMendrelDoc& f = *window->functionalDoc;
    const int X = d.ResolutionX, Y = d.ResolutionY;
    if (X < 1 || Y < 1)
        return;
    const int T = std::max(X, Y);
    // Centres a volume that is shallower than the plane: with T = 256 and DimZ = 200 the box is
    // moved by 28 voxels.
    const int off = d.DimZ < T ? (T - d.DimZ) / 2 : 0;
    const double sx = static_cast<double>(picture.width()) / (2.0 * X);
    const double sy = static_cast<double>(picture.height()) / (2.0 * Y);
    const VolumeGrid grid{f.ResolutionX,        f.ResolutionY,        f.NrOfSlices,
                          f.InplaneResolutionX, f.InplaneResolutionY, f.sliceDistance};
    const bool flipSlices = f.FlipSliceOrderInVolumeView != 0;
    QPainter painter(&picture);
    auto rect = [&](double xa, double ya, double xb, double yb) {
        return QRect(QPoint(roundToPixel(xa * sx), roundToPixel(ya * sy)),
                     QPoint(roundToPixel(xb * sx), roundToPixel(yb * sy)));
    };
    for (int i = 0; i < f.roiPlots.size(); i++) {
        const TimeCoursePlotDlg* roi = f.roiPlots[i];
        const QColor colour = window->roiColorOf(i);
        const int rectangles = std::clamp(roi->nrOfTCs, 0, TimeCoursePlotDlg::maxRectangles);
        for (int j = 0; j < rectangles; j++) {
            // The rectangle's one-based numbers go in as stored; drawMosaicROIs, by contrast,
            // subtracts one itself.
            const FunctionalROIBox b =
                functionalROIBox(roi->fromSlice[j], roi->left[j], roi->right[j], roi->top[j], roi->bottom[j],
                                 window->MultiSliceROISelection, grid, flipSlices);
            // This plane runs along y and z of the box, so the remaining axis, x, is tested
            // against cursorZ. The other two tests follow the same pattern.
            if (static_cast<float>(b.x1) <= d.cursorZ && d.cursorZ <= static_cast<float>(b.x2)) {
                painter.setPen(overlayPen(colour, 2));
                painter.drawRect(rect(b.y1, b.z1, b.y2, b.z2));
            }
            if (static_cast<float>(b.y1) <= d.cursorX && d.cursorX <= static_cast<float>(b.y2)) {
                painter.setPen(overlayPen(colour, 2));
                painter.drawRect(rect(T + b.x1 + off, b.z1, T + b.x2 + off, b.z2));
            }
            // The z ends are sorted for the test because they can come in either order.
            if (static_cast<float>(std::min(b.z1, b.z2)) <= d.cursorY &&
                d.cursorY <= static_cast<float>(std::max(b.z1, b.z2))) {
                painter.setPen(overlayPen(colour, 3));
                painter.drawRect(rect(T + b.x1 + off, T + b.y1, T + b.x2 + off, T + b.y2));
            }
        }
    }
}

// Paints a six-pixel band at each inner tile border, from light to black, then repairs the places
// where bands cross. A single row or column has no inner border in that direction.
void QtMendrelView::drawTileGrooves(QImage& picture) {
    const int rows = document->NrOfRows;
    const int columns = document->NrOfColumns;
    if (rows < 1 || columns < 1)
        return;
    const int width = picture.width();
    const int height = picture.height();
    const int th = height / rows;
    const int tw = width / columns;
    const QColor g223(223, 223, 223), g255(255, 255, 255), g192(192, 192, 192), g128(128, 128, 128), g0(0, 0, 0);
    const QColor shades[6] = {g223, g255, g192, g192, g128, g0};
    QPainter painter(&picture);
    for (int k = 1; k < rows; k++) {
        const int y0 = k * th - 1;
        for (int i = 0; i < 6; i++) {
            painter.setPen(overlayPen(shades[i], 1));
            painter.drawLine(0, y0 - 1 + i, width, y0 - 1 + i);
        }
    }
    for (int l = 1; l < columns; l++) {
        const int x0 = l * tw - 1;
        for (int i = 0; i < 6; i++) {
            painter.setPen(overlayPen(shades[i], 1));
            painter.drawLine(x0 - 1 + i, 0, x0 - 1 + i, height);
        }
    }
    struct Dot {
        int dx, dy;
        QColor colour;
    };
    // The vertical bands were drawn over the horizontal ones. Each dot gives a pixel of the
    // crossing back the shade that the horizontal band has at that dy, for example 255 at dy 0 and
    // 128 at dy 3, so the two grooves appear to run into each other.
    const Dot dots[] = {{-1, 0, g255}, {-1, 1, g192}, {-1, 2, g192}, {0, 1, g192}, {0, 2, g192},
                        {-1, 3, g128}, {3, 1, g192},  {3, 2, g192},  {4, 1, g192}, {4, 2, g192},
                        {3, 0, g255},  {4, 0, g255},  {4, -1, g223}, {4, 3, g128}};
    for (int k = 1; k < rows; k++)
        for (int l = 1; l < columns; l++) {
            const int x0 = l * tw - 1;
            const int y0 = k * th - 1;
            for (const Dot& dot : dots) {
                painter.setPen(overlayPen(dot.colour, 1));
                painter.drawPoint(x0 + dot.dx, y0 + dot.dy);
            }
        }
}
