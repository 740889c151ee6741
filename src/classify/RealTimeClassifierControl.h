#pragma once
// The real-time classifier window as the run loop drives it once per volume, and as the plug-in
// exports and the neurofeedback window read its last prediction.

#include "classify/RealTimePrediction.h"

class RealTimeClassifierControl {
public:
    enum class EstimationMode { PredictionAtEndOfTrial, PredictionWithinCondition };
    virtual ~RealTimeClassifierControl() = default;
    virtual bool incrementalPredictionRunning() const = 0;
    virtual EstimationMode estimationMode() const = 0;
    virtual void predictTrial() = 0;
    virtual void predictPointInCondition() = 0;
    // Switches the incremental prediction on or off.
    virtual void toggleIncrementalPrediction() = 0;
    // The prediction state behind the window: running, the last classes, class and decision values.
    virtual const RealTimePredictor& predictionState() const = 0;
};

// The predictor behind an open classifier window; null while none is open.
inline const RealTimePredictor* classifierPredictor(const RealTimeClassifierControl* control) {
    return control ? &control->predictionState() : nullptr;
}
