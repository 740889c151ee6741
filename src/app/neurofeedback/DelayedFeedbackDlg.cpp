/*
 * Builds the settings window of delayed feedback, fills its condition list and proposes interval
 * ends that suit the chosen condition. Conditions come from the document when one is set, else
 * from a list read from the run's protocol file, so the document has to be assigned before the
 * list is filled. Filling the combo box changes its current index, and that signal leads to the
 * handler which sets the end of the modulation interval and the update volume from the condition's
 * first interval and the repetition time. The spin boxes themselves hold the settings, and closing
 * just hides the window, so they survive until it is shown again.
 */
#include "app/neurofeedback/DelayedFeedbackDlg.h"

#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "feedback/NeurofeedbackComputation.h"
#include "app/neurofeedback/NeurofeedbackProtocol.h"
#include "app/document/QtMendrelDoc.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

namespace {

QSpinBox* intervalSpinBox(QWidget* parent, const char* name, int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setMinimumWidth(55);
    // The range has to precede the value: a new QSpinBox accepts 0 to 99 and would turn the
    // baseline's -8 into 0.
    box->setRange(-999, 999);
    box->setValue(value);
    return box;
}

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

void Ui::DelayedFeedbackDlg::setupUi(QDialog* dialog) {
    dialog->setWindowTitle(QStringLiteral("Delayed Feedback Settings"));
    dialog->resize(268, 261);
    auto* grid = new QGridLayout(dialog);
    ProtocolConditionLbl = label(dialog, "ProtocolConditionLbl", QStringLiteral("Use onsets of condition:"));
    ReferenceConditionCmBx = new QComboBox(dialog);
    ReferenceConditionCmBx->setObjectName(QStringLiteral("ReferenceConditionCmBx"));
    BaselineLbl = label(dialog, "BaselineLbl", QStringLiteral("Baseline interval:"));
    BaselineFromSpBx = intervalSpinBox(dialog, "BaselineFromSpBx", -8);
    BaselineToLbl = label(dialog, "BaselineToLbl", QStringLiteral("-"));
    BaselineToSpBx = intervalSpinBox(dialog, "BaselineToSpBx", -1);
    ModulationIntervalLbl = label(dialog, "ModulationIntervalLbl", QStringLiteral("Modulation interval:"));
    ModulationFromSpBx = intervalSpinBox(dialog, "ModulationFromSpBx", 0);
    ModulationIntervalToLbl = label(dialog, "ModulationIntervalToLbl", QStringLiteral("-"));
    ModulationToSpBx = intervalSpinBox(dialog, "ModulationToSpBx", 10);
    WriteFeedbackTRLbl = label(dialog, "WriteFeedbackTRLbl", QStringLiteral("Update Feedback file:"));
    UpdateFeedbackFileSpBx = intervalSpinBox(dialog, "UpdateFeedbackFileSpBx", 15);
    // Narrows the helper's range, as the update volume may not lie before the onset; the 15 set
    // before is within it.
    UpdateFeedbackFileSpBx->setRange(0, 999);
    ScaleFactorLbl = label(dialog, "ScaleFactorLbl", QStringLiteral("Scale beta estimate:"));
    ScaleFactorLbl->setToolTip(QStringLiteral("beta estimate (percent signal change)"));
    ScaleFactorDSpBx = new QDoubleSpinBox(dialog);
    ScaleFactorDSpBx->setObjectName(QStringLiteral("ScaleFactorDSpBx"));
    ScaleFactorDSpBx->setDecimals(2);
    ScaleFactorDSpBx->setRange(-99.0, 99.99);
    ScaleFactorDSpBx->setValue(10.0);
    NameOfFeedbackFileLbl = label(dialog, "NameOfFeedbackFileLbl", QStringLiteral("Feedback file:"));
    DelayedFeedbackFileNameEd = new QLineEdit(QStringLiteral("DelayedFeedback.txt"), dialog);
    DelayedFeedbackFileNameEd->setObjectName(QStringLiteral("DelayedFeedbackFileNameEd"));
    MessageEd = new QLineEdit(dialog);
    MessageEd->setObjectName(QStringLiteral("MessageEd"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), dialog);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));

    grid->addWidget(ProtocolConditionLbl, 0, 0);
    grid->addWidget(ReferenceConditionCmBx, 0, 1, 1, 3);
    grid->addWidget(BaselineLbl, 1, 0);
    grid->addWidget(BaselineFromSpBx, 1, 1);
    grid->addWidget(BaselineToLbl, 1, 2);
    grid->addWidget(BaselineToSpBx, 1, 3);
    grid->addWidget(ModulationIntervalLbl, 2, 0);
    grid->addWidget(ModulationFromSpBx, 2, 1);
    grid->addWidget(ModulationIntervalToLbl, 2, 2);
    grid->addWidget(ModulationToSpBx, 2, 3);
    grid->addWidget(WriteFeedbackTRLbl, 3, 0);
    grid->addWidget(UpdateFeedbackFileSpBx, 3, 1);
    grid->addWidget(ScaleFactorLbl, 4, 0);
    grid->addWidget(ScaleFactorDSpBx, 4, 1);
    grid->addWidget(NameOfFeedbackFileLbl, 5, 0);
    grid->addWidget(DelayedFeedbackFileNameEd, 5, 1, 1, 3);
    grid->addWidget(MessageEd, 6, 0, 1, 3);
    grid->addWidget(CloseBtn, 6, 3);
}

DelayedFeedbackDlg::DelayedFeedbackDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(CloseBtn, &QPushButton::clicked, this, &DelayedFeedbackDlg::onClose);
    // Connected before the list has entries, so filling it already runs the handler and the
    // proposed values match the preselected condition.
    connect(ReferenceConditionCmBx, &QComboBox::currentIndexChanged, this,
            &DelayedFeedbackDlg::onSelectedConditionChanged);
}

void DelayedFeedbackDlg::onClose() {
    hide();
}

void DelayedFeedbackDlg::onApply() {}

// Hands out a copy, so callers can keep it while the document changes. The document's count is
// limited to the entries present: a count of 5 with 3 entries gives 3, a negative one gives an
// empty list.
std::vector<ProtocolCondition> DelayedFeedbackDlg::currentConditions() const {
    if (document)
        return std::vector<ProtocolCondition>(
            document->conditions.begin(),
            document->conditions.begin() +
                std::clamp<qsizetype>(document->NrOfConditions, 0, qsizetype(document->conditions.size())));
    return ownConditions;
}

void DelayedFeedbackDlg::readProtocolConditions(const QString& path) {
    std::vector<ProtocolCondition> conditions;
    // Parsing into a local list keeps a failed read from leaving ownConditions half filled.
    QString message;
    if (!readVolumeProtocolConditions(path, conditions, &message)) {
        warningMessageBox(message, QString());
        return;
    }
    freeConditions();
    ownConditions = std::move(conditions);
}

void DelayedFeedbackDlg::fillConditionList() {
    // Clearing a filled list reports index -1, which onSelectedConditionChanged() ignores.
    ReferenceConditionCmBx->clear();
    if (!document) {
        const Kestrion* window = getMainWindow();
        if (window)
            readProtocolConditions(window->StimulationProtocol);
    }
    for (const ProtocolCondition& c : currentConditions())
        ReferenceConditionCmBx->addItem(c.name);
    // The first added entry becomes current by itself; with two or more conditions the second is
    // preselected instead, and its interval sets the final proposal.
    if (ReferenceConditionCmBx->count() > 1)
        ReferenceConditionCmBx->setCurrentIndex(1);
}

// Proposes values from the condition's first interval; later intervals are not looked at. With
// volumes 11 to 20 and a TR of 2000 the length is 10, 8000 / 2000 adds 4, so the modulation ends
// at 14 and the file is updated at 15.
void DelayedFeedbackDlg::onSelectedConditionChanged(int index) {
    const std::vector<ProtocolCondition> conditions = currentConditions();
    // The combo box may have been filled from another list than the one current now, so its index
    // is checked again.
    if (index < 0 || index >= static_cast<int>(conditions.size()))
        return;
    const ProtocolCondition& c = conditions[static_cast<size_t>(index)];
    if (c.nrOfIntervals < 1)
        return;
    const Kestrion* window = getMainWindow();
    const double tr = document ? document->TR : (window ? window->TR : 0.0);
    // Written as a negation so that a NaN is refused along with zero and negative times, before
    // the division below.
    if (!(tr > 0.0))
        return;
    const int length = c.to[0] - c.from[0] + 1;
    const int modulationEnd = length + roundHalfUp(8000.0 / tr);
    ModulationToSpBx->setValue(modulationEnd);
    // One volume after the modulation interval, so its last volume has been measured. Both boxes
    // stop at 999, where the two values can coincide.
    UpdateFeedbackFileSpBx->setValue(modulationEnd + 1);
}
