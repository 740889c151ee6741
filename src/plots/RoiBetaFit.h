#pragma once
// The GLM betas of one ROI: an ordinary least-squares fit of the ROI's mean time course on the
// document's predictors, refitted after every volume of a run either in full or by one recursive
// least-squares step. Works on plain arrays; the ROI window keeps the state and the document the design.

#include <QVector>

#include <functional>

// The document's design as the fit reads it. Predictor j (0 <= j < T + C) is a time course of
// nrOfVolumes floats; the task predictors come first, then the confounds with the constant first.
struct RoiDesign {
    const float* const* predictors = nullptr;
    int nrOfVolumes = 0;
    int nrOfTaskPredictors = 0;     // T
    int nrOfConfoundPredictors = 0; // C
    // First volume at which each predictor differs from 0; may be empty.
    QVector<int> firstOnsets;
    // Ascending time points at which the set of predictors in the fit grows; may be empty.
    QVector<int> onsetChanges;
    // Builds the predictor time courses when they do not exist yet; may be empty.
    std::function<void()> buildPredictors;

    int fullNrOfPredictors() const { return nrOfTaskPredictors + nrOfConfoundPredictors; }
    // Every predictor of the design exists.
    bool predictorsBuilt() const;
};

// The ROI's data as the fit reads it.
struct RoiSeries {
    const float* values = nullptr; // curve 0, nrOfTimePoints values
    int nrOfTimePoints = 0;
    int currentTimePoint = -1;          // last time point that holds data
    int interruptedRunVolumeCount = -1; // volumes of a run that ended early, -1 when none
};

// State of the recursive fit; the ROI window derives from it so that its members keep their names.
struct RoiFitState {
    RoiFitState() = default;
    ~RoiFitState();
    RoiFitState(const RoiFitState&) = delete;
    RoiFitState& operator=(const RoiFitState&) = delete;

    static constexpr int fitStartUnknown = 1000000;

    int rlsNrOfParams = 0;
    int rlsSize = 0; // F when the two arrays were allocated
    int lastFittedTimePoint = -1;
    double* rlsBetas = nullptr;    // dvector(0, F - 1)
    double** rlsInverse = nullptr; // dmatrix(0, F - 1, 0, F - 1): the inverse of X'X
    int onsetChangeIndex = 0;
    int fitStartTimePoint = fitStartUnknown;
    bool refitRequested = false;
    int fullRefitCount = -9999;

    void releaseFitArrays();
    // Back to the state of a new ROI window.
    void resetFitState();
};

// Full least-squares fit over the time points up to the current one (or the interrupted run's
// volume count). Fills betas with one value per predictor (0 for predictors not yet in the fit) and
// returns true; without enough time points it leaves the fallback betas (1.0 at the constant) and
// returns false; with fewer than two predictors nrOfBetas becomes 0. When state.rlsBetas exists
// it also receives the estimate and state.rlsInverse the inverse of X'X.
bool computeRoiBetas(RoiFitState& state, const RoiDesign& design, const RoiSeries& series, QVector<float>& betas,
                     int& nrOfBetas);

// The per-volume update during a run: a full fit while the design is still changing, then one
// recursive least-squares step per new time point. True when the betas changed.
bool updateRoiBetasIncrementally(RoiFitState& state, const RoiDesign& design, const RoiSeries& series,
                                 QVector<float>& betas, int& nrOfBetas);

// Task betas in percent of the constant's beta when its magnitude is above 0.01.
void scaleTaskBetasToPercent(QVector<float>& betas, int nrOfBetas, const RoiDesign& design);
