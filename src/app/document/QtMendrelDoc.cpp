// The document's lifecycle: construction with the display tables, destruction of everything it
// owns, the volume store, the intensity mask and the other small operations on its buffers.

#include "app/document/QtMendrelDoc.h"

#include "realtime/DocumentTables.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "core/NumericArrays.h"
#include "core/TextHelpers.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtCOpenGLView.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include <cstdlib>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

// Manages the memory behind one data set, from the defaults a new document starts with to the
// release of what it holds. allocateVolumes maps the volume store, and the page preparation, the
// intensity mask and the release all work on that mapping through volumeData, volumeStoreBytes and
// allocatedVolumeCount. Optional buffers are null while absent, so the clean-up methods can run
// more than once. The constructor publishes the new document in the global pointers, and the
// destructor withdraws it only if no later document has taken its place.
QtMendrelDoc* currentDocument = nullptr;

namespace {

// Takes the pointer by reference so that the member itself becomes null. Freeing null does
// nothing, so the destructor may release mapValues in two places. Only for memory from malloc or
// calloc, never for the mapped volumes.
template <typename T> void freeBuffer(T*& buffer) {
    std::free(buffer);
    buffer = nullptr;
}

// Each factor is widened before multiplying, so the product is not computed in int. A negative
// dimension counts as 0 and gives 0 voxels; 16 slices of 64 x 64 give 65536.
std::size_t voxelsPerVolume(const QtMendrelDoc& d) {
    return static_cast<std::size_t>(qMax(d.NrOfSlices, 0)) * static_cast<std::size_t>(qMax(d.ResolutionY, 0)) *
           static_cast<std::size_t>(qMax(d.ResolutionX, 0));
}

} // namespace

// Static because its result initialises a base class, before the document's own members exist.
FmrRunHeader QtMendrelDoc::freshRunHeader() {
    FmrRunHeader h;
    h.NrOfVolumes = 1;
    h.NrOfSlices = 16;
    h.NrOfSkippedVolumes = 2;
    h.Prefix = QStringLiteral("realtime_slice-");
    h.TR = 3000.0f;
    h.InterSliceTime = 100.0f;
    h.TimeResolutionVerified = true;
    h.LoadAMRFile = QStringLiteral("<none>");
    h.NrOfColumns = 1;
    h.NrOfRows = 1;
    h.NrOfLinkedProtocols = 1;
    h.InplaneResolutionX = 3.0f;
    h.InplaneResolutionY = 3.0f;
    h.SliceThickness = 3.0f;
    h.VoxelResolutionVerified = true;
    return h;
}

QtMendrelDoc::QtMendrelDoc() : QObject(nullptr), FmrRunHeader(freshRunHeader()) {
    rtpStream.setDevice(&rtpFile);
    // The tables are computed from the members' default values, here a contrast angle of 45 and a
    // brightness of 0, which are already set when the constructor body runs.
    fillGreyLookUpTable(greyLUT, lutContrastAngle, lutBrightness, lutColorFactor);
    fillMapColorRamp(mapColorRamp);
    currentDocument = this;
    currentDocumentDesigns = this;
    if (Kestrion* window = getMainWindow()) {
        // These multi-run values live in the window, not in the document, so they would otherwise
        // carry over from the previous document.
        window->multiRunProjectName.clear();
        window->multiRunGLMBase.clear();
        window->nrOfMergeFiles = 0;
    }
}

QtMendrelDoc::~QtMendrelDoc() {
    slicePixmaps.clear();
    inplanePixmaps.clear();

    // The volume store and the cluster images belong to the functional document only.
    if (projectType == QLatin1String(".fmr")) {
        freeVolumeStore();
        freeBuffer(mapValues);
        for (int*& image : clusterSizeImages)
            freeBuffer(image);
    }

    freeBuffer(vmrVolume);
    freeBuffer(inplaneVMRVolume);
    freeBuffer(intraSessionVMRVolume);
    freeBuffer(acpcVMRVolume);
    freeBuffer(talairachVMRVolume);
    freeBuffer(firstVolume);
    freeBuffer(secondVolume);
    freeBuffer(functionalVolume3D);

    conditions.clear();
    responseConditions.clear();
    NrOfConditions = 0;
    NrOfResponseConditions = 0;
    hasResponseConditions = false;
    Experiment = QStringLiteral("<untitled>");
    analysisConditions.clear();
    analysisNrOfConditions = 0;

    resetGLM(true);
    freeBuffer(mapValues);
    freeBuffer(intensityMask);

    // No ROI window may keep pointing at this document.
    const QList<TimeCoursePlotDlg*> plots = roiPlots;
    // The loop below walks a copy, so a change to roiPlots while a plot is being deleted cannot
    // disturb the iteration.
    roiPlots.clear();
    NrOfROIs = 0;
    for (TimeCoursePlotDlg* plot : plots) {
        // Detached before the delete, so that the plot's destructor finds no document to reach
        // back into while this one is half torn down.
        plot->document = nullptr;
        delete plot;
    }
    // Nor the 3-D view: the end of a run deletes the documents before it, and its destructor writes
    // to the document it shows.
    if (Kestrion* window = getMainWindow(); window && window->surfaceView && window->surfaceView->document == this)
        window->surfaceView->document = nullptr;
    // The response and motion plots belong to this run; they are not in the ROI list.
    for (TimeCoursePlotDlg** plot : {&responsePlot, &motionParametersPlot}) {
        if (TimeCoursePlotDlg* window = *plot) {
            *plot = nullptr;
            window->document = nullptr;
            delete window;
        }
    }

    for (float** parameters : {&motionTranslationX, &motionTranslationY, &motionTranslationZ, &motionRotationX,
                               &motionRotationY, &motionRotationZ})
        freeBuffer(*parameters);
    for (float*& predictor : predictorTimeCourse)
        freeBuffer(predictor);
    // Buffers of a run that ended without its own clean-up.
    freeMotionCorrectionBuffers();
    freeBuffer(motionCorrectionTarget);
    freeBuffer(betaMaps);
    freeBuffer(runTimeCourse);
    freeSliceCache();

    // When a newer document was constructed before this one is deleted, the globals already point
    // to the newer one and must stay.
    if (currentDocument == this) {
        currentDocument = nullptr;
        currentDocumentDesigns = nullptr;
    }

    nrOfPluginMaps = 0;
    freeBuffer(pluginMaps);
}

void QtMendrelDoc::freeVolumeStore() {
    // The preparer must let go of the pages before they are unmapped; touching them afterwards
    // would crash.
    volumePages.setBlocks<void>(nullptr, 0, 0);
    if (volumeData) {
        // A store for zero volumes has a pointer table but no mapping: its one entry is null and
        // the byte count is 0, so there is nothing to unmap.
        if (volumeStoreBytes > 0)
            munmap(volumeData[0], volumeStoreBytes);
        freeBuffer(volumeData);
    }
    volumeStoreBytes = 0;
    allocatedVolumeCount = 0;
}

void QtMendrelDoc::allocateVolumes() {
    freeVolumeStore();
    const QString message = QStringLiteral("ERROR: Insufficient memory for creating slice time courses!");
    const std::size_t volumes = static_cast<std::size_t>(qMax(NrOfVolumes, 0));
    // At least one entry is allocated, so a null result means only that memory ran out. With zero
    // volumes the table stays non-null, and readers must check allocatedVolumeCount before using
    // an entry.
    volumeData = static_cast<unsigned short**>(std::calloc(qMax<std::size_t>(volumes, 1), sizeof(unsigned short*)));
    if (!volumeData) {
        criticalMessageBox(message);
        fatalExit();
    }
    if (volumes == 0)
        return;
    const std::size_t voxels = qMax<std::size_t>(voxelsPerVolume(*this), 1);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t limit = std::numeric_limits<std::size_t>::max();
    // Guards the size arithmetic against wrapping around: the first test covers rounding one
    // volume up to whole pages, the second the product with the volume count. The division by
    // volumes is valid because zero volumes returned above.
    const bool sizeFits = voxels <= (limit - page) / sizeof(unsigned short) &&
                          (voxels * sizeof(unsigned short) + page - 1) / page * page <= limit / volumes;
    // Rounds a volume up to whole pages. With 4096-byte pages, 10000 voxels need 20000 bytes,
    // which become 5 pages or 20480 bytes.
    const std::size_t stride = sizeFits ? (voxels * sizeof(unsigned short) + page - 1) / page * page : 0;
    void* store = sizeFits ? mmap(nullptr, stride * volumes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                           : MAP_FAILED;
    if (store == MAP_FAILED) {
        criticalMessageBox(message);
        fatalExit();
    }
    volumeStoreBytes = stride * volumes;
    for (std::size_t v = 0; v < volumes; v++)
        volumeData[v] = reinterpret_cast<unsigned short*>(static_cast<char*>(store) + v * stride);
    allocatedVolumeCount = static_cast<int>(volumes);
    // The preparer receives the bytes a volume really uses, not the rounded stride.
    volumePages.setBlocks(volumeData, allocatedVolumeCount, voxels * sizeof(unsigned short));
}

void QtMendrelDoc::prepareVolumesAfter(int volume) {
    // With four volumes ahead, a call after volume 10 asks for preparation through volume 14.
    volumePages.prepareThrough(volume + volumesPreparedAhead);
}

void QtMendrelDoc::claimVolumesThrough(int volume) {
    volumePages.claimThrough(volume);
}

// Leaves the target volume and the motion parameters alone, since these are separate from the
// fit's work buffers.
void QtMendrelDoc::freeMotionCorrectionBuffers() {
    freeBuffer(mcWorkVolume1);
    freeBuffer(mcWorkVolume2);
    for (float*& derivative : mcDerivativeVolumes)
        freeBuffer(derivative);
}

void QtMendrelDoc::setPredictorsFromDesignMatrix() {
    if (!designMatrix)
        return;
    // predictorTimeCourse is a fixed array of maxPredictors slots, so a larger design would write
    // past its end. The curves held so far stay unchanged.
    if (fullNrOfPredictors > maxPredictors) {
        warningMessageBox(QStringLiteral("ERROR: The design has %1 predictors; at most %2 are supported!")
                              .arg(fullNrOfPredictors)
                              .arg(maxPredictors));
        return;
    }
    const std::size_t timePoints = static_cast<std::size_t>(qMax(NrOfVolumes, 0));
    for (int p = 0; p < fullNrOfPredictors; p++) {
        // Each slot is replaced because the number of volumes may have changed. Slots from
        // fullNrOfPredictors upward keep their old curves.
        freeBuffer(predictorTimeCourse[p]);
        predictorTimeCourse[p] = static_cast<float*>(std::malloc(qMax<std::size_t>(timePoints, 1) * sizeof(float)));
        if (!predictorTimeCourse[p]) {
            criticalMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
            fatalExit();
        }
        // The matrix is indexed by time point first, so it must have at least NrOfVolumes rows.
        for (std::size_t t = 0; t < timePoints; t++)
            predictorTimeCourse[p][t] = designMatrix[t][p];
    }
}

void QtMendrelDoc::createIntensityMask() {
    freeBuffer(intensityMask);
    const std::size_t voxels = voxelsPerVolume(*this);
    intensityMask = static_cast<unsigned char*>(std::malloc(qMax<std::size_t>(voxels, 1)));
    // Unlike the volume store, a failure here does not end the process: the mask stays null, and
    // users of it must allow for that.
    if (!intensityMask) {
        restoreCursor();
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating contrast maps!"));
        return;
    }
    // Without a stored volume the mask is all 0, so no voxel passes it.
    if (!volumeData || allocatedVolumeCount < 1) {
        std::fill(intensityMask, intensityMask + voxels, 0);
        return;
    }
    buildIntensityMask(volumeData[0], ResolutionX, ResolutionY, NrOfSlices, intensityThreshold, intensityMask);
}

int QtMendrelDoc::countFunctionalVolumeVoxels(int label) {
    if (!functionalVolume3D)
        return 0;
    // The depth is DimZ, not NrOfSlices, so voxelsPerVolume does not fit this buffer.
    const std::size_t voxels = static_cast<std::size_t>(qMax(ResolutionX, 0)) *
                               static_cast<std::size_t>(qMax(ResolutionY, 0)) * static_cast<std::size_t>(qMax(DimZ, 0));
    return static_cast<int>(countLabelledVoxels(functionalVolume3D, voxels, label));
}

void QtMendrelDoc::applyPluginMapsThreshold() {
    Kestrion* window = getMainWindow();
    if (!window)
        return;
    Threshold = window->pluginMapsThreshold;
    if (auto* lower = window->findChild<QDoubleSpinBox*>(QStringLiteral("ThresholdSpBx"))) {
        const QSignalBlocker blocker(lower);
        lower->setValue(Threshold);
    }
    // Keeps the upper threshold strictly above the lower one. With an upper value of 8.0, a new
    // threshold of 8.5 raises it to 9.5, while 3.0 leaves it alone.
    if (Threshold >= upperThreshold) {
        upperThreshold = Threshold + 1.0f;
        if (auto* upper = window->findChild<QDoubleSpinBox*>(QStringLiteral("ColorMaxThresholdSpBx"))) {
            const QSignalBlocker blocker(upper);
            upper->setValue(upperThreshold);
        }
    }
}

void QtMendrelDoc::resetGLM(bool freeGLMValues) {
    if (designMatrix) {
        free_matrix(designMatrix, 0, 0, 0, 0);
        designMatrix = nullptr;
    }
    if (inverseDesign) {
        free_matrix(inverseDesign, 0, 0, 0, 0);
        inverseDesign = nullptr;
    }
    // With false the fitted values stay allocated although the counts below go to 0, so a caller
    // that still needs those dimensions must keep them itself.
    if (freeGLMValues)
        freeBuffer(glmValues);
    glmStudyNrOfTimePoints.clear();
    mdmDataFiles.clear();
    mdmDesignFiles.clear();
    predictorGenericNames.clear();
    predictorNames.clear();
    glmNrOfPredictors = 0;
    glmNrOfStudies = 0;
    glmNrOfTimePoints = 0;
    glmHeaderFlag1 = false;
    glmHeaderFlag2 = false;
    glmResolution = 3;
    glmFileVersion = 2;
    loadedGLMFile.clear();
}

QString QtMendrelDoc::stripCurrentDirectory(const QString& path) {
    // The leading scope operator selects the free function; without it the method would call
    // itself endlessly.
    return ::stripCurrentDirectory(path);
}
