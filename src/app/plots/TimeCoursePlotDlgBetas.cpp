/*
 * Connects a region's curve to the beta fit: it gathers a design and a series, hands both to the
 * fit routines and stores the betas in the window. The design is the run's own after useRunDesign
 * and the document's otherwise, and fitDesign makes that choice for both kinds of fit.
 * updateBetaPlot drives the sequence of fit, scaling to percent and redraw. A separate step writes
 * the window's protocol into the document as one condition and level per volume.
 */
#include "app/plots/TimeCoursePlotDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"
#include "plots/RoiConditionLevels.h"
#include "protocol/ProtocolCondition.h"

#include <QColor>

#include <algorithm>

// Volumes outside all intervals keep 0, the same value as condition 0. Where intervals overlap,
// the later condition overwrites the earlier one.
void TimeCoursePlotDlg::setDocumentConditionsPerVolume() {
    QtMendrelDoc* doc = document;
    if (!doc)
        return;
    const int n = std::max(nrOfTimePoints, 0);
    const bool twoLevels = doc->nrOfVolumeLevelLists == 2;
    doc->volumeCondition.fill(0, n);
    doc->volumeLevels1.fill(0, n);
    if (twoLevels)
        doc->volumeLevels2.fill(0, n);

    for (int c = 0; c < nrOfConditions; c++) {
        const ProtocolCondition& condition = conditions[c];
        const ConditionLevels levels = conditionLevelsFromName(condition.name, twoLevels);
        for (int k = 0; k < condition.nrOfIntervals; k++) {
            const VolumeSpan span =
                intervalVolumes(condition.from[k], condition.to[k], resolutionOfTime, trMsec, nrOfTimePoints);
            // Spans count volumes from 1 and include both ends, so a span of 5 to 8 fills elements
            // 4 to 7.
            for (int v = span.first; v <= span.last; v++) {
                doc->volumeCondition[v - 1] = c;
                doc->volumeLevels1[v - 1] = levels.level1;
                if (twoLevels)
                    doc->volumeLevels2[v - 1] = levels.level2;
            }
        }
    }
    doc->volumeLevelsSet = true;
    if (twoLevels)
        doc->secondLevelVectorReady = true;
}

RoiDesign TimeCoursePlotDlg::documentDesign() const {
    RoiDesign design;
    const QtMendrelDoc* doc = document;
    if (!doc)
        return design;
    design.predictors = doc->predictorTimeCourse;
    design.nrOfVolumes = doc->NrOfVolumes;
    design.nrOfTaskPredictors = std::clamp(doc->NrOfPredictors, 0, QtMendrelDoc::maxPredictors);
    // Task predictors take their places first and confounds get only what is left, so the sum
    // stays within maxPredictors.
    design.nrOfConfoundPredictors =
        std::clamp(doc->NrOfConfoundPredictors, 0, QtMendrelDoc::maxPredictors - design.nrOfTaskPredictors);
    design.firstOnsets = doc->firstOnsetVolume;
    design.onsetChanges = doc->inclusionVolumes.mid(0, std::max(doc->nrOfInclusionVolumes, 0));
    // The callback can outlive the document, so it holds a guarded pointer and does nothing once
    // the document is gone.
    QPointer<QtMendrelDoc> guarded = document;
    design.buildPredictors = [guarded] {
        if (!guarded)
            return;
        guarded->createPredictorsFromProtocol();
        guarded->createConfoundPredictors();
    };
    return design;
}

void TimeCoursePlotDlg::useRunDesign() {
    const QtMendrelDoc* doc = document;
    if (!doc)
        return;
    const MultiRunProtocol protocol{nrOfTimePoints, static_cast<float>(trMsec), resolutionOfTime, conditions};
    // The confounds a run of the current settings is fitted with: the constant and the drifts.
    const Kestrion* mainWindow = getMainWindow();
    // One constant plus the drifts: a setting of 2 gives 3 confounds, and a negative setting still
    // leaves the constant.
    const int confounds =
        mainWindow ? 1 + std::max(mainWindow->DriftConfoundPredictors, 0) : std::max(doc->NrOfConfoundPredictors, 1);
    runDesign = buildRunOwnDesign(protocol, confounds);
    // The column pointers refer to storage inside runDesign, so they must be rebuilt each time
    // runDesign is replaced.
    runDesignColumns.clear();
    for (const std::vector<float>& column : runDesign.predictors)
        runDesignColumns.push_back(column.data());
    hasRunDesign = true;
    // A fit of another design must not be continued.
    resetFitState();
}

void TimeCoursePlotDlg::useDocumentDesign() {
    if (!hasRunDesign)
        return;
    hasRunDesign = false;
    runDesign = RunOwnDesign{};
    runDesignColumns.clear();
    resetFitState();
}

RoiDesign TimeCoursePlotDlg::fitDesign() const {
    if (!hasRunDesign)
        return documentDesign();
    RoiDesign design;
    design.predictors = runDesignColumns.data();
    design.nrOfVolumes = runDesign.nrOfVolumes;
    design.nrOfTaskPredictors = runDesign.nrOfTaskPredictors;
    design.nrOfConfoundPredictors = runDesign.nrOfConfoundPredictors;
    return design;
}

QVector<RoiPlotCondition> TimeCoursePlotDlg::betaBarConditions() const {
    if (!hasRunDesign)
        return roiPlotConditions(conditions, nrOfConditions);
    QVector<RoiPlotCondition> bars;
    for (const MultiRunCondition& c : runDesign.conditions)
        bars.append(RoiPlotCondition{c.name, QColor(c.r, c.g, c.b), {}});
    return bars;
}

RoiSeries TimeCoursePlotDlg::fitSeries() const {
    RoiSeries series;
    // A null pointer marks a curve shorter than the number of time points. Otherwise the series
    // points into values and must be used before values changes.
    series.values = values.size() >= nrOfTimePoints ? values.constData() : nullptr;
    series.nrOfTimePoints = nrOfTimePoints;
    series.currentTimePoint = currentTimePoint;
    // An interrupted run's volume count belongs to the document's run, not to another one.
    if (Kestrion* mainWindow = getMainWindow(); mainWindow && !hasRunDesign)
        series.interruptedRunVolumeCount = mainWindow->interruptedRunVolumeCount;
    return series;
}

bool TimeCoursePlotDlg::computeROIBetas() {
    if (!document)
        return false;
    return computeRoiBetas(*this, fitDesign(), fitSeries(), betas, nrOfBetas);
}

bool TimeCoursePlotDlg::updateROIBetasIncrementally() {
    if (!document)
        return false;
    RoiSeries series = fitSeries();
    // The incremental fit follows the current time point, so the count of an interrupted run is
    // left out.
    series.interruptedRunVolumeCount = -1;
    return updateRoiBetasIncrementally(*this, fitDesign(), series, betas, nrOfBetas);
}

void TimeCoursePlotDlg::updateBetaPlot() {
    if (!document)
        return;
    Kestrion* mainWindow = getMainWindow();
    bool fitted = false;
    if (mainWindow && mainWindow->runActive) {
        fitted = updateROIBetasIncrementally();
    } else {
        fitted = computeROIBetas();
        fullRefitCount = 1;
    }
    // Scaling overwrites the fitted betas in place and needs at least one beta besides the
    // constant. The redraw below happens even when the fit failed.
    if (fitted && nrOfBetas >= 2)
        scaleTaskBetasToPercent(betas, nrOfBetas, fitDesign());
    redrawBetaPlot();
}
