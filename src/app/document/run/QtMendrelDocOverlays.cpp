// The document's map overlays (shown maps, combination colours, thresholds, cluster-size images)
// and its grey slice images. Thin wrappers over MapOverlay and ClusterSizeFilter.
#include "app/document/QtMendrelDoc.h"

#include "realtime/run/ClusterSizeFilter.h"
#include "app/window/Kestrion.h"
#include "realtime/run/MapOverlay.h"
#include "core/MessageBoxes.h"
#include "app/views/QtMendrelView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Turns the contrast selection into shown maps and colours, thresholded maps into cluster-size
// images, and volume data into grey slice pixmaps. selectContrastMaps decides which maps are
// shown, and updateMapOverlays counts them and computes the images from mapValues. This workspace
// keeps the filter between updates and points to the document's own image array, so releasing it
// also frees those images. The pixmap methods are independent of it and share the slice layout of
// consecutive, equally sized slices.
struct QtMendrelDoc::OverlayWorkspace {
    ClusterSizeFilter filter;
    // The document's clusterSizeImages: the destructor frees them only for ".fmr" documents.
    int** images = nullptr;
    bool filterMemoryReported = false;
};

void QtMendrelDoc::OverlayWorkspaceRelease::cleanup(OverlayWorkspace* workspace) {
    if (!workspace)
        return;
    // Walks the whole array, not just the slices in use; unused entries are null, which free
    // accepts. Setting each to null keeps a later free from releasing it twice. The document's
    // array must still exist at this point.
    for (int z = 0; z < maxClusterSizeSlices; z++) {
        std::free(workspace->images[z]);
        workspace->images[z] = nullptr;
    }
    delete workspace;
}

namespace {

// The contrasts' selection during a run is the loop's copy of it.
const QVector<int>& selectionStates(const QtMendrelDoc& d) {
    const Kestrion* window = getMainWindow();
    return window && window->runActive ? d.contrastUsable : d.contrastSelected;
}

// Bounded by the list as well as by the count: 5 contrasts with only 3 states give 3, so the
// states are not read past their end.
int selectionCount(const QtMendrelDoc& d, const QVector<int>& states) {
    return std::clamp(d.NrOfContrasts, 0, static_cast<int>(states.size()));
}

std::size_t pixelsPerSlice(int columns, int rows) {
    // Negative sizes count as 0, and the product is formed in size_t so that large matrices do not
    // overflow int.
    return static_cast<std::size_t>(std::max(columns, 0)) * static_cast<std::size_t>(std::max(rows, 0));
}

} // namespace

void QtMendrelDoc::selectContrastMaps() {
    const QVector<int>& states = selectionStates(*this);
    const ShownMaps shown = chooseShownMaps(states.constData(), selectionCount(*this, states), conjunctionAnalysis);
    int colours[maxShownMaps][3] = {};
    for (int k = 0; k < shown.count; k++) {
        const int c = shown.contrast[k];
        colours[k][0] = contrastColorR.value(c);
        colours[k][1] = contrastColorG.value(c);
        colours[k][2] = contrastColorB.value(c);
    }
    fillCombinationColours(colours, shown.count, viewColorTables.combinationRed, viewColorTables.combinationGreen,
                           viewColorTables.combinationBlue);
    // Shown maps occupy the first places: with two of them, entries 0 and 1 are true and the rest
    // false. updateMapOverlays counts these flags again.
    for (int k = 0; k < maxShownMaps; k++)
        mapShown[k] = k < shown.count;
    NrOfMaps = shown.count;
    if (view)
        view->updateLUTs();
    for (QString& name : shownMapNames)
        name = QStringLiteral("<untitled>");
}

void QtMendrelDoc::updateMapOverlays() {
    if (projectType == QLatin1String(".vmr"))
        return;
    // Normalised before the early returns, so the thresholds are valid for other users even when
    // there is no map to filter.
    Threshold = normalisedThreshold(Threshold);
    upperThreshold = normalisedThreshold(upperThreshold);
    nrOfMapsAvailable = conjunctionAnalysis ? 1 : nrOfUsableContrasts;
    NrOfMaps = conjunctionAnalysis ? 1 : static_cast<int>(std::count(mapShown, mapShown + maxShownMaps, true));
    const QVector<int>& states = selectionStates(*this);
    mapDisplayModes(states.constData(), selectionCount(*this, states), conjunctionAnalysis, mapDisplayMode);
    if (nrOfMapsAvailable < 1 || ClusterSizePixels < 1)
        return;

    const std::size_t pixels = pixelsPerSlice(ResolutionX, ResolutionY);
    if (pixels == 0)
        return;
    if (!overlayWorkspace) {
        overlayWorkspace.reset(new OverlayWorkspace);
        // Set directly after creation, because the release function uses the pointer without
        // testing it.
        overlayWorkspace->images = clusterSizeImages;
    }

    // The images are made once per slice size and reused by every later update.
    const int slices = std::clamp(NrOfSlices, 0, static_cast<int>(maxClusterSizeSlices));
    // The buffers depend only on the number of pixels: 64 x 128 and 128 x 64 share them. On a
    // change all images are freed, including those beyond the current slices, so none keeps an
    // outdated size.
    if (static_cast<long long>(pixels) != clusterSizeImagePixels) {
        for (int*& image : clusterSizeImages) {
            std::free(image);
            image = nullptr;
        }
        clusterSizeImagePixels = static_cast<long long>(pixels);
    }
    for (int z = 0; z < slices; z++) {
        // A raised slice count allocates just the additional images.
        if (clusterSizeImages[z])
            continue;
        clusterSizeImages[z] = static_cast<int*>(std::calloc(pixels, sizeof(int)));
        if (!clusterSizeImages[z]) {
            criticalMessageBox(QStringLiteral("ERROR: Insufficient memory for creating cluster-size images!"));
            fatalExit();
        }
    }

    OverlayWorkspace& work = *overlayWorkspace;
    if (!work.filter.reserve(ResolutionX, ResolutionY)) {
        // Cleared so that cluster sizes of an earlier update are not shown with the present maps.
        for (int z = 0; z < slices; z++)
            std::memset(clusterSizeImages[z], 0, pixels * sizeof(int));
        // Shown once: during a run the next volume would ask again.
        if (!work.filterMemoryReported) {
            work.filterMemoryReported = true;
            warningMessageBox(QStringLiteral("ERROR: Insufficient memory for the cluster-size filter!"));
        }
        return;
    }

    // Only the maps that mapValues holds are combined.
    MapVolumes volumes;
    volumes.maps = mapValues;
    volumes.columns = ResolutionX;
    volumes.rows = ResolutionY;
    volumes.slices = NrOfSlices;
    // The smaller count wins: 3 shown maps with 2 usable contrasts give 2. Without map values it
    // is 0, and no map is read.
    volumes.nrOfMaps = mapValues ? std::clamp(std::min(NrOfMaps, nrOfUsableContrasts), 0, maxShownMaps) : 0;
    volumes.modes = mapDisplayMode;
    computeClusterSizeImages(work.filter, volumes, Threshold, clusterSizeImages, slices);
}

void QtMendrelDoc::createSlicePixmaps() {
    if (!firstVolume)
        return;
    int low = 0;
    int high = 0;
    // One range for all slices keeps their grey levels comparable. Rows go before columns here,
    // the reverse of pixelsPerSlice.
    calcIntensityRange(NrOfSlices, ResolutionY, ResolutionX, low, high);
    const std::size_t pixels = pixelsPerSlice(ResolutionX, ResolutionY);
    const int images = std::min(NrOfSlices, static_cast<int>(slicePixmaps.size()));
    for (int s = 0; s < images; s++)
        sliceToPixmap(firstVolume + static_cast<std::size_t>(s) * pixels, slicePixmaps[s], low, high, ResolutionY,
                      ResolutionX);
    ShowAMRFile = true;
}

void QtMendrelDoc::createVolumeSlicePixmaps(int volume) {
    // The loop below runs to NrOfSlices without a further bound, so the pixmap list must have
    // exactly that length.
    if (slicePixmaps.size() != NrOfSlices)
        return;
    // The index is checked against both counts before volumeData[volume] is read, as a run may
    // have fewer volumes allocated than planned.
    if (!volumeData || volume < 0 || volume >= std::min(NrOfVolumes, allocatedVolumeCount) || !volumeData[volume])
        return;
    int low = 0;
    int high = 0;
    calcIntensityRangeOfRunVolume(volume, NrOfSlices, ResolutionY, ResolutionX, low, high);
    const std::size_t pixels = pixelsPerSlice(ResolutionX, ResolutionY);
    for (int s = 0; s < NrOfSlices; s++)
        sliceToPixmap(volumeData[volume] + static_cast<std::size_t>(s) * pixels, slicePixmaps[s], low, high,
                      ResolutionY, ResolutionX);
    ShowAMRFile = true;
}

void QtMendrelDoc::createInplaneSlicePixmaps() {
    if (!firstVolume)
        return;
    int low = 0;
    int high = 0;
    calcIntensityRange(NrOfSlices, OverlayInplaneMatrixSizeY, OverlayInplaneMatrixSizeX, low, high);
    // The slice step comes from the inplane matrix, so firstVolume must hold slices of that size;
    // with another size the slices would be cut at wrong places.
    const std::size_t pixels = pixelsPerSlice(OverlayInplaneMatrixSizeX, OverlayInplaneMatrixSizeY);
    const int images = std::min(NrOfSlices, static_cast<int>(inplanePixmaps.size()));
    for (int s = 0; s < images; s++)
        sliceToPixmap(firstVolume + static_cast<std::size_t>(s) * pixels, inplanePixmaps[s], low, high,
                      OverlayInplaneMatrixSizeY, OverlayInplaneMatrixSizeX);
    ShowAMRFile = true;
}

// Starts from firstVolume on each call, so successive settings do not add up as long as target is
// a separate buffer. The caller provides target with room for every slice.
void QtMendrelDoc::applyContrastBrightness(int contrast, int brightness, unsigned short* target) {
    if (!firstVolume || !target)
        return;
    const int slices = std::max(projectType == QLatin1String(".amr") ? nrOfSliceImages : NrOfSlices, 0);
    const std::size_t pixels = pixelsPerSlice(ResolutionX, ResolutionY);
    windowContrastBrightness(firstVolume, target, static_cast<std::size_t>(slices) * pixels, contrast, brightness,
                             volumeMin, volumeMax, volumeMean);
    const int images = std::min(slices, static_cast<int>(slicePixmaps.size()));
    // Uses volumeMin and volumeMax and not a range measured on target, which would follow the
    // adjusted values and cancel part of the change.
    for (int s = 0; s < images; s++)
        sliceToPixmap(target + static_cast<std::size_t>(s) * pixels, slicePixmaps[s], volumeMin, volumeMax, ResolutionY,
                      ResolutionX);
    ShowAMRFile = true;
}
