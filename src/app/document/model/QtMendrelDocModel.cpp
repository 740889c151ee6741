// The document's design model: task predictors from the protocol, confound predictors and the
// labels of all predictors, and the contrasts. Thin wrappers over TaskPredictors,
// ConfoundPredictors and ContrastModel.
#include "app/document/model/QtMendrelDocModelWorkspace.h"

#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "realtime/model/ConfoundPredictors.h"
#include "realtime/model/ContrastModel.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Gathers the document's label lists for the label builders. The callers copy nothing back after
// passing the result on.
PredictorLabels predictorLabels(QtMendrelDoc& d) {
    return {d.predictorNames, d.predictorGenericNames, d.predictorColorR, d.predictorColorG, d.predictorColorB};
}

MsecEventLists msecEvents(QtMendrelDoc& d) {
    return {d.nrOfMsecEvents, d.msecEventNames, d.msecEventStarts, d.msecEventEnds, d.msecEventValues};
}

// The values are matched by position, so their order here has to follow the field order of
// HrfParameters. Swapping two of them would still compile but change the shape of the response.
HrfParameters hrfParameters(const QtMendrelDoc& d) {
    return {d.hrfResponsePeak,
            d.hrfUndershootPeak,
            d.hrfResponseDispersion,
            d.hrfUndershootDispersion,
            d.hrfResponseUndershootRatio,
            d.hrfOnset,
            d.hrfTimeWindow};
}

// The stated count is limited to the conditions that really exist: 5 stated with 3 in the list
// gives 3, and a negative count gives 0. Loops bounded by this value can index the list directly.
int protocolConditionCount(const QtMendrelDoc& d) {
    return std::clamp(d.NrOfConditions, 0, static_cast<int>(d.conditions.size()));
}

QVector<ConditionLabel> conditionLabels(const QtMendrelDoc& d) {
    QVector<ConditionLabel> labels;
    const int count = protocolConditionCount(d);
    labels.reserve(count);
    for (int c = 0; c < count; c++) {
        const ProtocolCondition& condition = d.conditions[static_cast<size_t>(c)];
        labels.append({condition.name, condition.r, condition.g, condition.b});
    }
    return labels;
}

// A predictor slot of nrOfVolumes floats; an existing one is reused as it is.
float* predictorSlot(float*& slot, int nrOfVolumes) {
    // An existing slot is neither resized nor cleared. Its length is the volume count at the time
    // of its first use, so a later count must not be larger; limitRunToVolumes only ever lowers
    // it.
    if (!slot) {
        // At least one float is requested, because malloc may return null for zero bytes and that
        // would be taken for a lack of memory.
        slot = static_cast<float*>(std::malloc(static_cast<size_t>(std::max(nrOfVolumes, 1)) * sizeof(float)));
        if (!slot)
            insufficientMemoryExit();
    }
    return slot;
}

// The confound time courses over the document's volumes, behind its task predictors.
void fillConfoundPredictors(QtMendrelDoc& d) {
    const int confounds = d.NrOfConfoundPredictors;
    const int taskPredictors = d.NrOfPredictors;
    // The counts must add up before they are used as indices. With 8 task predictors and 4
    // confounds the full count has to be 12, and the confounds then occupy slots 8 to 11.
    if (d.fullNrOfPredictors - confounds != taskPredictors || taskPredictors < 0 || confounds < 0 ||
        d.fullNrOfPredictors > QtMendrelDoc::maxPredictors) {
        warningMessageBox(QStringLiteral("INTERNAL ERROR - NrOfPredictors wrong"));
        fatalExit();
    }
    for (int j = 0; j < confounds; j++)
        fillConfoundPredictor(j, confounds, d.NrOfVolumes,
                              predictorSlot(d.predictorTimeCourse[taskPredictors + j], d.NrOfVolumes));
}

// The buffer only grows, so repeated convolutions reuse its memory. The size must not be negative,
// as it would become a huge unsigned number; convolveWithHRF returns before this for anything
// below 1.
void growScratch(std::vector<float>& scratch, int size) {
    try {
        if (scratch.size() < static_cast<size_t>(size))
            scratch.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        insufficientMemoryExit();
    }
}

} // namespace

// Without a main window the baseline position is taken to be 1.
int mainWindowBaselinePosition() {
    const Kestrion* window = getMainWindow();
    return window ? window->baselinePosInProtocol : 1;
}

void insufficientMemoryExit() {
    criticalMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
    fatalExit();
}

// The deletion is placed here because the workspace type has to be complete for its destructor to
// run, and this source file includes its definition.
void QtMendrelDoc::ModelWorkspaceRelease::cleanup(ModelWorkspace* workspace) {
    delete workspace;
}

// The workspace is created on first use and then kept, so its scratch buffers survive from one
// convolution to the next.
QtMendrelDoc::ModelWorkspace& QtMendrelDoc::model() {
    if (!modelWorkspace)
        modelWorkspace.reset(new ModelWorkspace);
    return *modelWorkspace;
}

// Builds each task predictor from one protocol condition: clear, draw the boxcar, convolve.
// NrOfPredictors must already be set, which setContrastConditionNames does.
void QtMendrelDoc::createPredictorsFromProtocol() {
    // Conditions beyond the design's task predictors (or its 50 slots) are not modelled.
    const int taskPredictors = std::clamp(NrOfPredictors, 0, maxPredictors);
    // All slots are allocated first, because the loop below writes through them without a null
    // check.
    for (int p = 0; p < taskPredictors; p++)
        predictorSlot(predictorTimeCourse[p], NrOfVolumes);

    // A leading baseline condition gets no predictor, so the others move down by one. With four
    // conditions and the baseline first, conditions 1, 2 and 3 fill predictors 0, 1 and 2.
    const int skipped = firstConditionIsBaseline(mainWindowBaselinePosition()) ? 1 : 0;
    const bool milliseconds = ResolutionOfTime == 2;
    MsecEventLists events = msecEvents(*this);
    const int conditionCount = protocolConditionCount(*this);
    for (int c = skipped; c < conditionCount && c - skipped < taskPredictors; c++) {
        float* predictor = predictorTimeCourse[c - skipped];
        // The event lists are shared by all conditions. Without this reset the convolution would
        // also include the events of the conditions before.
        if (milliseconds)
            clearMsecEvents(events);
        // A slot may still hold the predictor of an earlier call, so it is set to zero before the
        // boxcar is drawn.
        std::fill(predictor, predictor + std::max(NrOfVolumes, 0), 0.0f);
        createBoxcarPredictor(c, predictor, !RealTimeProtocol.isEmpty());
        convolveWithHRF(predictor, 0);
    }
    if (milliseconds)
        clearMsecEvents(events);
}

// In volume resolution the boxcar is written into predictor. In millisecond resolution predictor
// is left alone and the intervals are added to the event lists, from which convolveWithHRF then
// makes the time course.
void QtMendrelDoc::createBoxcarPredictor(int condition, float* predictor, bool streamHeights) {
    if (condition < 0 || condition >= protocolConditionCount(*this))
        return;
    float height = 1.0f;
    if (streamHeights) {
        // The stream keeps one height per task predictor: condition c is predictor c - s.
        const int skipped = firstConditionIsBaseline(mainWindowBaselinePosition()) ? 1 : 0;
        // A skipped baseline condition would give index -1 and is held at 0. If the stream has no
        // height for the index yet, the height stays 1.
        const int index = std::max(condition - skipped, 0);
        if (index < rtpPredictorAmplitudes.size())
            height = rtpPredictorAmplitudes[index];
    }
    const ProtocolCondition& c = conditions[static_cast<size_t>(condition)];
    // The interval count is limited to the fixed maximum so that the interval arrays are not read
    // past their end.
    const int intervals = std::clamp(c.nrOfIntervals, 0, ProtocolCondition::maxIntervals);
    if (ResolutionOfTime == 1) {
        writeVolumeBoxcar(c.from.data(), c.to.data(), intervals, height, predictor, NrOfVolumes);
    } else if (ResolutionOfTime == 2) {
        MsecEventLists events = msecEvents(*this);
        addMsecEvents(c.from.data(), c.to.data(), intervals, c.name, height, events);
    }
}

// Computes the kernel in volume steps whatever the protocol's resolution is, and leaves the shared
// workspace untouched.
HrfKernel QtMendrelDoc::volumeHrfKernel() const {
    HrfKernel kernel;
    computeHrfKernel(roundedTrMs(TR), false, hrfParameters(*this), kernel);
    return kernel;
}

// Works in place on timeCourse. A sample count of zero or less stands for the document's volumes,
// which is how createPredictorsFromProtocol calls it. A resolution other than 1 or 2 leaves the
// data unchanged.
void QtMendrelDoc::convolveWithHRF(float* timeCourse, int nrOfSamples) {
    const int samples = nrOfSamples > 0 ? nrOfSamples : NrOfVolumes;
    if (samples <= 0 || (ResolutionOfTime != 1 && ResolutionOfTime != 2))
        return;
    ModelWorkspace& work = model();
    const bool milliseconds = ResolutionOfTime == 2;
    // The kernel is computed anew on every call, so a change of TR or of the response parameters
    // takes effect at once.
    computeHrfKernel(roundedTrMs(TR), milliseconds, hrfParameters(*this), work.kernel);
    if (milliseconds) {
        if (!convolveMsecEvents(msecEvents(*this), samples, work.kernel, timeCourse, work.upsampled))
            insufficientMemoryExit();
        return;
    }
    // The convolution needs an intermediate buffer of at least this many samples.
    growScratch(work.convolution, samples);
    convolveVolumeTimeCourse(timeCourse, samples, work.kernel, work.convolution.data());
}

void QtMendrelDoc::setupConfoundPredictors(int driftConfoundPredictors) {
    const int taskPredictors = NrOfPredictors;
    // At least one slot must remain behind the task predictors. With a limit of 50, 49 task
    // predictors still pass and 50 end the program.
    if (taskPredictors + 1 > maxPredictors) {
        criticalMessageBox(
            QStringLiteral("ERROR: Too many conditions - a design holds at most %1 predictors!").arg(maxPredictors));
        fatalExit();
    }
    const int drifts = driftPredictorsThatFit(taskPredictors, driftConfoundPredictors);
    if (drifts < driftConfoundPredictors)
        warningMessageBox(QStringLiteral("WARNING: A design holds at most %1 predictors - %2 drift confound "
                                         "predictors are used instead of %3.")
                              .arg(maxPredictors)
                              .arg(drifts)
                              .arg(driftConfoundPredictors));
    PredictorLabels labels = predictorLabels(*this);
    // The number of confounds is the one the label builder returns, so the counts used by
    // fillConfoundPredictors agree with the labels.
    NrOfConfoundPredictors = appendConfoundLabels(taskPredictors, drifts, labels);
    fullNrOfPredictors = taskPredictors + NrOfConfoundPredictors;
}

void QtMendrelDoc::createConfoundPredictors() {
    fillConfoundPredictors(*this);

    // The dump needs every predictor; without the task predictors there is no design to show.
    for (int p = 0; p < fullNrOfPredictors; p++)
        if (!predictorTimeCourse[p])
            return;
    // The name has no folder, so the file is written to the current working directory.
    const QString dumpPath = QStringLiteral("Realtime_DesignMatrix.txt");
    writeFileOrWarn(dumpPath, designMatrixDump(predictorTimeCourse, fullNrOfPredictors, std::max(NrOfVolumes, 0)),
                    QStringLiteral("ERROR: Can not open design matrix file \"%1\" for writing!").arg(dumpPath),
                    QStringLiteral("ERROR: Can not write design matrix file \"%1\" !").arg(dumpPath));
}

// Shortens a run; a count that is not smaller changes nothing. Cutting 200 volumes to 120 with 20
// slices leaves 2400 slice images.
void QtMendrelDoc::limitRunToVolumes(int count) {
    if (count >= NrOfVolumes)
        return;
    NrOfVolumes = std::max(count, 0);
    nrOfSliceImages = NrOfVolumes * NrOfSlices;
    // The predictors are rebuilt after the count is lowered, so they are convolved over the
    // shorter run. Their existing buffers are longer than needed and are reused.
    createPredictorsFromProtocol();
    // The design dump keeps the design the run was started with.
    fillConfoundPredictors(*this);
}

// Derives both the contrast values and the task predictor labels from the same conditions and
// baseline position, so the two match. It also sets NrOfPredictors, so it has to run before the
// predictors and confounds are set up.
void QtMendrelDoc::setContrastConditionNames() {
    const QVector<ConditionLabel> labels = conditionLabels(*this);
    const int baseline = mainWindowBaselinePosition();
    buildContrastValues(labels, baseline, *this);
    PredictorLabels predictorLabelLists = predictorLabels(*this);
    NrOfPredictors = buildTaskPredictorLabels(labels, baseline, predictorLabelLists);
}

// The leading :: selects the free function; without it the name would refer to this method. Both
// counts must be final, so setupConfoundPredictors comes first.
void QtMendrelDoc::expandContrastsToPredictors() {
    ::expandContrastsToPredictors(*this, fullNrOfPredictors, NrOfPredictors);
}

void QtMendrelDoc::createAutomaticContrasts(int level) {
    // The values are rebuilt only if the lists are incomplete, so complete ones are kept as they
    // are.
    if (!contrastValueListsComplete(*this))
        buildContrastValues(conditionLabels(*this), mainWindowBaselinePosition(), *this);
    ::createAutomaticContrasts(*this, level, fullNrOfPredictors, NrOfPredictors);
}

void QtMendrelDoc::clearContrasts() {
    ::clearContrasts(*this);
}

// The new contrast is sized for the full design, confounds included, so the full predictor count
// has to be known by now.
void QtMendrelDoc::addContrast(const QString& name) {
    appendContrast(*this, name, fullNrOfPredictors);
}

void QtMendrelDoc::setContrastColor(int contrast, int red, int green, int blue) {
    ::setContrastColor(*this, contrast, red, green, blue);
}
