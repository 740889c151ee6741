#pragma once
// The recursive feature elimination window: an ROI file and a pattern file, the two levels of
// cross-validation, GO; the run's log, its generalisation plot and its VOM, ROI and weight-map files.

#include <QDialog>
#include <QVector>

class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QtMendrelDoc;

class RFEDlg : public QDialog {
    Q_OBJECT

public:
    explicit RFEDlg(QWidget* parent = nullptr);
    ~RFEDlg() override;

    QtMendrelDoc* document = nullptr; // receives the weight map as its only map; not owned
    int nrOfROIVoxels = 0;
    double svmC = 1.0;
    QVector<int> roiVoxelX, roiVoxelY, roiVoxelZ;
    // The main window the generalisation plot belongs to; the dialog's parent when null.
    QWidget* plotOwner = nullptr;
    // The last run's weight map file; empty until a run wrote one.
    QString weightMapFile;

    QLineEdit* RFEROIFileEd = nullptr;
    QPushButton* SelectRFEROIFileBtn = nullptr;
    QLineEdit* RFETrainingDataFileEd = nullptr;
    QPushButton* SelectRFETrainingDataFileBtn = nullptr;
    QSpinBox* NrOfFirstLevelFoldsSpBx = nullptr;
    QCheckBox* UseUnivariateFeatureSelectionOp = nullptr;
    QDoubleSpinBox* UnivReducedVoxelsPercDSpBx = nullptr;
    QLineEdit* NrOfVoxelsAfterUnivSelectionEd = nullptr;
    QLabel* UnivariateLimitLbl = nullptr; // the smallest percentage that keeps enough voxels

    QSpinBox* NrOfSecondLevelFoldsSpBx = nullptr;
    QLineEdit* NrOfTotalSplitsEd = nullptr;
    QSpinBox* NrOfEliminationStepsSpBx = nullptr;
    QDoubleSpinBox* FinalNrOfVoxelsSpBx = nullptr;
    QLineEdit* FinalNrOfVoxelsEd = nullptr;
    QLabel* FinalNrOfVoxelsLimitLbl = nullptr;
    QCheckBox* RFESmoothRatingMapOp = nullptr;
    QDoubleSpinBox* RFESmoothFWHMDSpBx = nullptr;
    QPlainTextEdit* LogTxEd = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public Q_SLOTS:
    void onSelectRFEROIData();
    void onSelectRFETrainingData();
    void onUnivariateFeatureSelectionClicked();
    void onChangeNrOfSecondLevelFolds(int folds);
    void onChangeNrOfEliminationSteps(int steps);
    void onChangeUnivPercentSelection(double percent);
    void onChangeRFEPercentSelection(double percent);
    void onStartRFE();

Q_SIGNALS:
    // The document's maps and contrasts are now the run's weight map.
    void documentMapsReplaced();

public:
    void updateVoxelCounts();
    // Reads the ROI file's voxels into roiVoxelX/Y/Z; false after a warning box.
    bool readROIFile(const QString& path);

private:
    void log(const QString& line);
    void showGeneralizationPlot(const std::vector<double>& accuracies, int steps);
};
