#pragma once
// The letter decoder's two small dialogs: the inputs of the empirical ideal responses, and the
// choice of the VOI curves its data plot shows. Both only hold controls; the decoder window reads
// them or connects to their signals.

#include "feedback/DecoderFiles.h"

#include <QDialog>

class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QToolButton;

class CreateEmpiricalResponsesDlg : public QDialog {
    Q_OBJECT

public:
    explicit CreateEmpiricalResponsesDlg(QWidget* parent = nullptr);

    QGroupBox* ExternalInputGrpBx = nullptr;
    QLineEdit* DataRTCFileEd = nullptr;
    QToolButton* BrowseDataRTCFileBtn = nullptr;
    QLineEdit* ProtocolFileEd = nullptr;
    QToolButton* BrowseProtocolFileBtn = nullptr;
    QRadioButton* IncludeSMAsForIdealResponsesBtn = nullptr;
    QRadioButton* UseThreeTaskROIsForIdealResponsesOp = nullptr;
    QRadioButton* UseOnlySMAROIsForIdealResponsesOp = nullptr;
    QSpinBox* WindowTimePointsSpBx = nullptr;
    QSpinBox* PreTrialBeginDataPointsSpBx = nullptr;
    QSpinBox* ShortestTaskDurationSpBx = nullptr;
    QSpinBox* PostTrialDataPointsSpBx = nullptr;
    QLineEdit* IdealResponsesFileEd = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    EmpiricalROIs roiOption() const;
    EmpiricalWindow window() const;

public Q_SLOTS:
    void onBrowseInputRTCFile();
    void onBrowseInputPRTFile();
};

class SelectDecodingDataCurvesDlg : public QDialog {
    Q_OBJECT

public:
    explicit SelectDecodingDataCurvesDlg(QWidget* parent = nullptr);

    QRadioButton* ShowAllCurvesOp = nullptr;
    QRadioButton* ShowTaskCurvesOp = nullptr;
    QRadioButton* ShowSMACurvesOp = nullptr;
    QRadioButton* ShowTaskAndSMA1Op = nullptr;
    QRadioButton* ShowTaskAndSMA2Op = nullptr;
    QRadioButton* ShowTaskAndSMA3Op = nullptr;

public Q_SLOTS:
    // Each option's click emits its signal, also when the option is checked already.
    void clickedShowAllCurves();
    void clickedShowTaskCurves();
    void clickedShowSMACurves();
    void clickedShowTaskAndSMA1();
    void clickedShowTaskAndSMA2();
    void clickedShowTaskAndSMA3();

Q_SIGNALS:
    void showAllCurves();
    void showTaskCurves();
    void showSMACurves();
    void showTaskAndSMA1();
    void showTaskAndSMA2();
    void showTaskAndSMA3();
};
