/*
 * Turns protocol conditions into contrast values, pairs those values into contrasts and maps the
 * contrasts onto the design's columns. All steps share one ContrastSet, whose values and weights
 * are flat tables with one row per contrast, so the row length must not change while contrasts
 * exist. buildContrastValues therefore comes first, then the contrasts are appended, and
 * expandContrastsToPredictors comes last because it rebuilds every weight from the values. The
 * baseline rule keeps value v and task predictor v - 1 on the same condition throughout.
 */
#include "realtime/model/ContrastModel.h"

#include <algorithm>

namespace {

void appendValue(ContrastSet& set, const QString& name, int r, int g, int b) {
    set.contrastValueNames.append(name);
    set.valueColorR.append(r);
    set.valueColorG.append(g);
    set.valueColorB.append(b);
    set.NrOfValues++;
}

// The value lists can be shorter than NrOfValues, for instance after clearContrasts, so a missing
// name reads as empty and a missing colour as grey.
QString valueName(const ContrastSet& set, int value) {
    return value < set.contrastValueNames.size() ? set.contrastValueNames[value] : QString();
}

int valueColor(const QVector<int>& colors, int value) {
    return value < colors.size() ? colors[value] : 128;
}

// The values of the contrast appended last: +1 for value plus, -1 for value minus.
void setPairValues(ContrastSet& set, int plus, int minus) {
    // The row is found from NrOfContrasts, so appendContrast must have succeeded just before. With
    // 4 values and 2 contrasts the row starts at 4, and the pair (3, 1) fills it with 0, -1, 0, 1.
    const qsizetype first = static_cast<qsizetype>(set.NrOfContrasts - 1) * set.NrOfValues;
    std::fill(set.contrastValues.begin() + first, set.contrastValues.begin() + first + set.NrOfValues, 0);
    set.contrastValues[first + minus] = -1;
    set.contrastValues[first + plus] = 1;
}

} // namespace

bool firstConditionIsBaseline(int baselinePosInProtocol) {
    return baselinePosInProtocol > 0;
}

int taskPredictorCount(int nrOfConditions, int baselinePosInProtocol) {
    // Three conditions give two task predictors when the first is the baseline and three
    // otherwise. The lower bound covers an empty protocol with a baseline position, which would
    // give -1.
    return std::max(0, firstConditionIsBaseline(baselinePosInProtocol) ? nrOfConditions - 1 : nrOfConditions);
}

void buildContrastValues(const QVector<ConditionLabel>& conditions, int baselinePosInProtocol, ContrastSet& set) {
    // The count has to restart here because appendValue increments it and clearContrasts leaves it
    // alone. Existing contrast rows are not converted to a new number of values.
    set.NrOfValues = 0;
    set.contrastValueNames.clear();
    set.valueColorR.clear();
    set.valueColorG.clear();
    set.valueColorB.clear();
    // Without a baseline condition the extra entry takes index 0, which moves condition 0 to value
    // 1. Either way index 0 is the baseline and the values outnumber the task predictors by one,
    // unless a baseline is declared for an empty protocol.
    if (!firstConditionIsBaseline(baselinePosInProtocol))
        appendValue(set, QStringLiteral("Baseline+"), 128, 128, 128);
    for (const ConditionLabel& condition : conditions)
        appendValue(set, condition.name, condition.r, condition.g, condition.b);
}

bool contrastValueListsComplete(const ContrastSet& set) {
    return set.contrastValueNames.size() == set.NrOfValues && set.valueColorR.size() == set.NrOfValues &&
           set.valueColorG.size() == set.NrOfValues && set.valueColorB.size() == set.NrOfValues;
}

int buildTaskPredictorLabels(const QVector<ConditionLabel>& conditions, int baselinePosInProtocol,
                             PredictorLabels& labels) {
    labels.names.clear();
    labels.genericNames.clear();
    const int skipped = firstConditionIsBaseline(baselinePosInProtocol) ? 1 : 0;
    const int taskPredictors = taskPredictorCount(static_cast<int>(conditions.size()), baselinePosInProtocol);
    // This cuts off colours of earlier confounds as well, so appendConfoundLabels has to run again
    // after this.
    labels.colorR.resize(taskPredictors);
    labels.colorG.resize(taskPredictors);
    labels.colorB.resize(taskPredictors);
    for (int p = 0; p < taskPredictors; p++) {
        // With a leading baseline, predictor 0 takes its label from condition 1; without one, from
        // condition 0.
        const ConditionLabel& condition = conditions[p + skipped];
        labels.genericNames.append(QStringLiteral("Predictor: %1").arg(p + 1));
        labels.names.append(condition.name);
        labels.colorR[p] = condition.r;
        labels.colorG[p] = condition.g;
        labels.colorB[p] = condition.b;
    }
    return taskPredictors;
}

bool appendContrast(ContrastSet& set, const QString& name, int fullNrOfPredictors) {
    if (fullNrOfPredictors <= 0 || set.NrOfValues <= 0)
        return false;
    const int contrasts = set.NrOfContrasts + 1;
    // Growing the flat table at its end keeps the earlier rows in place, since the row length is
    // still NrOfValues.
    set.contrastValues.resize(static_cast<qsizetype>(contrasts) * set.NrOfValues);
    std::fill(set.contrastValues.begin() + static_cast<qsizetype>(set.NrOfContrasts) * set.NrOfValues,
              set.contrastValues.end(), 0);
    set.contrastSelected.resize(contrasts);
    set.contrastSelected[contrasts - 1] = 0;
    set.ContrastNames.append(name);
    for (QVector<int>* color : {&set.contrastColorR, &set.contrastColorG, &set.contrastColorB}) {
        // The colour lists survive clearContrasts, so this may shrink them and leave an old colour
        // in the slot; the grey is therefore written explicitly.
        color->resize(contrasts);
        (*color)[contrasts - 1] = 128;
    }
    set.NrOfContrasts = contrasts;
    return true;
}

void setContrastColor(ContrastSet& set, int contrast, int r, int g, int b) {
    // Each colour list is checked by itself because its length is not tied to NrOfContrasts.
    if (contrast < 0 || contrast >= set.NrOfContrasts || contrast >= set.contrastColorR.size() ||
        contrast >= set.contrastColorG.size() || contrast >= set.contrastColorB.size())
        return;
    set.contrastColorR[contrast] = r;
    set.contrastColorG[contrast] = g;
    set.contrastColorB[contrast] = b;
}

void createAutomaticContrasts(ContrastSet& set, int level, int fullNrOfPredictors, int taskPredictors) {
    const int values = set.NrOfValues;
    // New contrasts go behind any existing ones; nothing is cleared here. Four values give three
    // contrasts at this step: 1, 2 and 3, each against 0.
    if (level >= 1 && values >= 2) {
        for (int v = 1; v < values; v++) {
            if (!appendContrast(set, valueName(set, v) + QStringLiteral(" vs. ") + valueName(set, 0),
                                fullNrOfPredictors))
                break;
            // The index is taken after the append, since the set may have held contrasts before
            // this call.
            const int contrast = set.NrOfContrasts - 1;
            setContrastColor(set, contrast, valueColor(set.valueColorR, v), valueColor(set.valueColorG, v),
                             valueColor(set.valueColorB, v));
            setPairValues(set, v, 0);
            set.contrastSelected[contrast] = 1;
        }
    }
    if (level == 2 && values > 2) {
        // Starting at 2 leaves out the pairs with value 0, which the first step has made. Four
        // values add the pairs (2, 1), (3, 1) and (3, 2), for six contrasts in all.
        for (int a = 2; a < values; a++) {
            for (int b = 1; b < a; b++) {
                if (!appendContrast(set, valueName(set, a) + QStringLiteral(" vs. ") + valueName(set, b),
                                    fullNrOfPredictors))
                    break;
                // A pair is shown in the sum of both colours, channel by channel, limited to 255:
                // 200 and 100 give 255, not 300.
                auto sum = [&](const QVector<int>& colors) {
                    return std::min(255, valueColor(colors, a) + valueColor(colors, b));
                };
                setContrastColor(set, set.NrOfContrasts - 1, sum(set.valueColorR), sum(set.valueColorG),
                                 sum(set.valueColorB));
                setPairValues(set, a, b);
            }
        }
    }
    expandContrastsToPredictors(set, fullNrOfPredictors, taskPredictors);
}

void expandContrastsToPredictors(ContrastSet& set, int fullNrOfPredictors, int taskPredictors) {
    const int predictors = std::max(fullNrOfPredictors, 0);
    const int values = set.NrOfValues;
    // Rows here are as long as the full design, not as long as the value rows, so the two tables
    // need separate offsets. Zeroing everything first leaves the confound columns at 0.
    set.contrastWeights.resize(static_cast<qsizetype>(set.NrOfContrasts) * predictors);
    std::fill(set.contrastWeights.begin(), set.contrastWeights.end(), 0);
    // The smallest of the three limits keeps the loop inside both rows. With no values or no
    // predictors it is at most 0 and nothing is copied.
    const int weighted = std::min({values - 1, taskPredictors, predictors});
    for (int i = 0; i < set.NrOfContrasts; i++) {
        for (int v = 1; v <= weighted; v++) {
            // With 4 values, 3 task predictors and 5 predictors, value 2 of contrast 1 is read at
            // 1 * 4 + 2 = 6 and written at 1 * 5 + 1 = 6, which is task predictor 1. A value table
            // that is too short leaves the weight at 0.
            const qsizetype source = static_cast<qsizetype>(i) * values + v;
            if (source < set.contrastValues.size())
                set.contrastWeights[static_cast<qsizetype>(i) * predictors + v - 1] = set.contrastValues[source];
        }
    }
}

void clearContrasts(ContrastSet& set) {
    set.contrastValues.clear();
    set.ContrastNames.clear();
    set.contrastSelected.clear();
    set.contrastUsable.clear();
    set.contrastValueNames.clear();
    set.valueColorR.clear();
    set.valueColorG.clear();
    set.valueColorB.clear();
    set.contrastWeights.clear();
    // NrOfValues keeps its count while the names go, so if it is above 0,
    // contrastValueListsComplete returns false until buildContrastValues has run again.
    set.NrOfContrasts = 0;
}
