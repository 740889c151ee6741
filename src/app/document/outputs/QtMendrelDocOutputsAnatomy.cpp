// ROIs in anatomical space: the 3-D functional volume of the ROIs, and ROIs made from the VOIs.

#include "app/document/QtMendrelDoc.h"

#include "app/window/Kestrion.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "app/views/QtMendrelView.h"
#include "realtime/outputs/RoiAnatomy.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

// The anatomical grid: the intra-session VMR in overlay mode 1, else the 256 cube.
VolumeGrid anatomicalGrid(const QtMendrelDoc& anatomy, int overlayMode) {
    if (overlayMode == 1)
        return {anatomy.ResolutionX, anatomy.ResolutionY, anatomy.DimZ};
    return {256, 256, 256};
}

// The anatomical view's alignment of functional mm offsets to anatomical voxel offsets: its own
// transform inverted, times the slab alignment. Identity without an anatomical view.
C3dMatrix alignmentOf(const QtMendrelView* anatomicalView) {
    C3dMatrix alignment;
    if (anatomicalView) {
        alignment = anatomicalView->vmrTransformMatrix;
        alignment.invertRigid();
        alignment = alignment * anatomicalView->fmrToVMRMatrix;
    }
    return alignment;
}

LabelSpace labelSpace(const QtMendrelDoc& functional, const VolumeGrid& anatomical, int overlayMode,
                      const int (&landmarks)[8][3], const int (&standard)[8][3]) {
    LabelSpace space;
    space.functional = {functional.ResolutionX, functional.ResolutionY, functional.NrOfSlices};
    space.anatomical = anatomical;
    space.overlayMode = overlayMode;
    space.flipSlices = functional.FlipSliceOrderInVolumeView != 0;
    std::memcpy(space.talairach.landmarks, landmarks, sizeof space.talairach.landmarks);
    std::memcpy(space.talairach.standard, standard, sizeof space.talairach.standard);
    return space;
}

GridTransforms transformsOf(const QtMendrelDoc& functional, const QtMendrelView* anatomicalView) {
    return gridTransforms(alignmentOf(anatomicalView), functional.InplaneResolutionX, functional.InplaneResolutionY,
                          functional.sliceDistance);
}

// Frees and allocates the anatomical document's 3-D functional volume, cleared; false (with the
// message) when there is no memory or the grid is empty.
bool allocateFunctionalVolume(QtMendrelDoc& anatomy, const VolumeGrid& grid) {
    std::free(anatomy.functionalVolume3D);
    anatomy.functionalVolume3D = nullptr;
    if (grid.voxels() <= 0)
        return false;
    anatomy.functionalVolume3D = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(grid.voxels()), 1));
    if (!anatomy.functionalVolume3D) {
        criticalMessageBox(QStringLiteral("ERROR - Insufficient memory for creating 3D functional volume!"));
        return false;
    }
    return true;
}

// The first count entries of a voxel list (fewer when the list is shorter).
std::span<const int> firstOf(const QVector<int>& list, int count) {
    return {list.constData(), static_cast<std::size_t>(std::clamp<qsizetype>(count, 0, list.size()))};
}

} // namespace

void QtMendrelDoc::create3DFunctionalVolume() {
    Kestrion* window = getMainWindow();
    if (!window || !window->anatomicalDoc || projectType != QLatin1String(".fmr"))
        return;
    QtMendrelDoc& anatomy = *window->anatomicalDoc;
    const int mode = window->OverlayOnVMRMode;
    const LabelSpace space =
        labelSpace(*this, anatomicalGrid(anatomy, mode), mode, talairachLandmarks, talairachPointsDefault);
    if (!allocateFunctionalVolume(anatomy, space.anatomical))
        return;
    window->surfaceLabelsOutdated = true;
    const GridTransforms transforms = transformsOf(*this, window->anatomicalView);
    setWaitCursor();
    for (int r = 0; r < roiPlots.size(); r++) {
        const TimeCoursePlotDlg* roi = roiPlots[r];
        const int k = roi->nrOfVoxels[0];
        const RoiVoxelSpan voxels{firstOf(roi->voxelX, k), firstOf(roi->voxelY, k), firstOf(roi->voxelZ, k)};
        drawRoiLabel(voxels, r + 1, space, transforms, anatomy.functionalVolume3D);
    }
    restoreCursor();
    window->functionalVolumeOutdated = false;
}

void QtMendrelDoc::createROIsFromVOIs() {
    Kestrion* window = getMainWindow();
    if (!window || !window->functionalDoc)
        return;
    QtMendrelDoc& functional = *window->functionalDoc;
    const int mode = window->OverlayOnVMRMode;
    const LabelSpace space =
        labelSpace(functional, anatomicalGrid(*this, mode), mode, talairachLandmarks, talairachPointsDefault);
    if (!allocateFunctionalVolume(*this, space.anatomical))
        return;
    window->surfaceLabelsOutdated = true;
    const GridTransforms transforms = transformsOf(functional, window->anatomicalView);
    const std::size_t volumes = static_cast<std::size_t>(std::max(functional.NrOfVolumes, 1));
    float* sum = static_cast<float*>(std::calloc(volumes, sizeof(float)));
    if (!sum) {
        criticalMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
        return;
    }
    const VOISet& set = window->voiSet;
    for (int v = 0; v < set.NrOfVOIs; v++) {
        std::fill(sum, sum + volumes, 0.0f);
        VoiAsRoi roi = voiAsRoi(set, v, space, transforms, radiologicalConvention, functionalVolume3D);
        if (roi.voxelsOutsideAnatomy > 0)
            informationMessageBox(QStringLiteral("VOXEL OUT OF RANGE"));
        if (roi.columns.isEmpty()) {
            informationMessageBox(QStringLiteral("The VOI \"%1\" has no voxel inside the functional volume - no ROI "
                                                 "is made of it.")
                                      .arg(set.names.value(v)));
            continue;
        }
        // Only the functional view makes ROI windows.
        QtMendrelView* view = window->functionalView;
        if (!view)
            continue;
        const int n = static_cast<int>(roi.columns.size());
        view->sumVoxelTimeCourses(&functional, sum, n, roi.columns, roi.rows, roi.slices);
        // Every VOI becomes a new ROI window, whatever ROI is selected: the view makes a new one while
        // Shift counts as held.
        const bool shiftWasHeld = inputState.shiftHeld;
        inputState.shiftHeld = true;
        view->createROITimeCoursePlot(n, sum, roi.columns, roi.rows, roi.slices, roi.slice, roi.left, roi.right,
                                      roi.top, roi.bottom);
        inputState.shiftHeld = shiftWasHeld;
    }
    std::free(sum);
}
