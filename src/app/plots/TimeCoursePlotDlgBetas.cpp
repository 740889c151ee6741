#include "app/plots/TimeCoursePlotDlg.h"

#include "app/window/Kestrion.h"
#include "protocol/ProtocolCondition.h"
#include "app/document/QtMendrelDoc.h"
#include "plots/RoiConditionLevels.h"

#include <algorithm>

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
    design.nrOfConfoundPredictors =
        std::clamp(doc->NrOfConfoundPredictors, 0, QtMendrelDoc::maxPredictors - design.nrOfTaskPredictors);
    design.firstOnsets = doc->firstOnsetVolume;
    design.onsetChanges = doc->inclusionVolumes.mid(0, std::max(doc->nrOfInclusionVolumes, 0));
    QPointer<QtMendrelDoc> guarded = document;
    design.buildPredictors = [guarded] {
        if (!guarded)
            return;
        guarded->createPredictorsFromProtocol();
        guarded->createConfoundPredictors();
    };
    return design;
}

RoiSeries TimeCoursePlotDlg::fitSeries() const {
    RoiSeries series;
    series.values = values.size() >= nrOfTimePoints ? values.constData() : nullptr;
    series.nrOfTimePoints = nrOfTimePoints;
    series.currentTimePoint = currentTimePoint;
    if (Kestrion* mainWindow = getMainWindow())
        series.interruptedRunVolumeCount = mainWindow->interruptedRunVolumeCount;
    return series;
}

bool TimeCoursePlotDlg::computeROIBetas() {
    if (!document)
        return false;
    return computeRoiBetas(*this, documentDesign(), fitSeries(), betas, nrOfBetas);
}

bool TimeCoursePlotDlg::updateROIBetasIncrementally() {
    if (!document)
        return false;
    RoiSeries series = fitSeries();
    series.interruptedRunVolumeCount = -1;
    return updateRoiBetasIncrementally(*this, documentDesign(), series, betas, nrOfBetas);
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
    if (fitted && nrOfBetas >= 2)
        scaleTaskBetasToPercent(betas, nrOfBetas, documentDesign());
    redrawBetaPlot();
}
