/*
 * Takes one run from preparation through the choice of its contrasts to the end of the loop,
 * stopping early if the preparation fails.
 */
#include "RunDriver.h"

#include "Kestrion.h"
#include "QtMendrelDoc.h"

namespace {

bool named(const QString& file) {
    return !file.isEmpty() && file != QLatin1String("<none>");
}

} // namespace

bool runRealTimeAnalysis(Kestrion& window, QtMendrelDoc& functional, const std::function<void()>& beforeLoop) {
    window.functionalDoc = &functional;
    window.runActive = true;
    if (!functional.prepareRealTimeAnalysis()) {
        window.runActive = false;
        return false;
    }

    functional.setContrastConditionNames();
    functional.setupConfoundPredictors(window.DriftConfoundPredictors);
    if (!named(functional.RealTimeProtocol) && !window.ContrastFile.isEmpty())
        functional.loadContrasts(window.ContrastFile);
    // Looks at the count, not at the branch above, so automatic contrasts are made whenever none
    // exist by now.
    if (functional.NrOfContrasts == 0) {
        window.baselinePosInProtocol = 1;
        functional.createAutomaticContrasts(window.AutoContrastGenerationLevel);
    }
    if (functional.contrastsPending) {
        functional.expandContrastsToPredictors();
        functional.contrastsPending = false;
    }

    if (beforeLoop)
        beforeLoop();
    functional.runRealTimeLoop();
    return true;
}
