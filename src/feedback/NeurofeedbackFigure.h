#pragma once
// The figure of one volume of the neurofeedback display: from the ROI curves, the protocol's condition
// and target levels at each volume, the window's options and the numbers kept from earlier volumes,
// the display kind, the thermometers' levels and targets, the instruction, the operator's diagnostic
// lines and the mean curve of the time-course display. The window gathers the inputs once per volume
// and only draws what comes back.

#include "feedback/NeurofeedbackPicture.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <vector>

// The earlier volumes show the placeholder.
constexpr int firstFeedbackVolume = 10;
bool feedbackShownAt(int currentTime);

// Max PSC as its spin box holds it: one decimal, from 0.1 to 100. A raised maximum is divided by as shown.
constexpr int maxPSCDecimals = 1;
constexpr double lowestMaxPSC = 0.1;
constexpr double highestMaxPSC = 100.0;
double maxPSCAsShown(double value);
// The classifier display scales its output by this maximum.
constexpr double classifierMaxPSC = 1.5;

// The feedback sources: 0-2 one ROI, 3-5 the pairs 1+2, 1+3, 2+3, 6 the three ROIs, -1 none.
struct RoiPair {
    int a = 0;
    int b = 1;
};
RoiPair roiPairOfSource(int source);
// Whether the computation reads the protocol's per-volume condition and level lists (which the first
// ROI window builds when the document has none yet).
bool usesConditionLists(int source, int nrOfROIs, bool timeCourse, int noFeedbackCondition);

// What one ROI window contributes; a missing window contributes empty curves and a constant of 0.
struct NeurofeedbackRoi {
    std::vector<float> values;    // curve 0, one per time point
    std::vector<float> displayed; // what its plot displays (the detrended curve while it is shown)
    float beta0 = 0.0f;           // the ROI-GLM's constant
};

// The window's settings that no control of its own holds: the multi-ROI mode, the diagnostic lines
// (Ctrl+D), the baseline condition with its shifts and the no-feedback condition with its shifts.
struct NeurofeedbackSettings {
    bool visualizeMultipleROIs = false;
    bool showDiagnostics = false;
    int baselineCondition = 0;
    int baselineStartShift = 3;
    int baselineEndShift = 2;
    int noFeedbackCondition = -1; // none
    int noFeedbackStartShift = 3;
    int noFeedbackStopShift = 2;
};

struct NeurofeedbackInputs {
    // The run.
    int currentTime = 0;
    int nrOfVolumes = 0;
    int nrOfROIs = 0;
    std::vector<NeurofeedbackRoi> rois; // the first three ROI windows
    int nrOfConfoundPredictors = 0;
    // The protocol: condition and target levels per volume, condition names.
    bool conditionListsSet = false;
    QVector<int> conditionOfVolume;
    QVector<int> targetLevels1;
    QVector<int> targetLevels2;
    QStringList conditionNames;
    // The window's options: its settings and the state of its controls.
    NeurofeedbackSettings settings;
    int source = -1;
    bool timeCourse = false;
    bool baselineFromRoiGlm = false;
    int baselineDisplayLevel = 0;
    int nrOfAveragedValues = 3;
    bool raiseMaxima = false;           // "Set to max measured"
    double maxPSCShown[2] = {2.0, 2.0}; // Max PSC 1 and 2 as the window shows them
    bool noOutputToSubject = false;
    bool showInstruction = false;
};

// The numbers kept from volume to volume; the feedback files read the value and the target level.
struct NeurofeedbackState {
    float maxPSC[3] = {2.0f, 2.0f, 2.0f}; // per ROI
    int lastSourceMode = -1;
    float baseline = 0.0f;
    float baseline2 = 0.0f;
    float currentValue = 0.0f;
    float currentValue2 = 0.0f;
    int feedbackLevel = 4;
    int feedbackLevel2 = 4;
    float feedbackValue = 0.0f; // the change as a fraction of Max PSC
    int currentTargetLevel = 0; // the target level of the current volume
    bool noFeedbackNow = false;
    // The last baseline block ended with too few volumes between the shifts: no baseline formed.
    bool baselineShiftsTooLong = false;
    std::vector<float> pscHistory;
    std::vector<float> pscHistory2;
};

enum class NeurofeedbackDisplayKind { Placeholder, Thermometer, TwoThermometers, Classifier, TimeCourse };

struct NeurofeedbackFigure {
    NeurofeedbackDisplayKind display = NeurofeedbackDisplayKind::Placeholder;
    int baselineDisplayLevel = 0;          // 0..10
    std::vector<Thermometer> thermometers; // left to right; the drawing places them
    std::optional<QString> instruction;    // announces the next block
    QStringList diagnostics;               // empty while hidden
    // Max PSC 1 and 2 when this volume raised them: the window shows the new values.
    std::optional<float> raisedMaxPSC[2];
    // The time-course display: the ROI window that draws it and, for pairs and the three ROIs, the mean
    // curve it draws from volume 0 on instead of its own.
    int timeCourseRoi = 0;
    bool drawsMeanCurve = false;
    std::vector<float> meanCurve;
};

// The ROI-based figure of volume min(currentTime, nrOfVolumes - 1); updates the state.
NeurofeedbackFigure computeNeurofeedback(const NeurofeedbackInputs& inputs, NeurofeedbackState& state);
// The classifier's figure: its output against classifierMaxPSC as a level, without a target box.
NeurofeedbackFigure classifierNeurofeedback(float output, double maxPSCShown, int baselineDisplayLevel,
                                            bool noOutputToSubject, NeurofeedbackState& state);
