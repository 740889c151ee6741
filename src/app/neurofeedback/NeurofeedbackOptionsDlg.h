#pragma once
// The neurofeedback window's options: the no-feedback condition with its two shifts (taken back
// when accepted) and dynamic ROIs, the mean of each ROI over its best voxels (acting at once).

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QtMendrelDoc;

namespace Ui {
class NeurofeedbackOptionsDlg {
public:
    QGroupBox* NoFeedbackConditionGrpBx = nullptr;
    QLabel* NoFbCondLbl = nullptr;
    QComboBox* NoFbCondCmBx = nullptr;
    QLabel* NoFbStartShiftTRsLbl = nullptr;
    QSpinBox* NoFbStartShiftTRsSpBx = nullptr;
    QLabel* NoFbStopShiftTRsLbl = nullptr;
    QSpinBox* NoFbStopShiftTRsSpBx = nullptr;
    QGroupBox* DynamicROIsGrpBx = nullptr;
    QCheckBox* EnableDynamicROIsOp = nullptr;
    QLabel* SelectBestVoxelRatioLbl = nullptr;
    QSpinBox* DynamicROIsTopPercentSpBx = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    void setupUi(QDialog* dialog);
};
} // namespace Ui

class NeurofeedbackOptionsDlg : public QDialog, public Ui::NeurofeedbackOptionsDlg {
    Q_OBJECT

public:
    explicit NeurofeedbackOptionsDlg(QWidget* parent = nullptr);

    QPointer<QtMendrelDoc> document;

    // Shows the main window's dynamic-ROI settings, the protocol's conditions and the window's
    // no-feedback settings (condition -1: none).
    void prepare(int noFeedbackCondition, int startShift, int stopShift);
    // The no-feedback settings of an accepted dialog.
    void takeNoFeedbackSettings(int& noFeedbackCondition, int& startShift, int& stopShift) const;

public Q_SLOTS:
    void enableDynamicROIs();
    void changeBestROIVoxelsRatio();
};
