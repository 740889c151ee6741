#pragma once
// "Decoding Preparation": the letter decoder's settings. The decoder window fills the controls
// before it runs the dialog and reads them back after OK; the dialog checks the chosen ideal-response
// file, keeps the extra plot lines, refuses settings the decoder can not work with, and saves and
// loads the settings (.bds) and the VOI weighting table (.wgt).

#include "feedback/DecoderFiles.h"

#include <QDialog>
#include <QList>

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;
class QToolButton;

class BOLDDecodingSettingsDlg : public QDialog {
    Q_OBJECT

public:
    explicit BOLDDecodingSettingsDlg(QWidget* parent = nullptr);

    QList<float> extraLinePoints{5, 10, 15, 20, 25, 30};
    // The ROI windows of the run the decoder will read; -1 while there is no run to read from.
    int availableROIs = -1;

    QTabWidget* tabs = nullptr;
    QSpinBox* NrOfVOIsSpBx = nullptr;
    QSpinBox* NrOfTimePointsSpBx = nullptr;
    QLineEdit* IdealResponsesFileEd = nullptr;
    QToolButton* BrowseIdealResponsesFileBtn = nullptr;
    QSpinBox* IdealResponseBaselineFromSpBx = nullptr;
    QSpinBox* IdealResponseBaselineToSpBx = nullptr;
    QSpinBox* IdealRespWindowSizeSpBx = nullptr;
    QSpinBox* NoOfExtraLinesSpBx = nullptr;
    QSpinBox* ExtraLineNrSpBx = nullptr;
    QDoubleSpinBox* ExtraLineAtPointSpBx = nullptr;
    QSpinBox* SkipAtBeginOfTCsSpBx = nullptr;
    QSpinBox* FullWindowSizeSpBx = nullptr;
    QSpinBox* SkipAtBeginSpBx = nullptr;
    QSpinBox* SkipAtEndSpBx = nullptr;
    QTableWidget* VOIWeightsTblWdg = nullptr;
    QPushButton* LoadWeightsBtn = nullptr;
    QPushButton* SaveWeightsBtn = nullptr;
    QRadioButton* UseThreeTaskAndThreeSMAROIsOp = nullptr;
    QRadioButton* UseOnlyThreeSMAROIsOp = nullptr;
    QRadioButton* UseOnlyThreeTaskROIsOp = nullptr;
    QDoubleSpinBox* WeightingTauDSpBx = nullptr;
    QRadioButton* LetterAssignmentVersion1Op = nullptr;
    QRadioButton* LetterAssignmentVersion2Op = nullptr;
    QPushButton* LoadDefaultSettingsBtn = nullptr;
    QPushButton* SaveDefaultSettingsBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* OkBtn = nullptr;

    // The settings as the BDS file holds them, and back.
    DecoderSettingsFile settingsFile() const;
    void applySettingsFile(const DecoderSettingsFile& settings);
    WeightTable weightTable() const;
    void applyWeightTable(const WeightTable& table);
    // The first complaint about the controls' settings, empty when the decoder can work with them.
    QString settingsProblem() const;

public Q_SLOTS:
    void accept() override;
    void selectIdealResponsesRTCFile();
    void loadWeights();
    void saveWeights();
    void loadDefaultSettings();
    void saveDefaultSettings();
    void onNrOfExtraLinesChanged(int count);
    void onExtraLineNrChanged(int line);
    void onExtraLineAtPointChanged(double value);

private:
    // The folder of the current run settings file when it exists, else the working folder.
    QString openFolder() const;
};
