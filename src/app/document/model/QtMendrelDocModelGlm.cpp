// The document's incremental GLM of a run and the ROI values computed from the stored volumes.
// Thin wrappers over IncrementalGlm and RoiValues.
#include "app/document/model/QtMendrelDocModelWorkspace.h"

#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Feeds the document's volumes, predictors and contrasts into the incremental GLM one volume at a
// time, and sums or ranks ROI voxels from the stored data. A run first calls setupInclusionVolumes
// and allocateIncrementalGLM, then updateIncrementalGLM for a volume, and finally
// endIncrementalGLM; updateInclusionVolumesFromStream renews the refit volumes while predictors
// are still missing from the model. The document owns betaMaps and mapValues, while the workspace
// holds the GLM, which works in betaMaps, and the record of how large mapValues is.
long long voxelsPerVolume(const QtMendrelDoc& d) {
    // The cast stands first so that the product is formed in 64 bits: 2048 x 2048 x 512 is
    // 2147483648, one more than a 32-bit int holds. A negative dimension counts as 0.
    return static_cast<long long>(std::max(d.ResolutionX, 0)) * std::max(d.ResolutionY, 0) * std::max(d.NrOfSlices, 0);
}

VolumeGeometry geometry(const QtMendrelDoc& d) {
    return {d.ResolutionX, d.ResolutionY, d.NrOfSlices};
}

RoiVoxelList roiVoxels(const TimeCoursePlotDlg& roi) {
    // The smallest of the stated count and the three list lengths, so that no coordinate is read
    // past a list: 10 stated voxels with 8 entries in voxelZ give 8. The returned pointers borrow
    // the window's lists and hold only while those stay unchanged.
    const int count = std::max(0, std::min({roi.nrOfVoxels[0], static_cast<int>(roi.voxelX.size()),
                                            static_cast<int>(roi.voxelY.size()), static_cast<int>(roi.voxelZ.size())}));
    return {roi.voxelX.constData(), roi.voxelY.constData(), roi.voxelZ.constData(), count};
}

bool predictorsBuilt(const QtMendrelDoc& d) {
    for (int p = 0; p < d.fullNrOfPredictors; p++)
        if (!d.predictorTimeCourse[p])
            return false;
    return true;
}

// Zeroed maps for the given number of contrasts, the old maps kept when memory is short.
bool growContrastMaps(QtMendrelDoc& d, long long maps) {
    const long long voxels = voxelsPerVolume(d);
    // At least one element is requested, because calloc may return null for size 0 and that would
    // pass for a lack of memory.
    auto* grown = static_cast<float*>(std::calloc(static_cast<size_t>(std::max(maps * voxels, 1LL)), sizeof(float)));
    if (!grown)
        return false;
    // The old buffer goes only once the new one exists. Its values are not carried over, so
    // growing also clears the maps computed so far.
    std::free(d.mapValues);
    d.mapValues = grown;
    QtMendrelDoc::ModelWorkspace& work = d.model();
    // These three fields must change together with mapValues; zeroedContrastMaps compares them to
    // decide whether the buffer can be reused.
    work.mapCapacity = maps;
    work.mapBuffer = grown;
    work.mapVoxels = voxels;
    return true;
}

} // namespace

// Both lists only grow here, so entries past the clamped predictor count keep their old values.
void QtMendrelDoc::findFirstOnsets(int nrOfTaskPredictors, int nrOfVolumesSearched, QVector<int>& firstOnsets,
                                   QVector<int>& onsetOrder) {
    const int taskPredictors = std::clamp(nrOfTaskPredictors, 0, maxPredictors);
    if (firstOnsets.size() < taskPredictors)
        firstOnsets.resize(taskPredictors);
    if (onsetOrder.size() < taskPredictors)
        onsetOrder.resize(taskPredictors);
    for (int p = 0; p < taskPredictors; p++) {
        if (!predictorTimeCourse[p]) {
            // One missing time course voids the result for all task predictors, so callers see
            // either a complete search or no onsets, not a mix of new and old ones.
            std::fill(firstOnsets.begin(), firstOnsets.begin() + taskPredictors, noOnsetVolume);
            std::fill(onsetOrder.begin(), onsetOrder.begin() + taskPredictors, -1);
            return;
        }
    }
    ::findFirstOnsets(predictorTimeCourse, taskPredictors, std::clamp(nrOfVolumesSearched, 0, NrOfVolumes),
                      firstOnsets.data(), onsetOrder.data());
}

void QtMendrelDoc::setupInclusionVolumes() {
    const int taskPredictors = std::clamp(NrOfPredictors, 0, maxPredictors);
    ModelWorkspace& work = model();
    firstOnsetVolume.resize(taskPredictors);
    work.onsetOrder.resize(taskPredictors);
    nrOfInclusionVolumes = taskPredictors;
    inclusionVolumes.resize(taskPredictors);
    // Run preparation prefers an event file, then a real-time protocol stream, to a protocol file;
    // only a run that a protocol file drives knows its whole protocol, and so every refit volume,
    // in advance. The streams deliver it volume by volume.
    if (namesFile(ProtocolFile) && !namesFile(TDatFile) && !namesFile(RealTimeProtocol)) {
        findFirstOnsets(taskPredictors, NrOfVolumes, firstOnsetVolume, work.onsetOrder);
        inclusionVolumesFromOnsets(firstOnsetVolume.constData(), work.onsetOrder.constData(), taskPredictors, 0,
                                   inclusionVolumes.data());
    } else {
        // No onset is known yet; updateInclusionVolumesFromStream searches again and fills these
        // entries as the run goes on.
        std::fill(firstOnsetVolume.begin(), firstOnsetVolume.end(), noOnsetVolume);
        std::fill(inclusionVolumes.begin(), inclusionVolumes.end(), -1);
    }
    contrastsChangedDuringRun = false;
    currentNrOfPredictors = 1;
}

bool QtMendrelDoc::allocateIncrementalGLM() {
    ModelWorkspace& work = model();
    const long long voxels = voxelsPerVolume(*this);
    // Each voxel has one slot more than there are predictors: 5 predictors and 1000 voxels take
    // 6000 doubles. rankROIVoxels passes the same slot count, so the two must stay in step.
    const size_t slotCount = static_cast<size_t>(std::max(fullNrOfPredictors, 0)) + 1;
    std::free(betaMaps);
    betaMaps =
        static_cast<double*>(std::calloc(std::max<size_t>(slotCount * static_cast<size_t>(voxels), 1), sizeof(double)));
    IncrementalGlm::Limits limits;
    limits.voxels = voxels;
    limits.nrOfVolumes = NrOfVolumes;
    limits.maxColumns = fullNrOfPredictors;
    limits.maxContrasts = NrOfContrasts;
    // The GLM is given the buffer only if it exists. When either allocation fails, betaMaps ends
    // up null, which makes updateIncrementalGLM return without a step.
    if (!betaMaps || !work.glm.allocate(limits, betaMaps)) {
        std::free(betaMaps);
        betaMaps = nullptr;
        return false;
    }
    currentNrOfPredictors = 1;
    return true;
}

bool QtMendrelDoc::zeroedContrastMaps(long long maps) {
    ModelWorkspace& work = model();
    const long long voxels = voxelsPerVolume(*this);
    // Reuse needs the very buffer that the workspace recorded, the same volume size and enough
    // room. With room for 4 maps, a request for 3 clears all 4 and keeps the buffer, while a
    // request for 5 allocates anew.
    if (mapValues && mapValues == work.mapBuffer && work.mapVoxels == voxels && maps <= work.mapCapacity) {
        std::fill(mapValues, mapValues + std::max(work.mapCapacity * voxels, 1LL), 0.0f);
        return true;
    }
    return growContrastMaps(*this, maps);
}

bool QtMendrelDoc::allocateContrastMaps() {
    // Freed before the new allocation, so old and new maps are not in memory together. The price
    // is that a failure leaves no maps at all; the capacity of 0 then makes updateIncrementalGLM
    // try again once there is a contrast.
    std::free(mapValues);
    mapValues = nullptr;
    model().mapCapacity = 0;
    return growContrastMaps(*this, std::max(NrOfContrasts, 0));
}

void QtMendrelDoc::updateInclusionVolumesFromStream() {
    // Once the model holds all task and confound predictors, no refit is left to plan and the
    // search is skipped.
    if (currentNrOfPredictors >= NrOfPredictors + NrOfConfoundPredictors)
        return;
    ModelWorkspace& work = model();
    const int entries = std::min<int>(nrOfInclusionVolumes, static_cast<int>(inclusionVolumes.size()));
    findFirstOnsets(NrOfPredictors, NrOfVolumes, firstOnsetVolume, work.onsetOrder);
    inclusionVolumesFromOnsets(firstOnsetVolume.constData(), work.onsetOrder.constData(),
                               std::min<int>(entries, static_cast<int>(work.onsetOrder.size())), -1,
                               inclusionVolumes.data());
}

// Collects borrowed pointers to the document's arrays, lets the GLM advance by one volume and
// copies the outcome back. If a required buffer or predictor is missing, it returns a default step
// and changes nothing.
QtMendrelDoc::IncrementalGLMStep QtMendrelDoc::updateIncrementalGLM(int volume) {
    IncrementalGLMStep step;
    if (!betaMaps || !modelWorkspace || !volumeData || !intensityMask || !predictorsBuilt(*this) ||
        firstOnsetVolume.size() < NrOfPredictors)
        return step;
    ModelWorkspace& work = model();

    // Contrasts added since the maps were made get room before their maps are computed.
    int contrasts = std::clamp(NrOfContrasts, 0, static_cast<int>(contrastSelected.size()));
    // When growing fails, the step goes on with the contrasts that fit: 5 contrasts with room for
    // 3 compute 3 maps. The capacity stays as it was, so the next call tries to grow again.
    if (contrasts > work.mapCapacity && !growContrastMaps(*this, contrasts)) {
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating contrast maps!"));
        contrasts = static_cast<int>(work.mapCapacity);
    }
    if (contrastUsable.size() < contrasts)
        contrastUsable.resize(contrasts);

    GlmDesignInput design;
    design.predictors = predictorTimeCourse;
    design.taskPredictors = NrOfPredictors;
    design.confoundPredictors = NrOfConfoundPredictors;
    design.firstOnsets = firstOnsetVolume.constData();
    design.inclusionVolumes = inclusionVolumes.constData();
    design.nrOfInclusionVolumes = std::min<int>(nrOfInclusionVolumes, static_cast<int>(inclusionVolumes.size()));

    GlmContrastInput contrastInput;
    contrastInput.weights = contrastWeights.constData();
    contrastInput.weightCount = contrastWeights.size();
    contrastInput.selected = contrastSelected.constData();
    contrastInput.nrOfContrasts = contrasts;
    contrastInput.usable = contrastUsable.data();
    contrastInput.changedDuringRun = contrastsChangedDuringRun;
    contrastInput.conjunction = conjunctionAnalysis;

    GlmVoxelInput data;
    data.volumes = volumeData;
    data.mask = intensityMask;

    const GlmStepResult result = work.glm.step(volume, design, contrastInput, data, mapValues);
    // The count is taken over only when this step set the contrasts up; otherwise the earlier
    // count stays valid.
    if (result.contrastsSetUp)
        nrOfUsableContrasts = work.glm.usableContrasts();
    if (result.tMaps)
        mapType = 1;
    // updateInclusionVolumesFromStream reads this size to tell whether predictors are still
    // missing from the model.
    currentNrOfPredictors = work.glm.modelSize();
    step.contrastsSetUp = result.contrastsSetUp;
    step.mapsComputed = result.mapsComputed;
    return step;
}

void QtMendrelDoc::endIncrementalGLM() {
    double* betas = betaMaps;
    // With betaMaps null, a later updateIncrementalGLM returns at once. mapValues is not touched,
    // so the contrast maps outlast the run.
    betaMaps = nullptr;
    std::free(betas);
    if (modelWorkspace)
        modelWorkspace->glm.release();
    inclusionVolumes.clear();
    nrOfInclusionVolumes = 0;
}

// Returns the number of voxels summed, by which the caller divides; 0 means that there is no mean
// to form.
int QtMendrelDoc::sumROITimeCourse(TimeCoursePlotDlg* roi, float* sums, int lastTimePoint, bool bestVoxelSelection) {
    if (!roi || !volumeData)
        return 0;
    const RoiVoxelList voxels = roiVoxels(*roi);
    const int best = bestVoxelCount(voxels.count, roi->topVoxelRatio, static_cast<int>(roi->sortedVoxelList.size()),
                                    bestVoxelSelection);
    // lastTimePoint is inclusive: 9 gives 10 time points and -1 gives none. The result never
    // exceeds the volumes of the run.
    const int timePoints = std::clamp(lastTimePoint + 1, 0, std::max(NrOfVolumes, 0));
    return sumRoiTimeCourse(volumeData, timePoints, geometry(*this), voxels,
                            best > 0 ? roi->sortedVoxelList.constData() : nullptr, best, sums);
}

void QtMendrelDoc::setROIMeanTimeCourse(TimeCoursePlotDlg* roi, int volume, float* sums, bool bestVoxelSelection) {
    if (!roi)
        return;
    const int timePoints = std::clamp(volume + 1, 0, std::max(NrOfVolumes, 0));
    // The caller's array must hold at least this many entries. It is cleared first, so it holds
    // zeros even when no voxel is summed.
    std::fill(sums, sums + timePoints, 0.0f);
    const int count = sumROITimeCourse(roi, sums, volume, bestVoxelSelection);
    // Avoids a division by zero and leaves the window's curve as it was.
    if (count == 0)
        return;
    // The window may hold fewer points than were summed, so the shortest length limits the writes.
    // A sum of 300 over 3 voxels is stored as 100.
    const int stored = std::min({timePoints, roi->nrOfTimePoints, static_cast<int>(roi->values.size())});
    for (int t = 0; t < stored; t++)
        roi->setValue(0, t, sums[t] / static_cast<float>(count));
}

void QtMendrelDoc::rankROIVoxels(const double* betas, int modelSize) {
    // The confounds are taken off the model size: 7 predictors with 2 confounds leave 5 to rank
    // by. With none left, the existing rankings stay.
    const int taskPredictors = modelSize - NrOfConfoundPredictors;
    if (!betas || taskPredictors < 1)
        return;
    ModelWorkspace& work = model();
    for (TimeCoursePlotDlg* roi : std::as_const(roiPlots)) {
        if (!roi)
            continue;
        rankRoiVoxels(betas, fullNrOfPredictors + 1, taskPredictors, roi->topVoxelSelectionMode, roi->topVoxelRatio,
                      roiVoxels(*roi), geometry(*this), work.ranking, roi->sortedVoxelList);
    }
}
