// The slice view's mouse gestures: the rubber band that defines a ROI, Control-click voxel toggling
// in the zoomed slice, Alt-click zoom, the contrast drag, the anatomical cursor and the ROI around
// an anatomical point.

#include "app/views/QtMendrelView.h"

#include "viewlogic/AnatomicalRender.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "core/VolumeGrid.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "viewlogic/ViewGeometry.h"

#include <QMouseEvent>
#include <QRubberBand>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// For gestures judged at the button's release, a modifier counts if it is down now or was recorded
// as down at the release. Press and move handling look at the current state alone.
bool held(bool down, bool atRelease) {
    return down || atRelease;
}

// The summed time course of an ROI: NrOfVolumes floats, zeroed; empty when memory runs out, after
// the critical box.
bool allocateSum(const QtMendrelDoc& d, std::vector<float>& sum) {
    try {
        // A negative volume count would turn into a huge size, hence the max. Zero volumes give an
        // empty vector and still return true, so callers must test the result and not the vector.
        sum.assign(static_cast<std::size_t>(std::max(d.NrOfVolumes, 0)), 0.0f);
    } catch (const std::bad_alloc&) {
        criticalMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
        return false;
    }
    return true;
}

// While a run is active the gestures wait for its second volume.
bool gesturesBlocked() {
    const Kestrion* window = getMainWindow();
    // Without a main window nothing is blocked. During a run the gestures open once
    // currentTimePoint reaches 2.
    return window && window->runActive && window->currentTimePoint < 2;
}

// Whether the document is shown as the functional mosaic or as the anatomical planes.
struct ViewKind {
    // Both flags are false for a project type other than the two tested, and the ROI, zoom and
    // cursor gestures then do nothing.
    bool functional;
    bool anatomical;
};
ViewKind viewKind(const QtMendrelDoc& d) {
    return {d.projectType == QLatin1String(".fmr"), d.projectType == QLatin1String(".vmr")};
}

// Widget pixels per mosaic voxel, by the same smaller-factor rule as painting. Two by two tiles of
// 64 x 64 voxels are 128 wide and high, so a 512 x 384 widget gives min(4, 3) = 3. A widget
// without width or height gives 0, which callers must reject before using the voxels they derived.
float mosaicScale(const QtMendrelView& view, const QtMendrelDoc& d) {
    const int wide = std::max(d.NrOfColumns * d.ResolutionX, 1);
    const int high = std::max(d.NrOfRows * d.ResolutionY, 1);
    return std::min(static_cast<float>(view.width()) / static_cast<float>(wide),
                    static_cast<float>(view.height()) / static_cast<float>(high));
}

} // namespace

bool QtMendrelView::mosaicPositionToVoxel(int& x, int& y, int& tileColumn, int& tileRow) {
    if (!document)
        return false;
    // The leading :: is needed, since the member of the same name would otherwise hide the free
    // function. Callers store the position in lastMousePosition first. The outputs are filled even
    // when the result is false, but stay untouched without a document.
    const MosaicVoxel voxel = ::mosaicPositionToVoxel(lastMousePosition, size(), document->NrOfColumns,
                                                      document->NrOfRows, document->ResolutionX, document->ResolutionY);
    x = voxel.x;
    y = voxel.y;
    tileColumn = voxel.tileColumn;
    tileRow = voxel.tileRow;
    return voxel.inside;
}

bool QtMendrelView::slicePositionToVoxel(int& x, int& y, int& z, int& panelColumn, int& panelRow) {
    if (!document)
        return false;
    // The cursor is passed along because a point on a plane fixes two coordinates; the third comes
    // from where the plane lies.
    const PlaneVoxel voxel = ::slicePositionToVoxel(lastMousePosition, size(), renderedImage.size(),
                                                    document->ResolutionX, document->ResolutionY, document->DimZ,
                                                    document->cursorX, document->cursorY, document->cursorZ);
    x = voxel.x;
    y = voxel.y;
    z = voxel.z;
    panelColumn = voxel.panelColumn;
    panelRow = voxel.panelRow;
    return voxel.inside;
}

void QtMendrelView::mousePressEvent(QMouseEvent* event) {
    if (!document || gesturesBlocked())
        return;
    QtMendrelDoc& d = *document;
    const auto [functional, anatomical] = viewKind(d);
    const Qt::MouseButtons buttons = event->buttons();
    const QPoint position = event->position().toPoint();
    // buttons() includes the button just pressed, so the second of left and right starts the
    // contrast drag. Returning here keeps that press from starting a band or a zoom.
    if ((buttons & Qt::MiddleButton) || ((buttons & Qt::LeftButton) && (buttons & Qt::RightButton))) {
        dragPosition = position;
        contrastDragActive = true;
        return;
    }
    if (!inputState.controlHeld && !inputState.altHeld && functional) {
        // Equal start and end make a click without movement a valid band, which releaseBand widens
        // to one voxel.
        bandStart = bandEnd = position;
        bandActive = true;
        if (!rubberBand)
            rubberBand = new QRubberBand(QRubberBand::Rectangle);
        // The band has no parent and is therefore a window of its own, placed in global
        // coordinates. bandStart and bandEnd stay in widget coordinates for the voxel arithmetic.
        bandOrigin = mapToGlobal(position);
        rubberBand->setGeometry(QRect(bandOrigin, bandOrigin - QPoint(2, 2)));
        rubberBand->show();
    }
    if (inputState.altHeld && !inputState.shiftHeld && !inputState.controlHeld && functional) {
        // Alt-click works as a toggle: in a zoomed view it brings back the saved grid and starts
        // again at slice 0, wherever the click fell.
        if (d.zoomedSlice >= 0) {
            d.NrOfColumns = d.savedNrOfColumns;
            d.NrOfRows = d.savedNrOfRows;
            d.firstMosaicSlice = 0;
            d.zoomedSlice = -1;
        } else {
            lastMousePosition = position;
            int x = 0, y = 0, column = 0, row = 0;
            mosaicPositionToVoxel(x, y, column, row);
            // Tiles count row by row: with 4 columns, row 1 and column 2 give tile 6. The
            // position's own result is not used, as the tests below check the tile, including the
            // cells after the last slice.
            const int tile = d.NrOfColumns * row + column;
            if (column >= 0 && column < d.NrOfColumns && row >= 0 && row < d.NrOfRows && tile < d.NrOfSlices) {
                d.zoomedSlice = d.firstMosaicSlice + tile;
                // The grid must be saved before it is set to 1 x 1, or leaving the zoom could not
                // restore it.
                d.savedNrOfColumns = d.NrOfColumns;
                d.savedNrOfRows = d.NrOfRows;
                d.NrOfColumns = 1;
                d.NrOfRows = 1;
                d.firstMosaicSlice = d.zoomedSlice;
            }
        }
        slotDocumentChanged();
    }
    // A plain press takes the path of a drag, so the cursor jumps to the clicked point before the
    // mouse moves.
    if (!inputState.controlHeld && anatomical && (buttons & Qt::LeftButton))
        mouseMoveEvent(event);
}

void QtMendrelView::mouseMoveEvent(QMouseEvent* event) {
    if (!document || gesturesBlocked())
        return;
    QtMendrelDoc& d = *document;
    const auto [functional, anatomical] = viewKind(d);
    const Qt::MouseButtons buttons = event->buttons();
    const QPoint position = event->position().toPoint();
    // The middle button is enough by itself, while left plus right also needs the drag to have
    // been started by a press.
    if ((buttons & Qt::MiddleButton) ||
        ((buttons & Qt::LeftButton) && (buttons & Qt::RightButton) && contrastDragActive)) {
        if (functional) {
            // Dragging up brightens and dragging right raises the contrast, one unit for two
            // pixels: from y 100 to y 90 adds 5. Both values stay within 0..100.
            d.displayBrightness = std::clamp(d.displayBrightness + (dragPosition.y() - position.y()) / 2, 0, 100);
            d.displayContrast = std::clamp(d.displayContrast + (position.x() - dragPosition.x()) / 2, 0, 100);
            // The buffer that receives the adjusted slices is allocated at the first drag step
            // that needs it.
            if (!d.secondVolume)
                d.allocSecondVolumeBuffer();
            d.applyContrastBrightness(d.displayContrast, d.displayBrightness, d.secondVolume);
            epiContrastChanged = true;
            // The next step is measured from here and not from the press, so no movement is
            // counted twice.
            dragPosition = position;
            slotDocumentChanged();
        }
        return;
    }
    if (anatomical && (buttons & Qt::LeftButton)) {
        const Kestrion* window = getMainWindow();
        // Without an anatomical volume the cursor can be moved in coregistration mode alone.
        if (!(window && window->vmrCoregistrationMode) && !d.vmrVolume)
            return;
        lastMousePosition = position;
        int x = 0, y = 0, z = 0, column = 0, row = 0;
        // A point outside the volume leaves the cursor where it was.
        if (!slicePositionToVoxel(x, y, z, column, row))
            return;
        d.cursorX = static_cast<float>(x);
        d.cursorY = static_cast<float>(y);
        d.cursorZ = static_cast<float>(z);
        // The planes must be rendered before the repaint, which runs at once and shows whatever
        // renderedImage holds.
        renderSlices();
        repaint();
        return;
    }
    if (!inputState.controlHeld && !inputState.altHeld && functional && bandActive) {
        bandEnd = position;
        // A drag to the left or upwards gives a rectangle with negative extent; normalized() swaps
        // its corners.
        if (rubberBand)
            rubberBand->setGeometry(QRect(bandOrigin, mapToGlobal(position)).normalized());
    }
}

void QtMendrelView::mouseReleaseEvent(QMouseEvent* event) {
    // The release that ends a contrast drag must not also make a ROI. This comes before the other
    // tests so that the flag is cleared even while gestures are blocked.
    if (contrastDragActive) {
        contrastDragActive = false;
        return;
    }
    if (!document || gesturesBlocked() || event->button() != Qt::LeftButton)
        return;
    // toggleZoomedVoxel reads this position, so it is stored before the branches.
    releasePosition = event->position().toPoint();
    const auto [functional, anatomical] = viewKind(*document);
    if (held(inputState.controlHeld, inputState.controlHeldAtRelease)) {
        if (anatomical) {
            lastMousePosition = releasePosition;
            int x = 0, y = 0, z = 0, column = 0, row = 0;
            if (slicePositionToVoxel(x, y, z, column, row)) {
                // With false, the main window's anatomicalViewContent decides how the voxel is
                // mapped to the functional grid.
                createROIAroundVoxel(x, y, z, false);
                slotDocumentChanged();
            }
            return;
        }
        if (functional)
            toggleZoomedVoxel();
        return;
    }
    // Alt-click did its work at the press.
    if (held(inputState.altHeld, inputState.altHeldAtRelease))
        return;
    if (!functional || !bandActive)
        return;
    releaseBand();
}

// Turns the finished band into a ROI: both corners become mosaic voxels, then voxels within their
// tiles, and the voxels found between them are summed and plotted. The caller has checked the
// document.
void QtMendrelView::releaseBand() {
    QtMendrelDoc& d = *document;
    // Cleared first, so that the gesture is over on each of the exits below.
    bandActive = false;
    if (rubberBand)
        rubberBand->hide();
    const float s = mosaicScale(*this, d);
    const int X = std::max(d.ResolutionX, 1);
    const int Y = std::max(d.ResolutionY, 1);
    // Yields voxels counted across the whole mosaic. At scale 3, pixel x 200 is voxel 66; with
    // tiles 64 wide that is voxel 2 of tile column 1.
    auto voxelOf = [&](const QPoint& p) {
        return QPoint(static_cast<int>(static_cast<float>(p.x()) / s), static_cast<int>(static_cast<float>(p.y()) / s));
    };
    const QPoint a = voxelOf(bandStart);
    const QPoint b = voxelOf(bandEnd);
    auto insideGrid = [&](const QPoint& v) {
        return v.x() >= 0 && v.y() >= 0 && v.x() / X < d.NrOfColumns && v.y() / Y < d.NrOfRows;
    };
    // Both corners must lie on the grid. The slice count is tested here because the slice below is
    // taken modulo it.
    if (!(s > 0.0f) || !insideGrid(a) || !insideGrid(b) || d.NrOfSlices < 1) {
        repaint();
        return;
    }
    // Each corner is reduced within its own tile, so a band across two tiles spans the voxel
    // positions of both, applied to the tile where it ended.
    const int x0 = a.x() % X, y0 = a.y() % Y;
    int x1 = b.x() % X, y1 = b.y() % Y;
    // Ends are exclusive, so equal corners would enclose nothing: a click on voxel 10 becomes
    // 10..11.
    if (x0 == x1)
        x1++;
    if (y0 == y1)
        y1++;
    // With 20 slices, a first slice of 18 and 4 columns, the first tile of row 1 is 18 + 4 = 22,
    // which wraps to slice 2.
    const int slice = (d.firstMosaicSlice + d.NrOfColumns * (b.y() / Y) + b.x() / X) % d.NrOfSlices;
    std::vector<float> sum;
    if (!allocateSum(d, sum))
        return;
    QVector<int> xs, ys, zs;
    const int n = collectROIVoxels(&d, sum.data(), slice, y0, y1, x0, x1, xs, ys, zs);
    // Without voxels no ROI is made and the functional volume stays current, but the view is still
    // refreshed.
    if (n > 0) {
        createROITimeCoursePlot(n, sum.data(), xs, ys, zs, slice, x0, x1, y0, y1);
        if (Kestrion* window = getMainWindow())
            window->functionalVolumeOutdated = true;
    }
    slotDocumentChanged();
}

// Adds the clicked voxel to the current ROI, or removes it if it is already there, then computes
// the mean time course anew from the complete list.
void QtMendrelView::toggleZoomedVoxel() {
    QtMendrelDoc& d = *document;
    Kestrion* window = getMainWindow();
    if (!window || held(inputState.shiftHeld, inputState.shiftHeldAtRelease) || d.zoomedSlice < 0)
        return;
    // The ROI belongs to the main window's functional document if there is one, while the slice
    // and the scale come from the document shown here.
    QtMendrelDoc* f = window->functionalDoc ? window->functionalDoc : &d;
    // The upper test also covers an empty ROI list.
    if (window->currentROI < 0 || window->currentROI >= f->roiPlots.size())
        return;
    const float s = mosaicScale(*this, d);
    if (!(s > 0.0f))
        return;
    // A zoomed mosaic has a single tile, so the scaled position is the voxel itself and needs no
    // modulo.
    const int x = static_cast<int>(static_cast<float>(releasePosition.x()) / s);
    const int y = static_cast<int>(static_cast<float>(releasePosition.y()) / s);
    const int slice = d.zoomedSlice;
    if (x < 0 || y < 0 || x >= d.ResolutionX || y >= d.ResolutionY)
        return;
    TimeCoursePlotDlg& roi = *f->roiPlots[window->currentROI];
    // The sorted list and the selection mode are reset before the voxels change, and so also when
    // the click then leaves the only voxel in place.
    roi.sortedVoxelList.clear();
    roi.topVoxelSelectionMode = -1;
    int found = -1;
    for (int i = 0; i < roi.voxelX.size(); i++)
        if (roi.voxelX[i] == x && roi.voxelY.value(i) == y && roi.voxelZ.value(i) == slice) {
            found = i;
            break;
        }
    if (found >= 0) {
        // The last voxel stays: a ROI never becomes empty this way.
        if (roi.voxelX.size() == 1)
            return;
        // The three lists run in parallel, one index for one voxel, so each removal or append has
        // to be made in all of them.
        roi.voxelX.remove(found);
        roi.voxelY.remove(found);
        roi.voxelZ.remove(found);
    } else {
        roi.voxelX.append(x);
        roi.voxelY.append(y);
        roi.voxelZ.append(slice);
    }
    const int n = static_cast<int>(roi.voxelX.size());
    roi.nrOfVoxels[0] = n;
    roi.nrOfVoxelsText = QString::asprintf("%i", n);
    roi.refitRequested = true;
    std::vector<float> sum;
    if (!allocateSum(*f, sum))
        return;
    sumVoxelTimeCourses(f, sum.data(), n, roi.voxelX, roi.voxelY, roi.voxelZ);
    // Bounded by both lengths, since the ROI's number of time points may differ from the
    // document's number of volumes.
    const int points = std::min(roi.nrOfTimePoints, static_cast<int>(sum.size()));
    // Stores the mean over the voxels: a sum of 3000 over 4 voxels becomes 750. At this point n is
    // at least 1.
    for (int t = 0; t < points; t++)
        roi.setValue(0, t, sum[static_cast<std::size_t>(t)] / static_cast<float>(n));
    window->updateROITimeCoursePlots();
    window->functionalVolumeOutdated = true;
    slotDocumentChanged();
}

// Maps the anatomical voxel to the functional grid, lays a block around it and makes a ROI from
// the voxels collected there. The grid and time courses come from the main window's functional
// document, the landmarks from this view's own.
void QtMendrelView::createROIAroundVoxel(int x, int y, int z, bool viaTransformation) {
    Kestrion* window = getMainWindow();
    if (!window || !window->functionalDoc || !document)
        return;
    QtMendrelDoc& f = *window->functionalDoc;
    // Voxel sizes that are not positive map no point of the anatomy to a functional voxel.
    if (!VolumeGrid{f.ResolutionX, f.ResolutionY, f.NrOfSlices, f.InplaneResolutionX, f.InplaneResolutionY,
                    f.sliceDistance}
             .isUsable())
        return;
    std::vector<float> sum;
    if (!allocateSum(f, sum))
        return;
    int column = 0, row = 0, slice = 0;
    // Two mappings lead to the functional voxel: through the alignment matrix, or by plain
    // exchange and scaling of axes.
    if (window->anatomicalViewContent == 1 || viaTransformation) {
        C3dVector p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        // In this mode the point is converted with the document's landmarks first, because the
        // matrix below expects ACPC coordinates.
        if (window->OverlayOnVMRMode == 3) {
            TalairachLandmarks landmarks{};
            for (int i = 0; i < 8; i++)
                for (int c = 0; c < 3; c++) {
                    landmarks.acpc[i][c] = document->talairachLandmarks[i][c];
                    landmarks.talairach[i][c] = document->talairachPointsDefault[i][c];
                }
            p = talairachToACPC(p, landmarks);
        }
        const C3dVector c = anatomyToFunctionalMatrix * C3dVector(p.x - 127.5f, p.y - 127.5f, p.z - 127.5f);
        // The matrix works from centre to centre, so the middle of the grid is added back and 0.5
        // rounds to the nearest voxel: for 64 columns an offset of 0 gives 32. With floor, a sum
        // of -0.2 becomes -1 and is rejected below; a cast would make it column 0.
        column = static_cast<int>(std::floor(c.x + (f.ResolutionX - 1) / 2.0 + 0.5));
        row = static_cast<int>(std::floor(c.y + (f.ResolutionY - 1) / 2.0 + 0.5));
        slice = static_cast<int>(std::floor(c.z + (f.NrOfSlices - 1) / 2.0 + 0.5));
    } else {
        // The axes change places: z gives the column, x the row and y the slice. For z = 157.5, 3
        // mm voxels and 64 columns this is 30 / 3 + 31.5 + 0.5 = 42.
        column = static_cast<int>((z - 127.5) / f.InplaneResolutionX + (f.ResolutionX - 1) / 2.0 + 0.5);
        row = static_cast<int>((x - 127.5) / f.InplaneResolutionY + (f.ResolutionY - 1) / 2.0 + 0.5);
        slice = static_cast<int>((y - 127.5) / f.sliceDistance + (f.NrOfSlices - 1) / 2.0 + 0.5);
    }
    // Mirrors the slice to match the flipped display order: of 20 slices, 3 becomes 16. The range
    // test follows, so it checks the final index.
    if (f.FlipSliceOrderInVolumeView != 0)
        slice = f.NrOfSlices - 1 - slice;
    if (column < 0 || row < 0 || slice < 0 || column >= f.ResolutionX || row >= f.ResolutionY || slice >= f.NrOfSlices)
        return;
    // Millimetres become whole voxels, rounded: 6 mm at 3 mm per voxel is 2, a block 5 wide. At 15
    // mm it is 0 and the block is the voxel alone.
    const int hx = static_cast<int>(anatomicalROIHalfWidth / f.InplaneResolutionX + 0.5f);
    const int hy = static_cast<int>(anatomicalROIHalfWidth / f.InplaneResolutionY + 0.5f);
    // The block is centred on the voxel and always holds it: the ends are exclusive.
    const int x0 = std::max(column - hx, 0);
    // At the edge the block is cut off and not shifted: column 63 of 64 with a half-width of 2
    // ends at 64, not 66.
    const int x1 = std::min(column + hx + 1, f.ResolutionX);
    const int y0 = std::max(row - hy, 0);
    const int y1 = std::min(row + hy + 1, f.ResolutionY);
    QVector<int> xs, ys, zs;
    const int n = collectROIVoxels(&f, sum.data(), slice, y0, y1, x0, x1, xs, ys, zs);
    if (n < 1)
        return;
    createROITimeCoursePlot(n, sum.data(), xs, ys, zs, slice, x0, x1, y0, y1);
    // Here the functional volume is rebuilt at once, where the mosaic gestures just mark it as
    // outdated.
    f.create3DFunctionalVolume();
}
