#pragma once
// Applying a trained classifier during a run: after each volume, find the current trial in the
// run protocol, estimate the response of every training voxel over a window of volumes with a
// small GLM, hand the pattern to LIBSVM and keep the class, the decision values and the pattern.
// Two modes: one prediction per trial once its window is complete (end of trial), or one per volume
// while the trial's condition lasts, the newest volume against a baseline around the onset
// (TR by TR).

#include "classify/ClassificationFiles.h"
#include "classify/SVMProblemSet.h"
#include "protocol/ProtocolCondition.h"
#include "realtime/model/TaskPredictors.h"

#include <QString>
#include <QStringList>

#include <vector>

// The trial at a volume: the latest interval of a condition other than the first that has begun.
// onset is the interval's first volume (1-based), 0 when no trial has begun.
struct CurrentTrial {
    int onset = 0;
    int duration = 0; // last volume - first volume
    int condition = -1;
    QString conditionName;
};
// t: 0-based index of the newest volume.
CurrentTrial findCurrentTrial(const std::vector<ProtocolCondition>& conditions, int t);

// How a voxel's response is estimated (the settings the offline estimation wrote).
struct TrialEstimation {
    bool addLinearPredictor = false;
    bool estimateTValues = true;
    bool estimateBetaValues = false; // betas are the fallback anyway
    bool estimatePercentValues = false;
    bool zNormalizeTimeCourses = true;
    int intensityExclusionCriterion = 100;
};

// The data windows of the two modes, in volumes.
struct PredictionWindows {
    int preOnset = 1;  // end of trial
    int postOnset = 8; // end of trial; after the trial's end with useTrialDuration
    bool useTrialDuration = false;
    int preOnsetPoint = 1; // TR by TR
    int hrDelay = 2;
    int postCond = 0;
};

// One pattern through a classifier: two classes give the first class's signed decision value and
// class 1 or 2; K >= 3 classes give the K (K - 1) / 2 decision values and the label of the class
// with most one-against-one votes (the first in the model's order on ties).
struct ClassifierOutput {
    int nrOfClasses = 0;
    int predictedClass = -1;
    std::vector<float> values;
};
ClassifierOutput classifyPattern(const svm_model& model, const std::vector<float>& pattern);
// The log line of one prediction at the 0-based volume t.
// The condition and the predicted class are named beside their numbers when their names are known
// (classNames in label order: the class labelled +1 first in a two-class model).
QString predictionLogLine(const ClassifierOutput& output, int t, const CurrentTrial& trial,
                          const QStringList& classNames = {});

enum class PredictionMode { EndOfTrial, WithinCondition };

// The run's volumes as the document holds them.
struct RunVolumes {
    const unsigned short* const* volumes = nullptr; // nrOfVolumes volumes, column fastest
    int nrOfVolumes = 0;
    int columns = 0;
    int rows = 0;
    int slices = 0;
};

// What switching the prediction on gives: a message box for the user, or nothing.
struct PredictionSwitchResult {
    bool on = false;
    QString text; // the box's text; empty when the prediction runs
    QString informativeText;
};

class RealTimePredictor {
public:
    // Loads the model and starts a new prediction period; log gets the start lines.
    PredictionSwitchResult switchOn(const QString& modelPath, PredictionMode mode, QStringList& log);
    // Ends the period and writes its patterns (labels 0) to path; log gets the closing lines.
    ClassificationFileResult switchOff(const QString& path, QStringList& log);
    bool predictionRunning() const { return running; }

    // The per-volume steps; t is the 0-based index of the newest volume, hrf the run's response
    // on the volume grid.
    void predictTrial(const RunVolumes& run, const std::vector<ProtocolCondition>& conditions, int t,
                      const HrfKernel& hrf, QStringList& log);
    void predictPointInCondition(const RunVolumes& run, const std::vector<ProtocolCondition>& conditions, int t,
                                 QStringList& log);

    // The refusal of a window too short for the design's columns (no degrees of freedom left for
    // the t value); empty when the window of the mode is long enough.
    QString windowRefusal(PredictionMode mode) const;

    TrialEstimation estimation;
    PredictionWindows windows;
    TrainingVoxels trainingVoxels;
    SVMProblemSet svm;
    QStringList classNames; // the loaded model's classes, from its file name; empty when it holds none
    int lastTrialOnset = 0;
    std::vector<std::vector<float>> estimatedPatterns; // one row of estimates per prediction

    // The last prediction.
    int nrOfClasses = 0;
    int predictedClass = -1;
    std::vector<float> outputValues; // the decision values in LIBSVM's pair order
    bool newOutputAvailable = false;

private:
    int designColumns() const { return estimation.addLinearPredictor ? 3 : 2; }
    // A window of n volumes, the model and the training voxels fit one another; log says why not.
    bool readyToEstimate(int n, const RunVolumes& run, QStringList& log) const;
    // Estimates every training voxel from its window (sample(v, k) gives position k) and classifies.
    template <typename Sample>
    void estimateAndClassify(const std::vector<float>& predictor, const RunVolumes& run, Sample sample, int t,
                             const CurrentTrial& trial, QStringList& log);

    bool running = false;
};

// The plug-in interface's view of the classifier (predictor null: no classification window).
// The number of classes: -3 without a window, -2 with the prediction off.
int classifierNumberOfClasses(const RealTimePredictor* predictor);
// -3 and -2 as above, -1 before the first prediction, 0 when this volume gave none; otherwise the
// predicted class, with the decision values copied to values (room for K (K - 1) / 2 of them).
int classifierCurrentOutput(const RealTimePredictor* predictor, float* values);
// The classifier signal of the neurofeedback display: the first decision value of this volume's
// prediction, read as a plug-in reads it; 0 without a prediction at this volume.
float classifierFeedbackSignal(const RealTimePredictor* predictor);
