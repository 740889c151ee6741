// The slice view's render: the dispatch by document type, the functional mosaic with its contrast
// or plug-in map overlay, and the anatomical three planes with the maps sampled onto them. The
// pictures are made by the kviews logic from the document's and the main window's members.

#include "app/views/QtMendrelView.h"

#include "viewlogic/AnatomicalRender.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "core/VolumeGrid.h"
#include "viewlogic/MosaicRender.h"
#include "app/document/QtMendrelDoc.h"

#include <algorithm>

namespace {

// Voxels in one map volume, used as the distance between maps stored one after another. Sizes of
// 64, 64 and 25 give 102400. A negative size counts as zero, and the cast keeps the product in 64
// bits.
long long functionalVoxels(const QtMendrelDoc& d) {
    return static_cast<long long>(std::max(d.ResolutionX, 0)) * std::max(d.ResolutionY, 0) * std::max(d.NrOfSlices, 0);
}

// The document's mosaic grid, map geometry and the shared colours.
MosaicInput mosaicGeometry(const QtMendrelDoc& d) {
    // The images and maps are left for the caller to set. The colours are a pointer to the shared
    // tables, not a copy.
    MosaicInput input;
    input.columns = d.NrOfColumns;
    input.rows = d.NrOfRows;
    input.firstSlice = d.firstMosaicSlice;
    input.voxelColumns = d.ResolutionX;
    input.voxelRows = d.ResolutionY;
    input.nrOfSlices = d.NrOfSlices;
    input.colours = &viewColorTables;
    return input;
}

void setColouring(const QtMendrelDoc& d, ShownMapVolumes& maps) {
    maps.colouring.lower = d.Threshold;
    maps.colouring.upper = d.upperThreshold;
    maps.colouring.significance = d.significanceColorCoding;
}

} // namespace

// Describes the contrast maps to show, without copying their values: the pointers lead into the
// document's own buffer and hold only as long as that buffer does. On failure maps is left as it
// was passed in.
bool QtMendrelView::shownContrastMaps(const QtMendrelDoc* f, ShownMapVolumes& maps) {
    if (!f || !f->mapValues)
        return false;
    // Slot k of mapValues holds shown map k; no more slots are read than the buffer holds.
    const int count = std::clamp(std::min(f->NrOfMaps, f->nrOfUsableContrasts), 0, viewMaxShownMaps);
    if (count < 1)
        return false;
    const long long voxels = functionalVoxels(*f);
    for (int k = 0; k < count; k++) {
        // The maps follow one another as whole volumes, so map k starts k volumes into the buffer.
        maps.maps[k] = f->mapValues + k * voxels;
        maps.modes[k] = f->mapDisplayMode[k];
    }
    maps.count = count;
    setColouring(*f, maps);
    maps.clusterSizes = f->clusterSizeImages;
    // The slice count is limited to the length of the document's cluster table.
    maps.clusterSliceCount = std::min(f->NrOfSlices, static_cast<int>(QtMendrelDoc::maxClusterSizeSlices));
    maps.requireClusterSizes = true;
    maps.clusterThreshold = f->ClusterSizePixels;
    return true;
}

// Collects the plug-in maps that are switched on and packs them into consecutive slots. Statuses
// 0, 2 and 1 put map 1 in slot 0 with mode 2, and map 2 in slot 1 with mode 1. Maps beyond
// viewMaxShownMaps are dropped. No cluster fields are set, in contrast to shownContrastMaps.
bool QtMendrelView::shownPluginMaps(const QtMendrelDoc* f, ShownMapVolumes& maps) {
    const Kestrion* window = getMainWindow();
    if (!window || !f || !f->pluginMaps || f->nrOfPluginMaps < 1)
        return false;
    const long long voxels = functionalVoxels(*f);
    int count = 0;
    for (int i = 0; i < f->nrOfPluginMaps && count < viewMaxShownMaps; i++) {
        // A positive status doubles as the display mode; zero or less means hidden.
        const int status = window->pluginMapDisplayStatus.value(i);
        if (status <= 0)
            continue;
        maps.maps[count] = f->pluginMaps + i * voxels;
        maps.modes[count] = status;
        count++;
    }
    maps.count = count;
    setColouring(*f, maps);
    return count > 0;
}

// Renders by project type and then repaints in any case, even without a document, so that the view
// does not keep showing an outdated state.
void QtMendrelView::slotDocumentChanged() {
    if (document) {
        const QString& type = document->projectType;
        if (type == QLatin1String(".fmr")) {
            // Without this flag a functional document is not rendered here and renderedImage stays
            // unchanged.
            if (document->ShowAMRFile)
                renderMosaic();
        } else if (type == QLatin1String(".amr")) {
            renderMosaic();
        } else if (type == QLatin1String(".vmr")) {
            renderSlices();
        } else {
            warningMessageBox(QStringLiteral("ERROR: unknown file type for rendering image"), QString());
        }
    }
    repaint();
}

// Builds the mosaic in two steps: first the slice images into renderedImage, then the map colours
// on top. The overlay needs the finished picture, so the order is fixed. Returning early before
// the first step keeps the previous picture.
void QtMendrelView::renderMosaic() {
    if (!document)
        return;
    QtMendrelDoc& d = *document;
    const bool functional = d.projectType == QLatin1String(".fmr");
    const int n = functional && d.ShowAMRFile ? d.NrOfSlices : d.nrOfSliceImages;
    if (n <= 0)
        return;
    const Kestrion* window = getMainWindow();
    const QVector<QImage>& images = window && window->overlayTarget == 1 ? d.inplanePixmaps : d.slicePixmaps;
    MosaicInput input = mosaicGeometry(d);
    input.images = images.constData();
    // Every index stays within the list the document holds.
    input.imageCount = std::min(n, static_cast<int>(images.size()));
    if (input.imageCount < 1 || images.first().isNull())
        return;
    renderMosaicPicture(input, renderedImage);
    if (renderedImage.isNull())
        return;
    // The overlay needs to know how many image pixels a voxel covers; the first image stands for
    // the whole list.
    const int s = pixelsPerVoxel(images.first().width(), d.ResolutionX);
    // Shown plug-in maps replace the contrast maps. The return applies even if none of them is
    // switched on, so the contrast maps do not step in.
    if (window && window->showPluginMaps) {
        renderPluginMapMosaic(input.imageCount, s);
        return;
    }
    ShownMapVolumes maps;
    if (!functional || !shownContrastMaps(document, maps))
        return;
    input.maps = &maps;
    drawMosaicOverlay(input, input.imageCount, s, renderedImage);
}

// Draws over an existing renderedImage, so the mosaic must have been rendered first. The checks
// are repeated because the method does not rely on its caller's. The input carries geometry and
// maps but no images.
void QtMendrelView::renderPluginMapMosaic(int tileCount, int s) {
    if (!document || document->projectType != QLatin1String(".fmr") || renderedImage.isNull())
        return;
    ShownMapVolumes maps;
    if (!shownPluginMaps(document, maps))
        return;
    MosaicInput input = mosaicGeometry(*document);
    input.maps = &maps;
    drawMosaicOverlay(input, tileCount, s, renderedImage);
}

// Chooses the volume by priority: coregistration first, then the alignment views, then the
// in-plane target, and finally the document's own volume. The result can be null, and renderSlices
// then keeps its previous picture. The document must be set.
const unsigned char* QtMendrelView::shownAnatomy() const {
    const Kestrion* window = getMainWindow();
    const QtMendrelDoc& d = *document;
    if (window && window->vmrCoregistrationMode)
        return window->coregistrationShowsACPC ? d.acpcVMRVolume : d.intraSessionVMRVolume;
    if (!d.vmrVolume)
        return nullptr;
    const int content = window ? window->anatomicalViewContent : 0;
    if (content == 1) {
        // Content is 1 only if there is a window, so it can be used here without another check.
        switch (window->OverlayOnVMRMode) {
        case 1:
            return d.intraSessionVMRVolume;
        case 2:
            return d.acpcVMRVolume;
        case 3:
            return d.talairachVMRVolume;
        default:
            return nullptr;
        }
    }
    if (window && window->overlayTarget == 1)
        return d.inplaneVMRVolume;
    return d.vmrVolume;
}

// Copies the sampling parameters out of the view's members. The voxel sizes and centres are filled
// in by renderSlices, so that must have run for the current documents first. The document must be
// set as well; a missing functional document gives false.
bool QtMendrelView::functionalSampling(FunctionalSampling& s) const {
    const Kestrion* window = getMainWindow();
    const QtMendrelDoc* f = window ? window->functionalDoc : nullptr;
    if (!window || !f)
        return false;
    s.columns = f->ResolutionX;
    s.rows = f->ResolutionY;
    s.slices = f->NrOfSlices;
    s.flipSlices = f->FlipSliceOrderInVolumeView != 0;
    s.throughAlignment = window->anatomicalViewContent == 1;
    s.vmrToFmrMatrix = anatomyToFunctionalMatrix;
    s.talairach = window->OverlayOnVMRMode == 3;
    // Eight landmarks with three coordinates each, taken from the document in both spaces.
    for (int p = 0; p < 8; p++)
        for (int c = 0; c < 3; c++) {
            s.landmarks.acpc[p][c] = document->talairachLandmarks[p][c];
            s.landmarks.talairach[p][c] = document->talairachPointsDefault[p][c];
        }
    for (int axis = 0; axis < 3; axis++) {
        s.inverseVoxelSize[axis] = inverseVoxelSize[axis];
        s.anatomicalCentre[axis] = anatomicalCentre[axis];
        s.functionalCentre[axis] = functionalCentre[axis];
    }
    return true;
}

// Renders the three anatomical planes, with functional maps if they are available. Missing maps or
// an unusable functional grid do not stop it: the anatomy is then drawn alone. Coregistration
// leaves the maps out.
void QtMendrelView::renderSlices() {
    if (!document)
        return;
    QtMendrelDoc& d = *document;
    const unsigned char* volume = shownAnatomy();
    if (!volume)
        return;
    const Kestrion* window = getMainWindow();
    const QtMendrelDoc* f = window ? window->functionalDoc : nullptr;
    const bool coregistration = window && window->vmrCoregistrationMode;
    const bool vmrView = window && window->anatomicalViewContent == 1;

    AnatomicalInput input;
    input.volume = volume;
    input.X = d.ResolutionX;
    input.Y = d.ResolutionY;
    input.Z = d.DimZ;
    input.cursorX = d.cursorX;
    input.cursorY = d.cursorY;
    input.cursorZ = d.cursorZ;
    input.colours = &viewColorTables;
    input.functionalVolume = vmrView && !coregistration ? d.functionalVolume3D : nullptr;
    if (window) {
        input.roiColours = window->roiColors;
        // The count is limited to the colours the window holds, so that no colour is read past the
        // end of the list.
        input.roiCount = f ? std::min(f->NrOfROIs, static_cast<int>(Kestrion::maxROIColors)) : 0;
    }

    FunctionalSampling sampling;
    ShownMapVolumes maps;
    // Maps are sampled only through a functional grid with positive voxel sizes.
    const bool functionalGridUsable = f && VolumeGrid{f->ResolutionX,        f->ResolutionY,        f->NrOfSlices,
                                                      f->InplaneResolutionX, f->InplaneResolutionY, f->sliceDistance}
                                               .isUsable();
    if (!coregistration && functionalGridUsable) {
        // The EPI view's sampling parameters, computed once per render.
        inverseVoxelSize[0] = 1.0f / f->InplaneResolutionY;
        // The axes change places between the volumes: anatomical axis 0 goes with functional rows,
        // axis 1 with slices and axis 2 with columns. The centres below use the same pairing and
        // must change together with it.
        inverseVoxelSize[1] = 1.0f / f->sliceDistance;
        inverseVoxelSize[2] = 1.0f / f->InplaneResolutionX;
        // The centre is the midpoint between the first and last voxel: 256 voxels give 127.5.
        anatomicalCentre[0] = static_cast<float>(d.ResolutionX - 1) / 2.0f;
        anatomicalCentre[1] = static_cast<float>(d.ResolutionY - 1) / 2.0f;
        anatomicalCentre[2] = static_cast<float>(d.DimZ - 1) / 2.0f;
        functionalCentre[0] = static_cast<float>(f->ResolutionY - 1) / 2.0f;
        functionalCentre[1] = static_cast<float>(f->NrOfSlices - 1) / 2.0f;
        functionalCentre[2] = static_cast<float>(f->ResolutionX - 1) / 2.0f;
        anatomyToFunctional.setIdentity();
        // Later calls act on a point first, so a point is moved to the anatomical centre and then
        // scaled to functional voxels. The functional centre is not part of this matrix.
        anatomyToFunctional.scale(inverseVoxelSize[0], inverseVoxelSize[1], inverseVoxelSize[2]);
        anatomyToFunctional.translate(-anatomicalCentre[0], -anatomicalCentre[1], -anatomicalCentre[2]);
        const bool shown = window->showPluginMaps ? shownPluginMaps(f, maps) : shownContrastMaps(f, maps);
        // functionalSampling copies the members set just above, so it has to come after them.
        if (shown && functionalSampling(sampling)) {
            // The input points to local variables and must not outlive this call.
            input.sampling = &sampling;
            input.maps = &maps;
        }
    }
    renderAnatomicalPicture(input, renderedImage);
}

// Returns the map colour at an anatomical voxel, or -1 if no map or no sampling is available. It
// uses the sampling parameters left by the last renderSlices, so the answer matches the picture on
// view.
int QtMendrelView::mapColorAtVoxel(int x, int y, int z) {
    const Kestrion* window = getMainWindow();
    if (window && window->showPluginMaps)
        return pluginMapColorAtVoxel(x, y, z);
    ShownMapVolumes maps;
    FunctionalSampling sampling;
    if (!shownContrastMaps(window ? window->functionalDoc : nullptr, maps) || !functionalSampling(sampling))
        return -1;
    return ::mapColourAtVoxel(x, y, z, sampling, maps);
}

// Looks at the plug-in maps whether or not showPluginMaps is set; mapColorAtVoxel makes that
// choice.
int QtMendrelView::pluginMapColorAtVoxel(int x, int y, int z) {
    const Kestrion* window = getMainWindow();
    ShownMapVolumes maps;
    FunctionalSampling sampling;
    if (!shownPluginMaps(window ? window->functionalDoc : nullptr, maps) || !functionalSampling(sampling))
        return -1;
    return ::mapColourAtVoxel(x, y, z, sampling, maps);
}
