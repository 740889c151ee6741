#pragma once
// The document's work state of the design model: the response kernel and convolution buffers of
// the predictor builder, the incremental GLM of a run and the scratch of the ROI ranking.

#include "app/document/QtMendrelDoc.h"

#include "realtime/model/IncrementalGlm.h"
#include "realtime/model/RoiValues.h"
#include "realtime/model/TaskPredictors.h"

#include <vector>

struct QtMendrelDoc::ModelWorkspace {
    HrfKernel kernel;
    std::vector<float> convolution; // one value per sample of the convolved time course
    std::vector<float> upsampled;   // the 1 ms boxcar of a millisecond protocol
    IncrementalGlm glm;
    QVector<int> onsetOrder;   // task predictors by first onset
    long long mapCapacity = 0; // maps that mapValues holds
    // The buffer mapCapacity describes and its map size: a buffer made elsewhere is never reused.
    const float* mapBuffer = nullptr;
    long long mapVoxels = 0;
    RoiRankingScratch ranking;
};

// The main window's BaselinePosInProtocol (1 without a main window).
int mainWindowBaselinePosition();
// "ERROR: Insufficient memory!" and the end of the process.
[[noreturn]] void insufficientMemoryExit();
