#pragma once
// The real-time classification window: a classifier trained offline, the estimation settings and
// training voxels the offline classification wrote, and a log. While its prediction is on, the run
// loop calls it once per volume; the per-volume work (trial search, window estimates, LIBSVM) is
// RealTimePredictor's, the window supplies the document's volumes and protocol and shows the log.

#include "classify/RealTimeClassifierControl.h"
#include "classify/RealTimePrediction.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QtMendrelDoc;

namespace Ui {
class RealTimeSVMClassificationDlg {
public:
    QLabel* TrainedClassifierLbl = nullptr;
    QLineEdit* TrainedClassifierFileEd = nullptr; // file name; its tool tip holds the full path
    QToolButton* SelectTrainedClassfierFileBtn = nullptr;
    QPushButton* PredictBtn = nullptr;
    QGroupBox* TrialEstimationApproachGrpBx = nullptr;
    QLabel* PreIntervalLbl = nullptr;
    QSpinBox* PreOnsetSpBx = nullptr;
    QLabel* PostIntervalLbl = nullptr;
    QSpinBox* PostOnsetSpBx = nullptr;
    QCheckBox* UseTrialDurationForDataWindowOp = nullptr;
    QGroupBox* PointInConditionEstimationApproachGrpBx = nullptr;
    QLabel* PreIntervalPointEstLbl = nullptr;
    QSpinBox* PreOnsetPointEstimationSpBx = nullptr;
    QLabel* HRDelayLbl = nullptr;
    QSpinBox* HRDelaySpBx = nullptr;
    QLabel* PostCondPointEstimationLbl = nullptr;
    QSpinBox* PostCondPointEstimationSpBx = nullptr;
    QPlainTextEdit* LogPredictionsTxEd = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
};
} // namespace Ui

class RealTimeSVMClassificationDlg : public QDialog,
                                     public Ui::RealTimeSVMClassificationDlg,
                                     public RealTimeClassifierControl {
    Q_OBJECT
public:
    explicit RealTimeSVMClassificationDlg(QWidget* parent = nullptr);
    ~RealTimeSVMClassificationDlg() override;

    // The functional document of the run; null once it is deleted.
    QPointer<QtMendrelDoc> document;

    // Reads "SingleTrialGLMSettings.txt" and "VoxelsUsedForTraining.txt" from the run's target folder.
    void loadTrainingFiles();
    void readSingleTrialGLMSettings();
    void readTrainingVoxels();
    void logEstimationSettings();

    // What the run loop calls.
    bool incrementalPredictionRunning() const override { return predictor.predictionRunning(); }
    EstimationMode estimationMode() const override;
    void predictTrial() override;
    void predictPointInCondition() override;
    void toggleIncrementalPrediction() override;
    const RealTimePredictor& predictionState() const override { return predictor; }

    // The estimation settings, the training voxels, the model, the patterns and the last output.
    RealTimePredictor predictor;
    bool trialEstimationMode = false;
    bool pointInConditionEstimationMode = true;

public slots:
    void selectClassifierFile();
    void onTrialEstimationMode();
    void onPointInConditionEstimationMode();
    void onUseConditionDuration();

private:
    void appendLog(const QStringList& lines);
    // The data windows as the spin boxes and the check box show them.
    void takeWindowSettings();
    // The window settings taken, the volumes of the run and the 0-based index of the newest one;
    // false (and no new output) without a run.
    bool runInput(RunVolumes& run, int& t);
    // The folder the training files are read from and the online patterns written to.
    QString trainingFolder() const;
};
