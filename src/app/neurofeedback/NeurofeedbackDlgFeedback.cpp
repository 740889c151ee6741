// The feedback value of the current volume and the picture that shows it.
#include "app/neurofeedback/NeurofeedbackDlg.h"

#include "app/window/Kestrion.h"
#include "feedback/NeurofeedbackComputation.h"
#include "feedback/NeurofeedbackPicture.h"
#include "app/document/QtMendrelDoc.h"
#include "classify/RealTimeClassifierControl.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace {

constexpr int firstFeedbackVolume = 10; // the earlier volumes show the placeholder

// The two ROI windows of the pair sources 3, 4 and 5.
void pairOf(int source, int& a, int& b) {
    a = source == 5 ? 1 : 0;
    b = source == 3 ? 1 : 2;
}

} // namespace

int NeurofeedbackDlg::currentTime() const {
    const Kestrion* window = getMainWindow();
    return window ? window->currentTimePoint : -1;
}

bool NeurofeedbackDlg::computationValid() const {
    const Kestrion* window = getMainWindow();
    return document && window && document == window->functionalDoc && document->NrOfROIs >= 1 &&
           window->currentTimePoint >= firstFeedbackVolume;
}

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
    if (window && window->detrended && t < w->displayedValues.size() && t < w->nrOfDisplayedValues)
        return w->displayedValues[t];
    return w->getValue(0, t);
}

float NeurofeedbackDlg::roiBeta0(int roi) const {
    const TimeCoursePlotDlg* w = roiWindow(roi);
    const int k = document->NrOfPredictors; // the constant follows the task predictors
    if (!w || !w->rlsBetas || k < 0 || k >= w->rlsSize)
        return 0.0f;
    return static_cast<float>(w->rlsBetas[k]);
}

void NeurofeedbackDlg::preparePicture() {
    if (renderArea->pixmap.size() != renderArea->size())
        renderArea->pixmap = QPixmap(renderArea->size());
}

void NeurofeedbackDlg::drawFeedback() {
    preparePicture();
    if (UseSVMOutputOp->isChecked()) {
        computeClassifierLevel();
        drawClassifierDisplay();
        return;
    }
    computeFeedback();
    switch (display) {
    case Display::Placeholder: {
        QImage picture(renderArea->pixmap.size(), QImage::Format_RGB32);
        drawPlaceholder(picture);
        renderArea->pixmap = QPixmap::fromImage(picture);
        break;
    }
    case Display::Thermometer:
        drawThermometerDisplay();
        break;
    case Display::TwoThermometers:
        drawTwoThermometers();
        break;
    case Display::TimeCourse:
        drawTimeCourseDisplay();
        break;
    case Display::Classifier:
        drawClassifierDisplay();
        break;
    }
}

void NeurofeedbackDlg::computeFeedback() {
    display = Display::Placeholder;
    if (!computationValid())
        return;
    updateROIOptions();
    QtMendrelDoc& doc = *document;
    const int volumes = doc.NrOfVolumes;
    if (static_cast<int>(pscHistory.size()) != volumes) {
        pscHistory.assign(static_cast<size_t>(std::max(volumes, 0)), 0.0f);
        pscHistory2.assign(static_cast<size_t>(std::max(volumes, 0)), 0.0f);
    }
    const int s = selectedROIMode();
    const bool sourceChanged = s != lastSourceMode;
    lastSourceMode = s;
    const int t = std::min(currentTime(), volumes - 1);
    setMaxPSCValue();

    auto buildLists = [&] {
        if (!doc.volumeLevelsSet)
            if (TimeCoursePlotDlg* first = roiWindow(0))
                first->setDocumentConditionsPerVolume();
    };
    const int nrOfROIs = doc.NrOfROIs;
    noFeedbackNow = false;
    if (nrOfROIs > 0 && noFeedbackCondition >= 0) {
        buildLists();
        noFeedbackNow = noFeedbackAt(doc.volumeCondition, t, noFeedbackCondition, noFeedbackStartShift,
                                     noFeedbackStopShift);
    }

    const bool timeCourse = m_FeedbackTimeCourse->isChecked();
    const bool single = s >= 0 && s <= 2 && s < nrOfROIs;
    const bool pair = !single && s >= 3 && s <= 5;
    int a = 0, b = 1;
    if (pair)
        pairOf(s, a, b);
    sourceRoiA = single ? s : a;
    sourceRoiB = b;
    const bool twoThermometers = pair && visualizeMultipleROIs;
    // The value the single display shows: one ROI, or the mean of the pair's or the three ROIs'.
    auto valueAt = [&](int time) -> float {
        if (single)
            return displayedValue(s, time);
        if (pair)
            return b < nrOfROIs ? (displayedValue(a, time) + displayedValue(b, time)) * 0.5f : 0.0f;
        return nrOfROIs >= 3 ? (displayedValue(0, time) + displayedValue(1, time) + displayedValue(2, time)) / 3.0f
                             : 0.0f;
    };

    if (single) {
        buildLists();
        currentTargetLevel = doc.volumeLevels1.value(t);
        if (timeCourse) {
            display = Display::TimeCourse;
            return;
        }
        currentValue = roiWindow(s) ? roiWindow(s)->getValue(0, t) : 0.0f;
    } else {
        if (timeCourse) {
            display = Display::TimeCourse;
            return;
        }
        if (twoThermometers) {
            currentValue = displayedValue(a, t);
            currentValue2 = b < nrOfROIs ? displayedValue(b, t) : 0.0f;
        } else {
            currentValue = valueAt(t);
        }
    }
    buildLists();

    // Baseline.
    const float held1 = sourceChanged ? 0.0f : baseline;
    const float held2 = sourceChanged ? 0.0f : baseline2;
    if (UseTCGLMB0ForBaselineOp->isChecked()) {
        baseline = baseline2 = 0.0f;
        if (t > 5 && doc.NrOfConfoundPredictors >= 1) {
            if (twoThermometers) {
                baseline = roiBeta0(a);
                baseline2 = roiBeta0(b);
            } else if (single) {
                baseline = roiBeta0(s);
            } else if (pair) {
                baseline2 = roiBeta0(b);
                baseline = (roiBeta0(a) + roiBeta0(b)) * 0.5f;
            } else {
                baseline = (roiBeta0(0) + roiBeta0(1) + roiBeta0(2)) / 3.0f;
            }
        }
    } else {
        if (sourceChanged)
            baseline = baseline2 = 0.0f;
        const BaselineDecision decision =
            protocolBaseline(doc.volumeCondition, t, baselineCondition, baselineStartShift, baselineEndShift);
        switch (decision.step) {
        case BaselineStep::CurrentValue:
            if (twoThermometers) {
                baseline = roiWindow(a) ? roiWindow(a)->getValue(0, t) : 0.0f;
                baseline2 = roiWindow(b) ? roiWindow(b)->getValue(0, t) : 0.0f;
            } else {
                baseline = single && roiWindow(s) ? roiWindow(s)->getValue(0, t) : valueAt(t);
            }
            break;
        case BaselineStep::Hold:
            baseline = held1;
            baseline2 = held2;
            break;
        case BaselineStep::None:
            baseline = baseline2 = 0.0f;
            break;
        case BaselineStep::Window:
            if (twoThermometers) {
                baseline = static_cast<float>(
                    baselineWindowMean(decision, [&](int j) { return double(displayedValue(a, j)); }));
                baseline2 = static_cast<float>(
                    baselineWindowMean(decision, [&](int j) { return double(displayedValue(b, j)); }));
            } else {
                baseline = static_cast<float>(baselineWindowMean(decision, [&](int j) { return double(valueAt(j)); }));
                baseline2 = baseline;
            }
            break;
        }
    }

    // Levels.
    const int n = levelScale(BaselineDisplayLevelSpBx->value());
    nrOfAveragedValues = AveragePastFeedbackValuesSpBx->value();
    const bool raiseMaxima = m_SetToMaxValue->isChecked();
    if (twoThermometers) {
        display = Display::TwoThermometers;
        const float m1 = static_cast<float>(MaxPSCFlSpBx->value());
        const float m2 = static_cast<float>(MaxPSC2FlSpBx->value());
        currentTargetLevel = doc.volumeLevels1.value(t);
        const QSignalBlocker block1(MaxPSCFlSpBx);
        const QSignalBlocker block2(MaxPSC2FlSpBx);
        if (baseline > 0.0f) {
            const float p1 = averagedChange(currentValue, baseline, pscHistory, t, nrOfAveragedValues);
            feedbackLevel = roundHalfUp(static_cast<double>(p1) * 100.0 / m1 * n);
            if (raiseMaxima && p1 * 100.0f > maxPSC[a]) {
                maxPSC[a] = p1 * 100.0f;
                MaxPSCFlSpBx->setValue(maxPSC[a]);
            }
        }
        if (baseline2 > 0.0f) {
            const float p2 = averagedChange(currentValue2, baseline2, pscHistory2, t, nrOfAveragedValues);
            feedbackLevel2 = roundHalfUp(static_cast<double>(p2) * 100.0 / m2 * n);
            if (raiseMaxima && p2 * 100.0f > maxPSC[b]) {
                maxPSC[b] = p2 * 100.0f;
                MaxPSC2FlSpBx->setValue(maxPSC[b]);
            }
        }
        return;
    }
    display = Display::Thermometer;
    currentTargetLevel = doc.volumeLevels1.value(t);
    if (!(baseline > 0.0f)) {
        feedbackLevel = feedbackLevel2 = 0;
        feedbackValue = 0.0f;
        return;
    }
    const float p = averagedChange(currentValue, baseline, pscHistory, t, nrOfAveragedValues);
    if (raiseMaxima) {
        const QSignalBlocker block(MaxPSCFlSpBx);
        const float P = p * 100.0f;
        bool raised = false;
        if (single) {
            if (P > maxPSC[s]) {
                maxPSC[s] = P;
                raised = true;
            }
        } else if (pair) {
            if (P > (maxPSC[a] + maxPSC[b]) * 0.5f) {
                maxPSC[a] = maxPSC[b] = P;
                raised = true;
            }
        } else if (P > (maxPSC[0] + maxPSC[1] + maxPSC[2]) / 3.0f) {
            maxPSC[0] = maxPSC[1] = maxPSC[2] = P;
            raised = true;
        }
        if (raised)
            MaxPSCFlSpBx->setValue(P);
    }
    // The spin box never goes below 0.1, so the division is safe.
    feedbackValue = p * 100.0f / static_cast<float>(MaxPSCFlSpBx->value());
    feedbackLevel = roundHalfUp(static_cast<double>(n) * feedbackValue);
}

void NeurofeedbackDlg::computeClassifierLevel() {
    {
        const QSignalBlocker block(MaxPSCFlSpBx);
        MaxPSCFlSpBx->setValue(1.5);
    }
    const double m = MaxPSCFlSpBx->value();
    const int n = levelScale(BaselineDisplayLevelSpBx->value());
    nrOfAveragedValues = AveragePastFeedbackValuesSpBx->value();
    // The classifier window reports no decision values through its control interface yet; its
    // output is 0 until it does.
    const float out = 0.0f;
    feedbackLevel = roundHalfUp(out / m * n);
    display = Display::Classifier;
}

// ---- Drawing ------------------------------------------------------------------------------------

ThermometerGeometry NeurofeedbackDlg::beginThermometerPicture(QPainter& painter) {
    const int W = renderArea->pixmap.width(), H = renderArea->pixmap.height();
    baselineDisplayLevel = std::clamp(BaselineDisplayLevelSpBx->value(), 0, 10);
    drawThermometerBackground(painter, W, H);
    return thermometerGeometry(W, H, baselineDisplayLevel);
}

void NeurofeedbackDlg::drawThermometerDisplay() {
    QPainter painter(&renderArea->pixmap);
    const ThermometerGeometry geometry = beginThermometerPicture(painter);
    Thermometer thermometer;
    thermometer.x = renderArea->pixmap.width() / 2 - geometry.boxWidth / 2;
    thermometer.level = feedbackLevel;
    thermometer.target = currentTargetLevel;
    thermometer.showFills = !BlockOutputOp->isChecked() && !noFeedbackNow;
    drawThermometer(painter, geometry, thermometer);
    drawInstructionAndDiagnostics(painter, false);
}

void NeurofeedbackDlg::drawTwoThermometers() {
    QPainter painter(&renderArea->pixmap);
    const ThermometerGeometry geometry = beginThermometerPicture(painter);
    const int W = renderArea->pixmap.width();
    const int t = std::min(currentTime(), document->NrOfVolumes - 1);
    Thermometer first;
    first.x = W / 3 - geometry.boxWidth / 2;
    first.level = feedbackLevel;
    first.target = currentTargetLevel;
    first.showFills = !BlockOutputOp->isChecked() && !noFeedbackNow;
    Thermometer second = first;
    second.x = (2 * W) / 3 - geometry.boxWidth / 2;
    second.level = feedbackLevel2;
    second.target = document->volumeLevels2.value(t);
    drawThermometer(painter, geometry, first);
    drawThermometer(painter, geometry, second);
    drawInstructionAndDiagnostics(painter, true);
}

void NeurofeedbackDlg::drawClassifierDisplay() {
    QPainter painter(&renderArea->pixmap);
    const ThermometerGeometry geometry = beginThermometerPicture(painter);
    Thermometer thermometer;
    thermometer.x = renderArea->pixmap.width() / 2 - geometry.boxWidth / 2;
    thermometer.level = feedbackLevel;
    thermometer.showFills = !BlockOutputOp->isChecked();
    thermometer.showTarget = false;
    drawThermometer(painter, geometry, thermometer);
}

void NeurofeedbackDlg::drawTimeCourseDisplay() {
    const int s = selectedROIMode();
    const bool single = s >= 0 && s <= 2;
    TimeCoursePlotDlg* vehicle = roiWindow(single ? s : 0);
    if (!vehicle)
        return;
    const int points = vehicle->nrOfTimePoints;
    if (!single) {
        // The first ROI window draws the mean curve of the chosen ROIs; its own curve comes back after.
        int a = 0, b = 1;
        pairOf(s, a, b);
        const bool triple = s < 3 || s > 5;
        savedROICurve.resize(static_cast<size_t>(std::max(points, 0)));
        for (int i = 0; i < points; i++)
            savedROICurve[static_cast<size_t>(i)] = vehicle->getValue(0, i);
        const int last = std::min(currentTime(), document->NrOfVolumes - 1);
        for (int i = 0; i <= last && i < points; i++) {
            auto curveOf = [&](int roi) { return roiWindow(roi) ? roiWindow(roi)->getValue(0, i) : 0.0f; };
            vehicle->setValue(0, i, triple ? (curveOf(0) + curveOf(1) + curveOf(2)) / 3.0f
                                           : (curveOf(a) + curveOf(b)) * 0.5f);
        }
    }
    RenderArea* savedPane = vehicle->externalTimeCourseArea;
    vehicle->externalTimeCourseArea = renderArea;
    vehicle->redrawNeeded = true;
    vehicle->drawTimeCourse(false); // paints the plot at the canvas's size into the canvas picture
    vehicle->externalTimeCourseArea = savedPane;
    vehicle->redrawNeeded = true;
    if (!single)
        for (int i = 0; i < points; i++)
            vehicle->setValue(0, i, savedROICurve[static_cast<size_t>(i)]);
}

void NeurofeedbackDlg::drawInstructionAndDiagnostics(QPainter& painter, bool twoThermometers) {
    const int W = renderArea->pixmap.width(), H = renderArea->pixmap.height();
    const int t = std::min(currentTime(), document->NrOfVolumes - 1);
    if (document->volumeLevelsSet && ShowConditionNameAsInstructionOp->isChecked()) {
        const int c = document->volumeCondition.value(t, -1);
        const int next = document->volumeCondition.value(std::min(t + 1, document->NrOfVolumes - 1), -1);
        if (c != next && next >= 0 && next < document->NrOfConditions &&
            next < static_cast<int>(document->conditions.size()))
            drawInstruction(painter, W, H, instructionText(document->conditions[static_cast<size_t>(next)].name),
                            QApplication::font().family());
    }
    if (!showDiagnostics)
        return;
    if (twoThermometers)
        drawDiagnostics(painter, {QStringLiteral("Baselines: %1 %2").arg(baseline).arg(baseline2),
                                  QStringLiteral("CurValues: %1 %2").arg(currentValue).arg(currentValue2),
                                  QStringLiteral("FbLevels:  %1 %2").arg(feedbackLevel).arg(feedbackLevel2),
                                  QStringLiteral("TrgLevels: %1 %2")
                                      .arg(currentTargetLevel)
                                      .arg(document->volumeLevels2.value(t))});
    else
        drawDiagnostics(painter, {QStringLiteral("Baseline: %1").arg(baseline),
                                  QStringLiteral("CurValue: %1").arg(currentValue),
                                  QStringLiteral("FbLevel:  %1").arg(feedbackLevel),
                                  QStringLiteral("TrgLevel: %1").arg(currentTargetLevel)});
}
