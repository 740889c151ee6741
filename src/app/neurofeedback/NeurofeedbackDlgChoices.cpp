// The neurofeedback window's choices that outlive it: read from its controls and settings when the
// window goes with its run, and put back into the next run's window.

#include "app/neurofeedback/NeurofeedbackDlg.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>

NeurofeedbackChoices NeurofeedbackDlg::choices() const {
    NeurofeedbackChoices chosen;
    chosen.settings = static_cast<const NeurofeedbackSettings&>(*this);
    chosen.baselineStartShift = chosenStartShift;
    chosen.baselineEndShift = chosenEndShift;
    chosen.noFeedbackChosen = noFeedbackChosen;
    chosen.feedbackType = feedbackType();
    chosen.source = selectedROIMode();
    chosen.noOutputToSubject = BlockOutputOp->isChecked();
    chosen.averagedValues = AveragePastFeedbackValuesSpBx->value();
    chosen.setToMaxMeasured = m_SetToMaxValue->isChecked();
    chosen.baselineFromRoiGlm = UseTCGLMB0ForBaselineOp->isChecked();
    chosen.baselineDisplayLevel = BaselineDisplayLevelSpBx->value();
    chosen.showInstruction = ShowConditionNameAsInstructionOp->isChecked();
    return chosen;
}

void NeurofeedbackDlg::takeChoices(const NeurofeedbackChoices& chosen) {
    const NeurofeedbackSettings& s = chosen.settings;
    visualizeMultipleROIs = s.visualizeMultipleROIs;
    showDiagnostics = s.showDiagnostics;
    if (s.baselineCondition >= 0 && s.baselineCondition < BaselineCondCmBx->count()) {
        baselineCondition = s.baselineCondition;
        BaselineCondCmBx->setCurrentIndex(baselineCondition);
    }
    // Setting a box records the value as chosen again, as the user made it.
    if (chosen.baselineStartShift)
        BaselineStartShiftTRsSpBx->setValue(*chosen.baselineStartShift);
    if (chosen.baselineEndShift)
        BaselineEndShiftTRsSpBx->setValue(*chosen.baselineEndShift);
    if (chosen.noFeedbackChosen) {
        noFeedbackCondition = s.noFeedbackCondition;
        noFeedbackStartShift = s.noFeedbackStartShift;
        noFeedbackStopShift = s.noFeedbackStopShift;
        noFeedbackChosen = true;
    }
    switch (chosen.feedbackType) {
    case FeedbackType::Thermometer:
        m_FeedbackBar->setChecked(true);
        break;
    case FeedbackType::TimeCoursePlot:
        m_FeedbackTimeCourse->setChecked(true);
        break;
    case FeedbackType::PongS1:
        m_FeedbackPongSubject1->setChecked(true);
        break;
    case FeedbackType::PongS2:
        m_FeedbackPongSubject2->setChecked(true);
        break;
    case FeedbackType::DelayedFeedback:
        DelayedFeedbackOp->setChecked(true);
        break;
    }
    // A source this run's ROIs cannot feed stays with the window's own choice.
    const QList<QRadioButton*> options = roiOptions();
    if (chosen.source >= 0 && chosen.source < options.size() && options[chosen.source]->isEnabled()) {
        // The options sit in one group of exclusive buttons: checking one clears the others.
        options[chosen.source]->setChecked(true);
    }
    BlockOutputOp->setChecked(chosen.noOutputToSubject);
    AveragePastFeedbackValuesSpBx->setValue(chosen.averagedValues);
    m_SetToMaxValue->setChecked(chosen.setToMaxMeasured);
    UseTCGLMB0ForBaselineOp->setChecked(chosen.baselineFromRoiGlm);
    BaselineDisplayLevelSpBx->setValue(chosen.baselineDisplayLevel);
    ShowConditionNameAsInstructionOp->setChecked(chosen.showInstruction);
}
