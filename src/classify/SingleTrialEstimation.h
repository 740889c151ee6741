#pragma once
// Single-trial response maps of a finished run: for every trial of the chosen protocol conditions
// and every voxel, a small GLM (the trial's convolved boxcar, a constant and optionally a linear
// trend) is fitted to a window of volumes around the trial, and one number is kept: the trial
// predictor's t value, its beta, or its beta in percent of the constant. The data set is read
// into a buffer of the caller's, never into the document's volume store, and only the volumes a
// trial's window covers are touched per voxel.

#include "classify/ClassificationFiles.h"
#include "protocol/ProtocolCondition.h"
#include "realtime/model/TaskPredictors.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

enum class TrialEstimate { TValues, Betas, PercentBetas };

struct SingleTrialOptions {
    int preOnset = 2;
    int postOnset = 5; // after the onset, or after the trial's end with useTrialDuration
    bool useTrialDuration = false;
    bool linearTrend = false;
    TrialEstimate estimate = TrialEstimate::TValues;
    bool zNormalization = true; // never applied to percent betas
    int excludeBelow = 100;     // voxels whose first volume is below this value estimate 0

    int designColumns() const { return linearTrend ? 3 : 2; }
};

// One functional data set as loaded: nrOfVolumes volumes of columns x rows x slices values,
// column fastest, read as the unsigned 16-bit samples the volume store holds.
struct TrialDataSet {
    const uint16_t* const* volumes = nullptr;
    int nrOfVolumes = 0;
    int columns = 0;
    int rows = 0;
    int slices = 0;
};

// The model of one trial window, shared by the offline estimation and the real-time prediction so
// that both give the same number for the same window: n positions, the convolved trial predictor,
// a constant and optionally a linear trend k / (n - 1). The design, its transpose and the inverse
// of XtX are built once; each estimate then costs two small products per voxel, and a t value one
// pass over the window for the residual, which is formed position by position (the difference of
// the sums of squares of the data and of the fit cancels to noise in float on raw intensities).
class TrialWindowModel {
public:
    TrialWindowModel(const std::vector<float>& predictor, bool linearTrend);
    int length() const { return n; }
    int columns() const { return p; }
    // Estimates count voxels at once: window position k of voxel v is windows[k * stride + v].
    // z normalisation (windows of three or more positions only) rewrites windows in place. A t
    // value is 0 for a window without variance or without a residual degree of freedom; a percent
    // value is the beta itself when the beta is not positive, and 0 when the constant is 0.
    // The widest vectors the processor has, or the portable loops; both give the same bits.
    enum class Lanes { Widest, Portable };
    void estimate(float* windows, size_t stride, int count, TrialEstimate kind, bool zNormalize, float* estimates,
                  Lanes lanes = Lanes::Widest) const;

private:
    int n = 0;
    int p = 0;
    std::vector<float> X, Xt, G; // row-major: n x p, p x n, p x p
};

// A functional data set read for the estimation: its header and its volumes in a buffer of its
// own, so that the document's volume store and volume count are never touched.
struct TrialDataStore {
    QString fmrPath;
    int nrOfVolumes = 0, columns = 0, rows = 0, slices = 0;
    QString protocolFile; // as the header names it
    std::vector<std::vector<uint16_t>> volumes;
    std::vector<const uint16_t*> pointers;

    TrialDataSet dataSet() const { return TrialDataSet{pointers.data(), nrOfVolumes, columns, rows, slices}; }
};
// Reads the project's header and its one-file STC (folder of the project + prefix + ".stc").
// Refused with a message, store unchanged, when the header is unreadable, its dimensions are not
// positive or exceed what a run can hold, or the STC file does not hold exactly those volumes.
ClassificationFileResult loadTrialDataStore(const QString& fmrPath, TrialDataStore& store);

// Where a data set's trial maps go: its path without the extension + "_Trials.fmp".
QString trialMapsFilePath(const QString& fmrPath);

struct SingleTrialResult {
    bool ok = false;
    QString text; // the warning when not ok
    QString informativeText;
    TrialMaps maps; // names condition + "_Trial-" + k, in condition then interval order
    QStringList log;
};

// selectedConditions: indices into conditions, ascending; intervals start at their 'from' value,
// which serves as a 0-based volume index. hrf: the run's response on the volume grid.
SingleTrialResult estimateSingleTrials(const TrialDataSet& data, const std::vector<ProtocolCondition>& conditions,
                                       const std::vector<int>& selectedConditions, const SingleTrialOptions& options,
                                       const HrfKernel& hrf);
// The same, each map handed to takeMap as soon as it is complete (in trial order, in a buffer that
// the next trial reuses) instead of being kept: result.maps gets the names, no maps.
SingleTrialResult estimateSingleTrials(const TrialDataSet& data, const std::vector<ProtocolCondition>& conditions,
                                       const std::vector<int>& selectedConditions, const SingleTrialOptions& options,
                                       const HrfKernel& hrf, const std::function<void(const float* map)>& takeMap);
// The names of the maps the estimation makes: condition + "_Trial-" + k, k from 1 per condition.
QStringList singleTrialNames(const std::vector<ProtocolCondition>& conditions,
                             const std::vector<int>& selectedConditions);
// The estimation written straight into the FMP file at fmpPath, one map held at a time; the file is
// written only when every trial was estimated. written says how the file went (not set when the
// estimation was refused).
SingleTrialResult writeSingleTrialMaps(const TrialDataSet& data, const std::vector<ProtocolCondition>& conditions,
                                       const std::vector<int>& selectedConditions, const SingleTrialOptions& options,
                                       const HrfKernel& hrf, const QString& fmpPath, ClassificationFileResult& written);

// What the real-time classification repeats: the options in the settings file's form.
SingleTrialGlmSettings singleTrialSettingsOf(const SingleTrialOptions& options);

// ---- trial window suggestion ----

// The trial onsets of every condition but the first that lie below nrOfVolumes + 1, ascending and
// each once.
std::vector<int> trialOnsets(const std::vector<ProtocolCondition>& conditions, int nrOfVolumes);

struct TrialWindowSuggestion {
    int postOnset = 999;            // smallest distance - pre - 1, within 0..999
    int smallestDistance = 1000000; // 1000000 without any pair of onsets
    int mostFrequentDistance = 0;   // the smallest of equally frequent ones; 0 without any pair
    QMap<int, int> histogram;       // distance -> count
};

// onsetsPerDataSet: the onsets of each data set; distances are counted within a data set only.
TrialWindowSuggestion suggestTrialWindow(const std::vector<std::vector<int>>& onsetsPerDataSet, int preOnset);
