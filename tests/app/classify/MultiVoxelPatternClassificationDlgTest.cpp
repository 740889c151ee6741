// The offline classification window as a person uses it: the lists and options it is opened with,
// the choosers and file lists, its refusals, and the whole way from a finished run with planted
// Face and House responses through trial maps and a pattern file to a trained classifier, its weight
// map in the document and a test on the same patterns.
#include "app/classify/MultiVoxelPatternClassificationDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "app/plots/MatrixPlotter.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "classify/ClassificationFiles.h"
#include "core/formats/StcFile.h"
#include "support/FileTestSupport.h"
#include "support/FmrTestFiles.h"
#include "support/PixelTestSupport.h"
#include "support/PlantedTrialRun.h"
#include "support/RecordingDialogHandler.h"
#include "support/TaskProtocolText.h"
#include "support/TwoClassModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {
namespace mvpc {

// The grid holds 6 * 6 * 2 = 72 voxels per volume, 36 of them in a slice, so the 16 voxels of ROI
// 1 and the 12 planted ones all lie in the first slice. The number of volumes also decides how
// many trials writeDataSet() plants, and so the trial counts expected in messages, logs and file
// names further down.
constexpr int columns = 6, rows = 6, slices = 2, volumes = 160;

// Each pair is the first and last volume of one interval. They are added in the order given,
// without sorting: the first opening case passes {20, 22} before {10, 12}, so the onsets have to
// be put in order before distances between them mean anything.
ProtocolCondition condition(const QString& name, const std::vector<std::pair<int, int>>& intervals) {
    ProtocolCondition c;
    c.name = name;
    for (const auto& [from, to] : intervals)
        c.addInterval(from, to);
    return c;
}

// The texts come in row order, so a comparison with a literal list checks the order and the number
// of rows as well as the wording.
QStringList itemTexts(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); row++)
        texts << list->item(row)->text();
    return texts;
}

// Walking the rows from the top gives ascending row numbers whatever order they were selected in,
// so the result can be compared directly with a literal such as {1, 2}.
std::vector<int> selectedRows(const QListWidget* list) {
    std::vector<int> selected;
    for (int row = 0; row < list->count(); row++)
        if (list->item(row)->isSelected())
            selected.push_back(row);
    return selected;
}

// A click on a check box's or radio button's indicator, where a person clicks.
void clickIndicator(QWidget* button) {
    // The point lies 6 pixels from the left edge at half height. The middle of a widely stretched
    // button would be a poor target: it can lie beyond the label, and Qt does not toggle a check
    // box there.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

QStringList comboTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); i++)
        texts << box->itemText(i);
    return texts;
}

// GoogleTest builds a new fixture for each test, so folder, document and window start fresh.
// Members are destroyed in reverse order of declaration: the window goes first, then the handler
// that records its message boxes and choosers, and the temporary folder last.
class ClassificationWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousFolder = QDir::currentPath();
        document = new QtMendrelDoc;
        document->ResolutionX = columns;
        document->ResolutionY = rows;
        document->NrOfSlices = slices;
        document->NrOfVolumes = volumes;
        // No run.fmr is written. The path still matters, because the weight map is expected beside
        // it under its base name, as run_svm-weights.mps.
        document->fmrFilePath = dir.filePath(QStringLiteral("run.fmr"));
        // Two ROIs: 16 voxels of the first slice (the 12 planted and 4 others), and 3 voxels.
        for (int count : {16, 3}) {
            auto* roi = new TimeCoursePlotDlg;
            for (int v = 0; v < count; v++) {
                // Voxel v sits at (v mod 6, v / 6, 0), for example voxel 8 at (2, 1, 0). With the
                // slice fixed at 0, v is also the voxel's index in a whole map, which lets the
                // weight map test compare document->mapValues[v] with the ROI by plain index.
                roi->voxelX << v % columns;
                roi->voxelY << v / columns;
                roi->voxelZ << 0;
            }
            roi->nrOfVoxels[0] = count;
            document->roiPlots.append(roi);
        }
        // The count is kept beside the list of plots and has to equal its length, here two.
        document->NrOfROIs = 2;
        dialog.document = document;
    }
    // Choosers move the current folder into the temporary one, so the old folder is restored
    // before that one is removed. The ROI plots were created here without a parent; they are
    // deleted here, and the list is emptied so that the document is not destroyed with dangling
    // pointers in it.
    void TearDown() override {
        QDir::setCurrent(previousFolder);
        qDeleteAll(document->roiPlots);
        document->roiPlots.clear();
        delete document;
    }

    // The condition count is a field of its own, so it is set together with the vector. Changing
    // one without the other would leave the document inconsistent for the next init().
    void setRunProtocol(const std::vector<ProtocolCondition>& conditions) {
        document->conditions = conditions;
        document->NrOfConditions = static_cast<int>(conditions.size());
    }

    // The data set "name.fmr" with its time courses and a protocol of Rest, Face and House (the
    // header names the protocol by headerProtocol, "name.prt" in the folder when empty).
    QString writeDataSet(const QString& name, const QString& headerProtocol = QString()) {
        // Onsets run 6, 14, 22 and so on in steps of 8 while onset + 10 < 160. The last is 142,
        // which makes 18 one-volume trials. Even k goes to Face and odd k to House, so each class
        // gets 9 trials and the two alternate in time.
        std::vector<std::pair<int, int>> faceBlocks, houseBlocks;
        for (int onset = 6, k = 0; onset + 10 < volumes; onset += 8, k++)
            (k % 2 == 0 ? faceBlocks : houseBlocks).push_back({onset, onset});
        const ProtocolCondition face = condition(QStringLiteral("Face"), faceBlocks);
        const ProtocolCondition house = condition(QStringLiteral("House"), houseBlocks);
        const QString prt = dir.filePath(name + QStringLiteral(".prt"));
        // The checks in this helper are EXPECT and not ASSERT because it returns a value:
        // GoogleTest's ASSERT macros return from the function without one and compile only in
        // functions returning void.
        EXPECT_TRUE(writeBytes(prt, volumesPrtText("faces", {{"Rest", {{1, 5}}, "160 160 160"},
                                                             {"Face", faceBlocks, "255 0 0"},
                                                             {"House", houseBlocks, "0 0 255"}})));
        FmrProjectFields fields = fmrTestRun();
        fields.NrOfVolumes = volumes;
        fields.NrOfSlices = slices;
        fields.ResolutionX = columns;
        fields.ResolutionY = rows;
        fields.Prefix = name;
        // With the default argument the header holds the full path of the protocol just written. A
        // caller's own path replaces it in the header alone; the protocol file itself is still
        // written as name.prt in the folder.
        fields.ProtocolFile = headerProtocol.isEmpty() ? prt : headerProtocol;
        const QString fmr = dir.filePath(name + QStringLiteral(".fmr"));
        EXPECT_TRUE(writeBytes(fmr, formatFmrFile(fields)));
        // Face raises voxels 0..5 and House voxels 6..11 for four volumes from two after the onset.
        const std::vector<std::vector<uint16_t>> store =
            plantedTrialVolumes(face, house, volumes, columns * rows * slices, PlantedResponse{25.0, 2, 5, 3.0, 5});
        // The writer takes an array with one pointer per volume. The pointers refer to the buffers
        // inside store, which therefore has to stay alive and unchanged until writeStcFile() has
        // returned.
        std::vector<const uint16_t*> pointers;
        for (const auto& volume : store)
            pointers.push_back(volume.data());
        EXPECT_EQ(writeStcFile(dir.filePath(name + QStringLiteral(".stc")), pointers.data(), slices, volumes, rows,
                               columns, {}, nullptr),
                  StcStatus::Ok);
        return fmr;
    }

    // Returns the whole log since the window was made or the log was last cleared. Tests of a
    // single step therefore look at its end or clear it first.
    QString log() const { return dialog.LogPredictionsTxEd->toPlainText(); }

    QTemporaryDir dir;
    QString previousFolder;
    RecordingDialogHandler dialogs;
    QtMendrelDoc* document = nullptr;
    MultiVoxelPatternClassificationDlg dialog;
};

// One window is reused for three protocols, so init() has to replace its lists and not append to
// them. The expected post-onset value is the shortest distance between the counted onsets, minus
// the pre-onset volumes, minus one.
TEST_F(ClassificationWindow, OpeningFillsTheListsAndTheTrialWindow) {
    EXPECT_EQ(dialog.windowTitle(), " Multi-Voxel Pattern Classification");
    EXPECT_EQ(dialog.MVPAnalysisTabWdg->count(), 3);
    EXPECT_EQ(dialog.MVPAnalysisTabWdg->tabText(1), "Train SVM Classifier");
    EXPECT_EQ(dialog.MVPAnalysisTabWdg->currentIndex(), 0);
    EXPECT_EQ(comboTexts(dialog.KernelsCmBx), (QStringList{"Linear", "RBF", "Polynomial"}));
    EXPECT_FALSE(dialog.MultiClassOp->isEnabled());
    EXPECT_FALSE(dialog.NFoldCrossValidationOp->isEnabled());

    const ProtocolCondition rest = condition(QStringLiteral("Rest"), {{0, 9}});
    // A case gives the document's protocol and the pre-onset value, then the condition rows init()
    // should select and the post-onset value it should suggest.
    struct Case {
        std::string name;
        std::vector<ProtocolCondition> protocol;
        int pre;
        std::vector<int> selected;
        int post;
    };
    // First case: onsets 10, 20, 28, 40 lie 10, 8 and 12 apart, so 8 - 2 - 1 = 5; the window of
    // onset 20 ends at 25 and that of 28 starts at 26. Third case: 17 - 10 = 7 gives 7 - 0 - 1 =
    // 6. In the second, Rest at 0 and A at 30 do not count as a distance, which would give 27; 999
    // is expected instead.
    const std::vector<Case> cases = {
        {"onsets 10, 20, 28, 40",
         {rest, condition("A", {{20, 22}, {10, 12}}), condition("B", {{28, 30}, {40, 41}})},
         2,
         {1, 2},
         5},
        {"two conditions, one trial", {rest, condition("A", {{30, 35}})}, 2, {0, 1}, 999},
        {"five conditions, pre 0",
         {rest, condition("A", {{10, 11}}), condition("B", {{17, 18}}), condition("C", {{30, 31}}),
          condition("D", {{37, 38}})},
         0,
         {1, 2},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRunProtocol(c.protocol);
        // The pre-onset value has to be set before init(), because the suggested post-onset value
        // is reduced by it.
        dialog.PreOnsetSpBx->setValue(c.pre);
        dialog.init();
        EXPECT_EQ(dialog.ConditionsLsWdg->count(), static_cast<int>(c.protocol.size()));
        // With three or more conditions rows 1 and 2 are selected, which passes over the leading
        // Rest; with just two conditions both are selected, Rest included.
        EXPECT_EQ(selectedRows(dialog.ConditionsLsWdg), c.selected);
        EXPECT_EQ(dialog.PostOnsetSpBx->value(), c.post);
    }
    EXPECT_EQ(itemTexts(dialog.VOIsLsWdg), (QStringList{"ROI 1  (16 voxels)", "ROI 2  (3 voxels)"}));
    EXPECT_EQ(selectedRows(dialog.VOIsLsWdg), std::vector<int>{0});

    // Without a document nothing is refilled.
    dialog.document = nullptr;
    // The list is emptied first so that a refill would be noticed; with the old rows left in place
    // the count could not tell the two apart.
    dialog.VOIsLsWdg->clear();
    dialog.init();
    EXPECT_EQ(dialog.VOIsLsWdg->count(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The clicks depend on each other: every option is toggled from the state the clicks before it
// left, so a step can not be moved or removed on its own.
TEST_F(ClassificationWindow, OptionsFollowEachOther) {
    dialog.show();
    // Percent betas switch z normalization off; t values let it be switched on again.
    clickIndicator(dialog.CreateSingleTrialEstimatesAsPercBetasOp);
    // Going back to t values enables the box again but does not bring back its check mark, so z
    // normalization stays off until someone switches it on.
    EXPECT_FALSE(dialog.zNormalizationOp->isChecked());
    EXPECT_FALSE(dialog.zNormalizationOp->isEnabled());
    clickIndicator(dialog.CreateSingleTrialEstimatesAsTsOp);
    EXPECT_TRUE(dialog.zNormalizationOp->isEnabled());
    EXPECT_FALSE(dialog.zNormalizationOp->isChecked());

    clickIndicator(dialog.UseConditionDurationForTrialWindowOp);
    EXPECT_EQ(dialog.PostIntervalLbl->text(), "Post-trial:");
    EXPECT_FALSE(dialog.AutoSuggestWindowBtn->isEnabled());
    // Toggling the option writes a new post value each time, 6 with the condition's duration in
    // use and 22 without it. Neither is derived from a protocol here, since this test has not
    // filled the lists.
    EXPECT_EQ(dialog.PostOnsetSpBx->value(), 6);
    clickIndicator(dialog.UseConditionDurationForTrialWindowOp);
    EXPECT_EQ(dialog.PostIntervalLbl->text(), "Post-onset:");
    EXPECT_TRUE(dialog.AutoSuggestWindowBtn->isEnabled());
    EXPECT_EQ(dialog.PostOnsetSpBx->value(), 22);

    // The option is disabled when the window opens, and a disabled button ignores clicks, so it is
    // enabled by hand to reach its effect on the two class choosers.
    dialog.MultiClassOp->setEnabled(true);
    dialog.MVPAnalysisTabWdg->setCurrentIndex(1);
    clickIndicator(dialog.MultiClassOp);
    EXPECT_FALSE(dialog.SelectedClass1CmBx->isEnabled());
    EXPECT_FALSE(dialog.SelectedClass2CmBx->isEnabled());
    clickIndicator(dialog.MultiClassOp);
    EXPECT_TRUE(dialog.SelectedClass2CmBx->isEnabled());

    // The log: values right-aligned in six characters after a blank; a matrix whose values and
    // the blank after each fill 12 characters apiece.
    const float row[] = {0.0f, 1.5f};
    dialog.logFloatRow(row, 2);
    const double matrix[] = {1.0, -1.0, 0.25, 1.0};
    // The four numbers are read row by row: 1 and -1 form the first line, 0.25 and 1 the second. A
    // line holding a single blank separates the title from what was logged before.
    dialog.logMatrix(matrix, 2, 2, QStringLiteral("Title:"));
    const QString blank(12, ' ');
    EXPECT_EQ(log(), QStringLiteral("      0    1.5\n \nTitle:\n") + QStringLiteral("1").rightJustified(12) + blank +
                         QStringLiteral("-1").rightJustified(12) + blank + '\n' +
                         QStringLiteral("0.25").rightJustified(12) + blank + QStringLiteral("1").rightJustified(12) +
                         blank);
    // The fields a person reads are white.
    EXPECT_EQ(pixelOf(dialog.ConditionsLsWdg->grab().toImage(), 10, 10), (Rgb{255, 255, 255}));
}

TEST_F(ClassificationWindow, ChoosersListEachFileOnce) {
    // The header of this data set holds the protocol's full path, so its tooltip is expected to be
    // that path, in contrast to the second data set below.
    const QString first = writeDataSet(QStringLiteral("run1"));
    // The second data set's header names its protocol in a folder that does not exist here: the
    // protocol of that name in the current folder is taken.
    const QString second = writeDataSet(QStringLiteral("run2"), QStringLiteral("C:/old/run2.prt"));
    QTemporaryDir elsewhere;
    // Starting from an unrelated folder proves that it is the chooser that moves the current
    // folder to the data set. That move is also what lets the second protocol be found by its bare
    // name.
    QDir::setCurrent(elsewhere.path());

    // Each click on a chooser takes the next answer. Several files are joined by line breaks and
    // an empty answer is a cancel. The first answer names run1 twice and the third names it again
    // beside run2, so both kinds of duplicate have to be dropped.
    dialogs.fileAnswers = {first + '\n' + first, QString(), first + '\n' + second};
    dialog.AddTCDataBtn->click();
    EXPECT_EQ(dialog.timeCourseFiles, QStringList{first});
    EXPECT_EQ(QDir::currentPath(), QFileInfo(first).absolutePath());
    EXPECT_EQ(dialog.InputProtocolEd->text(), "run1.prt");
    EXPECT_EQ(dialog.InputProtocolEd->toolTip(), dir.filePath(QStringLiteral("run1.prt")));
    EXPECT_EQ(itemTexts(dialog.ConditionsLsWdg), (QStringList{"Rest", "Face", "House"}));
    EXPECT_EQ(selectedRows(dialog.ConditionsLsWdg), (std::vector<int>{1, 2}));
    dialog.AddTCDataBtn->click(); // cancelled
    dialog.AddTCDataBtn->click();
    EXPECT_EQ(dialog.timeCourseFiles, (QStringList{first, second}));
    EXPECT_EQ(itemTexts(dialog.InputTCDataLsWdg), (QStringList{"run1.fmr", "run2.fmr"}));
    // The data set added last becomes the current row, and the protocol field follows it.
    EXPECT_EQ(dialog.InputTCDataLsWdg->currentRow(), 1);
    // The bare name shows that the path from the header, in a folder that does not exist, was
    // given up for the file in the current folder. Such a relative name holds good only while the
    // current folder stays the same.
    EXPECT_EQ(dialog.InputProtocolEd->toolTip(), "run2.prt");
    // The cancelled chooser counts too, which makes three captions for two successful choices.
    EXPECT_EQ(dialogs.chooserCaptions, QStringList(3, QStringLiteral("Select One or More FMR Files")));

    // "Auto" over both data sets: distances of 8 only, so no message.
    dialog.PreOnsetSpBx->setValue(1);
    dialog.AutoSuggestWindowBtn->click();
    // The shortest distance 8 less one pre-onset volume less one gives 6. Each data set has 18
    // onsets and so 17 distances, which makes the frequency 2 * 17 = 34; the step from the end of
    // one run to the start of the next is not counted.
    EXPECT_EQ(dialog.PostOnsetSpBx->value(), 6);
    EXPECT_TRUE(log().endsWith("Histogram of distances (intervals) between consecutive trial onsets:\n"
                               "Interval: 8  Frequency: 34"));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // The file fields show the file name and keep the path in the tooltip.
    dialogs.fileAnswers = {dir.filePath("a.mvp"), dir.filePath("b.svm"), dir.filePath("c.svm")};
    // None of the three files exists. Choosing one just fills its field; a file is opened when a
    // later step needs it.
    dialog.SelectROITrainingDataFileBtn->click();
    dialog.SelectModelFileBtn->click();
    dialog.SelectTrainedClassfierFileBtn->click();
    EXPECT_EQ(dialog.ROITrainingDataFileEd->text(), "a.mvp");
    EXPECT_EQ(dialog.TrainedModelFileEd->toolTip(), dir.filePath("b.svm"));
    EXPECT_EQ(dialog.TrainedClassifierFileEd->text(), "c.svm");

    dialog.ClearTCDataBtn->click();
    EXPECT_TRUE(dialog.timeCourseFiles.isEmpty());
    EXPECT_EQ(dialog.InputTCDataLsWdg->count(), 0);
    EXPECT_EQ(dialog.ConditionsLsWdg->count(), 0);
    EXPECT_EQ(dialog.InputProtocolEd->text(), "");
}

// The cases form one chain: each prepare() builds on what the earlier ones left in the window, so
// their order is part of the test. The files made up front are the inputs that the window should
// turn down.
TEST_F(ClassificationWindow, RefusalsSayWhyAndWriteNothing) {
    const QString fmr = writeDataSet(QStringLiteral("run1"));
    const QString model = writeTwoClassModel(dir.filePath(QStringLiteral("fifty.svm")), 50);
    // The patterns have 49 features while the model is written for 50, so the two files are each
    // readable and fail only when they are brought together.
    DoubleMatrix patterns(4, 49);
    DoubleVector labels(4);
    for (int r = 0; r < 4; r++)
        labels[r] = r % 2 ? -1.0 : 1.0;
    const QString mvp = dir.filePath(QStringLiteral("Test_ROI 1_A-B_2-2.mvp"));
    ASSERT_TRUE(writeMVPFile(mvp, patterns, labels).ok());
    const QString oneClassFmp = dir.filePath(QStringLiteral("one_Trials.fmp"));
    TrialMaps maps;
    maps.columns = columns;
    maps.rows = rows;
    maps.slices = slices;
    // Both names carry the same class in front of "_Trial-", so the file is well formed but offers
    // one class where two are needed.
    maps.names = QStringList{"Face_Trial-1", "Face_Trial-2"};
    maps.maps.assign(2, std::vector<float>(columns * rows * slices, 1.0f));
    ASSERT_TRUE(writeFMPFile(oneClassFmp, maps).ok());
    // Damaged files in a folder of their own: a map file cut in its header, a model without nr_sv.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("damaged")));
    const QString damagedFmp = dir.filePath(QStringLiteral("damaged/cut_Trials.fmp"));
    ASSERT_TRUE(writeBytes(damagedFmp, QByteArray(12, '\1')));
    const QString damagedModel = dir.filePath(QStringLiteral("damaged/no-nr_sv.svm"));
    QByteArray modelText = readBytes(model);
    const qsizetype nrSv = modelText.indexOf("nr_sv");
    ASSERT_GE(nrSv, 0);
    // Removes the line from its first character through its line break, hence the + 1, so that the
    // rest of the model text keeps its line structure.
    modelText.remove(nrSv, modelText.indexOf('\n', nrSv) + 1 - nrSv);
    ASSERT_TRUE(writeBytes(damagedModel, modelText));

    struct Case {
        std::string name;
        std::function<void()> prepare;
        QAbstractButton* button;
        QString text, informative;
    };
    const auto addDataSet = [&] {
        dialogs.fileAnswers = {fmr};
        dialog.AddTCDataBtn->click();
    };
    // The third case needs the data set loaded by the second, and the class cases need the trial
    // maps of the one-class case, which stay listed although that file is turned down for
    // training. Inserting or moving a case changes what its successors start from.
    const std::vector<Case> cases = {
        {"no data set", [] {}, dialog.RunSingleTrialGLMBtn, "No time course data available as input!",
         "Add functional data sets and then try again."},
        {"no condition",
         [&] {
             addDataSet();
             dialog.ConditionsLsWdg->clearSelection();
         },
         dialog.RunSingleTrialGLMBtn,
         "No condition selected; you must select at least one condition in the protocol condition list in order to "
         "run single-trial analysis.",
         "For classifier training, you need to select at least two conditions."},
        {"one condition, No", [&] { dialog.ConditionsLsWdg->item(1)->setSelected(true); }, dialog.RunSingleTrialGLMBtn,
         "You have selected only 1 condition.",
         "You may run single-trial analysis, but you need to select at least 2 conditions to perform classifier "
         "training.\n\nDo you want to coninue?"},
        {"a condition another protocol lacks",
         [&] {
             // Row 3 is the new entry, after Rest, Face and House. Face is still selected from the
             // case before, so two conditions are selected and the question about a single
             // condition no longer comes first.
             dialog.ConditionsLsWdg->addItem(QStringLiteral("Cars"));
             dialog.ConditionsLsWdg->item(3)->setSelected(true);
         },
         dialog.RunSingleTrialGLMBtn, "At least one protocol does not contain all selected conditions!", ""},
        {"one-class trial maps", [&] { dialogs.fileAnswers = {oneClassFmp}; }, dialog.LoadTrainingDataBtn,
         "Not enough conditions!", "This .FMP file is not suited for MVPA!"},
        {"a damaged trial map file", [&] { dialogs.fileAnswers = {damagedFmp}; }, dialog.LoadTrainingDataBtn,
         QStringLiteral("The map file \"%1\" is not valid: the header is incomplete.").arg(damagedFmp),
         "The file was not added."},
        {"the same class twice",
         [&] {
             // The class choosers are filled by hand, since the trial maps loaded so far do not
             // offer two classes.
             dialog.SelectedClass1CmBx->addItem(QStringLiteral("Face"));
             dialog.SelectedClass2CmBx->addItem(QStringLiteral("Face"));
         },
         dialog.CreateROIMVPADataBtn, "Can not continue - two conditions do not differ!",
         "You must select two different conditions for SVM training!"},
        {"a class the trial maps lack", [&] { dialog.SelectedClass2CmBx->setItemText(0, QStringLiteral("House")); },
         dialog.CreateROIMVPADataBtn, "Can not continue!",
         QStringLiteral("FMP file \"%1\" does not contain selected conditions!").arg(oneClassFmp)},
        {"no model",
         [&] {
             dialogs.fileAnswers = {mvp};
             dialog.SelectROITrainingDataFileBtn->click();
         },
         dialog.TestOnRunDataBtn, "No model file available!", "First train or load a SVM classifier."},
        {"a model of 50 features on 49",
         [&] {
             // The pattern file of the previous case is still chosen, so adding the model is all
             // that is needed to get as far as comparing 49 voxels with 50 features.
             dialogs.fileAnswers = {model};
             dialog.SelectTrainedClassfierFileBtn->click();
         },
         dialog.TestOnRunDataBtn, "Classifier does not fit to test data!",
         "Expected 49 ROI voxels, but 50 SVM features found"},
        {"a model without its per-class counts",
         [&] {
             dialogs.fileAnswers = {damagedModel};
             dialog.SelectTrainedClassfierFileBtn->click();
         },
         dialog.TestOnRunDataBtn,
         QStringLiteral("The model file \"%1\" can not be used: it has no \"nr_sv\" line.").arg(damagedModel),
         "Nothing was tested."},
        {"no ROI", [&] { dialog.VOIsLsWdg->clear(); }, dialog.CreateROIMVPADataBtn,
         "No ROI selected for SVM data creation", "You must specify/load ROIs before entering this dialog!"},
    };
    // The ROI list has to hold a selected ROI before the class cases. Without one, the case of the
    // missing class would stop at the absent ROI, as the last case shows with the same two classes
    // still chosen.
    dialog.fillROIList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Clearing after prepare() drops the messages that preparing may have caused, so just
        // those of the click are counted. The file answers queued by prepare() have to survive it,
        // because the two cases of loading trial maps use them in the click that follows.
        dialogs.clear();
        c.button->click();
        // A fatal check, because the lines below read the first message and the later cases rely
        // on this one having ended as planned.
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, c.text);
        EXPECT_EQ(dialogs.messages[0].informative, c.informative);
    }
    EXPECT_EQ(dialog.trialDataFiles, QStringList{oneClassFmp}) << "a refused file is not listed";
    EXPECT_EQ(itemTexts(dialog.TrialDataFilesLsWdg), QStringList{"one_Trials.fmp"});
    // The damaged files are in a subfolder and so stay out of this listing. QDir sorts by name
    // ignoring case by default, which puts "one_" before "Test_".
    const QStringList written = QDir(dir.path()).entryList({"*.fmp", "*.mvp", "*.txt", "*.roi"}, QDir::Files);
    EXPECT_EQ(written, (QStringList{"one_Trials.fmp", "Test_ROI 1_A-B_2-2.mvp"}));
    EXPECT_FALSE(log().contains("accuracy"));
}

// "Train" on a chosen pattern file: the kernel named in the log, one map per class preference for
// more than two classes, and without exactly one selected ROI a model file but no map and no
// accuracy.
TEST_F(ClassificationWindow, TrainingFollowsKernelClassesAndRoiSelection) {
    // One case is a kernel row, a number of classes and whether ROI 1 is selected, followed by
    // what the log and the document should show afterwards.
    struct Case {
        std::string name;
        int kernel;
        int classes;
        bool roiSelected;
        QString kernelName;
        QStringList contrasts; // empty: the document keeps its own
    };
    const std::vector<Case> cases = {
        {"three classes, linear",
         0,
         3,
         true,
         "linear",
         {"SVM Pref Weights, Class 1", "SVM Pref Weights, Class 2", "SVM Pref Weights, Class 3"}},
        {"two classes, RBF", 1, 2, true, "RBF (radial basis function)", {"SVM Weights"}},
        {"two classes, polynomial, no ROI selected", 2, 2, false, "polynomial", {}},
    };
    dialog.fillROIList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 10 exemplars per class over the 16 voxels of ROI 1; class k raises voxel k by 3.
        std::mt19937 random(9);
        std::normal_distribution<double> noise(0.0, 1.0);
        // Classes take turns along the rows. With three classes row 4 gives k = 1, so its label is
        // 2 and voxel 1 is raised. Two classes are labelled +1 and -1, more are numbered from 1.
        DoubleMatrix patterns(10 * c.classes, 16);
        DoubleVector labels(10 * c.classes);
        for (int r = 0; r < patterns.rows(); r++) {
            const int k = r % c.classes;
            labels[r] = c.classes == 2 ? (k == 0 ? 1.0 : -1.0) : k + 1.0;
            for (int f = 0; f < 16; f++)
                patterns[r][f] = noise(random) + (f == k ? 3.0 : 0.0);
        }
        // The part after "Train_" returns in the name of the model file, Model_ROI 1_case.svm. The
        // name is the same in each case, so the files are overwritten from case to case.
        const QString mvp = dir.filePath(QStringLiteral("Train_ROI 1_case.mvp"));
        ASSERT_TRUE(writeMVPFile(mvp, patterns, labels).ok());
        dialogs.fileAnswers = {mvp};
        dialog.SelectROITrainingDataFileBtn->click();
        dialog.KernelsCmBx->setCurrentIndex(c.kernel);
        // The selection is set in both directions, not just removed, because the same list serves
        // all the cases.
        dialog.VOIsLsWdg->item(0)->setSelected(c.roiSelected);
        // A contrast of the document's own is planted before training, so that a document left
        // alone can be told from one whose maps were replaced.
        document->ContrastNames = QStringList{"own"};
        document->NrOfContrasts = 1;
        dialog.LogPredictionsTxEd->clear();
        QSignalSpy replaced(&dialog, &MultiVoxelPatternClassificationDlg::documentMapsReplaced);

        dialog.TrainSVMBtn->click();
        EXPECT_TRUE(dialogs.messages.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Model_ROI 1_case.svm"))));
        EXPECT_TRUE(log().contains(QStringLiteral("Running SVM with C=1 and %1 kernel").arg(c.kernelName)));
        // Two classes have a single b and more classes have several, so the plural wording appears
        // in the log for the three-class case alone.
        EXPECT_EQ(log().contains("values of b's:"), c.classes > 2);
        EXPECT_EQ(log().contains("Accuracy (full training set): "), c.roiSelected);
        // The signal comes once per training, also when three preference maps are put into the
        // document together.
        EXPECT_EQ(replaced.size(), c.contrasts.isEmpty() ? 0 : 1);
        EXPECT_EQ(document->ContrastNames, c.contrasts.isEmpty() ? QStringList{"own"} : c.contrasts);
    }
}

// Each stage takes its input from the fields and files the stage before it left: trial maps, then
// patterns, then a model, then the test. The tab is switched before the buttons of another page
// are clicked.
TEST_F(ClassificationWindow, FromARunToATrainedClassifierAndItsWeightMap) {
    const QString fmr = writeDataSet(QStringLiteral("faces"));
    dialogs.fileAnswers = {fmr};
    dialog.show();
    dialog.AddTCDataBtn->click();
    // One volume before and six after the onset make windows of 8 volumes, exactly the distance
    // between trials. Onset 6 covers 5 to 12 and onset 14 covers 13 to 20, so neighbours touch
    // without overlapping, and the last window ends at 148, inside the run.
    dialog.PreOnsetSpBx->setValue(1);
    dialog.PostOnsetSpBx->setValue(6);
    QTest::mouseClick(dialog.RunSingleTrialGLMBtn, Qt::LeftButton);

    // The estimation ran behind a progress dialog, left the trial maps beside the data set and
    // ended by saying what it wrote where.
    const QString fmp = dir.filePath(QStringLiteral("faces_Trials.fmp"));
    const QString made = QStringLiteral("18 trial maps (Face: 9, House: 9) written to \"%1\".").arg(fmp);
    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.messages[0].text, "Single-trial estimation done: 1 trial map file(s).");
    // The settings file goes to the current folder, which the chooser has moved to that of the
    // data set; this is why it can be read from the temporary folder below.
    EXPECT_EQ(dialogs.messages[0].informative,
              made + QStringLiteral("\nEstimation settings: \"%1\".")
                         .arg(QDir::current().filePath(singleTrialGlmSettingsFileName)));
    EXPECT_TRUE(log().contains(made));
    ASSERT_EQ(dialogs.progresses.size(), 1);
    EXPECT_EQ(dialogs.progresses[0].title, "Estimating the trials of faces.fmr ...");
    TrialMaps maps;
    ASSERT_TRUE(readFMPFile(fmp, maps).ok());
    ASSERT_EQ(maps.names.size(), 18);
    // The maps are grouped by class, nine Face and then nine House, although the trials alternate
    // in time. The labels and the class boundary checked later rest on this order.
    EXPECT_EQ(maps.names.first(), "Face_Trial-1");
    EXPECT_EQ(maps.names.last(), "House_Trial-9");
    EXPECT_EQ(itemTexts(dialog.TrialDataFilesLsWdg), QStringList{"faces_Trials.fmp"});
    EXPECT_EQ(dialog.TrialDataFilesLsWdg->item(0)->toolTip(), fmp);
    EXPECT_EQ(comboTexts(dialog.SelectedClass1CmBx), (QStringList{"Face", "House"}));
    EXPECT_EQ(dialog.SelectedClass2CmBx->currentText(), "House");
    // The settings the real-time classification repeats: t values of z-normalised windows of 1 + 6.
    SingleTrialGlmSettings settings;
    // Set to something other than the expected 1, so that the check below can pass only if the
    // value really came from the file.
    settings.preOnset = 0;
    ASSERT_TRUE(readSingleTrialGLMSettings(dir.filePath(QStringLiteral("SingleTrialGLMSettings.txt")), settings).ok());
    EXPECT_EQ(settings.preOnset, 1);
    EXPECT_EQ(settings.postOnset, 6);
    EXPECT_TRUE(settings.tValues && settings.zNormalized && settings.standardTwoGamma);
    EXPECT_FALSE(settings.betaValues || settings.percentValues || settings.addedLinearPredictor);
    EXPECT_EQ(settings.intensityExclusionCriterion, 100);
    // The document keeps the run it shows.
    EXPECT_EQ(document->NrOfVolumes, volumes);
    // The run being estimated is read without being loaded into the document, so the document
    // still has no volume data.
    EXPECT_EQ(document->volumeData, nullptr);

    // Pattern file of ROI 1 for training, then the classifier.
    dialog.fillROIList();
    dialog.MVPAnalysisTabWdg->setCurrentIndex(1);
    QTest::mouseClick(dialog.CreateROIMVPADataBtn, Qt::LeftButton);
    // The name is put together from the purpose, the ROI, the two classes and the number of trials
    // of each.
    const QString mvp = dir.filePath(QStringLiteral("Train_ROI 1_Face-House_9-9.mvp"));
    EXPECT_EQ(dialog.ROITrainingDataFileEd->toolTip(), mvp);
    EXPECT_TRUE(log().contains("No. of all training data trials per class: Face - 9,  House - 9"));
    TrainingVoxels used;
    ASSERT_TRUE(readTrainingVoxels(dir.filePath(QStringLiteral("VoxelsUsedForTraining.txt")), used).ok());
    // The coordinates have to agree in order as well as in content, because a feature's position
    // in a pattern is what ties its weight to a voxel.
    EXPECT_EQ(used.x, document->roiPlots[0]->voxelX);
    EXPECT_EQ(used.y, document->roiPlots[0]->voxelY);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("VoxelsUsedForTraining.roi"))));
    DoubleMatrix patterns;
    DoubleVector labels;
    ASSERT_TRUE(readMVPFile(mvp, patterns, labels).ok());
    ASSERT_EQ(patterns.rows(), 18);
    EXPECT_EQ(patterns.columns(), 16);
    // The first chosen class, Face, gets +1 and the second -1; with the maps grouped by class,
    // rows 0 to 8 are Face and 9 to 17 House.
    EXPECT_EQ(labels[0], 1.0);
    EXPECT_EQ(labels[17], -1.0);

    QSignalSpy replaced(&dialog, &MultiVoxelPatternClassificationDlg::documentMapsReplaced);
    // Just the messages are emptied. The recorded progress dialogs stay, so after training there
    // are two: one from the estimation and one from this step.
    dialogs.messages.clear();
    QTest::mouseClick(dialog.TrainSVMBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 0) << dialogs.texts().join('\n').toStdString();
    ASSERT_EQ(dialogs.progresses.size(), 2);
    const QString model = dir.filePath(QStringLiteral("Model_ROI 1_Face-House_9-9.svm"));
    EXPECT_TRUE(QFileInfo::exists(model));
    // Training fills both the classifier field and the model field used for testing, so the test
    // further down needs no chooser.
    EXPECT_EQ(dialog.TrainedClassifierFileEd->toolTip(), model);
    EXPECT_EQ(dialog.TrainedModelFileEd->text(), QFileInfo(model).fileName());
    EXPECT_TRUE(log().contains(" \nRunning SVM with C=1 and linear kernel\n \nSVM training result - value of b: "));
    EXPECT_TRUE(log().contains("SVM predictions plus targets for training exemplars:\n"));
    EXPECT_TRUE(log().endsWith("Accuracy (full training set): 100%"));

    // The weight map is the document's one map: 10 at its strongest ROI voxel, 0 outside the ROI;
    // the Face voxels weigh positive and the House voxels negative.
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced[0][0].toInt(), 0);
    EXPECT_EQ(document->ContrastNames, QStringList{"SVM Weights"});
    ASSERT_NE(document->mapValues, nullptr);
    float largest = 0.0f;
    // v runs over the whole map. Voxels 12 to 15 belong to the ROI but carry no planted response,
    // so nothing is claimed about the sign of their weights.
    for (int v = 0; v < columns * rows * slices; v++) {
        const float value = document->mapValues[v];
        largest = std::max(largest, std::fabs(value));
        if (v >= 16) {
            EXPECT_EQ(value, 0.0f) << v;
        } else if (v < 6) {
            EXPECT_GT(value, 0.0f) << v;
        } else if (v < 12) {
            EXPECT_LT(value, 0.0f) << v;
        }
    }
    EXPECT_EQ(largest, 10.0f);
    // Named after the document's run.fmr and not after the faces data set the classifier was
    // trained on.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("run_svm-weights.mps"))));

    // Testing the classifier on the patterns it learnt from measures its training accuracy.
    dialog.MVPAnalysisTabWdg->setCurrentIndex(2);
    QTest::mouseClick(dialog.TestOnRunDataBtn, Qt::LeftButton);
    EXPECT_TRUE(log().contains("SVM output - predictions (plus targets) for training exemplars:\n"));
    EXPECT_TRUE(log().endsWith("Training data - training accuracy (not a test on held-out data): 100%"));
    EXPECT_FALSE(log().contains("Test data"));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Patterns made for testing are test data, counted and reported as such.
    dialog.MVPAnalysisTabWdg->setCurrentIndex(1);
    // The same 18 trials are written again under a "Test_" name, and the new file replaces the
    // training patterns in the field. The classifier is unchanged, so the accuracy stays at 100%
    // while the wording of the log changes.
    dialog.CreateTestMVPOp->setChecked(true);
    QTest::mouseClick(dialog.CreateROIMVPADataBtn, Qt::LeftButton);
    const QString testMvp = dir.filePath(QStringLiteral("Test_ROI 1_Face-House_9-9.mvp"));
    EXPECT_EQ(dialog.ROITrainingDataFileEd->toolTip(), testMvp);
    EXPECT_TRUE(log().endsWith("No. of all test data trials per class: Face - 9,  House - 9"));
    QTest::mouseClick(dialog.TestOnRunDataBtn, Qt::LeftButton);
    EXPECT_TRUE(log().contains("SVM output - predictions (plus targets) for test exemplars:\n"));
    EXPECT_TRUE(log().endsWith("Test data - prediction accuracy (assuming labels are known): 100%"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    dialog.CreateTrainingMVPOp->setChecked(true);
    // The tooltip carries the path that is opened. The visible text is left as it was, and the
    // plot below still has to show the training file.
    dialog.ROITrainingDataFileEd->setToolTip(mvp);

    // "Plot" shows the pattern file as a matrix with a separator where the class changes.
    QWidget owner;
    // The plot becomes a child of this local widget, so it can be found through it and is
    // destroyed with it at the end of the test.
    dialog.plotOwner = &owner;
    dialog.MVPAnalysisTabWdg->setCurrentIndex(1);
    QTest::mouseClick(dialog.PlotTrainingDataBtn, Qt::LeftButton);
    auto* plotter = owner.findChild<MatrixPlotter*>();
    ASSERT_NE(plotter, nullptr);
    EXPECT_EQ(plotter->window()->windowTitle(), QFileInfo(mvp).fileName());
    // Rows 0 to 8 are Face, so the first row of the other class is 9.
    EXPECT_EQ(plotter->classBoundaryRows, std::vector<int>{9});
    EXPECT_EQ(plotter->separatorColor, QColor(100, 100, 100));

    // Pictures are saved just when the environment variable is set; no check depends on them.
    if (qEnvironmentVariableIsSet("KESTRION_SNAPSHOT_DIR")) {
        const QString folder = qEnvironmentVariable("KESTRION_SNAPSHOT_DIR");
        dialog.resize(760, 560);
        for (int page = 0; page < 3; page++) {
            dialog.MVPAnalysisTabWdg->setCurrentIndex(page);
            dialog.grab().save(folder + QStringLiteral("/mvpc-page-%1.png").arg(page + 1));
        }
        plotter->window()->grab().save(folder + QStringLiteral("/mvpc-pattern-plot.png"));
    }
}

} // namespace mvpc
} // namespace
