#include "realtime/model/ContrastModel.h"

#include <algorithm>

namespace {

void appendValue(ContrastSetRef& set, const QString& name, int r, int g, int b) {
    set.valueNames.append(name);
    set.valueColorR.append(r);
    set.valueColorG.append(g);
    set.valueColorB.append(b);
    set.nrOfValues++;
}

QString valueName(const ContrastSetRef& set, int value) {
    return value < set.valueNames.size() ? set.valueNames[value] : QString();
}

int valueColor(const QVector<int>& colors, int value) {
    return value < colors.size() ? colors[value] : 128;
}

// The values of the contrast appended last: +1 for value plus, -1 for value minus.
void setPairValues(ContrastSetRef& set, int plus, int minus) {
    const qsizetype first = static_cast<qsizetype>(set.nrOfContrasts - 1) * set.nrOfValues;
    std::fill(set.values.begin() + first, set.values.begin() + first + set.nrOfValues, 0);
    set.values[first + minus] = -1;
    set.values[first + plus] = 1;
}

} // namespace

bool firstConditionIsBaseline(int baselinePosInProtocol) {
    return baselinePosInProtocol > 0;
}

int taskPredictorCount(int nrOfConditions, int baselinePosInProtocol) {
    return std::max(0, firstConditionIsBaseline(baselinePosInProtocol) ? nrOfConditions - 1 : nrOfConditions);
}

void buildContrastValues(const QVector<ConditionLabel>& conditions, int baselinePosInProtocol, ContrastSetRef& set) {
    set.nrOfValues = 0;
    set.valueNames.clear();
    set.valueColorR.clear();
    set.valueColorG.clear();
    set.valueColorB.clear();
    if (!firstConditionIsBaseline(baselinePosInProtocol))
        appendValue(set, QStringLiteral("Baseline+"), 128, 128, 128);
    for (const ConditionLabel& condition : conditions)
        appendValue(set, condition.name, condition.r, condition.g, condition.b);
}

bool contrastValueListsComplete(const ContrastSetRef& set) {
    return set.valueNames.size() == set.nrOfValues && set.valueColorR.size() == set.nrOfValues &&
           set.valueColorG.size() == set.nrOfValues && set.valueColorB.size() == set.nrOfValues;
}

int buildTaskPredictorLabels(const QVector<ConditionLabel>& conditions, int baselinePosInProtocol,
                             PredictorLabels& labels) {
    labels.names.clear();
    labels.genericNames.clear();
    const int skipped = firstConditionIsBaseline(baselinePosInProtocol) ? 1 : 0;
    const int taskPredictors = taskPredictorCount(static_cast<int>(conditions.size()), baselinePosInProtocol);
    labels.colorR.resize(taskPredictors);
    labels.colorG.resize(taskPredictors);
    labels.colorB.resize(taskPredictors);
    for (int p = 0; p < taskPredictors; p++) {
        const ConditionLabel& condition = conditions[p + skipped];
        labels.genericNames.append(QStringLiteral("Predictor: %1").arg(p + 1));
        labels.names.append(condition.name);
        labels.colorR[p] = condition.r;
        labels.colorG[p] = condition.g;
        labels.colorB[p] = condition.b;
    }
    return taskPredictors;
}

bool appendContrast(ContrastSetRef& set, const QString& name, int fullNrOfPredictors) {
    if (fullNrOfPredictors <= 0 || set.nrOfValues <= 0)
        return false;
    const int contrasts = set.nrOfContrasts + 1;
    set.values.resize(static_cast<qsizetype>(contrasts) * set.nrOfValues);
    std::fill(set.values.begin() + static_cast<qsizetype>(set.nrOfContrasts) * set.nrOfValues, set.values.end(), 0);
    set.selected.resize(contrasts);
    set.selected[contrasts - 1] = 0;
    set.names.append(name);
    for (QVector<int>* color : {&set.colorR, &set.colorG, &set.colorB}) {
        color->resize(contrasts);
        (*color)[contrasts - 1] = 128;
    }
    set.nrOfContrasts = contrasts;
    return true;
}

void setContrastColor(ContrastSetRef& set, int contrast, int r, int g, int b) {
    if (contrast < 0 || contrast >= set.nrOfContrasts || contrast >= set.colorR.size() ||
        contrast >= set.colorG.size() || contrast >= set.colorB.size())
        return;
    set.colorR[contrast] = r;
    set.colorG[contrast] = g;
    set.colorB[contrast] = b;
}

void createAutomaticContrasts(ContrastSetRef& set, int level, int fullNrOfPredictors, int taskPredictors) {
    const int values = set.nrOfValues;
    if (level >= 1 && values >= 2) {
        for (int v = 1; v < values; v++) {
            if (!appendContrast(set, valueName(set, v) + QStringLiteral(" vs. ") + valueName(set, 0),
                                fullNrOfPredictors))
                break;
            const int contrast = set.nrOfContrasts - 1;
            setContrastColor(set, contrast, valueColor(set.valueColorR, v), valueColor(set.valueColorG, v),
                             valueColor(set.valueColorB, v));
            setPairValues(set, v, 0);
            set.selected[contrast] = 1;
        }
    }
    if (level == 2 && values > 2) {
        for (int a = 2; a < values; a++) {
            for (int b = 1; b < a; b++) {
                if (!appendContrast(set, valueName(set, a) + QStringLiteral(" vs. ") + valueName(set, b),
                                    fullNrOfPredictors))
                    break;
                auto sum = [&](const QVector<int>& colors) {
                    return std::min(255, valueColor(colors, a) + valueColor(colors, b));
                };
                setContrastColor(set, set.nrOfContrasts - 1, sum(set.valueColorR), sum(set.valueColorG),
                                 sum(set.valueColorB));
                setPairValues(set, a, b);
            }
        }
    }
    expandContrastsToPredictors(set, fullNrOfPredictors, taskPredictors);
}

void expandContrastsToPredictors(ContrastSetRef& set, int fullNrOfPredictors, int taskPredictors) {
    const int predictors = std::max(fullNrOfPredictors, 0);
    const int values = set.nrOfValues;
    set.weights.resize(static_cast<qsizetype>(set.nrOfContrasts) * predictors);
    std::fill(set.weights.begin(), set.weights.end(), 0);
    const int weighted = std::min({values - 1, taskPredictors, predictors});
    for (int i = 0; i < set.nrOfContrasts; i++) {
        for (int v = 1; v <= weighted; v++) {
            const qsizetype source = static_cast<qsizetype>(i) * values + v;
            if (source < set.values.size())
                set.weights[static_cast<qsizetype>(i) * predictors + v - 1] = set.values[source];
        }
    }
}

void clearContrasts(ContrastSetRef& set) {
    set.values.clear();
    set.names.clear();
    set.selected.clear();
    set.usable.clear();
    set.valueNames.clear();
    set.valueColorR.clear();
    set.valueColorG.clear();
    set.valueColorB.clear();
    set.weights.clear();
    set.nrOfContrasts = 0;
}
