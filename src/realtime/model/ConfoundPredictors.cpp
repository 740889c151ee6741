/*
 * Produces the non-task columns of a design with their labels, and prints a whole design as text.
 * The count appendConfoundLabels returns, constant included, is what fillConfoundPredictor takes
 * as nrOfConfounds: in both, exactly one drift means the linear trend and more mean cosines.
 */
#include "realtime/model/ConfoundPredictors.h"

#include "core/TextHelpers.h"

#include <algorithm>
#include <cmath>

int driftPredictorsThatFit(int taskPredictors, int requestedDrifts) {
    // With 48 task predictors and the constant, one place is left, so a request for 5 drifts gives
    // 1. With 50 the room is -1 and the result 0.
    const int room = maxDesignPredictors - taskPredictors - 1;
    return std::max(0, std::min(requestedDrifts, room));
}

int appendConfoundLabels(int taskPredictors, int driftPredictors, PredictorLabels& labels) {
    const int drifts = std::max(driftPredictors, 0);
    const int size = taskPredictors + 1 + drifts;
    // Colours are set by index but names are appended, so both name lists must already hold
    // exactly taskPredictors entries for the positions to agree.
    labels.colorR.resize(size);
    labels.colorG.resize(size);
    labels.colorB.resize(size);
    labels.colorR[taskPredictors] = labels.colorG[taskPredictors] = labels.colorB[taskPredictors] = 255;
    labels.genericNames.append(QStringLiteral("Predictor: %1").arg(taskPredictors + 1));
    labels.names.append(QStringLiteral("Constant"));
    for (int k = 1; k <= drifts; k++) {
        const QString name = drifts == 1 ? QStringLiteral("Linear Trend") : QStringLiteral("DCT-%1").arg(k);
        labels.genericNames.append(QStringLiteral("Predictor: %1").arg(taskPredictors + k + 1));
        labels.names.append(name);
        labels.colorR[taskPredictors + k] = labels.colorG[taskPredictors + k] = labels.colorB[taskPredictors + k] = 128;
    }
    return 1 + drifts;
}

void fillConfoundPredictor(int j, int nrOfConfounds, int nrOfVolumes, float* values) {
    const float volumes = static_cast<float>(nrOfVolumes);
    for (int t = 0; t < nrOfVolumes; t++) {
        // The fraction stays below 1, so the trend never reaches +1: four volumes give -1, -0.5, 0
        // and 0.5.
        const float fraction = static_cast<float>(t) / volumes;
        if (j == 0)
            values[t] = 1.0f;
        else if (nrOfConfounds == 2)
            values[t] = fraction * 2.0f - 1.0f;
        else // 3.1425, not pi: every design of the system is built with this constant
            values[t] = std::cos(fraction * 3.1425f * static_cast<float>(j));
    }
}

QByteArray designMatrixDump(const float* const* predictors, int nrOfPredictors, int nrOfVolumes) {
    QByteArray text;
    for (int t = 0; t < nrOfVolumes; t++) {
        for (int p = 0; p < nrOfPredictors; p++)
            text += fixedDecimalText(static_cast<double>(predictors[p][t]), 8, 6) + "  ";
        text.append('\n');
    }
    return text;
}
