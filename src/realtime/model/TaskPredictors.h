#pragma once
// Task predictors of a run: one boxcar per modelled condition over the condition's intervals,
// convolved with the two-gamma haemodynamic response sampled once per repetition time.
// Volume protocols are modelled on the volume grid; millisecond protocols on a 1 ms grid whose
// convolution is evaluated only at the volume boundaries.

#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// Samples of the response that are stored and applied; longer responses are cut here.
constexpr int hrfKernelCapacity = 18002;

struct HrfParameters {
    float responsePeak = 6.0f;    // s
    float undershootPeak = 16.0f; // s
    float responseDispersion = 1.0f;
    float undershootDispersion = 1.0f;
    float responseUndershootRatio = 6.0f;
    float onset = 0.0f;       // s
    float timeWindow = 32.0f; // s, length of the sampled response
};

// The response on the grid of one protocol, normalised so that all its samples sum to 1.
struct HrfKernel {
    int trMs = 0;
    bool milliseconds = false;
    HrfParameters parameters;
    int length = 0;             // samples of the whole response (their sum is the normaliser)
    std::vector<float> samples; // the first min(length, hrfKernelCapacity) of them

    bool matches(int trMsOfRun, bool millisecondProtocol, const HrfParameters& p) const;
};

// The repetition time in whole milliseconds, halves rounded upward.
int roundedTrMs(float tr);

// Samples the response every TR (oversampled 16 times) for a volume protocol, or every
// millisecond (no oversampling) for a millisecond protocol, and normalises it by the magnitude of
// the sum of all samples (accumulated in float). Keeps the kernel when it already matches.
void computeHrfKernel(int trMs, bool millisecondProtocol, const HrfParameters& p, HrfKernel& kernel);

// Writes height into the volumes of each interval (1-based, inclusive; clipped to 1..nrOfVolumes).
void writeVolumeBoxcar(const int* from, const int* to, int nrOfIntervals, float height, float* predictor,
                       int nrOfVolumes);

// The document's millisecond event lists, rebuilt for each predictor of a millisecond protocol.
struct MsecEventLists {
    int& count;
    QStringList& names;
    QVector<int>& starts;
    QVector<int>& ends;
    QVector<float>& values; // height x 1000, rounded
};

void clearMsecEvents(MsecEventLists& events);
// Adds the intervals of one condition; an interval already listed (same start and end) only
// gets the new height.
void addMsecEvents(const int* from, const int* to, int nrOfIntervals, const QString& conditionName, float height,
                   MsecEventLists& events);

// In-place convolution of a time course of n samples; scratch holds n floats.
void convolveVolumeTimeCourse(float* timeCourse, int n, const HrfKernel& kernel, float* scratch);

// The predictor of the listed events sampled at the n volume boundaries; upsampled is the 1 ms
// work buffer (grown when needed). False, with out untouched, when the buffer cannot be had.
bool convolveMsecEvents(const MsecEventLists& events, int n, const HrfKernel& kernel, float* out,
                        std::vector<float>& upsampled);
