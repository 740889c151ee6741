/*
 * Drives live SVM prediction from a dialog: the user picks a trained model and one of two
 * estimation modes, then switches incremental prediction on or off. The widgets hold the
 * data-window settings, and takeWindowSettings copies them into the shared predictor member before
 * a switch-on and before each per-volume prediction. Both prediction entry points go through
 * runInput, which takes the volumes from the document and the time point from the main window.
 * Messages from the predictor, the training files and LIBSVM end up in the same log widget.
 * loadTrainingFiles has to find a valid voxel list before predictions have features to work on.
 */
#include "app/classify/RealTimeSVMClassificationDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace {

// The minimum is fixed at 0, so a window length entered here can't be negative. The range is set
// before the value because QSpinBox clamps to the range in force, and its default range ends at
// 99.
QSpinBox* windowSpinBox(QWidget* parent, const char* name, int maximum, int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0, maximum);
    box->setValue(value);
    return box;
}

QLabel* windowLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A bare name without a folder: toggleIncrementalPrediction resolves it against the current folder
// at the moment prediction is switched off.
const QString onlinePatternsFileName = QStringLiteral("OnlineClassifiedPatterns.mvp");

} // namespace

// Creates every widget the other methods use, so it must run before any of them is touched. Each
// widget gets the dialog or a group box as parent and is deleted with it.
void Ui::RealTimeSVMClassificationDlg::setupUi(QDialog* dialog) {
    dialog->setWindowTitle(QStringLiteral("Real-Time SVM Classification"));
    dialog->resize(659, 381);
    auto* grid = new QGridLayout(dialog);

    auto* modelRow = new QHBoxLayout;
    TrainedClassifierLbl = windowLabel(dialog, "TrainedClassifierLbl", QStringLiteral("Trained classifier:"));
    TrainedClassifierFileEd = new QLineEdit(dialog);
    TrainedClassifierFileEd->setObjectName(QStringLiteral("TrainedClassifierFileEd"));
    TrainedClassifierFileEd->setReadOnly(true);
    SelectTrainedClassfierFileBtn = new QToolButton(dialog);
    SelectTrainedClassfierFileBtn->setObjectName(QStringLiteral("SelectTrainedClassfierFileBtn"));
    SelectTrainedClassfierFileBtn->setText(QStringLiteral("..."));
    PredictBtn = new QPushButton(QStringLiteral("Predict"), dialog);
    PredictBtn->setObjectName(QStringLiteral("PredictBtn"));
    // Push buttons in a QDialog are auto-default unless told otherwise; without this, pressing
    // Enter in a spin box could start or stop prediction.
    PredictBtn->setAutoDefault(false);
    modelRow->addWidget(TrainedClassifierLbl);
    modelRow->addWidget(TrainedClassifierFileEd, 1);
    modelRow->addWidget(SelectTrainedClassfierFileBtn);
    modelRow->addWidget(PredictBtn);
    grid->addLayout(modelRow, 0, 0);

    TrialEstimationApproachGrpBx = new QGroupBox(QStringLiteral("Prediction at end of trial"), dialog);
    TrialEstimationApproachGrpBx->setObjectName(QStringLiteral("TrialEstimationApproachGrpBx"));
    TrialEstimationApproachGrpBx->setFlat(true);
    // An unchecked checkable group box disables its children, so the settings of the mode not in
    // use can't be edited by hand. Code can still set and read them.
    TrialEstimationApproachGrpBx->setCheckable(true);
    auto* trialRow = new QHBoxLayout(TrialEstimationApproachGrpBx);
    PreIntervalLbl = windowLabel(TrialEstimationApproachGrpBx, "PreIntervalLbl", QStringLiteral("Pre-onset:"));
    PreOnsetSpBx = windowSpinBox(TrialEstimationApproachGrpBx, "PreOnsetSpBx", 999, 1);
    PostIntervalLbl = windowLabel(TrialEstimationApproachGrpBx, "PostIntervalLbl", QStringLiteral("Post-onset:"));
    PostOnsetSpBx = windowSpinBox(TrialEstimationApproachGrpBx, "PostOnsetSpBx", 999, 8);
    UseTrialDurationForDataWindowOp = new QCheckBox(QStringLiteral("Use trial duration"), TrialEstimationApproachGrpBx);
    UseTrialDurationForDataWindowOp->setObjectName(QStringLiteral("UseTrialDurationForDataWindowOp"));
    // The list type is spelled out because the pointers have different classes and would not
    // deduce to one common element type.
    for (QWidget* widget : std::initializer_list<QWidget*>{PreIntervalLbl, PreOnsetSpBx, PostIntervalLbl, PostOnsetSpBx,
                                                           UseTrialDurationForDataWindowOp})
        trialRow->addWidget(widget);
    trialRow->addStretch(1);
    grid->addWidget(TrialEstimationApproachGrpBx, 1, 0);

    PointInConditionEstimationApproachGrpBx =
        new QGroupBox(QStringLiteral("TR-by-TR prediction within condition"), dialog);
    PointInConditionEstimationApproachGrpBx->setObjectName(QStringLiteral("PointInConditionEstimationApproachGrpBx"));
    PointInConditionEstimationApproachGrpBx->setFlat(true);
    PointInConditionEstimationApproachGrpBx->setCheckable(true);
    QGroupBox* pointBox = PointInConditionEstimationApproachGrpBx;
    auto* pointRow = new QHBoxLayout(pointBox);
    PreIntervalPointEstLbl = windowLabel(pointBox, "PreIntervalPointEstLbl", QStringLiteral("Pre-onset:"));
    // A separate pre-onset box from the one in the trial group: the user can give each mode its
    // own value, although a loaded settings file sets both.
    PreOnsetPointEstimationSpBx = windowSpinBox(pointBox, "PreOnsetPointEstimationSpBx", 999, 1);
    HRDelayLbl = windowLabel(pointBox, "HRDelayLbl", QStringLiteral("Hemo delay:"));
    HRDelaySpBx = windowSpinBox(pointBox, "HRDelaySpBx", 99, 2);
    PostCondPointEstimationLbl = windowLabel(pointBox, "PostCondPointEstimationLbl", QStringLiteral("Post-cond:"));
    PostCondPointEstimationSpBx = windowSpinBox(pointBox, "PostCondPointEstimationSpBx", 99, 0);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{PreIntervalPointEstLbl, PreOnsetPointEstimationSpBx, HRDelayLbl, HRDelaySpBx,
                                         PostCondPointEstimationLbl, PostCondPointEstimationSpBx})
        pointRow->addWidget(widget);
    pointRow->addStretch(1);
    grid->addWidget(pointBox, 2, 0);

    LogPredictionsTxEd = new QPlainTextEdit(dialog);
    LogPredictionsTxEd->setObjectName(QStringLiteral("LogPredictionsTxEd"));
    LogPredictionsTxEd->setReadOnly(true);
    grid->addWidget(LogPredictionsTxEd, 3, 0);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttonBox, 4, 0);
}

// Builds the widgets first, then styles them, sets the starting mode and connects the signals. The
// slots react to clicked, which Qt emits for user actions and not for setChecked, so code can
// change the boxes without triggering them.
RealTimeSVMClassificationDlg::RealTimeSVMClassificationDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    // The settings lines in the log are padded with spaces to form columns, which needs a
    // fixed-width font. The TypeWriter hint makes Qt look for a similar one if the named font is
    // not installed.
    QFont logFont(QStringLiteral("Courier New"), 9);
    logFont.setStyleHint(QFont::TypeWriter);
    logFont.setWeight(QFont::Normal);
    LogPredictionsTxEd->setFont(logFont);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             LogPredictionsTxEd, TrainedClassifierFileEd, PreOnsetSpBx, PostOnsetSpBx, PreOnsetPointEstimationSpBx,
             HRDelaySpBx, PostCondPointEstimationSpBx, UseTrialDurationForDataWindowOp}) {
        QPalette palette = widget->palette();
        // setColor without a colour group applies to the active, inactive and disabled states
        // alike, so fields in the unchecked group box also keep black text on white.
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        widget->setPalette(palette);
    }
    PointInConditionEstimationApproachGrpBx->setChecked(true);
    TrialEstimationApproachGrpBx->setChecked(false);

    connect(TrialEstimationApproachGrpBx, &QGroupBox::clicked, this,
            &RealTimeSVMClassificationDlg::onTrialEstimationMode);
    connect(PointInConditionEstimationApproachGrpBx, &QGroupBox::clicked, this,
            &RealTimeSVMClassificationDlg::onPointInConditionEstimationMode);
    connect(UseTrialDurationForDataWindowOp, &QCheckBox::clicked, this,
            &RealTimeSVMClassificationDlg::onUseConditionDuration);
    connect(SelectTrainedClassfierFileBtn, &QToolButton::clicked, this,
            &RealTimeSVMClassificationDlg::selectClassifierFile);
    connect(PredictBtn, &QPushButton::clicked, this, &RealTimeSVMClassificationDlg::toggleIncrementalPrediction);
    // Close only hides the dialog. The object, its log and a running prediction stay as they are,
    // and the Predict button remains the way to stop.
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::hide);

    // LIBSVM's own messages (model reading) belong in this log, not on a console nobody sees.
    setSvmLogSink([this](const QString& message) {
        // Trimming removes the line ends of the message, since appendLog starts a new paragraph
        // for each line anyway; messages of only white space are dropped. The text goes straight
        // into a widget, so it has to arrive on the GUI thread.
        const QString text = message.trimmed();
        if (!text.isEmpty())
            appendLog({text});
    });
}

RealTimeSVMClassificationDlg::~RealTimeSVMClassificationDlg() {
    // The sink captured this dialog's pointer; left in place, the next LIBSVM message would call
    // into a destroyed object.
    setSvmLogSink(nullptr);
}

void RealTimeSVMClassificationDlg::appendLog(const QStringList& lines) {
    for (const QString& line : lines)
        LogPredictionsTxEd->appendPlainText(line);
}

// Empty when there is no main window; otherwise the window's current target folder, looked up anew
// on each call.
QString RealTimeSVMClassificationDlg::trainingFolder() const {
    const Kestrion* window = getMainWindow();
    return window ? window->TargetFolder : QString();
}

// ---- Training files -----------------------------------------------------------------------------

void RealTimeSVMClassificationDlg::loadTrainingFiles() {
    // The two reads are independent: a missing or damaged settings file doesn't keep the voxel
    // list from being loaded.
    readSingleTrialGLMSettings();
    readTrainingVoxels();
}

void RealTimeSVMClassificationDlg::readSingleTrialGLMSettings() {
    SingleTrialGlmSettings settings;
    // The leading :: selects the free function, which this method of the same name would otherwise
    // hide. It fills a local object, so the widgets and the predictor are touched only once the
    // read has succeeded.
    const ClassificationFileResult read =
        ::readSingleTrialGLMSettings(joinPath(trainingFolder(), singleTrialGlmSettingsFileName), settings);
    if (read.status == ClassificationFileStatus::Missing) {
        appendLog({QStringLiteral("Can not find \"SingleTrialGLMSettings.txt\" file - assuming default settings:")});
    } else if (!read.ok()) {
        // A damaged file changes nothing: the settings shown stay those in use.
        appendLog({read.message, QStringLiteral("Keeping the current settings:")});
    } else {
        UseTrialDurationForDataWindowOp->setChecked(settings.conditionDurationForTrialWindow);
        // Called by hand because setChecked doesn't emit clicked; without it the caption could
        // still say "Post-onset:" with the box checked.
        onUseConditionDuration();
        // The file has one pre-onset value, which goes to both modes. The spin boxes clamp it to
        // 0..999, so 1200 would become 999. The hemodynamic delay and post-condition boxes are not
        // set from the file.
        PreOnsetSpBx->setValue(settings.preOnset);
        PreOnsetPointEstimationSpBx->setValue(settings.preOnset);
        PostOnsetSpBx->setValue(settings.postOnset);
        // These values have no widgets in this dialog; they go directly into the predictor and
        // show up only in the log.
        TrialEstimation& estimation = predictor.estimation;
        estimation.addLinearPredictor = settings.addedLinearPredictor;
        estimation.estimateTValues = settings.tValues;
        estimation.estimateBetaValues = settings.betaValues;
        estimation.estimatePercentValues = settings.percentValues;
        estimation.zNormalizeTimeCourses = settings.zNormalized;
        estimation.intensityExclusionCriterion = settings.intensityExclusionCriterion;
        appendLog({QStringLiteral("Loaded \"SingleTrialGLMSettings.txt\" file:")});
    }
    // Reached on all three outcomes, and completes the heading line each branch has just logged.
    logEstimationSettings();
}

// Reports the settings in force, not the file's contents: window values come from the widgets,
// after any clamping, and the rest from the predictor.
void RealTimeSVMClassificationDlg::logEstimationSettings() {
    const TrialEstimation& estimation = predictor.estimation;
    const bool duration = UseTrialDurationForDataWindowOp->isChecked();
    QStringList lines;
    // The flags are printed as 1 or 0. The last line's caption follows the duration box: with 8 in
    // the post box it reads "Data window post-trial:" and 8 when checked, "Data window
    // post-onset:" and 8 when not.
    lines << QStringLiteral("Adding linear predictor:                   %1").arg(estimation.addLinearPredictor ? 1 : 0)
          << QStringLiteral("Using trial duration for data window:      %1").arg(duration ? 1 : 0)
          << QStringLiteral("Data window pre-onset:                     %1").arg(PreOnsetSpBx->value())
          << (duration ? QStringLiteral("Data window post-trial:                    %1")
                       : QStringLiteral("Data window post-onset:                    %1"))
                 .arg(PostOnsetSpBx->value());
    // One kind of estimate is reported: t values come before beta values if both flags are set,
    // and percent change is named when neither is.
    if (estimation.estimateTValues)
        lines << QStringLiteral("Estimating trial responses as t values");
    else if (estimation.estimateBetaValues)
        lines << QStringLiteral("Estimating trial responses as beta values");
    else
        lines << QStringLiteral("Estimating trial responses as percent change values");
    if (estimation.zNormalizeTimeCourses)
        lines << QStringLiteral("Trial time courses will be z normalized");
    // A criterion of zero or less is left out of the log.
    if (estimation.intensityExclusionCriterion > 0)
        lines << QStringLiteral("Voxels will be excluded (estimated value set to 0) if intensities lower than: %1")
                     .arg(estimation.intensityExclusionCriterion);
    lines << QStringLiteral(" ");
    appendLog(lines);
}

// Reads into a local list and hands it over only after success, so a read that fails halfway can't
// leave a partial list in the predictor.
void RealTimeSVMClassificationDlg::readTrainingVoxels() {
    TrainingVoxels voxels;
    const ClassificationFileResult read =
        ::readTrainingVoxels(joinPath(trainingFolder(), trainingVoxelsFileName), voxels);
    // Without a readable list there are no features: every prediction stops at the feature count.
    predictor.trainingVoxels = TrainingVoxels();
    if (read.status == ClassificationFileStatus::Missing) {
        appendLog({QStringLiteral("Can not find \"VoxelsUsedForTraining.txt\" file - testing not possible!")});
        return;
    }
    if (!read.ok()) {
        appendLog({read.message, QStringLiteral("Testing not possible without a valid voxel list!")});
        return;
    }
    predictor.trainingVoxels = voxels;
    appendLog({QStringLiteral("Loaded \"VoxelsUsedForTraining.txt\" file containing %1 voxels").arg(voxels.size()),
               QStringLiteral(" ")});
}

// ---- Per volume ---------------------------------------------------------------------------------

RealTimeClassifierControl::EstimationMode RealTimeSVMClassificationDlg::estimationMode() const {
    // Only trialEstimationMode decides; the two mode slots keep the other flag as its opposite.
    return trialEstimationMode ? EstimationMode::PredictionAtEndOfTrial : EstimationMode::PredictionWithinCondition;
}

// Copies all six window values, whichever mode is active. As it runs before each prediction, a
// change made in the dialog while predicting takes effect at the next one.
void RealTimeSVMClassificationDlg::takeWindowSettings() {
    PredictionWindows& windows = predictor.windows;
    windows.preOnset = PreOnsetSpBx->value();
    windows.postOnset = PostOnsetSpBx->value();
    windows.useTrialDuration = UseTrialDurationForDataWindowOp->isChecked();
    windows.preOnsetPoint = PreOnsetPointEstimationSpBx->value();
    windows.hrDelay = HRDelaySpBx->value();
    windows.postCond = PostCondPointEstimationSpBx->value();
}

// Gathers what a prediction needs and returns false if the document, the main window or the volume
// data is missing. In that case run and t keep the caller's values, so they must not be used.
bool RealTimeSVMClassificationDlg::runInput(RunVolumes& run, int& t) {
    takeWindowSettings();
    const Kestrion* window = getMainWindow();
    if (!document || !window || !document->volumeData) {
        // Clears the flag so that output from an earlier volume isn't taken for a new result when
        // no prediction could be made.
        predictor.newOutputAvailable = false;
        return false;
    }
    run = RunVolumes{document->volumeData, document->NrOfVolumes, document->ResolutionX, document->ResolutionY,
                     document->NrOfSlices};
    t = window->currentTimePoint;
    return true;
}

// Without input the predictor isn't called, the log list stays empty and nothing is written.
// Unlike predictPointInCondition, this one also passes the document's HRF kernel for the trial
// estimate.
void RealTimeSVMClassificationDlg::predictTrial() {
    RunVolumes run;
    int t = -1;
    QStringList log;
    if (runInput(run, t))
        predictor.predictTrial(run, document->conditions, t, document->volumeHrfKernel(), log);
    appendLog(log);
}

void RealTimeSVMClassificationDlg::predictPointInCondition() {
    RunVolumes run;
    int t = -1;
    QStringList log;
    if (runInput(run, t))
        predictor.predictPointInCondition(run, document->conditions, t, log);
    appendLog(log);
}

// ---- Switching and choosing ---------------------------------------------------------------------

void RealTimeSVMClassificationDlg::toggleIncrementalPrediction() {
    QStringList log;
    // The predictor's own state decides the direction of the switch, not the button text, which
    // only follows it.
    if (predictor.predictionRunning()) {
        // During a run the current folder is the run's target folder.
        const ClassificationFileResult written =
            predictor.switchOff(QDir::current().filePath(onlinePatternsFileName), log);
        // The button and log are updated before the write result is checked, so a pattern file
        // that can't be written brings up a warning but leaves the button ready for the next
        // start.
        PredictBtn->setText(QStringLiteral("Predict"));
        appendLog(log);
        if (!written.ok())
            warningMessageBox(written.message, QString(), this);
        return;
    }
    takeWindowSettings();
    // The mode is passed once, at switch-on. Clicking the other group box later changes the
    // dialog's flags but not the value given to this call.
    const PredictionMode mode = trialEstimationMode ? PredictionMode::EndOfTrial : PredictionMode::WithinCondition;
    // The tool tip holds the model's full path, while the field's text is only the file name. It
    // is empty until a model has been chosen.
    const PredictionSwitchResult result = predictor.switchOn(TrainedClassifierFileEd->toolTip(), mode, log);
    appendLog(log);
    // A refused start leaves the button on "Predict", so the next click tries again; the log lines
    // have been shown either way.
    if (!result.on) {
        informationMessageBox(result.text, result.informativeText, this);
        return;
    }
    PredictBtn->setText(QStringLiteral("Predicting..."));
}

void RealTimeSVMClassificationDlg::selectClassifierFile() {
    const QString path = dialogHandler().chooseOpenFile(this, QStringLiteral("Select SVM File"), trainingFolder(),
                                                        QStringLiteral("Trained SVM model files (*.svm)"));
    // A cancelled file dialog returns an empty path; the earlier choice and the current folder
    // then stay unchanged.
    if (path.isEmpty())
        return;
    // Files named without a folder (the online patterns outside a run) go beside the chosen model.
    QDir::setCurrent(getDirectory(path));
    // Choosing /data/run1/faces.svm stores that path as the tool tip and shows faces.svm. The
    // model isn't opened here; the path is handed over at the next switch-on.
    TrainedClassifierFileEd->setToolTip(path);
    TrainedClassifierFileEd->setText(getFileName(path));
}

// Makes the two group boxes act like radio buttons. Clicking the group that is already active
// would uncheck it, so it is checked again here and one mode stays selected.
void RealTimeSVMClassificationDlg::onTrialEstimationMode() {
    TrialEstimationApproachGrpBx->setChecked(true);
    PointInConditionEstimationApproachGrpBx->setChecked(false);
    trialEstimationMode = true;
    pointInConditionEstimationMode = false;
}

// Mirror of onTrialEstimationMode; both flags must be changed together so that exactly one of them
// is true afterwards.
void RealTimeSVMClassificationDlg::onPointInConditionEstimationMode() {
    PointInConditionEstimationApproachGrpBx->setChecked(true);
    TrialEstimationApproachGrpBx->setChecked(false);
    trialEstimationMode = false;
    pointInConditionEstimationMode = true;
}

// Changes the caption only: the number in the post box is kept, and the check box itself reaches
// the predictor through takeWindowSettings.
void RealTimeSVMClassificationDlg::onUseConditionDuration() {
    PostIntervalLbl->setText(UseTrialDurationForDataWindowOp->isChecked() ? QStringLiteral("Post-trial:")
                                                                          : QStringLiteral("Post-onset:"));
}
