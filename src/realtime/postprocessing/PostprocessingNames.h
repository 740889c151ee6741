#pragma once
// Names of a post-processed run: the functional project and slice time-course prefix gain one
// suffix per chosen step, so the files record how they were made.

#include <QString>
#include <QStringList>

struct PostprocessingChoices {
    bool sliceTiming = false;
    bool sinc = false; // slice-timing interpolation; cubic spline or linear otherwise
    bool cubicSpline = false;
    bool ascending = false;
    bool descending = false;
    bool interleaved = false;
    bool evenSlices = false; // an even slice count: interleaved acquisition starts with the second slice

    bool spatialSmoothing = false;
    bool spaceDomain = false;
    bool smoothing2D = false;
    bool smoothingInMm = false;
    QString spatialFWHMText;

    bool temporalFiltering = false;
    bool linearTrend = false;
    bool highPass = false;
    QString highPassText;
    bool temporalGaussian = false;
    bool temporalFWHMInSeconds = false;
    QString temporalFWHMText;
};

// The cycle count the high-pass filter uses: the text's number rounded to the nearest integer
// (halves upward); 0 when the text is no number.
int highPassCyclesFromText(const QString& text);

// Appends the suffixes of the chosen steps: fmrName (cut before its last '.') gains each suffix and
// ".fmr", the prefix loses one trailing '-' before each suffix.
void makePostprocessingNames(const PostprocessingChoices& choices, QString& fmrName, QString& prefix);

// Why the numbers typed into the dialog cannot be used, naming the field; empty when they can. The
// high-pass count of a run of nrOfVolumes volumes (unknown when below 0) is a number from 0 to
// (nrOfVolumes - 2) / 2, so that the sines, cosines, trend and constant fit in the run; the
// temporal Gaussian width, when chosen, is a number above 0.
QString postprocessingChoicesProblem(const PostprocessingChoices& choices, int nrOfVolumes);

// What post-processing made, for the information pane.
struct PostprocessingOutcome {
    QString runFmr;          // the run's own project, which keeps its files
    QString sliceTiming;     // what the slice scan-time correction did; empty when it did not run
    int highPassCycles = -1; // below 0: no high-pass filter
    QStringList written;     // the new project's files
    QString glmFile;         // empty: the GLM was not rerun
};
QString postprocessingReportHtml(const PostprocessingOutcome& outcome, int fontSize);
