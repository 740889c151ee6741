/*
 * Lets the user choose a no-feedback condition with its shifts and limit the ROI means to the best
 * voxels. The condition part is passed by value: prepare() fills the widgets and
 * takeNoFeedbackSettings() reads them back. The voxel part writes straight to the main window and
 * the ROI plots, so Cancel does not undo it. Outside a run, a change there also recomputes the ROI
 * curves and redraws the plots; during a run the new settings are just stored, with a refit
 * requested when the selection is switched off. The document should be set before prepare(), which
 * takes the condition names from it.
 */
#include "app/neurofeedback/NeurofeedbackOptionsDlg.h"

#include "app/window/Kestrion.h"
#include "feedback/NeurofeedbackComputation.h"
#include "app/neurofeedback/NeurofeedbackProtocol.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <new>
#include <vector>

// Each widget has the dialog or a group box as its parent, so Qt deletes them along with the
// dialog and the member pointers own nothing.
void Ui::NeurofeedbackOptionsDlg::setupUi(QDialog* dialog) {
    dialog->setWindowTitle(QStringLiteral("Neurofeedback Options"));
    dialog->resize(209, 252);
    auto* column = new QVBoxLayout(dialog);

    NoFeedbackConditionGrpBx = new QGroupBox(QStringLiteral("No-Feedback Condition"), dialog);
    NoFeedbackConditionGrpBx->setObjectName(QStringLiteral("NoFeedbackConditionGrpBx"));
    NoFeedbackConditionGrpBx->setCheckable(true);
    // While a checkable group box is unchecked, Qt disables the widgets in it, so the condition
    // and shifts can be edited only after the user ticks the box.
    NoFeedbackConditionGrpBx->setChecked(false);
    auto* noFeedback = new QGridLayout(NoFeedbackConditionGrpBx);
    NoFbCondLbl = new QLabel(QStringLiteral("Condition:"), NoFeedbackConditionGrpBx);
    NoFbCondLbl->setObjectName(QStringLiteral("NoFbCondLbl"));
    NoFbCondCmBx = new QComboBox(NoFeedbackConditionGrpBx);
    NoFbCondCmBx->setObjectName(QStringLiteral("NoFbCondCmBx"));
    NoFbStartShiftTRsLbl = new QLabel(QStringLiteral("Start shift:"), NoFeedbackConditionGrpBx);
    NoFbStartShiftTRsLbl->setObjectName(QStringLiteral("NoFbStartShiftTRsLbl"));
    NoFbStartShiftTRsSpBx = new QSpinBox(NoFeedbackConditionGrpBx);
    NoFbStartShiftTRsSpBx->setObjectName(QStringLiteral("NoFbStartShiftTRsSpBx"));
    NoFbStartShiftTRsSpBx->setRange(0, 99);
    NoFbStopShiftTRsLbl = new QLabel(QStringLiteral("Stop shift:"), NoFeedbackConditionGrpBx);
    NoFbStopShiftTRsLbl->setObjectName(QStringLiteral("NoFbStopShiftTRsLbl"));
    NoFbStopShiftTRsSpBx = new QSpinBox(NoFeedbackConditionGrpBx);
    NoFbStopShiftTRsSpBx->setObjectName(QStringLiteral("NoFbStopShiftTRsSpBx"));
    NoFbStopShiftTRsSpBx->setRange(0, 99);
    noFeedback->addWidget(NoFbCondLbl, 0, 0);
    noFeedback->addWidget(NoFbCondCmBx, 0, 1);
    noFeedback->addWidget(NoFbStartShiftTRsLbl, 1, 0);
    noFeedback->addWidget(NoFbStartShiftTRsSpBx, 1, 1);
    noFeedback->addWidget(NoFbStopShiftTRsLbl, 2, 0);
    noFeedback->addWidget(NoFbStopShiftTRsSpBx, 2, 1);
    column->addWidget(NoFeedbackConditionGrpBx);

    DynamicROIsGrpBx = new QGroupBox(QStringLiteral("Dynamic ROIs"), dialog);
    DynamicROIsGrpBx->setObjectName(QStringLiteral("DynamicROIsGrpBx"));
    auto* dynamic = new QGridLayout(DynamicROIsGrpBx);
    EnableDynamicROIsOp = new QCheckBox(QStringLiteral("Enable best voxel selection"), DynamicROIsGrpBx);
    EnableDynamicROIsOp->setObjectName(QStringLiteral("EnableDynamicROIsOp"));
    SelectBestVoxelRatioLbl = new QLabel(QStringLiteral("Use top"), DynamicROIsGrpBx);
    SelectBestVoxelRatioLbl->setObjectName(QStringLiteral("SelectBestVoxelRatioLbl"));
    DynamicROIsTopPercentSpBx = new QSpinBox(DynamicROIsGrpBx);
    DynamicROIsTopPercentSpBx->setObjectName(QStringLiteral("DynamicROIsTopPercentSpBx"));
    DynamicROIsTopPercentSpBx->setMaximumWidth(70);
    // The lower limit of 1 keeps the ratio derived from this box between 0.01 and 1.0, so it
    // cannot become zero.
    DynamicROIsTopPercentSpBx->setRange(1, 100);
    DynamicROIsTopPercentSpBx->setValue(10);
    DynamicROIsTopPercentSpBx->setSuffix(QStringLiteral(" %"));
    dynamic->addWidget(EnableDynamicROIsOp, 0, 0, 1, 2);
    dynamic->addWidget(SelectBestVoxelRatioLbl, 1, 0);
    dynamic->addWidget(DynamicROIsTopPercentSpBx, 1, 1);
    column->addWidget(DynamicROIsGrpBx);

    auto* buttons = new QHBoxLayout;
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), dialog);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    OkBtn = new QPushButton(QStringLiteral("Ok"), dialog);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    buttons->addWidget(CancelBtn);
    buttons->addWidget(OkBtn);
    column->addLayout(buttons);
}

// setupUi() comes first because the connections dereference the widgets it creates.
NeurofeedbackOptionsDlg::NeurofeedbackOptionsDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // clicked is emitted for user actions but not for setChecked(), so filling the box in
    // prepare() does not start a recomputation by itself.
    connect(EnableDynamicROIsOp, &QCheckBox::clicked, this, &NeurofeedbackOptionsDlg::enableDynamicROIs);
    // valueChanged, unlike clicked, is also emitted when code sets a different value, so prepare()
    // can reach this slot too.
    connect(DynamicROIsTopPercentSpBx, &QSpinBox::valueChanged, this,
            &NeurofeedbackOptionsDlg::changeBestROIVoxelsRatio);
}

void NeurofeedbackOptionsDlg::prepare(int noFeedbackCondition, int startShift, int stopShift) {
    Kestrion* window = getMainWindow();
    if (window) {
        // The check box must be set before the percentage. If setValue() changes the number,
        // changeBestROIVoxelsRatio() runs at once and, outside a run, calls enableDynamicROIs(),
        // which copies the check box into the window; a stale box would overwrite the window's
        // setting.
        EnableDynamicROIsOp->setChecked(window->bestVoxelSelection);
        // Rounding matters because the ratio is a float: 0.29 is stored slightly below its value,
        // and cutting off 28.999999 would show 28 instead of 29.
        DynamicROIsTopPercentSpBx->setValue(roundHalfUp(static_cast<double>(window->topVoxelRatio) * 100.0));
    }
    // Emptied first, so that a second call does not list the conditions twice. The names come from
    // the document if there is one, otherwise from the protocol file named in the main window,
    // provided it exists.
    NoFbCondCmBx->clear();
    if (document) {
        for (int c = 0; c < document->NrOfConditions && c < static_cast<int>(document->conditions.size()); c++)
            NoFbCondCmBx->addItem(document->conditions[static_cast<size_t>(c)].name);
    } else if (window && !window->StimulationProtocol.isEmpty() && QFileInfo::exists(window->StimulationProtocol)) {
        NoFbCondCmBx->addItems(protocolEditorConditionNames(window->StimulationProtocol));
    }
    if (NoFbCondCmBx->count() > 0)
        NoFbCondCmBx->setCurrentIndex(0);
    if (noFeedbackCondition >= 0) {
        NoFeedbackConditionGrpBx->setChecked(true);
        // An index past the end of the list leaves the first entry selected: condition 5 with 3
        // names shows entry 0, though the group is still ticked.
        if (noFeedbackCondition < NoFbCondCmBx->count())
            NoFbCondCmBx->setCurrentIndex(noFeedbackCondition);
    }
    NoFbStartShiftTRsSpBx->setValue(startShift);
    NoFbStopShiftTRsSpBx->setValue(stopShift);
}

// The condition is reset to -1 before anything else. With the group unticked the caller's shifts
// stay untouched; with it ticked but no conditions listed, the shifts are taken and the condition
// remains -1.
void NeurofeedbackOptionsDlg::takeNoFeedbackSettings(int& noFeedbackCondition, int& startShift,
                                                     int& stopShift) const {
    noFeedbackCondition = -1;
    if (!NoFeedbackConditionGrpBx->isChecked())
        return;
    startShift = NoFbStartShiftTRsSpBx->value();
    stopShift = NoFbStopShiftTRsSpBx->value();
    if (NoFbCondCmBx->count() > 0)
        noFeedbackCondition = NoFbCondCmBx->currentIndex();
}

// Stores the choice in the main window, then acts according to the run state. During a run,
// switching off drops each ROI's sorted voxels and requests a refit, while switching on does
// nothing more here. Outside a run, the curves are recomputed at once.
void NeurofeedbackOptionsDlg::enableDynamicROIs() {
    Kestrion* window = getMainWindow();
    if (!window)
        return;
    window->bestVoxelSelection = EnableDynamicROIsOp->isChecked();
    QtMendrelDoc* doc = document;
    if (!window->bestVoxelSelection && doc && window->runActive) {
        for (TimeCoursePlotDlg* roi : doc->roiPlots) {
            if (!roi)
                continue;
            roi->sortedVoxelList.clear();
            roi->refitRequested = true;
        }
    }
    if (window->runActive || !doc || !doc->view)
        return;
    // Outside a run every ROI's mean is taken anew over the voxels now chosen.
    const int volumes = doc->NrOfVolumes;
    std::vector<float> sums;
    // If the buffer cannot be allocated, the curves stay as they are, although the choice itself
    // is already stored.
    try {
        sums.resize(static_cast<size_t>(std::max(volumes, 0)));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (TimeCoursePlotDlg* roi : doc->roiPlots) {
        if (!roi)
            continue;
        // The buffer is shared by all ROIs, so it is cleared each time to keep one ROI's sums out
        // of the next.
        std::fill(sums.begin(), sums.end(), 0.0f);
        const int used = doc->sumROITimeCourse(roi, sums.data(), volumes - 1, window->bestVoxelSelection);
        // With no voxels used there is nothing to divide by, and the ROI keeps its old curve.
        if (used <= 0)
            continue;
        // The mean is stored as a whole number: a sum of 1003 over 4 voxels is 250.75 and becomes
        // 251. The loop stops at the shorter of the document's volumes and the plot's time points.
        for (int t = 0; t < volumes && t < roi->nrOfTimePoints; t++)
            roi->setValue(0, t, static_cast<float>(roundHalfUp(static_cast<double>(sums[static_cast<size_t>(t)]) /
                                                               used)));
    }
    window->updateROITimeCoursePlots();
    doc->view->update();
}

// Turns the percentage into a fraction, 25 becoming 0.25, and gives it to the window and to each
// ROI plot. Both must have it before the means are taken anew.
void NeurofeedbackOptionsDlg::changeBestROIVoxelsRatio() {
    const float ratio = static_cast<float>(DynamicROIsTopPercentSpBx->value()) / 100.0f;
    Kestrion* window = getMainWindow();
    if (window)
        window->topVoxelRatio = ratio;
    QtMendrelDoc* doc = document;
    if (!doc)
        return;
    for (TimeCoursePlotDlg* roi : doc->roiPlots)
        if (roi)
            roi->topVoxelRatio = ratio;
    // During a run only the ratio is stored. Otherwise enableDynamicROIs() recomputes the curves,
    // and it returns at once when there is no main window.
    if (!window || !window->runActive)
        enableDynamicROIs();
}
