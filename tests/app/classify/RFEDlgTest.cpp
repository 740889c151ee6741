// The RFE window as a person uses it: the choosers, the voxel estimates and split counts, the
// refusals before a run, and whole runs on a small two-class pattern file with planted voxels.
#include "app/classify/RFEDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "classify/ClassificationFiles.h"
#include "classify/RecursiveFeatureElimination.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The volume has 8 * 8 * 2 = 128 voxels, and mapValues() below derives the size of a map file's
// slices from these numbers.
constexpr int columns = 8, rows = 8, slices = 2;

// ROI voxel j at (j mod 8, j / 8, 1): 24 voxels over three rows of the second slice.
TrainingVoxels roiVoxels(int count) {
    // For example, voxel 9 gets (1, 1, 1). Everything lies in the second slice, so a mix-up of
    // slices would put weights where zeros are expected.
    TrainingVoxels voxels;
    for (int j = 0; j < count; j++) {
        voxels.x.append(j % columns);
        voxels.y.append(j / columns);
        voxels.z.append(1);
    }
    return voxels;
}

// perClass trials of labels +1 and -1 (alternating); the planted features carry +-2 on top of noise.
void writePatterns(const QString& path, int features, const std::vector<int>& planted, std::vector<double> classLabels,
                   int perClass) {
    // The fixed seed gives the same noise in each run, so the voxels that survive an elimination
    // do not vary between runs of the test.
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const int trials = perClass * static_cast<int>(classLabels.size());
    DoubleMatrix patterns(trials, features);
    DoubleVector labels(trials);
    for (int t = 0; t < trials; t++) {
        // The labels are dealt out in turn, and a label may be listed more than once to unbalance
        // the classes: {1, -1, -1} with 6 per entry gives 18 trials, 6 of +1 and 12 of -1.
        const double label = classLabels[static_cast<size_t>(t) % classLabels.size()];
        labels[t] = label;
        for (int f = 0; f < features; f++)
            patterns[t][f] = noise(generator);
        for (int f : planted)
            patterns[t][f] += label == 1.0 ? 2.0 : -2.0;
    }
    ASSERT_TRUE(writeMVPFile(path, patterns, labels).ok());
}

// Goes through the dialog's own OK button, so a run starts just as from a person's click. The
// window need not be shown for it.
void clickGo(RFEDlg& dialog) {
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
}

// The weight map's values of a maps file of one map.
std::vector<float> mapValues(const QString& path) {
    // The values are read from the end of the file, so the length of the header need not be known.
    // A slice takes 2 + 64 * 4 = 258 bytes, the map 516; the first 2 bytes of each slice are
    // skipped. A file that is too short gives an empty vector, which the caller's size check
    // catches.
    const QByteArray bytes = readBytes(path);
    const qsizetype sliceBytes = 2 + columns * rows * 4;
    std::vector<float> values;
    if (bytes.size() < slices * sliceBytes)
        return values;
    const char* start = bytes.constData() + bytes.size() - slices * sliceBytes;
    for (int s = 0; s < slices; s++)
        for (int i = 0; i < columns * rows; i++)
            values.push_back(qFromLittleEndian<float>(start + s * sliceBytes + 2 + i * 4));
    return values;
}

// The document is declared before the dialog that points to it, so the dialog is destroyed first.
class RFEWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        roiPath = dir.filePath(QStringLiteral("area.roi"));
        // Just a name at this point: tests that start a run write the pattern file with
        // writePatterns(), and choosing it works without the file being there.
        mvpPath = dir.filePath(QStringLiteral("Train_ROI 1_A-B_20-20.mvp"));
        ASSERT_TRUE(writeBytes(roiPath, rfeRoiFileText(roiVoxels(24), columns, rows, slices)));
        document.ResolutionX = columns;
        document.ResolutionY = rows;
        document.NrOfSlices = slices;
        document.fmrFilePath = dir.filePath(QStringLiteral("run.fmr"));
        dialog.document = &document;
    }

    // The answers are used up in the order of the clicks, ROI file first and then patterns, so the
    // two lists have to stay in step.
    void chooseFiles() {
        dialogs.fileAnswers = {roiPath, mvpPath};
        dialog.SelectRFEROIFileBtn->click();
        dialog.SelectRFETrainingDataFileBtn->click();
    }

    QTemporaryDir dir;
    QString roiPath, mvpPath;
    RecordingDialogHandler dialogs;
    QtMendrelDoc document;
    RFEDlg dialog;
};

TEST_F(RFEWindow, ChoosersFillTheFieldsAndCancelKeepsThem) {
    // No answer is queued, which counts as a cancelled chooser.
    dialog.SelectRFEROIFileBtn->click(); // cancelled
    dialog.SelectRFETrainingDataFileBtn->click();
    EXPECT_TRUE(dialog.RFEROIFileEd->text().isEmpty());
    EXPECT_TRUE(dialog.RFETrainingDataFileEd->toolTip().isEmpty());
    EXPECT_EQ(dialog.nrOfROIVoxels, 0);
    EXPECT_EQ(dialogs.chooserCaptions, QStringList({"Open ROI File", "Select MVP File"}));

    chooseFiles();
    EXPECT_EQ(dialog.RFEROIFileEd->text(), "area.roi");
    EXPECT_EQ(dialog.RFEROIFileEd->toolTip(), roiPath);
    EXPECT_EQ(dialog.RFETrainingDataFileEd->text(), "Train_ROI 1_A-B_20-20.mvp");
    EXPECT_EQ(dialog.RFETrainingDataFileEd->toolTip(), mvpPath);
    EXPECT_EQ(dialog.nrOfROIVoxels, 24);
    // Voxel 9 is the second voxel of the second row, (1, 1), so this checks that x and y are not
    // exchanged or shifted.
    EXPECT_EQ(dialog.roiVoxelX[9], 1);
    EXPECT_EQ(dialog.roiVoxelY[9], 1);
    EXPECT_EQ(dialog.FinalNrOfVoxelsEd->text(), "5"); // 24 voxels at 20 % in 10 steps, as the run rounds

    // A broken ROI file: the reader's warning, and the fields keep the earlier file.
    const QString broken = dir.filePath(QStringLiteral("broken.roi"));
    ASSERT_TRUE(writeBytes(broken, "FileVersion: 9\n"));
    dialogs.clear();
    dialogs.fileAnswers = {broken};
    dialog.SelectRFEROIFileBtn->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialog.RFEROIFileEd->toolTip(), roiPath);
    EXPECT_EQ(dialog.nrOfROIVoxels, 24);
}

// The voxel number is set directly, so no ROI file is needed. Besides the estimates, the test
// covers the limits shown beside the boxes when too few voxels would remain.
TEST_F(RFEWindow, SplitsAndVoxelEstimatesFollowTheControls) {
    EXPECT_EQ(dialog.NrOfTotalSplitsEd->text(), "50");
    dialog.NrOfSecondLevelFoldsSpBx->setValue(4);
    // Four second-level folds give 40 splits in total, ten for each of them.
    EXPECT_EQ(dialog.NrOfTotalSplitsEd->text(), "40");

    struct Case {
        std::string name;
        int roiVoxels;
        bool univariate;
        double univariatePercent, finalPercent;
        int steps;
        QString afterUnivariate, univariateLimit, afterElimination, finalLimit;
    };
    // Each step multiplies by the step-th root of the percentage and rounds: 100 voxels at 20 % in
    // ten steps go 85, 72, 61, 52, 44, 37, 31, 26, 22, 19, but in three steps 58, 34, 20.
    // Pre-selection cuts off instead: 8 % of 120 is 9.6 and counts as 9. A limit is the smallest
    // percentage that still leaves 10 or 2 voxels; 2 % of 100 ends at 2 voxels, 1 % at 1.
    const std::vector<Case> cases = {
        {"the run's level rounding", 100, false, 33.0, 20.0, 10, "", "", "19", "min. 2 % (2 voxels)"},
        {"fewer steps", 100, false, 33.0, 20.0, 3, "", "", "20", "min. 2 % (2 voxels)"},
        {"pre-selection then elimination", 120, true, 50.0, 20.0, 10, "60", "min. 8.4 % (10 voxels)", "12",
         "min. 3 % (2 voxels)"},
        {"pre-selection keeps too few", 120, true, 8.0, 20.0, 10, "9", "Too few: min. 8.4 % (10 voxels)", "3",
         "min. 6 % (2 voxels)"},
        {"elimination keeps too few", 100, false, 33.0, 1.5, 10, "", "", "1", "Too few: min. 2 % (2 voxels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        dialog.nrOfROIVoxels = c.roiVoxels;
        dialog.NrOfEliminationStepsSpBx->setValue(c.steps);
        // The box is first put in the opposite state so that the click lands in the wanted one,
        // whatever the case before left. Without it, a click would turn a box that is already
        // right into the wrong state.
        dialog.UseUnivariateFeatureSelectionOp->setChecked(!c.univariate);
        dialog.UseUnivariateFeatureSelectionOp->click();
        EXPECT_EQ(dialog.UnivReducedVoxelsPercDSpBx->isEnabled(), c.univariate);
        EXPECT_EQ(dialog.NrOfVoxelsAfterUnivSelectionEd->isEnabled(), c.univariate);
        dialog.UnivReducedVoxelsPercDSpBx->setValue(c.univariatePercent);
        dialog.FinalNrOfVoxelsSpBx->setValue(c.finalPercent);
        EXPECT_EQ(dialog.NrOfVoxelsAfterUnivSelectionEd->text(), c.afterUnivariate);
        EXPECT_EQ(dialog.UnivariateLimitLbl->text(), c.univariateLimit);
        EXPECT_EQ(dialog.FinalNrOfVoxelsEd->text(), c.afterElimination);
        EXPECT_EQ(dialog.FinalNrOfVoxelsLimitLbl->text(), c.finalLimit);
        EXPECT_TRUE(dialogs.messages.isEmpty()) << "the limits stand beside the boxes, no message box";
    }
    EXPECT_EQ(dialog.NrOfTotalSplitsEd->text(), "40");
}

TEST_F(RFEWindow, ATypedPercentageCountsWhenItsEditIsFinished) {
    dialog.nrOfROIVoxels = 100;
    // Assigning the voxel number directly notifies no one, so the fields have to be refreshed by
    // hand.
    dialog.updateVoxelCounts();
    ASSERT_EQ(dialog.FinalNrOfVoxelsEd->text(), "19");
    QLineEdit* edit = dialog.FinalNrOfVoxelsSpBx->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("15"));
    EXPECT_EQ(dialog.FinalNrOfVoxelsEd->text(), "19") << "nothing counts while typing";
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Return ends this edit and the keypad's Enter the next one, so both ways of finishing are
    // covered.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(dialog.FinalNrOfVoxelsSpBx->value(), 15.0);
    EXPECT_EQ(dialog.FinalNrOfVoxelsEd->text(), "15");

    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("60"));
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_DOUBLE_EQ(dialog.FinalNrOfVoxelsSpBx->value(), 60.0);
    // 60 % of 100 comes out as 61 and not 60, because the count is rounded after each of the ten
    // steps.
    EXPECT_EQ(dialog.FinalNrOfVoxelsEd->text(), "61");
    EXPECT_EQ(dialog.FinalNrOfVoxelsLimitLbl->text(), "min. 2 % (2 voxels)");

    // Arrow steps count at once, also below the limit, and still no box.
    dialog.FinalNrOfVoxelsSpBx->setValue(2.0);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(dialog.FinalNrOfVoxelsSpBx->value(), 1.0);
    EXPECT_EQ(dialog.FinalNrOfVoxelsEd->text(), "1");
    EXPECT_EQ(dialog.FinalNrOfVoxelsLimitLbl->text(), "Too few: min. 2 % (2 voxels)");
    EXPECT_TRUE(dialogs.messages.isEmpty());

    if (qEnvironmentVariableIsSet("KESTRION_SNAPSHOT_DIR"))
        dialog.grab().save(qEnvironmentVariable("KESTRION_SNAPSHOT_DIR") + QStringLiteral("/rfe-limit.png"));
}

// The same pattern path is rewritten for each case after it was chosen once, so the run has to
// read the file when it is started and not when it is chosen.
TEST_F(RFEWindow, RefusalsStopBeforeAnyFileIsWritten) {
    struct Case {
        std::string name;
        std::vector<double> classLabels;
        int perClass;
        int firstLevelFolds;
        QString text, informative;
    };
    const QString twoClasses = "At present RFE only works for learning tasks with 2 classes.";
    // The first three cases have at least 6 trials per class for 5 folds, so they can not be
    // refused for too few trials. The last has two equal classes and fails on the folds alone,
    // with 4 trials for 5.
    const std::vector<Case> cases = {
        {"one class", {1.0}, 10, 5, "Not enough classes for RFE", twoClasses},
        {"three classes", {1.0, 2.0, 3.0}, 6, 5, "Too many classes for RFE", twoClasses},
        {"unequal classes",
         {1.0, -1.0, -1.0},
         6,
         5,
         "Unequal number of trials (6/12) per class!",
         "At present, RFE requires an equal number of trials per classs"},
        {"more folds than trials",
         {1.0, -1.0},
         4,
         5,
         "Can not continue!",
         "Not enough trials (4 / 4) for learning when using \"5\" first-level folds"},
    };
    chooseFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePatterns(mvpPath, 24, {0}, c.classLabels, c.perClass);
        dialog.NrOfFirstLevelFoldsSpBx->setValue(c.firstLevelFolds);
        dialogs.clear();
        clickGo(dialog);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
        EXPECT_EQ(dialogs.messages[0].text, c.text);
        EXPECT_EQ(dialogs.messages[0].informative, c.informative);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({"*.vom", "*.mps"}, QDir::Files), QStringList());
    // The log is still empty after four refusals, so the checks come before the first line of a
    // run.
    EXPECT_TRUE(dialog.LogTxEd->toPlainText().isEmpty());

    // No pattern file chosen: the run says where to get one.
    RFEDlg empty;
    dialogs.clear();
    clickGo(empty);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "MVP file with training data not found!");
}

TEST_F(RFEWindow, RunWritesTheFinalVoxelsAndTheWeightMap) {
    // Voxels 3, 10 and 17 lie at (3, 0), (2, 1) and (1, 2), one in each row of the ROI, and 20
    // trials per class make their response stand out from the noise.
    writePatterns(mvpPath, 24, {3, 10, 17}, {1.0, -1.0}, 20);
    chooseFiles();
    dialog.NrOfEliminationStepsSpBx->setValue(4);
    dialog.FinalNrOfVoxelsSpBx->setValue(25.0);
    dialogs.clear();
    QSignalSpy replaced(&dialog, &RFEDlg::documentMapsReplaced);
    clickGo(dialog);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // 24 voxels at 25 % in four steps: 24 -> 17 -> 12 -> 8 -> 6.
    const QString vomPath = dir.filePath(QStringLiteral("area_RFE-4_V-6.vom"));
    // The name carries the number of levels and the voxels of the last one. The file itself can
    // hold more than 6 voxels, since the voxels kept in the different folds are merged; later
    // checks therefore use kept.size().
    const QString finalRoi = dir.filePath(QStringLiteral("area_RFE-4_V-6.roi"));
    EXPECT_TRUE(QFileInfo::exists(vomPath));
    TrainingVoxels kept;
    ASSERT_TRUE(readRoiFileVoxels(finalRoi, kept).ok());
    for (int planted : {3, 10, 17}) {
        const TrainingVoxels roi = roiVoxels(24);
        bool found = false;
        // Comparing x and y is enough to identify a voxel, because the whole ROI lies in one
        // slice.
        for (int i = 0; i < kept.size(); i++)
            found = found || (kept.x[i] == roi.x[planted] && kept.y[i] == roi.y[planted]);
        EXPECT_TRUE(found) << "planted voxel " << planted;
    }
    EXPECT_TRUE(dialog.LogTxEd->toPlainText().contains("No. of unique voxels merged over folds"));

    // The map: +-10 at the strongest voxel, the kept voxels non-zero, zero everywhere else.
    ASSERT_EQ(dialog.weightMapFile, dir.filePath(QStringLiteral("run_svm-weights.mps")));
    const std::vector<float> values = mapValues(dialog.weightMapFile);
    // Stops the test if the file was too short, before the values are indexed below.
    ASSERT_EQ(values.size(), static_cast<size_t>(columns * rows * slices));
    float strongest = 0;
    int nonZero = 0;
    for (float v : values) {
        strongest = std::max(strongest, std::fabs(v));
        nonZero += v != 0.0f ? 1 : 0;
    }
    EXPECT_EQ(strongest, 10.0f);
    EXPECT_EQ(nonZero, kept.size());
    // Counting the non-zero values does not show where they are, so each kept voxel is looked up
    // too. Slices come first, then rows, then columns: (1, 1, 1) is value (1 * 8 + 1) * 8 + 1 =
    // 73.
    for (int i = 0; i < kept.size(); i++)
        EXPECT_NE(values[static_cast<size_t>((kept.z[i] * rows + kept.y[i]) * columns + kept.x[i])], 0.0f);
    EXPECT_TRUE(dialog.LogTxEd->toPlainText().endsWith("SVM weights map: " + dialog.weightMapFile));
    // The same map is the document's one map, under the contrast "SVM Weights".
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(document.ContrastNames, QStringList{"SVM Weights"});
    EXPECT_EQ(document.contrastSelected, QVector<int>{3});
    ASSERT_NE(document.mapValues, nullptr);
    // The map in memory has to equal the one in the file value for value, so both come from the
    // same scaled weights.
    EXPECT_EQ(std::vector<float>(document.mapValues, document.mapValues + values.size()), values);

    // The generalisation plot: its own window with the levels' title.
    QDialog* plot = dialog.findChild<QDialog*>(QStringLiteral("RFEGeneralizationPlot"));
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->windowTitle(), "Generalization Results for Initial Voxel Set and 4 RFE Levels");
    if (qEnvironmentVariableIsSet("KESTRION_SNAPSHOT_DIR")) {
        const QString folder = qEnvironmentVariable("KESTRION_SNAPSHOT_DIR");
        dialog.show();
        dialog.grab().save(folder + QStringLiteral("/rfe-window.png"));
        plot->grab().save(folder + QStringLiteral("/rfe-generalization.png"));
    }
}

// The ROI file is left out on purpose of the chooser answers. A "No" to the question ends the run
// before anything is logged; a "Yes" lets the elimination and its plot go ahead and stops where
// voxel coordinates are needed for the output files.
TEST_F(RFEWindow, WithoutTheRoiFileTheRunEndsAfterThePlot) {
    writePatterns(mvpPath, 24, {3}, {1.0, -1.0}, 10);
    dialogs.fileAnswers = {mvpPath};
    dialog.SelectRFETrainingDataFileBtn->click();
    dialog.NrOfEliminationStepsSpBx->setValue(2);

    dialogs.yesNoAnswers = {false};
    clickGo(dialog);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Question);
    EXPECT_TRUE(dialog.LogTxEd->toPlainText().isEmpty());

    // The recorded question is dropped and a new answer queued, so the two messages counted below
    // belong to the second click.
    dialogs.clear();
    dialogs.yesNoAnswers = {true};
    clickGo(dialog);
    ASSERT_EQ(dialogs.messages.size(), 2); // the question, then the reader's error
    EXPECT_EQ(dialogs.messages[1].kind, MessageKind::Warning);
    EXPECT_TRUE(dialog.LogTxEd->toPlainText().endsWith("No matching ROI file found"));
    EXPECT_NE(dialog.findChild<QDialog*>(QStringLiteral("RFEGeneralizationPlot")), nullptr);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.vom", "*.mps", "*_RFE-*"}, QDir::Files), QStringList());
}

} // namespace
