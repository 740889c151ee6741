#pragma once
// The offline pattern classification window: trial maps estimated from finished runs ("Trial
// Estimation"), ROI pattern files made from them and a classifier trained on one ("Train SVM
// Classifier"), and a trained classifier tested on a pattern file ("Test Classifier"). The work
// itself is in classify/; estimation and training run off the GUI thread behind a progress dialog,
// the window disabled meanwhile.

#include "classify/ClassificationFiles.h"
#include "classify/SVMProblemSet.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QtMendrelDoc;
struct TrialConditions;

class MultiVoxelPatternClassificationDlg : public QDialog {
    Q_OBJECT

public:
    explicit MultiVoxelPatternClassificationDlg(QWidget* parent = nullptr);
    ~MultiVoxelPatternClassificationDlg() override;

    QPointer<QtMendrelDoc> document;
    QStringList timeCourseFiles; // functional data sets (.fmr)
    QStringList trialDataFiles;  // trial map files (.fmp)
    double svmC = 1.0;
    DoubleMatrix patterns; // exemplars of the pattern file trained last
    DoubleVector labels;
    TrialMaps trialMaps; // the trial maps read last, with their names

    // ---- page "Trial Estimation"
    QTabWidget* MVPAnalysisTabWdg = nullptr;
    QListWidget* ConditionsLsWdg = nullptr;
    QLineEdit* InputProtocolEd = nullptr;
    QToolButton* ClearTCDataBtn = nullptr;
    QToolButton* AddTCDataBtn = nullptr;
    QListWidget* InputTCDataLsWdg = nullptr;
    QRadioButton* UseStandard2GammaOp = nullptr;
    QCheckBox* AddTrialLinearTrendOp = nullptr;
    QLabel* PostIntervalLbl = nullptr;
    QSpinBox* PreOnsetSpBx = nullptr;
    QSpinBox* PostOnsetSpBx = nullptr;
    QToolButton* AutoSuggestWindowBtn = nullptr;
    QCheckBox* UseConditionDurationForTrialWindowOp = nullptr;
    QRadioButton* CreateSingleTrialEstimatesAsTsOp = nullptr;
    QRadioButton* CreateSingleTrialEstimatesAsBetasOp = nullptr;
    QRadioButton* CreateSingleTrialEstimatesAsPercBetasOp = nullptr;
    QPushButton* RunSingleTrialGLMBtn = nullptr;
    QCheckBox* zNormalizationOp = nullptr;
    QSpinBox* ExcludeValuesSmallerSpBx = nullptr;
    // ---- page "Train SVM Classifier"
    QToolButton* ClearTrainingDataBtn = nullptr;
    QToolButton* LoadTrainingDataBtn = nullptr;
    QListWidget* TrialDataFilesLsWdg = nullptr;
    QComboBox* SelectedClass1CmBx = nullptr;
    QComboBox* SelectedClass2CmBx = nullptr;
    QCheckBox* MultiClassOp = nullptr;
    QLineEdit* ROITrainingDataFileEd = nullptr;
    QToolButton* SelectROITrainingDataFileBtn = nullptr;
    QToolButton* PlotTrainingDataBtn = nullptr;
    QPushButton* CreateROIMVPADataBtn = nullptr;
    QRadioButton* CreateTrainingMVPOp = nullptr;
    QRadioButton* CreateTestMVPOp = nullptr;
    QComboBox* KernelsCmBx = nullptr;
    QPushButton* TrainSVMBtn = nullptr;
    QCheckBox* NFoldCrossValidationOp = nullptr;
    QSpinBox* NrOfFoldsSpBx = nullptr;
    QLineEdit* TrainedModelFileEd = nullptr;
    QToolButton* SelectModelFileBtn = nullptr;
    QListWidget* VOIsLsWdg = nullptr;
    // ---- page "Test Classifier"
    QLineEdit* TrainedClassifierFileEd = nullptr;
    QToolButton* SelectTrainedClassfierFileBtn = nullptr;
    QPushButton* TestOnRunDataBtn = nullptr;
    QPlainTextEdit* LogPredictionsTxEd = nullptr; // the log of all pages
    QDialogButtonBox* buttonBox = nullptr;

    // The window the pattern plots belong to and are placed on; the dialog's parent when null.
    QWidget* plotOwner = nullptr;

    // Refills the ROI and condition lists from the document and resets the trial window.
    void init();
    void fillROIList();
    void fillConditionList();
    void setDefaultTrialWindow();
    // The protocol a data set's header names: that file when it exists, else its file name in the
    // current folder when that exists, else empty.
    QString protocolOfDataSet(const QString& fmrPath);
    bool protocolsContainSelectedConditions();
    bool checkSingleTrialInputs();
    int selectedROIs(QStringList& texts, QVector<int>& rows) const;
    void logFloatRow(const float* values, int count);
    void logMatrix(const double* values, int rows, int columns, const QString& title);
    void plotPatterns(const QString& mvpPath);

public Q_SLOTS:
    void btnInBoxClicked(QAbstractButton* button);
    void addTimeCourseData();
    void clearTimeCourseData();
    void currentRowOfTCDataChanged(int row);
    void loadConditionsOfSelectedDataSet();
    void onUseConditionDuration();
    void onAutoSuggestPrePostWindow();
    void onMultiClassOption();
    void selectTrainingMVPFile();
    void selectModelSVMFile();
    void selectClassifierFile();
    void runSingleTrialGLM();
    void loadTrainingData();
    void clearTrainingDataFMPs();
    void createROITrainingTestData();
    void onPlotPatterns();
    void trainSVM();
    void testSVMOnPostRunData();
    void on_CreateSingleTrialEstimatesAsTsOp_clicked();
    void on_CreateSingleTrialEstimatesAsBetasOp_clicked();
    void on_CreateSingleTrialEstimatesAsPercBetasOp_clicked();

Q_SIGNALS:
    // The document's maps and contrasts are now a trained classifier's weight maps over the ROI
    // at roiRow.
    void documentMapsReplaced(int roiRow);

private:
    // Appends the chosen files not yet listed; the current folder becomes the first one's. The
    // appended paths, none when nothing new was chosen.
    static QStringList appendNewFiles(const QStringList& chosen, QStringList& files);
    void buildForm();
    void log(const QString& line);
    void fillClassBoxes(const TrialConditions& conditions);
    void selectConditions(const QStringList& names);
    // Runs work off the GUI thread behind a progress dialog titled title; the window takes no
    // input meanwhile but keeps painting.
    void runInBackground(const QString& title, const std::function<void()>& work);
};
