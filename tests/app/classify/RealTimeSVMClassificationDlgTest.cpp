// The real-time classification window as its user meets it: the menu command, the training files,
// the Predict button with its refusals, the model chooser and the two mode boxes.
#include "app/classify/RealTimeSVMClassificationDlg.h"
#include "app/window/Kestrion.h"
#include "classify/ClassificationFiles.h"
#include "pluginapi/KestrionPluginApi.h"
#include "support/FileTestSupport.h"
#include "support/MainWindowFixture.h"
#include "support/TwoClassModel.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Drives the window through its own widgets and menu action, then checks what a user or a plug-in
// would get back: widget state, the text of the log, files in the target folder and the return
// codes of tGetNumberOfClasses and tGetCurrentClassifierOutput. Opening the window reads the
// training files, so a test that needs them writes them to folder T before it calls openWindow.
// File choosers take their answers from the fixture's dialogs object, which also records the
// messages shown, so answers are queued before the click that uses them. The log is compared as a
// list of lines, with a blank line showing up as its own entry.
QStringList logLines(const RealTimeSVMClassificationDlg& dialog) {
    return dialog.LogPredictionsTxEd->toPlainText().split(QLatin1Char('\n'));
}

class ClassifierWindow : public MainWindowFixture {
protected:
    // The wrapper matters because a fatal assertion inside the base SetUp returns from that
    // function alone; without it this body would carry on with a half-built fixture. T has to
    // exist before setCurrent, which fails on a missing folder and whose result is not looked at
    // here.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainWindowFixture::SetUp());
        ASSERT_TRUE(QDir(dir.path()).mkpath("T"));
        window->TargetFolder = dir.filePath("T/");
        QDir::setCurrent(dir.filePath("T"));
    }

    // Analysis > Real-Time SVM Classification...
    RealTimeSVMClassificationDlg* openWindow() {
        window->realTimeSVMAction->trigger();
        // The cast gives null when no window was created or it has another type, so callers assert
        // on the result before they dereference it.
        return dynamic_cast<RealTimeSVMClassificationDlg*>(window->realTimeSVMDlg);
    }

    QString target(const QString& name) const { return dir.filePath("T/" + name); }
};

// Follows the window through its whole life, with the exports as witness: -3 before it exists, -2
// while it is open with prediction off, and -3 again once closing the analysis has deleted it.
TEST_F(ClassifierWindow, MenuCommandOpensTheWindowWithItsDefaultsOnce) {
    EXPECT_TRUE(window->realTimeSVMAction->isEnabled());
    EXPECT_EQ(tGetNumberOfClasses(), -3) << "no window";
    float outputs[3] = {};
    EXPECT_EQ(tGetCurrentClassifierOutput(outputs), -3);

    RealTimeSVMClassificationDlg* dialog = openWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("MVPCDlg"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Real-Time SVM Classification"));
    EXPECT_TRUE(dialog->windowFlags() & Qt::Tool);
    EXPECT_TRUE(dialog->isVisible());
    const QRect screen = window->screen()->availableGeometry();
    // Only the top left corner is tested, so a window larger than the remaining space may still
    // reach past the right or bottom edge.
    EXPECT_TRUE(screen.contains(dialog->frameGeometry().topLeft())) << "placed on the screen";
    EXPECT_EQ(tGetNumberOfClasses(), -2) << "prediction off";
    EXPECT_EQ(tGetCurrentClassifierOutput(outputs), -2);

    struct SpinBoxDefault {
        QSpinBox* box;
        int value, maximum;
    };
    // Columns are the box, its default and its maximum; the minimum is 0 for all five and is
    // checked in the loop. The trace adds the box's object name to a failure, as the loop's line
    // number would not tell the rows apart.
    for (const SpinBoxDefault& row : std::vector<SpinBoxDefault>{{dialog->PreOnsetSpBx, 1, 999},
                                                                 {dialog->PostOnsetSpBx, 8, 999},
                                                                 {dialog->PreOnsetPointEstimationSpBx, 1, 999},
                                                                 {dialog->HRDelaySpBx, 2, 99},
                                                                 {dialog->PostCondPointEstimationSpBx, 0, 99}}) {
        SCOPED_TRACE(row.box->objectName().toStdString());
        EXPECT_EQ(row.box->value(), row.value);
        EXPECT_EQ(row.box->minimum(), 0);
        EXPECT_EQ(row.box->maximum(), row.maximum);
    }
    EXPECT_TRUE(dialog->PointInConditionEstimationApproachGrpBx->isChecked());
    EXPECT_FALSE(dialog->TrialEstimationApproachGrpBx->isChecked());
    // This box belongs to the end-of-trial group, which is unchecked at the start. A checkable
    // QGroupBox disables its children while it is unchecked.
    EXPECT_FALSE(dialog->PreOnsetSpBx->isEnabled()) << "the unselected mode's settings are not editable";
    EXPECT_EQ(dialog->estimationMode(), RealTimeClassifierControl::EstimationMode::PredictionWithinCondition);
    EXPECT_EQ(dialog->PredictBtn->text(), QStringLiteral("Predict"));
    EXPECT_TRUE(dialog->TrainedClassifierFileEd->isReadOnly());
    EXPECT_EQ(dialog->LogPredictionsTxEd->font().family(), QStringLiteral("Courier New"));
    // The log is black on white whatever the main window's palette.
    const QImage logPicture = dialog->LogPredictionsTxEd->viewport()->grab().toImage();
    // Reading a pixel of a null image would be meaningless, so the test stops here if the grab
    // failed.
    ASSERT_FALSE(logPicture.isNull());
    // Samples a background pixel near the bottom right corner, far from where the text begins. In
    // a 400 x 200 picture that is the pixel (398, 198).
    EXPECT_EQ(logPicture.pixelColor(logPicture.width() - 2, logPicture.height() - 2), QColor(Qt::white));
    EXPECT_EQ(dialog->LogPredictionsTxEd->palette().color(QPalette::Text), QColor(Qt::black));

    // Neither training file is in the target folder: the defaults are logged, testing is impossible.
    EXPECT_EQ(
        logLines(*dialog),
        QStringList({"Can not find \"SingleTrialGLMSettings.txt\" file - assuming default settings:",
                     "Adding linear predictor:                   0", "Using trial duration for data window:      0",
                     "Data window pre-onset:                     1", "Data window post-onset:                    8",
                     "Estimating trial responses as t values", "Trial time courses will be z normalized",
                     "Voxels will be excluded (estimated value set to 0) if intensities lower than: 100", " ",
                     "Can not find \"VoxelsUsedForTraining.txt\" file - testing not possible!"}));

    // Close hides it; the command shows the same window again.
    dialog->buttonBox->button(QDialogButtonBox::Close)->click();
    EXPECT_TRUE(dialog->isHidden());
    // Comparing addresses shows that the hidden object is reused, not replaced by a new one that
    // looks the same.
    EXPECT_EQ(openWindow(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    // findChildren searches the main window's children recursively and includes hidden ones, so a
    // second instance left behind would be counted too.
    EXPECT_EQ(window->findChildren<RealTimeSVMClassificationDlg*>().size(), 1);

    // Closing the analysis deletes it; the exports see no window again.
    window->closeAnalysis();
    // The local dialog pointer dangles from here on, so the check goes through the main window's
    // member.
    EXPECT_EQ(window->realTimeSVMDlg, nullptr);
    EXPECT_EQ(tGetNumberOfClasses(), -3);
}

TEST_F(ClassifierWindow, TrainingFilesSetTheWindowAndAreReadAgainWithADocument) {
    SingleTrialGlmSettings settings;
    // The values that show up in the log differ from the defaults logged in the first test, such
    // as pre-onset 3 against 1 and post-onset 6 against 8. A window that ignored the file would
    // therefore fail.
    settings.conditionDurationForTrialWindow = true;
    settings.addedLinearPredictor = true;
    settings.preOnset = 3;
    settings.postOnset = 6;
    settings.tValues = false;
    settings.betaValues = false;
    settings.percentValues = true;
    // With normalisation off and, on the next line, an exclusion limit of 0, the log has no line
    // for either: the expected text goes straight from the percent change line to the blank one.
    settings.zNormalized = false;
    settings.intensityExclusionCriterion = 0;
    ASSERT_TRUE(writeSingleTrialGLMSettings(target(singleTrialGlmSettingsFileName), settings).ok());
    TrainingVoxels voxels;
    // The three lists run in parallel, one entry per voxel: here (1, 0, 0), (2, 4, 1) and (3, 7,
    // 4).
    voxels.x = {1, 2, 3};
    voxels.y = {0, 4, 7};
    voxels.z = {0, 1, 4};
    ASSERT_TRUE(writeTrainingVoxels(target(trainingVoxelsFileName), voxels).ok());

    RealTimeSVMClassificationDlg* dialog = openWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(
        logLines(*dialog),
        QStringList({"Loaded \"SingleTrialGLMSettings.txt\" file:", "Adding linear predictor:                   1",
                     "Using trial duration for data window:      1", "Data window pre-onset:                     3",
                     "Data window post-trial:                    6",
                     "Estimating trial responses as percent change values", " ",
                     "Loaded \"VoxelsUsedForTraining.txt\" file containing 3 voxels", " "}));
    EXPECT_TRUE(dialog->UseTrialDurationForDataWindowOp->isChecked());
    EXPECT_EQ(dialog->PostIntervalLbl->text(), QStringLiteral("Post-trial:"));
    EXPECT_EQ(dialog->PreOnsetSpBx->value(), 3);
    // The file holds one pre-onset value, and it fills the box of both modes.
    EXPECT_EQ(dialog->PreOnsetPointEstimationSpBx->value(), 3);
    EXPECT_EQ(dialog->PostOnsetSpBx->value(), 6);
    // The settings must reach the predictor as well as the widgets, since the widgets alone would
    // not show that the estimation uses them.
    EXPECT_TRUE(dialog->predictor.estimation.addLinearPredictor);
    EXPECT_TRUE(dialog->predictor.estimation.estimatePercentValues);
    EXPECT_EQ(dialog->predictor.trainingVoxels.z, QVector<int>({0, 1, 4}));

    // Line 5 back to 0: the label says "Post-onset:" again. Without a document nothing is read again.
    settings.conditionDurationForTrialWindow = false;
    ASSERT_TRUE(writeSingleTrialGLMSettings(target(singleTrialGlmSettingsFileName), settings).ok());
    // Emptied first, so that anything read by reopening the window would show up as new text.
    dialog->LogPredictionsTxEd->clear();
    openWindow();
    EXPECT_EQ(dialog->LogPredictionsTxEd->toPlainText(), QString());
    dialog->loadTrainingFiles();
    EXPECT_FALSE(dialog->UseTrialDurationForDataWindowOp->isChecked());
    EXPECT_EQ(dialog->PostIntervalLbl->text(), QStringLiteral("Post-onset:"));

    // A damaged voxel list: its reader's message, and no features to test with.
    ASSERT_TRUE(writeBytes(target(trainingVoxelsFileName), "FileVersion: 1\nNrOfVoxels: 4\n1 2 3\n"));
    dialog->LogPredictionsTxEd->clear();
    dialog->readTrainingVoxels();
    // The header announces 4 voxels but one row follows. The three voxels loaded earlier must be
    // gone too: a failed read leaves an empty list, not the previous one.
    EXPECT_EQ(dialog->predictor.trainingVoxels.size(), 0);
    EXPECT_TRUE(logLines(*dialog).last() == QStringLiteral("Testing not possible without a valid voxel list!"))
        << dialog->LogPredictionsTxEd->toPlainText().toStdString();
}

// The order of the cases counts. "Nothing chosen" needs a window that has not been given a model
// yet, and the cancelled chooser at the end relies on broken.svm being the last choice.
TEST_F(ClassifierWindow, PredictRefusesWithoutAUsableModel) {
    RealTimeSVMClassificationDlg* dialog = openWindow();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(writeBytes(target("broken.svm"), "svm_type c_svc\nkernel_type linear\nnr_class x\n"));
    // A valid model is written and then removed, so the missing file is the one reason left for
    // the refusal.
    ASSERT_FALSE(writeTwoClassModel(target("deleted.svm"), 3).isEmpty());
    ASSERT_TRUE(QFile::remove(target("deleted.svm")));
    struct Case {
        const char* name;
        QString modelPath; // the chooser's answer; empty: nothing chosen
        QString text, informative;
    };
    const std::vector<Case> cases = {
        {"nothing chosen", QString(), "No model file available!", "First train or load a SVM classifier."},
        {"deleted since it was chosen", target("deleted.svm"), "Can not find specified model file", ""},
        {"not a model", target("broken.svm"),
         QStringLiteral("The model file \"%1\" can not be used: line 3: \"x\" of \"nr_class\" is not a whole number.")
             .arg(target("broken.svm")),
         "The prediction stays off; the run goes on without it."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Drops the messages and captions of the case before, so that the count of 1 and
        // messages[0] below refer to this case.
        dialogs.clear();
        if (!row.modelPath.isEmpty()) {
            dialogs.fileAnswers = {row.modelPath};
            QTest::mouseClick(dialog->SelectTrainedClassfierFileBtn, Qt::LeftButton);
            EXPECT_EQ(dialogs.chooserCaptions, QStringList{QStringLiteral("Select SVM File")});
            // The field shows the bare file name and the tool tip carries the full path, so the
            // tool tip is what identifies the chosen file.
            EXPECT_EQ(dialog->TrainedClassifierFileEd->toolTip(), row.modelPath);
            EXPECT_EQ(dialog->TrainedClassifierFileEd->text(), QFileInfo(row.modelPath).fileName());
        }
        QTest::mouseClick(dialog->PredictBtn, Qt::LeftButton);
        // Fatal because messages[0] is read next; a failure here ends the test, including the
        // cases still to come.
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, row.text);
        EXPECT_EQ(dialogs.messages[0].informative, row.informative);
        EXPECT_FALSE(dialog->incrementalPredictionRunning());
        EXPECT_EQ(dialog->PredictBtn->text(), QStringLiteral("Predict"));
        EXPECT_EQ(tGetNumberOfClasses(), -2);
    }
    // A cancelled chooser keeps the model chosen before.
    dialogs.clear();
    // No answer is queued after the clear, which the chooser treats as cancelled.
    QTest::mouseClick(dialog->SelectTrainedClassfierFileBtn, Qt::LeftButton);
    EXPECT_EQ(dialog->TrainedClassifierFileEd->toolTip(), target("broken.svm"));
}

TEST_F(ClassifierWindow, SwitchingOffBeforeAnyPredictionSavesAnEmptyPatternFile) {
    RealTimeSVMClassificationDlg* dialog = openWindow();
    ASSERT_NE(dialog, nullptr);
    // An empty return means the model could not be written; otherwise it is the path to give the
    // chooser.
    const QString model = writeTwoClassModel(target("Model_Task-Rest.svm"), 3);
    ASSERT_FALSE(model.isEmpty());
    dialogs.fileAnswers = {model};
    QTest::mouseClick(dialog->SelectTrainedClassfierFileBtn, Qt::LeftButton);
    // Removes the lines logged on opening, so the comparison below covers just the start and stop
    // of the prediction.
    dialog->LogPredictionsTxEd->clear();

    QTest::mouseClick(dialog->PredictBtn, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Prediction starts although folder T has no voxel list and no run is open; those are not
    // conditions for switching it on.
    EXPECT_TRUE(dialog->incrementalPredictionRunning());
    EXPECT_EQ(dialog->PredictBtn->text(), QStringLiteral("Predicting..."));
    EXPECT_EQ(tGetNumberOfClasses(), 0) << "no prediction yet";
    float outputs[1] = {};
    // The codes tell "on, but nothing predicted yet" (0 classes, output -1) from "off" (-2 from
    // both).
    EXPECT_EQ(tGetCurrentClassifierOutput(outputs), -1);

    // The same button stops a running prediction, and stopping is what writes the pattern file.
    QTest::mouseClick(dialog->PredictBtn, Qt::LeftButton);
    EXPECT_FALSE(dialog->incrementalPredictionRunning());
    EXPECT_EQ(dialog->PredictBtn->text(), QStringLiteral("Predict"));
    EXPECT_EQ(logLines(*dialog),
              QStringList({"Output printed if full trial data available", " ", "Starting incremental prediction...",
                           "Incremental prediction completed.", " ",
                           "Saved estimated patterns to disk as \"OnlineClassifiedPatterns.mvp\""}));
    // The chooser made the model's folder current: the file lies beside the model.
    EXPECT_EQ(readBytes(target("OnlineClassifiedPatterns.mvp")),
              QByteArray("FileVersion:   1\n\nNrOfExemplars: 0\nNrOfFeatures:  0\n\n"));
}

// Exactly one of the two group boxes must be checked at any time, and the mode flags,
// estimationMode() and the enabled state of the settings must follow it.
TEST_F(ClassifierWindow, ModeBoxesActAsOneChoice) {
    RealTimeSVMClassificationDlg* dialog = openWindow();
    ASSERT_NE(dialog, nullptr);
    using Mode = RealTimeClassifierControl::EstimationMode;
    struct Step {
        const char* name;
        QGroupBox* clicked;
        Mode mode;
    };
    // Each box is toggled twice in a row. The second key press would uncheck an ordinary checkable
    // group box and leave no mode selected; here it must change nothing.
    const std::vector<Step> steps = {
        {"end of trial", dialog->TrialEstimationApproachGrpBx, Mode::PredictionAtEndOfTrial},
        {"end of trial again", dialog->TrialEstimationApproachGrpBx, Mode::PredictionAtEndOfTrial},
        {"TR by TR", dialog->PointInConditionEstimationApproachGrpBx, Mode::PredictionWithinCondition},
        {"TR by TR again", dialog->PointInConditionEstimationApproachGrpBx, Mode::PredictionWithinCondition},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The title's check box is toggled from the keyboard as a click on it would.
        step.clicked->setFocus();
        QTest::keyClick(step.clicked, Qt::Key_Space);
        const bool trial = step.mode == Mode::PredictionAtEndOfTrial;
        EXPECT_EQ(dialog->TrialEstimationApproachGrpBx->isChecked(), trial);
        EXPECT_EQ(dialog->PointInConditionEstimationApproachGrpBx->isChecked(), !trial);
        EXPECT_EQ(dialog->trialEstimationMode, trial);
        EXPECT_EQ(dialog->pointInConditionEstimationMode, !trial);
        EXPECT_EQ(dialog->estimationMode(), step.mode);
        EXPECT_EQ(dialog->PreOnsetSpBx->isEnabled(), trial);
        EXPECT_EQ(dialog->HRDelaySpBx->isEnabled(), !trial);
    }
    // The check box of the end-of-trial box names the post-window.
    dialog->onTrialEstimationMode();
    // The steps above end in TR by TR mode, where this check box is disabled and would ignore the
    // click, hence the switch to end-of-trial mode first. It starts unchecked, so the first click
    // turns it on and the second restores the label.
    QTest::mouseClick(dialog->UseTrialDurationForDataWindowOp, Qt::LeftButton);
    EXPECT_EQ(dialog->PostIntervalLbl->text(), QStringLiteral("Post-trial:"));
    QTest::mouseClick(dialog->UseTrialDurationForDataWindowOp, Qt::LeftButton);
    EXPECT_EQ(dialog->PostIntervalLbl->text(), QStringLiteral("Post-onset:"));
}

} // namespace
