#pragma once
// The contrasts of a run: integer weightings of the contrast values (the protocol's conditions in
// protocol order; value 0 is the baseline, which has no predictor), named, coloured and selected,
// and their expansion to weights over the design's predictors (confounds always 0).

#include "core/ContrastSet.h"
#include "realtime/model/ConfoundPredictors.h"

#include <QString>
#include <QStringList>
#include <QVector>

struct ConditionLabel {
    QString name;
    int r = 128;
    int g = 128;
    int b = 128;
};

// Any positive BaselinePosInProtocol means that the protocol's first condition is the baseline;
// 0 (or less) that no condition is and an extra value "Baseline+" stands for it.
bool firstConditionIsBaseline(int baselinePosInProtocol);
// Task predictors of a protocol of nrOfConditions conditions.
int taskPredictorCount(int nrOfConditions, int baselinePosInProtocol);

// Rebuilds the contrast values with their names and colours from the conditions.
void buildContrastValues(const QVector<ConditionLabel>& conditions, int baselinePosInProtocol, ContrastSet& set);
// Every value has its name and colour (a failed contrast-file load empties them).
bool contrastValueListsComplete(const ContrastSet& set);
// Replaces the labels with those of the task predictors; returns their number.
int buildTaskPredictorLabels(const QVector<ConditionLabel>& conditions, int baselinePosInProtocol,
                             PredictorLabels& labels);

// Appends a contrast of zero weights, not selected, grey; nothing (false) while the design has
// no predictors or no values.
bool appendContrast(ContrastSet& set, const QString& name, int fullNrOfPredictors);
// Ignores an index outside the contrasts.
void setContrastColor(ContrastSet& set, int contrast, int r, int g, int b);

// Level 1 (or above 2): each value against value 0, selected. Level 2 adds every pair of non-zero
// values, later value first, not selected. Then expands all contrasts to predictor weights.
void createAutomaticContrasts(ContrastSet& set, int level, int fullNrOfPredictors, int taskPredictors);
// Weights over the predictors: value v (v >= 1) weights task predictor v - 1; value 0 and the
// confounds get no weight.
void expandContrastsToPredictors(ContrastSet& set, int fullNrOfPredictors, int taskPredictors);
// Removes all contrasts and the value names and colours; the value count and the contrast
// colour lists stay.
void clearContrasts(ContrastSet& set);
