#pragma once
// The real-time classifier window as the run loop drives it once per volume.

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
};
