// The feedback value of the current volume and the picture that shows it.
#include "app/neurofeedback/NeurofeedbackDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/Kestrion.h"
#include "classify/RealTimeClassifierControl.h"
#include "feedback/NeurofeedbackFigure.h"
#include "feedback/NeurofeedbackPicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

int NeurofeedbackDlg::currentTime() const {
    const Kestrion* window = getMainWindow();
    return window ? window->currentTimePoint : -1;
}

// The null checks come before the dereferences, and the dialog's document has to be the one the
// main window runs on. computeFeedback() depends on this result: gatherInputs() dereferences
// document without a check of its own.
bool NeurofeedbackDlg::computationValid() const {
    const Kestrion* window = getMainWindow();
    return document && window && document == window->functionalDoc && document->NrOfROIs >= 1 &&
           feedbackShownAt(window->currentTimePoint);
}

// Null stands for "no such ROI": no document, an index outside 0 to NrOfROIs - 1, or a plot list
// shorter than NrOfROIs, where value() returns a null pointer instead of failing. Callers
// therefore test the result before use.
TimeCoursePlotDlg* NeurofeedbackDlg::roiWindow(int index) const {
    if (!document || index < 0 || index >= document->NrOfROIs)
        return nullptr;
    return document->roiPlots.value(index);
}

float NeurofeedbackDlg::displayedValue(int roi, int t) const {
    const TimeCoursePlotDlg* w = roiWindow(roi);
    if (!w || t < 0 || t >= w->nrOfTimePoints)
        return 0.0f;
    // The plot keeps the detrended curve only while the main window shows it; otherwise curve 0 is
    // what the plot displays.
    const Kestrion* window = getMainWindow();
    // Both limits count, since the list may be longer or shorter than the number of values
    // declared valid. A volume past either one falls back to curve 0.
    if (window && window->detrended && t < w->displayedValues.size() && t < w->nrOfDisplayedValues)
        return w->displayedValues[t];
    return w->getValue(0, t);
}

// Needs a document, because the predictor count is read before the ROI window is tested. With 3
// predictors the constant sits at index 3, so rlsSize must be at least 4; a smaller fit, or none
// at all, gives 0.
float NeurofeedbackDlg::roiBeta0(int roi) const {
    const TimeCoursePlotDlg* w = roiWindow(roi);
    const int k = document->NrOfPredictors; // the constant follows the task predictors
    if (!w || !w->rlsBetas || k < 0 || k >= w->rlsSize)
        return 0.0f;
    return static_cast<float>(w->rlsBetas[k]);
}

// Both series get the same length, so index t means the same volume in each. A missing window
// gives a default reading instead of being skipped, which keeps positions in the inputs equal to
// ROI numbers.
NeurofeedbackRoi NeurofeedbackDlg::roiReading(int roi) const {
    NeurofeedbackRoi reading;
    const TimeCoursePlotDlg* w = roiWindow(roi);
    if (!w)
        return reading;
    // A negative count would turn into a huge size in the cast to size_t.
    const int points = std::max(w->nrOfTimePoints, 0);
    reading.values.resize(static_cast<size_t>(points));
    reading.displayed.resize(static_cast<size_t>(points));
    for (int t = 0; t < points; t++) {
        reading.values[static_cast<size_t>(t)] = w->getValue(0, t);
        reading.displayed[static_cast<size_t>(t)] = displayedValue(roi, t);
    }
    reading.beta0 = roiBeta0(roi);
    return reading;
}

// Takes everything the computation needs from the document and the widgets, so that
// computeNeurofeedback() works on one consistent set of values. Call it after computationValid()
// has returned true.
NeurofeedbackInputs NeurofeedbackDlg::gatherInputs() {
    QtMendrelDoc& doc = *document;
    NeurofeedbackInputs in;
    in.source = selectedROIMode();
    in.timeCourse = m_FeedbackTimeCourse->isChecked();
    in.nrOfROIs = doc.NrOfROIs;
    // This has to come before the volume lists are read further down, so that whatever the first
    // ROI window sets in the document reaches this same computation and not the next one.
    if (usesConditionLists(in.source, in.nrOfROIs, in.timeCourse, noFeedbackCondition) && !doc.volumeLevelsSet)
        if (TimeCoursePlotDlg* first = roiWindow(0))
            first->setDocumentConditionsPerVolume();

    in.currentTime = currentTime();
    in.nrOfVolumes = doc.NrOfVolumes;
    // At most three ROIs are read. With 5 ROIs, nrOfROIs stays 5 while rois holds 3 readings, so
    // the two must not be taken for the same count.
    for (int roi = 0; roi < std::min(in.nrOfROIs, 3); roi++)
        in.rois.push_back(roiReading(roi));
    in.nrOfConfoundPredictors = doc.NrOfConfoundPredictors;
    in.conditionListsSet = doc.volumeLevelsSet;
    in.conditionOfVolume = doc.volumeCondition;
    in.targetLevels1 = doc.volumeLevels1;
    in.targetLevels2 = doc.volumeLevels2;
    for (int c = 0; c < doc.NrOfConditions && c < static_cast<int>(doc.conditions.size()); c++)
        in.conditionNames << doc.conditions[static_cast<size_t>(c)].name;

    in.settings = static_cast<const NeurofeedbackSettings&>(*this);
    in.baselineFromRoiGlm = UseTCGLMB0ForBaselineOp->isChecked();
    in.baselineDisplayLevel = BaselineDisplayLevelSpBx->value();
    in.nrOfAveragedValues = AveragePastFeedbackValuesSpBx->value();
    in.raiseMaxima = m_SetToMaxValue->isChecked();
    in.maxPSCShown[0] = MaxPSCFlSpBx->value();
    in.maxPSCShown[1] = MaxPSC2FlSpBx->value();
    in.noOutputToSubject = BlockOutputOp->isChecked();
    in.showInstruction = ShowConditionNameAsInstructionOp->isChecked();
    return in;
}

// The order matters: drawFigure() paints whatever computeFeedback() last left in figure.
void NeurofeedbackDlg::drawFeedback() {
    computeFeedback();
    drawFigure();
}

// Leaves its result in figure by one of three ways: the classifier output, which needs neither a
// document nor ROIs, an empty figure when the current volume has no valid feedback, or the ROI
// computation.
void NeurofeedbackDlg::computeFeedback() {
    if (UseSVMOutputOp->isChecked()) {
        {
            // With signals blocked, setting the maximum here does not set off the handlers meant
            // for a user's change. The value is set before the figure is built, because the figure
            // reads it back from the spin box.
            const QSignalBlocker block(MaxPSCFlSpBx);
            MaxPSCFlSpBx->setValue(classifierMaxPSC);
        }
        const Kestrion* window = getMainWindow();
        const float output = classifierFeedbackSignal(classifierPredictor(window ? window->realTimeSVMDlg : nullptr));
        figure = classifierNeurofeedback(output, MaxPSCFlSpBx->value(), BaselineDisplayLevelSpBx->value(),
                                         BlockOutputOp->isChecked(), *this);
        return;
    }
    if (!computationValid()) {
        // Replaces the previous figure, so that the feedback of an earlier volume does not stay on
        // display.
        figure = NeurofeedbackFigure();
        return;
    }
    // Whatever these two calls change in the widgets must be in place before gatherInputs() reads
    // them.
    updateROIOptions();
    setMaxPSCValue();
    const NeurofeedbackInputs inputs = gatherInputs();
    figure = computeNeurofeedback(inputs, *this);
    {
        // A maximum that the computation raised goes back into its spin box without signals, and
        // gatherInputs() reads it from there for the next volume. An unset entry leaves its box as
        // it is.
        const QSignalBlocker block1(MaxPSCFlSpBx);
        const QSignalBlocker block2(MaxPSC2FlSpBx);
        if (figure.raisedMaxPSC[0])
            MaxPSCFlSpBx->setValue(*figure.raisedMaxPSC[0]);
        if (figure.raisedMaxPSC[1])
            MaxPSC2FlSpBx->setValue(*figure.raisedMaxPSC[1]);
    }
    // Keeps curve 0 of the first ROI as it was before drawing, since drawTimeCourseDisplay()
    // overwrites a plot's curve with the mean and afterwards writes this copy back.
    if (figure.drawsMeanCurve)
        savedROICurve = inputs.rois.empty() ? std::vector<float>() : inputs.rois.front().values;
}

// ---- Drawing ------------------------------------------------------------------------------------

void NeurofeedbackDlg::drawFigure() const {
    // The picture is allocated anew only when the canvas has changed size; a new QPixmap has
    // undefined content until it is painted.
    if (renderArea->pixmap.size() != renderArea->size())
        renderArea->pixmap = QPixmap(renderArea->size());
    switch (figure.display) {
    case NeurofeedbackDisplayKind::Placeholder: {
        QImage picture(renderArea->pixmap.size(), QImage::Format_RGB32);
        drawPlaceholder(picture);
        renderArea->pixmap = QPixmap::fromImage(picture);
        break;
    }
    case NeurofeedbackDisplayKind::Thermometer:
    case NeurofeedbackDisplayKind::TwoThermometers:
    case NeurofeedbackDisplayKind::Classifier:
        drawThermometers();
        break;
    case NeurofeedbackDisplayKind::TimeCourse:
        drawTimeCourseDisplay();
        break;
    }
}

// Paints the background, so it must run before any thermometer is drawn, and returns the geometry
// for the same picture size.
ThermometerGeometry NeurofeedbackDlg::beginThermometerPicture(QPainter& painter) const {
    const int W = renderArea->pixmap.width(), H = renderArea->pixmap.height();
    drawThermometerBackground(painter, W, H);
    return thermometerGeometry(W, H, figure.baselineDisplayLevel);
}

void NeurofeedbackDlg::drawThermometers() const {
    QPainter painter(&renderArea->pixmap);
    const ThermometerGeometry geometry = beginThermometerPicture(painter);
    // One thermometer in the middle, two at a third and two thirds of the width.
    const int W = renderArea->pixmap.width();
    const int count = static_cast<int>(figure.thermometers.size());
    for (int i = 0; i < count; i++) {
        // A copy, because only the drawing knows the horizontal position and figure must stay
        // unchanged in this const method.
        Thermometer thermometer = figure.thermometers[static_cast<size_t>(i)];
        // Centres each box on its share of the width. With W = 600 and a box 40 wide, one
        // thermometer starts at 300 - 20 = 280, and two start at 180 and 380.
        thermometer.x = ((i + 1) * W) / (count + 1) - geometry.boxWidth / 2;
        drawThermometer(painter, geometry, thermometer);
    }
    if (figure.display != NeurofeedbackDisplayKind::Classifier)
        drawInstructionAndDiagnostics(painter);
}

// Borrows a ROI plot to paint into this window's canvas: the curve and the target area are
// swapped, the plot is drawn, and both are put back. The restoring steps must stay after
// drawTimeCourse(), or the plot would paint its own curve or into its own pane. Without a mean
// curve the first loop does nothing.
void NeurofeedbackDlg::drawTimeCourseDisplay() const {
    TimeCoursePlotDlg* vehicle = roiWindow(figure.timeCourseRoi);
    if (!vehicle)
        return;
    // The first ROI window draws the mean curve of the chosen ROIs; its own curve comes back after.
    for (size_t i = 0; i < figure.meanCurve.size(); i++)
        vehicle->setValue(0, static_cast<int>(i), figure.meanCurve[i]);
    RenderArea* savedPane = vehicle->externalTimeCourseArea;
    vehicle->externalTimeCourseArea = renderArea;
    vehicle->redrawNeeded = true;
    vehicle->drawTimeCourse(false); // paints the plot at the canvas's size into the canvas picture
    vehicle->externalTimeCourseArea = savedPane;
    // The last painting went to the borrowed canvas, so the plot is marked again for its own pane.
    vehicle->redrawNeeded = true;
    if (figure.drawsMeanCurve)
        for (size_t i = 0; i < savedROICurve.size(); i++)
            vehicle->setValue(0, static_cast<int>(i), savedROICurve[i]);
}

void NeurofeedbackDlg::drawInstructionAndDiagnostics(QPainter& painter) const {
    const int W = renderArea->pixmap.width(), H = renderArea->pixmap.height();
    if (figure.instruction)
        drawInstruction(painter, W, H, *figure.instruction, QApplication::font().family());
    if (!figure.diagnostics.isEmpty())
        drawDiagnostics(painter, figure.diagnostics);
}
