#pragma once
// The multi-run design: the conditions of several stored runs made into one set of predictors (a
// gamma response per condition after the first), one design file per run, the multi-study design
// file (.mdm) that lists them, and the combined design of all runs with one constant per run.

#include "protocol/ProtocolCondition.h"
#include "realtime/stored/DesignMatrixFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// One condition over all runs: its intervals in the runs' protocol time unit, each tagged with the
// 0-based run it belongs to. The colour is that of the last run naming the condition.
struct MultiRunCondition {
    static constexpr int maxIntervals = 300;
    QString name;
    int nrOfIntervals = 0;
    std::array<int, maxIntervals> from{};
    std::array<int, maxIntervals> to{};
    std::array<int, maxIntervals> run{};
    int r = 128;
    int g = 128;
    int b = 128;
    int intervalsDropped = 0; // intervals offered once the record was full
    // False, and only counted in intervalsDropped, once the record holds maxIntervals intervals.
    bool addInterval(int start, int end, int runIndex);
};

// The condition names of all runs, each once, in the order of first appearance (exact comparison).
QStringList distinctConditionNames(const std::vector<QStringList>& runConditionNames);

// The normalised gamma response (delay 2.5 s, time constant 1.25 s) sampled every stepMs
// milliseconds: 23 samples at volume resolution (step = TR), 18001 at millisecond resolution.
std::vector<float> multiRunResponseKernel(int stepMs, bool millisecondResolution);

// A volume protocol's intervals (1-based volumes, inclusive) as value in column (n volumes); an
// interval is cut at both ends of the run.
void setVolumeBoxcar(float* column, int n, const int* from, const int* to, int nrOfIntervals, float value);
// column convolved in place with kernel; only values above 0 spread, and nothing past volume n - 1.
void convolveVolumeColumn(float* column, int n, const std::vector<float>& kernel);

// Millisecond protocols: events of one run, the height stored as an integer of value x 1000.
struct MultiRunMsecEvent {
    int start = 0;
    int end = 0;
    QString name;
    int height = 0;
    int predictor = 0;
};
// An interval whose end (and predictor) matches an event already there replaces its height, unless
// it starts at 0; otherwise it is appended.
void addMsecEvents(std::vector<MultiRunMsecEvent>& events, int predictor, const QString& name, const int* from,
                   const int* to, int nrOfIntervals, float value);
// The events of predictor as a millisecond time course (n x trMs samples), convolved with kernel
// (millisecond resolution) and sampled at the start of every volume into column.
void convolveMsecEvents(const std::vector<MultiRunMsecEvent>& events, int predictor, int trMs, int n,
                        const std::vector<float>& kernel, float* column);

// One run of a multi-run analysis as its design reads it: its volumes, TR and protocol.
struct MultiRunProtocol {
    int volumes = 0;
    float tr = 0.0f;          // milliseconds
    int resolutionOfTime = 1; // of its protocol: 1 volumes, otherwise milliseconds
    std::vector<ProtocolCondition> conditions;
};

// The common design of several runs: the condition names of all runs (each once, the first run's
// first condition the baseline), one record per name with the intervals of every run, and each
// run's predictor columns, one per name after the baseline: the run's first condition of that
// name (none: a column of zeros) as a boxcar of height 1, convolved with the gamma response at
// the run's own TR.
struct MultiRunDesignSet {
    QStringList conditionNames;
    std::vector<MultiRunCondition> conditions;
    // Per run, predictor-major: predictor p at volume t at p * volumes + t.
    std::vector<std::vector<float>> runDesigns;
    // Per run, the millisecond events its columns were made from (none for a volume protocol).
    std::vector<std::vector<MultiRunMsecEvent>> runMsecEvents;
};

MultiRunDesignSet buildMultiRunDesign(const std::vector<MultiRunProtocol>& runs);

// One run's design on its own, for the ROI fit of a time course of that run: a column per
// condition name of its protocol after the first (as the multi-run design makes it, at the run's
// own TR), then nrOfConfounds confounds at its length (the constant first, as the run's design has
// them; the drifts are cut so that the design keeps to maxDesignPredictors). No predictors at all
// when the task columns and the constant do not fit.
struct RunOwnDesign {
    int nrOfVolumes = 0;
    int nrOfTaskPredictors = 0;
    int nrOfConfoundPredictors = 0;
    std::vector<MultiRunCondition> conditions;  // the baseline first: the columns' names and colours
    std::vector<std::vector<float>> predictors; // task columns, then the confounds; nrOfVolumes each
};

RunOwnDesign buildRunOwnDesign(const MultiRunProtocol& run, int nrOfConfounds);

// The multi-study design file: keys in 21 columns, the options, an empty line, the study count and
// one line per study with its data file and design file in double quotes. Lines end in LF.
QByteArray formatMdmFile(bool zTransformation, bool separatePredictors, const QStringList& dataFiles,
                         const QStringList& designFiles);

// The design of all studies together: their time points one after the other, the P columns shared
// by every study's design file, and one constant column per study (1 on its rows, 0 elsewhere).
struct CombinedDesign {
    int nrOfTimePoints = 0;    // T
    int nrOfColumns = 0;       // P + S
    std::vector<float> matrix; // T x (P + S), row-major
    QStringList names;         // the first design file's names (none for version 1)
    bool namesDiffer = false;  // a later version-2 file names its columns otherwise
};

enum class CombinedDesignStatus {
    Ok,
    NoStudies,
    PredictorsDiffer, // the design files hold different numbers of predictors
    TimePointsDiffer, // a design file's data points differ from its study's volumes
};

// designs[i] is study i's design file (N_i x P), studyVolumes[i] its volumes from its project.
CombinedDesignStatus combineStudyDesigns(const std::vector<DesignMatrixData>& designs,
                                         const std::vector<int>& studyVolumes, CombinedDesign& combined);
