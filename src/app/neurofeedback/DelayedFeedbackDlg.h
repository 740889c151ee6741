#pragma once
// The settings of delayed feedback: one value per trial of a chosen condition, estimated a fixed
// number of volumes after the trial's onset from the trial's window of the selected ROI and
// appended to a text file in the feedback folder. The neurofeedback window runs the per-volume step.

#include "protocol/ProtocolCondition.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QtMendrelDoc;

namespace Ui {
class DelayedFeedbackDlg {
public:
    QLabel* ProtocolConditionLbl = nullptr;
    QComboBox* ReferenceConditionCmBx = nullptr;
    QLabel* BaselineLbl = nullptr;
    QSpinBox* BaselineFromSpBx = nullptr;
    QLabel* BaselineToLbl = nullptr;
    QSpinBox* BaselineToSpBx = nullptr;
    QLabel* ModulationIntervalLbl = nullptr;
    QSpinBox* ModulationFromSpBx = nullptr;
    QLabel* ModulationIntervalToLbl = nullptr;
    QSpinBox* ModulationToSpBx = nullptr;
    QLabel* WriteFeedbackTRLbl = nullptr;
    QSpinBox* UpdateFeedbackFileSpBx = nullptr;
    QLabel* ScaleFactorLbl = nullptr;
    QDoubleSpinBox* ScaleFactorDSpBx = nullptr;
    QLabel* NameOfFeedbackFileLbl = nullptr;
    QLineEdit* DelayedFeedbackFileNameEd = nullptr;
    QLineEdit* MessageEd = nullptr;
    QPushButton* CloseBtn = nullptr;
    void setupUi(QDialog* dialog);
};
} // namespace Ui

class DelayedFeedbackDlg : public QDialog, public Ui::DelayedFeedbackDlg {
    Q_OBJECT

public:
    explicit DelayedFeedbackDlg(QWidget* parent = nullptr);

    QPointer<QtMendrelDoc> document;
    // Without a document: the conditions read from the run's protocol file.
    std::vector<ProtocolCondition> ownConditions;

    void fillConditionList();
    // Reads the volume protocol's conditions into ownConditions; a warning and the list unchanged
    // when the file can not be read or is a millisecond protocol.
    void readProtocolConditions(const QString& path);
    void freeConditions() { ownConditions.clear(); }
    // The chosen condition's onsets (1-based volumes) from the document, else from the own list.
    std::vector<ProtocolCondition> currentConditions() const;

public Q_SLOTS:
    void onClose();
    void onApply();
    void onSelectedConditionChanged(int index);
};
