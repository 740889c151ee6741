// The real-time classification window during a simulated 16-volume run: Record processes the run the
// scanner simulator wrote, the window predicts TR by TR, the plug-in exports and the neurofeedback
// window read its output, and the online patterns are saved at the end and checked against
// statsmodels and svm-predict.
#include "app/classify/RealTimeSVMClassificationDlg.h"
#include "app/document/QtMendrelDoc.h"
#include "app/neurofeedback/NeurofeedbackDlg.h"
#include "app/window/Kestrion.h"
#include "classify/ClassificationFiles.h"
#include "core/ByteOrder.h"
#include "pluginapi/KestrionPluginApi.h"
#include "support/FileTestSupport.h"
#include "support/MainWindowFixture.h"
#include "support/ReferenceScript.h"
#include "support/TaskProtocolText.h"
#include "support/TestPlugin.h"
#include "support/TwoClassModel.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int runVolumes = 16;

// Rest, then one trial over the 1-based volumes 10-14, rest again.
const QByteArray trialProtocol = restAndTaskPrtText("SVM run", {{1, 9}, {15, 16}}, "Task", {{10, 14}});

// One ROI over a 3 x 2 rectangle of the first slice: with it the neurofeedback window takes the run's document.
const QByteArray roiFile = "FileVersion: 4\nSaveVoxelsInROIs: 0\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\n"
                           "FromSlice: 1\nLeft: 2\nRight: 4\nTop: 3\nBottom: 4\n\n";

// Training voxels spread over the 8 x 8 x 5 volume, the task phantom's centre among them.
TrainingVoxels runVoxels() {
    TrainingVoxels voxels;
    voxels.x = {4, 3, 0, 5, 4, 7};
    voxels.y = {4, 4, 0, 3, 5, 7};
    voxels.z = {2, 2, 0, 1, 3, 4};
    return voxels;
}

// What the exports and the neurofeedback window said after one volume.
struct VolumeSeen {
    int t = -1; // 0-based
    int classes = 0;
    int output = 0;
    float firstValue = 0.0f;
    bool svmSourceOffered = false;
    bool svmSourceChosen = false;
    int feedbackLevel = 0;
    int loggedLines = 0;
};

class AfterVolume : public TestPlugin {
public:
    explicit AfterVolume(std::function<void()> hook) : hook(std::move(hook)) {}
    void after() override { hook(); }

private:
    std::function<void()> hook;
};

class ClassifierRun : public MainWindowFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainWindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(useSimulatedRun("T", runVolumes, 250, trialProtocol));
        settings.ProjectName = QStringLiteral("run1.fmr");
        writeSettingsFile("svm-1.ksr");
        makeCurrent("svm-1.ksr");
        window->recordButtonState = 1;
        writeRun();
        ASSERT_TRUE(writeBytes(dir.filePath("svm.roi"), roiFile));
        window->preLoadedROIFile = dir.filePath("svm.roi");
        ASSERT_TRUE(writeTrainingVoxels(target(trainingVoxelsFileName), runVoxels()).ok());
        model = writeTwoClassModel(target("Model_Task-Rest.svm"), runVoxels().size());
        ASSERT_FALSE(model.isEmpty());
    }

    QString target(const QString& name) const { return dir.filePath("T/" + name); }

    // Record, with a plug-in that notes what the exports and the neurofeedback window say.
    void record(RealTimeSVMClassificationDlg* dialog, NeurofeedbackDlg* feedback) {
        AfterVolume hook([=, this] {
            VolumeSeen now;
            now.t = window->currentTimePoint;
            now.classes = tGetNumberOfClasses();
            float values[1] = {0.0f};
            now.output = tGetCurrentClassifierOutput(values);
            now.firstValue = values[0];
            now.svmSourceOffered = feedback->UseSVMOutputOp->isEnabled();
            // The operator picks the classifier as soon as it is offered.
            if (now.svmSourceOffered && !feedback->UseSVMOutputOp->isChecked())
                // On its round indicator: the button is wider than its text.
                QTest::mouseClick(feedback->UseSVMOutputOp, Qt::LeftButton, {},
                                  QPoint(6, feedback->UseSVMOutputOp->height() / 2));
            now.svmSourceChosen = feedback->UseSVMOutputOp->isChecked();
            now.feedbackLevel = feedback->feedbackLevel;
            now.loggedLines = dialog->LogPredictionsTxEd->blockCount();
            seen.push_back(now);
        });
        window->plugins.insert("/plugins/after.so", &hook);
        window->currentPluginPath = "/plugins/after.so";
        window->RecordBtn->click();
        window->plugins.clear();
        window->currentPluginPath.clear();
    }

    QString model;
    std::vector<VolumeSeen> seen;
};

TEST_F(ClassifierRun, TrByTrPredictionsReachTheLogTheExportsTheFeedbackAndThePatternFile) {
    window->neurofeedbackAction->trigger();
    auto* feedback = dynamic_cast<NeurofeedbackDlg*>(window->neurofeedbackDlg);
    ASSERT_NE(feedback, nullptr);
    window->realTimeSVMAction->trigger();
    auto* dialog = dynamic_cast<RealTimeSVMClassificationDlg*>(window->realTimeSVMDlg);
    ASSERT_NE(dialog, nullptr);
    dialogs.fileAnswers = {model};
    QTest::mouseClick(dialog->SelectTrainedClassfierFileBtn, Qt::LeftButton);
    QTest::mouseClick(dialog->PredictBtn, Qt::LeftButton);
    ASSERT_TRUE(dialog->incrementalPredictionRunning());
    dialog->LogPredictionsTxEd->clear();

    record(dialog, feedback);

    ASSERT_NE(window->functionalDoc, nullptr);
    EXPECT_EQ(dialog->document, window->functionalDoc);
    EXPECT_FALSE(dialog->incrementalPredictionRunning()) << "the run's end switches the prediction off";
    EXPECT_EQ(dialog->PredictBtn->text(), QStringLiteral("Predict"));
    EXPECT_EQ(tGetNumberOfClasses(), -2);

    // The run start read the training files of the target folder; then one line per prediction.
    const QStringList log = dialog->LogPredictionsTxEd->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("Loaded \"VoxelsUsedForTraining.txt\" file containing 6 voxels")));
    QStringList predictions;
    QString classes;
    for (const QString& line : log)
        if (line.startsWith(QStringLiteral("Time point: "))) {
            predictions << line;
            classes += line.right(2).trimmed() + QLatin1Char(' ');
        }
    ASSERT_EQ(predictions.size(), 5) << log.join('\n').toStdString();
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(predictions[i].startsWith(QString::asprintf(
            "Time point: %4d  last trial onset:   10 duration:   5  condition id:  2 (Task)  predicted value: ",
            11 + i)))
            << predictions[i].toStdString();
    EXPECT_EQ(log.mid(log.size() - 3),
              QStringList({"Incremental prediction completed.", " ",
                           "Saved estimated patterns to disk as \"OnlineClassifiedPatterns.mvp\""}));

    // Per volume: a prediction at t = 11..15 only; the exports give its class and decision value,
    // and the neurofeedback thermometer shows that value on the classifier's scale.
    ASSERT_EQ(seen.size(), static_cast<size_t>(runVolumes));
    int predictionIndex = 0;
    for (const VolumeSeen& volume : seen) {
        SCOPED_TRACE("t = " + std::to_string(volume.t));
        EXPECT_TRUE(volume.svmSourceOffered) << "offered while the prediction runs";
        const bool predicted = volume.t >= 11 && volume.t <= 15;
        if (!predicted) {
            EXPECT_EQ(volume.output, volume.classes > 0 ? 0 : -1);
            if (volume.svmSourceChosen) {
                EXPECT_EQ(volume.feedbackLevel, 0) << "no prediction at this volume: the signal is 0";
            }
            continue;
        }
        EXPECT_EQ(volume.classes, 2);
        const QString& line = predictions[predictionIndex++];
        EXPECT_EQ(volume.output, line.right(2).trimmed().toInt());
        const float logged = line.section(QStringLiteral("predicted value: "), 1)
                                 .section(' ', 0, 0, QString::SectionSkipEmpty)
                                 .toFloat();
        EXPECT_NEAR(volume.firstValue, logged, 1e-5 * std::max(1.0f, std::abs(logged)));
        EXPECT_EQ(volume.output, volume.firstValue > 0 ? 1 : 2);
        if (volume.svmSourceChosen) {
            // Baseline display level 5: five boxes above the line, the full scale at 1.5.
            EXPECT_EQ(volume.feedbackLevel, static_cast<int>(std::floor(volume.firstValue / 1.5f * 5.0f + 0.5f)));
        }
    }
    EXPECT_TRUE(seen.back().svmSourceChosen);
    EXPECT_EQ(feedback->BaselineDisplayLevelSpBx->value(), 5);
    // With the prediction off, the next per-volume call takes the classifier source away.
    feedback->updateSVMOutputOption();
    EXPECT_FALSE(feedback->UseSVMOutputOp->isEnabled());
    EXPECT_FALSE(feedback->UseSVMOutputOp->isChecked());

    // A picture of the window after the run for a person to look at, when asked for.
    if (const QString shots = qEnvironmentVariable("KESTRION_TEST_SHOTS"); !shots.isEmpty() && QDir().mkpath(shots))
        dialog->grab().save(shots + "/real-time-svm-after-run.png");

    // The saved patterns: five rows, recomputed by statsmodels, classified alike by svm-predict.
    const QString online = target("OnlineClassifiedPatterns.mvp");
    EXPECT_TRUE(readBytes(online).contains("NrOfExemplars: 5\n"));
    const QtMendrelDoc& doc = *window->functionalDoc;
    QByteArray bytes;
    for (int v = 0; v < doc.NrOfVolumes; v++)
        for (qint64 i = 0; i < qint64(doc.ResolutionX) * doc.ResolutionY * doc.NrOfSlices; i++)
            appendInt16(bytes, doc.volumeData[v][i]);
    const QString volumes = dir.filePath("volumes.raw");
    ASSERT_TRUE(writeBytes(volumes, bytes));
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/classify/reference/check_online_patterns.py"),
                           {volumes,
                            QStringLiteral("%1,%2,%3,%4")
                                .arg(doc.ResolutionX)
                                .arg(doc.ResolutionY)
                                .arg(doc.NrOfSlices)
                                .arg(doc.NrOfVolumes),
                            target(trainingVoxelsFileName), online, model, classes.trimmed(), dir.path()});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

// The end-of-trial mode chosen in the window before the run: one prediction once the trial's window
// of pre 1 and post 3 volumes is complete, on the response convolved with the run's HRF.
TEST_F(ClassifierRun, EndOfTrialModePredictsOncePerTrial) {
    window->realTimeSVMAction->trigger();
    auto* dialog = dynamic_cast<RealTimeSVMClassificationDlg*>(window->realTimeSVMDlg);
    ASSERT_NE(dialog, nullptr);
    dialog->TrialEstimationApproachGrpBx->setFocus();
    QTest::keyClick(dialog->TrialEstimationApproachGrpBx, Qt::Key_Space);
    ASSERT_EQ(dialog->estimationMode(), RealTimeClassifierControl::EstimationMode::PredictionAtEndOfTrial);
    dialog->PostOnsetSpBx->setValue(3);
    dialogs.fileAnswers = {model};
    QTest::mouseClick(dialog->SelectTrainedClassfierFileBtn, Qt::LeftButton);
    QTest::mouseClick(dialog->PredictBtn, Qt::LeftButton);
    ASSERT_TRUE(dialog->incrementalPredictionRunning());
    dialog->LogPredictionsTxEd->clear();
    std::vector<int> predictedAt;
    AfterVolume hook([&] {
        if (dialog->predictor.newOutputAvailable)
            predictedAt.push_back(window->currentTimePoint);
    });
    window->plugins.insert("/plugins/after.so", &hook);
    window->currentPluginPath = "/plugins/after.so";
    window->RecordBtn->click();
    window->plugins.clear();
    window->currentPluginPath.clear();

    // Onset 10 (1-based) + post 3 - 1: the window is complete at t = 12, and the trial is done then.
    EXPECT_EQ(predictedAt, std::vector<int>{12});
    QStringList predictions;
    for (const QString& line : dialog->LogPredictionsTxEd->toPlainText().split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Time point: ")))
            predictions << line;
    ASSERT_EQ(predictions.size(), 1);
    EXPECT_TRUE(predictions[0].startsWith(
        "Time point:   12  last trial onset:   10 duration:   5  condition id:  2 (Task)  predicted value: "))
        << predictions[0].toStdString();
    EXPECT_TRUE(readBytes(target("OnlineClassifiedPatterns.mvp")).contains("NrOfExemplars: 1\nNrOfFeatures:  6\n"));
}

} // namespace
