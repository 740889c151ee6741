// The offline pattern classification window: its form, the lists of inputs, the condition and
// trial-window controls and the log. The work of its buttons is in
// MultiVoxelPatternClassificationWork.cpp.
#include "app/classify/MultiVoxelPatternClassificationDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "classify/RoiPatterns.h"
#include "classify/SingleTrialEstimation.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/formats/FmrFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds the pattern classification window in code and keeps its inputs in step with the document
// and the chosen files. The constructor makes the form without touching the document; init() later
// fills the ROI list, the condition list and the trial window from it, so the document has to be
// set before init() is called. Selecting a time course row reads that run's header for its
// protocol, shows the protocol, and replaces the condition list with the protocol's names. The
// path lists and list widgets are matched by row, and path fields keep the full path in their tool
// tip. The process's working directory is shared state too: adding files moves it, and file
// dialogs and protocol lookup start from it.
template <typename Widget> Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The button is given its parent but no place in a layout; the caller adds it to a grid, or hides
// it as is done for an option that is not offered.
QToolButton* toolButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = named(new QToolButton(parent), name);
    button->setText(text);
    return button;
}

// The controls a person types into or reads from: white base, black text in every colour group.
void makeWhite(QWidget* widget) {
    // palette() hands back a copy, so the colours take effect through setPalette() at the end. The
    // disabled group is included because some of these controls, such as the multi-class box,
    // start out disabled and would otherwise turn grey.
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    widget->setPalette(palette);
}

// The range has to be set before the value, because a spin box clamps a new value to its current
// range, 0 to 99 by default. The exclusion limit of 100 would become 99 if the two calls were
// swapped.
QSpinBox* spinBox(const char* name, int minimum, int maximum, int value, QWidget* parent) {
    auto* box = named(new QSpinBox(parent), name);
    box->setRange(minimum, maximum);
    box->setValue(value);
    makeWhite(box);
    return box;
}

// The tool tip is more than a hint: it is where the full path is kept, while the visible text is
// the bare file name. loadConditionsOfSelectedDataSet() reads the protocol path back from it, so a
// change to the tool tip changes which file is loaded.
void showFilePath(QLineEdit* field, const QString& path) {
    field->setToolTip(path);
    field->setText(QFileInfo(path).fileName());
}

} // namespace

MultiVoxelPatternClassificationDlg::MultiVoxelPatternClassificationDlg(QWidget* parent) : QDialog(parent) {
    buildForm();
}

MultiVoxelPatternClassificationDlg::~MultiVoxelPatternClassificationDlg() = default;

// Adds to files the chosen paths it does not hold yet and returns just those, in the order chosen,
// so that the caller can append matching rows to its list widget. With files holding a and b, a
// choice of b, c, c returns c alone. Paths are compared as exact text, so two spellings of one
// file count as two files.
QStringList MultiVoxelPatternClassificationDlg::appendNewFiles(const QStringList& chosen, QStringList& files) {
    if (chosen.isEmpty())
        return {};
    // The working directory of the whole process moves to the folder of the first chosen file,
    // even when each chosen file turns out to be listed already. The next file dialog opens there,
    // and a protocol known by name alone is looked up there.
    QDir::setCurrent(QFileInfo(chosen.first()).absolutePath());
    QStringList added;
    for (const QString& path : chosen)
        if (!files.contains(path, Qt::CaseSensitive) && !added.contains(path, Qt::CaseSensitive))
            added.append(path);
    files.append(added);
    return added;
}

// Runs once, from the constructor. Each control gets an object name and ends up owned by the
// window through its parent, so nothing here is deleted by hand. Signals are connected at the very
// end, after the initial values are set, so building the form starts none of the slots.
void MultiVoxelPatternClassificationDlg::buildForm() {
    setWindowTitle(QStringLiteral(" Multi-Voxel Pattern Classification"));
    resize(702, 431);
    auto* layout = new QVBoxLayout(this);
    MVPAnalysisTabWdg = named(new QTabWidget(this), "MVPAnalysisTabWdg");
    layout->addWidget(MVPAnalysisTabWdg);

    // ---- Trial Estimation
    auto* preparePage = named(new QWidget, "PreparePage");
    auto* prepare = new QGridLayout(preparePage);
    auto* conditionBox =
        named(new QGroupBox(QStringLiteral("Protocol condition selection"), preparePage), "ConditionSelectionGrpBx");
    auto* conditionLayout = new QVBoxLayout(conditionBox);
    ConditionsLsWdg = named(new QListWidget(conditionBox), "ConditionsLsWdg");
    // Several conditions must be selectable at once: selectConditions() marks two or more rows,
    // and in single selection mode each new mark would remove the one before.
    ConditionsLsWdg->setSelectionMode(QAbstractItemView::ExtendedSelection);
    makeWhite(ConditionsLsWdg);
    conditionLayout->addWidget(ConditionsLsWdg);
    prepare->addWidget(conditionBox, 0, 0);

    auto* inputBox = named(new QGroupBox(QStringLiteral("Input data"), preparePage), "InputDataGrpBx");
    auto* input = new QGridLayout(inputBox);
    input->addWidget(named(new QLabel(QStringLiteral("Protocol: "), inputBox), "InputProtocolLbl"), 0, 0);
    InputProtocolEd = named(new QLineEdit(inputBox), "InputProtocolEd");
    InputProtocolEd->setReadOnly(true);
    makeWhite(InputProtocolEd);
    input->addWidget(InputProtocolEd, 0, 1, 1, 3);
    input->addWidget(named(new QLabel(QStringLiteral("Time course data:"), inputBox), "TimeCourseLbl"), 1, 0, 1, 2);
    ClearTCDataBtn = toolButton(QStringLiteral("Clear"), "ClearTCDataBtn", inputBox);
    AddTCDataBtn = toolButton(QStringLiteral("+"), "AddTCDataBtn", inputBox);
    input->addWidget(ClearTCDataBtn, 1, 2);
    input->addWidget(AddTCDataBtn, 1, 3);
    InputTCDataLsWdg = named(new QListWidget(inputBox), "InputTCDataLsWdg");
    makeWhite(InputTCDataLsWdg);
    input->addWidget(InputTCDataLsWdg, 2, 0, 1, 4);
    prepare->addWidget(inputBox, 0, 1);

    auto* glmBox =
        named(new QGroupBox(
                  QStringLiteral("Single-trial modeling - At each voxel, estimate a GLM for each trial in protocol"),
                  preparePage),
              "SingleTrialGLMGrpBx");
    auto* glm = new QGridLayout(glmBox);
    UseStandard2GammaOp = named(new QRadioButton(QStringLiteral("Use 2gamma HRF"), glmBox), "UseStandard2GammaOp");
    // The button is hidden yet still checked, so code that asks for the response shape through
    // isChecked() gets a definite answer although the user sees no choice.
    UseStandard2GammaOp->setChecked(true);
    UseStandard2GammaOp->hide();
    auto* meanResponse = named(new QRadioButton(QStringLiteral("Use mean response as pred shape"), glmBox),
                               "UseEmpiricalMeanResponseAsPredictorOp");
    meanResponse->setToolTip(QStringLiteral("Use mean of all trial responses as predictor shape"));
    meanResponse->setEnabled(false);
    meanResponse->hide();
    // These two controls exist as hidden, named children of the box. They are in no layout, so
    // they take up no room.
    named(new QRadioButton(QStringLiteral("Fit 2Gamma to individual response"), glmBox), "UseAdjusted2GammaOp")->hide();
    toolButton(QStringLiteral("Options"), "FitHRFParamsOptionsBtn", glmBox)->hide();

    auto* predictorsBox = named(new QGroupBox(QStringLiteral("Add trial predictors"), glmBox), "AddTrialPredsGrpBx");
    predictorsBox->setFlat(true);
    auto* predictors = new QVBoxLayout(predictorsBox);
    AddTrialLinearTrendOp =
        named(new QCheckBox(QStringLiteral("Linear trend"), predictorsBox), "AddTrialLinearTrendOp");
    makeWhite(AddTrialLinearTrendOp);
    predictors->addWidget(AddTrialLinearTrendOp);
    named(new QCheckBox(QStringLiteral("Derivative"), predictorsBox), "cAddTrialDerivativeOp")->hide();
    glm->addWidget(predictorsBox, 0, 0);

    auto* windowBox = named(new QGroupBox(QStringLiteral("Window data points"), glmBox), "WindowSizeGrpBx");
    windowBox->setFlat(true);
    auto* window = new QGridLayout(windowBox);
    window->addWidget(named(new QLabel(QStringLiteral("Pre-onset:"), windowBox), "PreIntervalLbl"), 0, 0);
    // A window of 2 points before and 5 after the onset is the starting state.
    // setDefaultTrialWindow() replaces the second number once a document with conditions is there,
    // and uses the first as its input.
    PreOnsetSpBx = spinBox("PreOnsetSpBx", 0, 999, 2, windowBox);
    window->addWidget(PreOnsetSpBx, 0, 1);
    PostIntervalLbl = named(new QLabel(QStringLiteral("Post-onset:"), windowBox), "PostIntervalLbl");
    window->addWidget(PostIntervalLbl, 1, 0);
    PostOnsetSpBx = spinBox("PostOnsetSpBx", 0, 999, 5, windowBox);
    window->addWidget(PostOnsetSpBx, 1, 1);
    AutoSuggestWindowBtn = toolButton(QStringLiteral("Auto"), "AutoSuggestWindowBtn", windowBox);
    window->addWidget(AutoSuggestWindowBtn, 1, 2);
    UseConditionDurationForTrialWindowOp =
        named(new QCheckBox(QStringLiteral("Use trial duration"), windowBox), "UseConditionDurationForTrialWindowOp");
    makeWhite(UseConditionDurationForTrialWindowOp);
    window->addWidget(UseConditionDurationForTrialWindowOp, 2, 0, 1, 3);
    glm->addWidget(windowBox, 0, 1);

    auto* estimatesBox = named(new QGroupBox(QStringLiteral("Resulting estimates"), glmBox), "ResultingEstimatesGrpBx");
    estimatesBox->setFlat(true);
    auto* estimates = new QVBoxLayout(estimatesBox);
    // Radio buttons exclude one another among children of the same parent. The separate group box
    // therefore makes these three a choice of their own, apart from the hidden response shape
    // buttons that sit directly in glmBox. Moving them into glmBox would let a click here uncheck
    // the response shape.
    CreateSingleTrialEstimatesAsTsOp =
        named(new QRadioButton(QStringLiteral("T values"), estimatesBox), "CreateSingleTrialEstimatesAsTsOp");
    CreateSingleTrialEstimatesAsTsOp->setChecked(true);
    CreateSingleTrialEstimatesAsBetasOp =
        named(new QRadioButton(QStringLiteral("Betas"), estimatesBox), "CreateSingleTrialEstimatesAsBetasOp");
    CreateSingleTrialEstimatesAsPercBetasOp = named(new QRadioButton(QStringLiteral("Betas (% change)"), estimatesBox),
                                                    "CreateSingleTrialEstimatesAsPercBetasOp");
    estimates->addWidget(CreateSingleTrialEstimatesAsTsOp);
    estimates->addWidget(CreateSingleTrialEstimatesAsBetasOp);
    estimates->addWidget(CreateSingleTrialEstimatesAsPercBetasOp);
    glm->addWidget(estimatesBox, 0, 2);

    auto* goRow = new QHBoxLayout;
    zNormalizationOp = named(new QCheckBox(QStringLiteral("z normalization"), glmBox), "zNormalizationOp");
    zNormalizationOp->setChecked(true);
    makeWhite(zNormalizationOp);
    goRow->addWidget(zNormalizationOp);
    goRow->addWidget(named(new QLabel(QStringLiteral("Exclude vals < "), glmBox), "ExcludeValSmallerLbl"));
    // The lower bound is negative so that the limit can also be set below zero for data that hold
    // negative values.
    ExcludeValuesSmallerSpBx = spinBox("ExcludeValuesSmallerSpBx", -32000, 32000, 100, glmBox);
    goRow->addWidget(ExcludeValuesSmallerSpBx);
    goRow->addStretch();
    auto* extractOptions = named(new QPushButton(QStringLiteral("Options"), glmBox), "ExtractTrialsOptionsBtn");
    extractOptions->hide();
    RunSingleTrialGLMBtn = named(new QPushButton(QStringLiteral("GO"), glmBox), "RunSingleTrialGLMBtn");
    // As the default button of the dialog, GO is pressed by the Return key unless another push
    // button has the focus.
    RunSingleTrialGLMBtn->setDefault(true);
    goRow->addWidget(RunSingleTrialGLMBtn);
    glm->addLayout(goRow, 1, 0, 1, 3);
    prepare->addWidget(glmBox, 1, 0, 1, 2);
    // The page was made without a parent; addTab() hands it to the tab widget, which owns it from
    // here on. The other two pages work the same way.
    MVPAnalysisTabWdg->addTab(preparePage, QStringLiteral("Trial Estimation"));

    // ---- Train SVM Classifier
    auto* svmPage = named(new QWidget, "ROISVMPage");
    auto* svm = new QGridLayout(svmPage);
    auto* trialBox =
        named(new QGroupBox(QStringLiteral("Trial data (all voxels)"), svmPage), "UnfilteredTrainingDataGrpBx");
    auto* trial = new QGridLayout(trialBox);
    trial->addWidget(named(new QLabel(QStringLiteral("Trial data:"), trialBox), "TrialDataFilesLbl"), 0, 0);
    ClearTrainingDataBtn = toolButton(QStringLiteral("Clear"), "ClearTrainingDataBtn", trialBox);
    LoadTrainingDataBtn = toolButton(QStringLiteral("+"), "LoadTrainingDataBtn", trialBox);
    trial->addWidget(ClearTrainingDataBtn, 0, 1);
    trial->addWidget(LoadTrainingDataBtn, 0, 2);
    TrialDataFilesLsWdg = named(new QListWidget(trialBox), "TrialDataFilesLsWdg");
    makeWhite(TrialDataFilesLsWdg);
    trial->addWidget(TrialDataFilesLsWdg, 1, 0, 1, 3);
    svm->addWidget(trialBox, 0, 0, 2, 1);

    auto* pairBox =
        named(new QGroupBox(QStringLiteral("Selection of classification task "), svmPage), "ClassificationPairGrpBx");
    auto* pair = new QGridLayout(pairBox);
    pair->addWidget(named(new QLabel(QStringLiteral("First class:"), pairBox), "TrainingDataFirstConditionLbl"), 0, 0);
    SelectedClass1CmBx = named(new QComboBox(pairBox), "SelectedClass1CmBx");
    pair->addWidget(SelectedClass1CmBx, 0, 1);
    pair->addWidget(named(new QLabel(QStringLiteral("Second class:"), pairBox), "TrainingDataSecondConditionLbl"), 1,
                    0);
    SelectedClass2CmBx = named(new QComboBox(pairBox), "SelectedClass2CmBx");
    pair->addWidget(SelectedClass2CmBx, 1, 1);
    MultiClassOp = named(new QCheckBox(QStringLiteral("Multi-class"), pairBox), "MultiClassOp");
    // Stays disabled until fillClassBoxes() is given three or more conditions, since with two
    // classes there is nothing beyond the pair to choose.
    MultiClassOp->setEnabled(false);
    makeWhite(MultiClassOp);
    pair->addWidget(MultiClassOp, 2, 1);
    svm->addWidget(pairBox, 0, 1);

    auto* roiBox =
        named(new QGroupBox(QStringLiteral("ROI-based feature selection"), svmPage), "ROIBasedFeatureSelectionGrpBx");
    auto* roiLayout = new QVBoxLayout(roiBox);
    VOIsLsWdg = named(new QListWidget(roiBox), "VOIsLsWdg");
    // One ROI at a time can be selected here, although selectedROIs() is written to collect
    // several.
    VOIsLsWdg->setSelectionMode(QAbstractItemView::SingleSelection);
    makeWhite(VOIsLsWdg);
    roiLayout->addWidget(VOIsLsWdg);
    svm->addWidget(roiBox, 1, 1);

    auto* mvpBox = named(new QGroupBox(QStringLiteral("ROI-MVPA data"), svmPage), "CreationLoadingOfROIMVPADataGrpBx");
    auto* mvp = new QGridLayout(mvpBox);
    mvp->addWidget(named(new QLabel(QStringLiteral("Training/test data:"), mvpBox), "ROITrainingDataLbl"), 0, 0);
    ROITrainingDataFileEd = named(new QLineEdit(mvpBox), "ROITrainingDataFileEd");
    ROITrainingDataFileEd->setReadOnly(true);
    makeWhite(ROITrainingDataFileEd);
    mvp->addWidget(ROITrainingDataFileEd, 0, 1);
    SelectROITrainingDataFileBtn = toolButton(QStringLiteral("..."), "SelectROITrainingDataFileBtn", mvpBox);
    mvp->addWidget(SelectROITrainingDataFileBtn, 0, 2);
    PlotTrainingDataBtn = toolButton(QStringLiteral("Plot"), "PlotTrainingDataBtn", mvpBox);
    mvp->addWidget(PlotTrainingDataBtn, 0, 3);
    auto* splitBox = named(new QGroupBox(QStringLiteral("Create ROI-MVPA data"), mvpBox), "SplittingDataGrpBx");
    auto* split = new QHBoxLayout(splitBox);
    CreateROIMVPADataBtn = named(new QPushButton(QStringLiteral("Create"), splitBox), "CreateROIMVPADataBtn");
    // Training or testing is a separate exclusive choice, because both buttons have splitBox as
    // their parent.
    CreateTrainingMVPOp = named(new QRadioButton(QStringLiteral("For training"), splitBox), "CreateTrainingMVPOp");
    CreateTrainingMVPOp->setChecked(true);
    CreateTestMVPOp = named(new QRadioButton(QStringLiteral("For testing"), splitBox), "CreateTestMVPOp");
    split->addWidget(CreateROIMVPADataBtn);
    split->addWidget(CreateTrainingMVPOp);
    split->addWidget(CreateTestMVPOp);
    split->addStretch();
    mvp->addWidget(splitBox, 1, 0, 1, 4);
    svm->addWidget(mvpBox, 2, 0);

    auto* svmBox = named(new QGroupBox(QStringLiteral("Support Vector Machine (SVM)"), svmPage), "SVMGrpBx");
    auto* svmGrid = new QGridLayout(svmBox);
    svmGrid->addWidget(named(new QLabel(QStringLiteral("Kernel:"), svmBox), "SelectKernelLbl"), 0, 0);
    KernelsCmBx = named(new QComboBox(svmBox), "KernelsCmBx");
    KernelsCmBx->addItems({QStringLiteral("Linear"), QStringLiteral("RBF"), QStringLiteral("Polynomial")});
    svmGrid->addWidget(KernelsCmBx, 0, 1);
    named(new QPushButton(QStringLiteral("Options"), svmBox), "SVMOptionsBtn")->hide();
    TrainSVMBtn = named(new QPushButton(QStringLiteral("Train"), svmBox), "TrainSVMBtn");
    svmGrid->addWidget(TrainSVMBtn, 0, 2);
    NFoldCrossValidationOp =
        named(new QCheckBox(QStringLiteral("Cross-validation,"), svmBox), "NFoldCrossValidationOp");
    NFoldCrossValidationOp->setEnabled(false);
    svmGrid->addWidget(NFoldCrossValidationOp, 1, 0);
    svmGrid->addWidget(named(new QLabel(QStringLiteral("Folds:"), svmBox), "NrOfFoldsLbl"), 1, 1);
    NrOfFoldsSpBx = spinBox("NrOfFoldsSpBx", 1, 999, 10, svmBox);
    NrOfFoldsSpBx->setEnabled(false);
    svmGrid->addWidget(NrOfFoldsSpBx, 1, 2);
    svmGrid->addWidget(named(new QLabel(QStringLiteral("Classifier:"), svmBox), "TrainedModelLbl"), 2, 0);
    TrainedModelFileEd = named(new QLineEdit(svmBox), "TrainedModelFileEd");
    TrainedModelFileEd->setReadOnly(true);
    makeWhite(TrainedModelFileEd);
    svmGrid->addWidget(TrainedModelFileEd, 2, 1);
    SelectModelFileBtn = toolButton(QStringLiteral("..."), "SelectModelFileBtn", svmBox);
    svmGrid->addWidget(SelectModelFileBtn, 2, 2);
    svm->addWidget(svmBox, 2, 1);
    MVPAnalysisTabWdg->addTab(svmPage, QStringLiteral("Train SVM Classifier"));

    // ---- Test Classifier
    auto* testPage = named(new QWidget, "TestClassifierPage");
    auto* test = new QGridLayout(testPage);
    test->addWidget(named(new QLabel(QStringLiteral("Trained classifier:"), testPage), "TrainedClassifierLbl"), 0, 0);
    TrainedClassifierFileEd = named(new QLineEdit(testPage), "TrainedClassifierFileEd");
    TrainedClassifierFileEd->setReadOnly(true);
    makeWhite(TrainedClassifierFileEd);
    test->addWidget(TrainedClassifierFileEd, 0, 1);
    SelectTrainedClassfierFileBtn = toolButton(QStringLiteral("..."), "SelectTrainedClassfierFileBtn", testPage);
    test->addWidget(SelectTrainedClassfierFileBtn, 0, 2);
    TestOnRunDataBtn = named(new QPushButton(QStringLiteral("Test on Run Data"), testPage), "TestOnRunDataBtn");
    test->addWidget(TestOnRunDataBtn, 1, 0, 1, 3);
    // The log of all pages.
    LogPredictionsTxEd = named(new QPlainTextEdit(testPage), "LogPredictionsTxEd");
    LogPredictionsTxEd->setReadOnly(true);
    // The log grows by appending and is never edited by the user, so an undo history would just
    // use up memory.
    LogPredictionsTxEd->setUndoRedoEnabled(false);
    QFont logFont(QStringLiteral("Courier New"), 9);
    // Where Courier New is not installed, the hint makes Qt look for another typewriter font.
    // Equal character widths are what keeps the padded numbers of logFloatRow() and logMatrix() in
    // columns.
    logFont.setStyleHint(QFont::TypeWriter);
    logFont.setWeight(QFont::Normal);
    LogPredictionsTxEd->setFont(logFont);
    makeWhite(LogPredictionsTxEd);
    test->addWidget(LogPredictionsTxEd, 2, 0, 1, 3);
    // The log's row takes the extra height when the window grows; the rows above it keep theirs.
    test->setRowStretch(2, 1);
    MVPAnalysisTabWdg->addTab(testPage, QStringLiteral("Test Classifier"));
    MVPAnalysisTabWdg->setCurrentIndex(0);

    buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Close, this), "buttonBox");
    layout->addWidget(buttonBox);
    InputTCDataLsWdg->setFocus();

    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Close has the reject role in a button box, so pressing it arrives here and ends the dialog
    // through reject().
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(AddTCDataBtn, &QToolButton::clicked, this, &MultiVoxelPatternClassificationDlg::addTimeCourseData);
    connect(ClearTCDataBtn, &QToolButton::clicked, this, &MultiVoxelPatternClassificationDlg::clearTimeCourseData);
    // This signal also fires when the program changes the row. addTimeCourseData() relies on that:
    // setting the current row there loads the protocol of the newly added run.
    connect(InputTCDataLsWdg, &QListWidget::currentRowChanged, this,
            &MultiVoxelPatternClassificationDlg::currentRowOfTCDataChanged);
    connect(AutoSuggestWindowBtn, &QToolButton::clicked, this,
            &MultiVoxelPatternClassificationDlg::onAutoSuggestPrePostWindow);
    // The check boxes and radio buttons are connected through clicked, not toggled, so their slots
    // answer the user's clicks and are not run when code calls setChecked().
    connect(UseConditionDurationForTrialWindowOp, &QCheckBox::clicked, this,
            &MultiVoxelPatternClassificationDlg::onUseConditionDuration);
    connect(CreateSingleTrialEstimatesAsTsOp, &QRadioButton::clicked, this,
            &MultiVoxelPatternClassificationDlg::on_CreateSingleTrialEstimatesAsTsOp_clicked);
    connect(CreateSingleTrialEstimatesAsBetasOp, &QRadioButton::clicked, this,
            &MultiVoxelPatternClassificationDlg::on_CreateSingleTrialEstimatesAsBetasOp_clicked);
    connect(CreateSingleTrialEstimatesAsPercBetasOp, &QRadioButton::clicked, this,
            &MultiVoxelPatternClassificationDlg::on_CreateSingleTrialEstimatesAsPercBetasOp_clicked);
    connect(RunSingleTrialGLMBtn, &QPushButton::clicked, this, &MultiVoxelPatternClassificationDlg::runSingleTrialGLM);
    connect(ClearTrainingDataBtn, &QToolButton::clicked, this,
            &MultiVoxelPatternClassificationDlg::clearTrainingDataFMPs);
    connect(LoadTrainingDataBtn, &QToolButton::clicked, this, &MultiVoxelPatternClassificationDlg::loadTrainingData);
    connect(MultiClassOp, &QCheckBox::clicked, this, &MultiVoxelPatternClassificationDlg::onMultiClassOption);
    connect(SelectROITrainingDataFileBtn, &QToolButton::clicked, this,
            &MultiVoxelPatternClassificationDlg::selectTrainingMVPFile);
    connect(PlotTrainingDataBtn, &QToolButton::clicked, this, &MultiVoxelPatternClassificationDlg::onPlotPatterns);
    connect(CreateROIMVPADataBtn, &QPushButton::clicked, this,
            &MultiVoxelPatternClassificationDlg::createROITrainingTestData);
    connect(TrainSVMBtn, &QPushButton::clicked, this, &MultiVoxelPatternClassificationDlg::trainSVM);
    connect(SelectModelFileBtn, &QToolButton::clicked, this, &MultiVoxelPatternClassificationDlg::selectModelSVMFile);
    connect(SelectTrainedClassfierFileBtn, &QToolButton::clicked, this,
            &MultiVoxelPatternClassificationDlg::selectClassifierFile);
    connect(TestOnRunDataBtn, &QPushButton::clicked, this, &MultiVoxelPatternClassificationDlg::testSVMOnPostRunData);
}

// Whichever button is passed in, the result is the same, so the argument is left unnamed.
void MultiVoxelPatternClassificationDlg::btnInBoxClicked(QAbstractButton*) {
    reject();
}

void MultiVoxelPatternClassificationDlg::log(const QString& line) {
    LogPredictionsTxEd->appendPlainText(line);
}

// Brings the form in line with the document and can be called again when the document changes, as
// each step replaces what it filled before. The suggested window depends on the pre-onset value
// present at that moment. Without a document the form stays as it is.
void MultiVoxelPatternClassificationDlg::init() {
    if (!document)
        return;
    fillROIList();
    fillConditionList();
    setDefaultTrialWindow();
}

// Row i of the list stands for roiPlots[i], and selectedROIs() hands out these rows as indices.
// That is why an empty entry in roiPlots is still listed, with 0 voxels: leaving it out would
// shift each later ROI by one. The label counts from 1, so row 0 reads "ROI 1".
void MultiVoxelPatternClassificationDlg::fillROIList() {
    VOIsLsWdg->clear();
    if (!document)
        return;
    for (int i = 0; i < document->roiPlots.size(); i++) {
        const TimeCoursePlotDlg* roi = document->roiPlots[i];
        VOIsLsWdg->addItem(QStringLiteral("ROI %1  (%2 voxels)").arg(i + 1).arg(roi ? roi->nrOfVoxels[0] : 0));
    }
    // item(0) is a null pointer in an empty list, so the first ROI is preselected just when there
    // is one.
    if (VOIsLsWdg->count() > 0) {
        VOIsLsWdg->setCurrentRow(0);
        VOIsLsWdg->item(0)->setSelected(true);
    }
}

// Replaces the whole list, then sets the selection of each row. One or two names are all selected.
// With four names, rows 1 and 2 are selected while rows 0 and 3 are not.
void MultiVoxelPatternClassificationDlg::selectConditions(const QStringList& names) {
    ConditionsLsWdg->clear();
    ConditionsLsWdg->addItems(names);
    // With three or more conditions the first is taken for the baseline: the next two are chosen.
    for (int row = 0; row < names.size(); row++)
        ConditionsLsWdg->item(row)->setSelected(names.size() < 3 || row == 1 || row == 2);
}

// Takes the names from the conditions of the document's current run, whereas
// loadConditionsOfSelectedDataSet() takes them from a protocol file. The list is emptied first, so
// a document without conditions leaves it empty rather than showing old names.
void MultiVoxelPatternClassificationDlg::fillConditionList() {
    ConditionsLsWdg->clear();
    if (!document || document->NrOfConditions < 1)
        return;
    QStringList names;
    // The stated number of conditions and the length of the container are separate values, so the
    // loop stops at the smaller. With NrOfConditions at 4 and three stored entries, three names
    // are added.
    for (int c = 0; c < document->NrOfConditions && c < static_cast<int>(document->conditions.size()); c++)
        names.append(document->conditions[static_cast<size_t>(c)].name);
    selectConditions(names);
}

// Suggests the post-onset length from the trial onsets of the document's run and writes it to the
// spin box, which clamps it to 0 to 999. The pre-onset value is an input to the suggestion and is
// not changed.
void MultiVoxelPatternClassificationDlg::setDefaultTrialWindow() {
    if (!document || document->NrOfConditions < 1)
        return;
    // Copies the leading conditions, with the same smaller-of-two limit as the condition list.
    // Without std::min the end iterator could lie beyond the container.
    const std::vector<ProtocolCondition> conditions(
        document->conditions.begin(),
        document->conditions.begin() + std::min<qsizetype>(document->NrOfConditions, document->conditions.size()));
    // The function takes one set of onsets per run; the inner braces make a list holding this
    // single run.
    const TrialWindowSuggestion suggestion =
        suggestTrialWindow({trialOnsets(conditions, document->NrOfVolumes)}, PreOnsetSpBx->value());
    PostOnsetSpBx->setValue(suggestion.postOnset);
}

// A cancelled dialog gives an empty choice, and a choice of files already listed adds nothing.
// Both return before the list or the current row is touched.
void MultiVoxelPatternClassificationDlg::addTimeCourseData() {
    const QStringList chosen =
        dialogHandler().chooseOpenFiles(nullptr, QStringLiteral("Select One or More FMR Files"),
                                        QDir::currentPath() + '/', QStringLiteral("Functional data files (*.fmr)"));
    const QStringList added = appendNewFiles(chosen, timeCourseFiles);
    if (added.isEmpty())
        return;
    for (const QString& path : added)
        InputTCDataLsWdg->addItem(QFileInfo(path).fileName());
    // The last step on purpose: the row change runs currentRowOfTCDataChanged(), which uses the
    // row as an index into timeCourseFiles. The paths and the list items must both be in place by
    // then.
    InputTCDataLsWdg->setCurrentRow(InputTCDataLsWdg->count() - 1);
}

void MultiVoxelPatternClassificationDlg::clearTimeCourseData() {
    // The paths go first, so that a row change signalled while the widget is being emptied finds
    // no valid index and returns at once.
    timeCourseFiles.clear();
    InputTCDataLsWdg->clear();
    ConditionsLsWdg->clear();
    InputProtocolEd->setText(QString());
}

// Follows the selected run: finds its protocol, shows it and loads its conditions. The row is -1
// when no item is current, which the range check turns away.
void MultiVoxelPatternClassificationDlg::currentRowOfTCDataChanged(int row) {
    if (row < 0 || row >= timeCourseFiles.size())
        return;
    const QString protocol = protocolOfDataSet(timeCourseFiles[row]);
    if (protocol.isEmpty()) {
        // A run without a usable protocol clears the field, its tool tip and the conditions, so
        // that those of the previously selected run are not taken for its own.
        InputProtocolEd->setToolTip(QString());
        InputProtocolEd->setText(QString());
        ConditionsLsWdg->clear();
        return;
    }
    // Has to come before the conditions are loaded, because the next call reads the path from this
    // field's tool tip.
    showFilePath(InputProtocolEd, protocol);
    loadConditionsOfSelectedDataSet();
}

// Returns the path of the protocol named in the run's header, or an empty string if there is no
// document, no readable header, no name or no such file. The path in the header is tried first,
// then its bare file name in the working directory, which helps when the data were moved from the
// folder they were recorded in.
QString MultiVoxelPatternClassificationDlg::protocolOfDataSet(const QString& fmrPath) {
    if (!document)
        return {};
    // The header is read on its own: the document keeps the run it shows.
    QString text;
    ReferenceFMRInfo header;
    if (!readLatin1TextFile(fmrPath, text) || parseFmrHeader(text, header).status != FmrHeaderStatus::Read) {
        warningMessageBox(QStringLiteral("Can not read the header of \"%1\"!").arg(fmrPath), QString(), this);
        return {};
    }
    const QString protocol = header.ProtocolFile.trimmed();
    if (protocol.isEmpty())
        return {};
    if (QFileInfo(protocol).isFile())
        return protocol;
    // Backslashes become slashes first, because outside Windows QFileInfo does not see them as
    // separators. "C:\data\run1.prt" then yields "run1.prt". The replacement works on a copy, as
    // replace() changes the string it is called on. The result is a relative name, valid as long
    // as the working directory stays the same.
    const QString name = QFileInfo(QString(protocol).replace('\\', '/')).fileName();
    return QFileInfo(name).isFile() ? name : QString();
}

// Fills the condition list from the protocol file shown in the form. Each early return leaves the
// list as it was.
void MultiVoxelPatternClassificationDlg::loadConditionsOfSelectedDataSet() {
    QString protocol = InputProtocolEd->toolTip();
    // If the stored path is not a file, its bare name is tried in the working directory. An empty
    // tool tip gives an empty name and ends at the next check.
    if (!QFileInfo(protocol).isFile())
        protocol = QFileInfo(protocol).fileName();
    if (!document || protocol.isEmpty() || !QFileInfo(protocol).isFile())
        return;
    // The order of the tests matters: the protocol is read when a run is selected, and the count
    // is looked at after a successful read. The analysis conditions used below are what that read
    // provides.
    if (InputTCDataLsWdg->currentRow() < 0 || !document->readAnalysisProtocol(protocol) ||
        document->analysisNrOfConditions < 1)
        return;
    QStringList names;
    for (const ProtocolCondition& condition : document->analysisConditions)
        names.append(condition.name);
    selectConditions(names);
}

// Switches between a window counted from the onset and one counted from the end of the trial. The
// number means something different in each mode, so a click replaces the typed value with 6 or 22.
// The automatic suggestion is offered for the onset mode alone.
void MultiVoxelPatternClassificationDlg::onUseConditionDuration() {
    const bool duration = UseConditionDurationForTrialWindowOp->isChecked();
    PostIntervalLbl->setText(duration ? QStringLiteral("Post-trial:") : QStringLiteral("Post-onset:"));
    AutoSuggestWindowBtn->setEnabled(!duration);
    PostOnsetSpBx->setValue(duration ? 6 : 22);
}

// Makes the normalization available again after percent change had disabled it. The check mark is
// left as it is, so going from T values to percent change and back ends with the box enabled but
// unchecked.
void MultiVoxelPatternClassificationDlg::on_CreateSingleTrialEstimatesAsTsOp_clicked() {
    zNormalizationOp->setEnabled(true);
}

void MultiVoxelPatternClassificationDlg::on_CreateSingleTrialEstimatesAsBetasOp_clicked() {
    zNormalizationOp->setEnabled(true);
}

void MultiVoxelPatternClassificationDlg::on_CreateSingleTrialEstimatesAsPercBetasOp_clicked() {
    // Disabling a box does not clear its check mark, so it is unchecked as well; otherwise
    // isChecked() would still report normalization for percent change.
    zNormalizationOp->setChecked(false);
    zNormalizationOp->setEnabled(false);
}

// A multi-class task uses no chosen pair, so both class boxes are disabled while it is on. Their
// selections are kept and apply again when it is switched off.
void MultiVoxelPatternClassificationDlg::onMultiClassOption() {
    const bool multi = MultiClassOp->isChecked();
    SelectedClass1CmBx->setEnabled(!multi);
    SelectedClass2CmBx->setEnabled(!multi);
}

void MultiVoxelPatternClassificationDlg::selectTrainingMVPFile() {
    const QString path =
        dialogHandler().chooseOpenFile(nullptr, QStringLiteral("Select MVP File"), QDir::currentPath() + '/',
                                       QStringLiteral("Multi-voxel pattern files (*.mvp)"));
    // An empty path means the dialog was cancelled, and the file chosen earlier then stays. The
    // two selections of SVM files below follow the same rule.
    if (!path.isEmpty())
        showFilePath(ROITrainingDataFileEd, path);
}

void MultiVoxelPatternClassificationDlg::selectModelSVMFile() {
    const QString path =
        dialogHandler().chooseOpenFile(nullptr, QStringLiteral("Select SVM File"), QDir::currentPath() + '/',
                                       QStringLiteral("Trained SVM model files (*.svm)"));
    if (!path.isEmpty())
        showFilePath(TrainedModelFileEd, path);
}

// Offers the same kind of file as selectModelSVMFile() but fills the field on the test page, so
// the two pages can name different classifiers.
void MultiVoxelPatternClassificationDlg::selectClassifierFile() {
    const QString path =
        dialogHandler().chooseOpenFile(nullptr, QStringLiteral("Select SVM File"), QDir::currentPath() + '/',
                                       QStringLiteral("Trained SVM model files (*.svm)"));
    if (!path.isEmpty())
        showFilePath(TrainedClassifierFileEd, path);
}

// Offers the conditions as the two classes and preselects a different one in each box: for A, B, C
// the first box shows A and the second B. With a single name the second box is left empty, as
// there is no partner to choose. With no names the first box is emptied and the second is not
// touched.
void MultiVoxelPatternClassificationDlg::fillClassBoxes(const TrialConditions& conditions) {
    SelectedClass1CmBx->clear();
    SelectedClass1CmBx->addItems(conditions.names);
    SelectedClass1CmBx->setCurrentIndex(conditions.names.isEmpty() ? -1 : 0);
    if (!conditions.names.isEmpty())
        SelectedClass2CmBx->clear();
    if (conditions.names.size() >= 2) {
        SelectedClass2CmBx->addItems(conditions.names);
        SelectedClass2CmBx->setCurrentIndex(1);
    }
    // Three names are the least for which a multi-class task differs from the pair.
    if (conditions.names.size() >= 3)
        MultiClassOp->setEnabled(true);
}

// Fills two lists that run in parallel: entry k of texts is the label of the ROI at entry k of
// rows. The rows are also indices into the document's roiPlots, provided fillROIList() was run for
// its present state. Both lists are emptied first, and a return value of 0 means that nothing is
// selected.
int MultiVoxelPatternClassificationDlg::selectedROIs(QStringList& texts, QVector<int>& rows) const {
    texts.clear();
    rows.clear();
    for (int row = 0; row < VOIsLsWdg->count(); row++)
        if (VOIsLsWdg->item(row)->isSelected()) {
            texts.append(VOIsLsWdg->item(row)->text());
            rows.append(row);
        }
    return static_cast<int>(rows.size());
}

// Writes count values on one line, each after a blank and padded on the left to at least 6
// characters. 0.5 takes up three blanks of padding and its three characters; a longer number is
// not cut but widens the line. The caller must provide at least count values.
void MultiVoxelPatternClassificationDlg::logFloatRow(const float* values, int count) {
    QString line;
    for (int i = 0; i < count; i++)
        line += QLatin1Char(' ') + QStringLiteral("%1").arg(static_cast<double>(values[i]), 6, 'g');
    log(line);
}

// Expects the matrix row by row in one block of rows times columns values. With 3 columns, row 1
// and column 2 is read from index 1 * 3 + 2 = 5. A line with a single blank sets the matrix apart
// from the log text before it.
void MultiVoxelPatternClassificationDlg::logMatrix(const double* values, int rows, int columns, const QString& title) {
    log(QStringLiteral(" "));
    log(title);
    for (int r = 0; r < rows; r++) {
        // The string and its stream are made anew for each row, so every row starts empty and
        // becomes a log line of its own.
        QString line;
        QTextStream stream(&line);
        for (int c = 0; c < columns; c++)
            stream << qSetFieldWidth(12) << values[r * columns + c] << ' ';
        stream.flush();
        log(line);
    }
}
