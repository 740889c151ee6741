#pragma once
// Confound predictors behind the task predictors of every design: the constant, then either one
// linear trend or a set of cosine drifts. Also the labels of all predictors and the text dump of
// a design.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Task and confound predictors of one design together.
constexpr int maxDesignPredictors = 50;

// The document's predictor labels: names, generic names and colours, one per predictor.
struct PredictorLabels {
    QStringList& names;
    QStringList& genericNames;
    QVector<int>& colorR;
    QVector<int>& colorG;
    QVector<int>& colorB;
};

// Drift predictors that fit beside taskPredictors and the constant in maxDesignPredictors.
int driftPredictorsThatFit(int taskPredictors, int requestedDrifts);

// Appends the labels of the constant and of the drift predictors behind the task predictors'
// labels (taskPredictors of them); returns the number of confound predictors (1 + drifts).
int appendConfoundLabels(int taskPredictors, int driftPredictors, PredictorLabels& labels);

// Values of confound j (0 = constant) of a design with nrOfConfounds confounds, one per volume:
// 1; the linear trend t / N x 2 - 1 when there are exactly two; else cos(t / N x 3.1425 x j).
void fillConfoundPredictor(int j, int nrOfConfounds, int nrOfVolumes, float* values);

// One line per volume, each predictor's value as "%8.6f" followed by two blanks; the decimal
// point is a point whatever the program's locale.
QByteArray designMatrixDump(const float* const* predictors, int nrOfPredictors, int nrOfVolumes);
