// Delayed feedback: one value per trial of the chosen condition, appended to the feedback file.
#include "app/neurofeedback/NeurofeedbackDlg.h"

#include "app/neurofeedback/DelayedFeedbackDlg.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "feedback/NeurofeedbackComputation.h"
#include "app/document/QtMendrelDoc.h"
#include "core/TextHelpers.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// The two columns of the trial's model (predictor and constant) need at least this many samples.
constexpr int samplesForTrialModel = 2;

} // namespace

// Fits a one-trial model: the ROI curve around the onset is set against a boxcar convolved with
// the HRF, and the fit yields the percent change. A single-ROI source needs `document` to be set,
// because the convolution goes through it; checkDelayedFeedback makes sure of that before calling.
bool NeurofeedbackDlg::computeTrialPSC(int onset, int baselineFrom, int baselineTo, int modulationFrom,
                                       int modulationTo, float* value, QString* problem) {
    (void)baselineTo; // everything from the baseline start up to the modulation start is baseline
    // Both ends count, so a window from -4 to 10 holds 15 samples. A window from 0 to 0 holds 1
    // and is refused, as is a reversed one, whose count is zero or negative.
    const int n = modulationTo - baselineFrom + 1;
    if (n < samplesForTrialModel) {
        *problem = QStringLiteral("Delayed feedback: the trial window from %1 to %2 holds %3 samples - at least %4 "
                                  "are needed.")
                       .arg(baselineFrom)
                       .arg(modulationTo)
                       .arg(n)
                       .arg(samplesForTrialModel);
        return false;
    }
    // Only sources 0 to 2 name a single ROI window. Pairs, the triple, the classifier and a
    // missing window count as success with the value 0, so the caller still writes a line for the
    // trial.
    const int s = selectedROIMode();
    TimeCoursePlotDlg* roi = s >= 0 && s <= 2 ? roiWindow(s) : nullptr;
    if (!roi) {
        *value = 0.0f;
        return true;
    }
    const std::vector<float> samples = delayedFeedbackSamples(onset, baselineFrom, modulationTo, roi->nrOfTimePoints,
                                                              [roi](int t) { return roi->getValue(0, t); });
    std::vector<float> predictor = delayedFeedbackBoxcar(baselineFrom, modulationFrom, modulationTo);
    // The length passed here has to match the predictor's, which spans the same inclusive window
    // as the samples.
    document->convolveWithHRF(predictor.data(), n);
    if (!trialPercentSignalChange(samples, predictor, value)) {
        *problem = QStringLiteral("Delayed feedback: the trial's response can not be estimated - the window from "
                                  "%1 to %2 has no constant signal level.")
                       .arg(baselineFrom)
                       .arg(modulationTo);
        return false;
    }
    return true;
}

// Does nothing unless the current volume is the one at which a trial's value is due; then it
// estimates the response, scales it and appends it to the file.
void NeurofeedbackDlg::checkDelayedFeedback() {
    DelayedFeedbackDlg* dialog = delayedFeedbackDlg;
    if (!dialog)
        return;
    Kestrion* window = getMainWindow();
    if (!window)
        return;
    // A new run can bring another functional document, so the window switches to it first; the
    // check after it covers a run without one.
    if (document != window->functionalDoc)
        setDocument(window->functionalDoc);
    if (!document)
        return;
    dialog->document = document;
    const std::vector<ProtocolCondition> conditions = dialog->currentConditions();
    // The index is -1 when nothing is selected in the box, and the list may be shorter than the
    // box, so both ends are checked before indexing.
    const int k = dialog->ReferenceConditionCmBx->currentIndex();
    if (k < 0 || k >= static_cast<int>(conditions.size()))
        return;
    const int baselineFrom = dialog->BaselineFromSpBx->value();
    const int baselineTo = dialog->BaselineToSpBx->value();
    const int modulationFrom = dialog->ModulationFromSpBx->value();
    const int modulationTo = dialog->ModulationToSpBx->value();
    const int writeVolume = dialog->UpdateFeedbackFileSpBx->value();
    const double factor = dialog->ScaleFactorDSpBx->value();
    const QString folder = window->FeedbackTargetFolder.isEmpty() ? window->TargetFolder : window->FeedbackTargetFolder;
    const QString path = joinPath(folder, dialog->DelayedFeedbackFileNameEd->text());

    const ProtocolCondition& condition = conditions[static_cast<size_t>(k)];
    // Keeps the end iterator below within the condition's interval limit, and turns a negative
    // count into an empty onset list.
    const int intervals = std::clamp(condition.nrOfIntervals, 0, ProtocolCondition::maxIntervals);
    const QVector<int> onsets(condition.from.begin(), condition.from.begin() + intervals);
    const int t = window->currentTimePoint;
    int onset = -1;
    // The trial index counts from 0, and the call also fills in the onset that belongs to it.
    const int trial = delayedFeedbackTrial(onsets, window->NrOfVolumesToSkip, t, &onset);
    // With an onset at 40 and a write volume of 12, only time point 52 passes.
    if (trial < 0 || t - onset != writeVolume)
        return;

    float response = 0.0f;
    QString problem;
    if (!computeTrialPSC(onset, baselineFrom, baselineTo, modulationFrom, modulationTo, &response, &problem)) {
        warningMessageBox(problem, QString(), this);
        return;
    }
    // The factor applies to the percent value: a response of 1.5 with a factor of 10 is written as
    // 15.
    const float value = static_cast<float>(response * factor);
    // Every run starts a new file at its first trial.
    if (trial == 0 && QFile::exists(path))
        QFile::remove(path);
    QFile file(path);
    const QByteArray line = delayedFeedbackLine(trial + 1, value);
    // The write is tried only once the file is open, and a short write raises the same message as
    // a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text) || file.write(line) != line.size())
        warningMessageBox(QStringLiteral("ERROR: Can not open feedback file: \"%1\" !").arg(path), QString(), this);
    dialog->MessageEd->setText(QStringLiteral("SAVED:  %1   %2").arg(trial + 1).arg(value));
}
