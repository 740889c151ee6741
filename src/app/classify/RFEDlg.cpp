// The recursive feature elimination window over the engine in classify/RecursiveFeatureElimination.
#include "app/classify/RFEDlg.h"

#include "app/classify/SvmWeightMapsInDocument.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plotter.h"
#include "classify/RecursiveFeatureElimination.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// One generator for the program's runs, so that every start draws the same folds in turn.
FoldRandom& rfeFoldRandom() {
    // Built at the first call and kept until the program ends. It is handed out by reference, so
    // its state can carry over from one run to the next instead of starting again with each
    // window.
    static FoldRandom random;
    return random;
}

// Returns the label it was given, so that a label can be created, named and added to a layout in
// one expression.
QLabel* namedLabel(QLabel* label, const char* name) {
    label->setObjectName(QLatin1String(name));
    return label;
}

QLabel* rightAlignedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// What addFileRow needs for one row. The label may come without a parent, because adding it to the
// row's layout makes it a child of the group box.
struct FileRow {
    QString title, boxName;
    QLabel* label;
    QString fieldName, buttonName;
};

// A group box with a label, the read-only file field and its "..." chooser button.
void addFileRow(QVBoxLayout* layout, const FileRow& row, QLineEdit*& field, QPushButton*& button) {
    // The box starts without a parent and gets one when it is added to the dialog's layout at the
    // end. The field and the button are returned through the reference parameters, which the
    // constructor binds to its members.
    auto* box = new QGroupBox(row.title);
    box->setObjectName(row.boxName);
    auto* line = new QHBoxLayout(box);
    line->addWidget(row.label);
    field = new QLineEdit(box);
    field->setObjectName(row.fieldName);
    field->setReadOnly(true);
    line->addWidget(field);
    button = new QPushButton(QStringLiteral("..."), box);
    button->setObjectName(row.buttonName);
    line->addWidget(button);
    layout->addWidget(box);
}

// Keeps the full path in the tooltip while the field shows only the file name. onStartRFE reads
// the paths back from the tooltips, so a file set in another way would not be found there.
void showPath(QLineEdit* field, const QString& path) {
    field->setToolTip(path);
    field->setText(QFileInfo(path).fileName());
}

} // namespace

// Builds the form from top to bottom and connects the signals only at the end. Pressing the start
// button does not close the window, so several runs can be made one after another and add to the
// same log.
RFEDlg::RFEDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Recursive Feature Elimination"));
    resize(775, 585);
    auto* layout = new QVBoxLayout(this);

    addFileRow(layout,
               {QStringLiteral("Region-Of-Interest file"), QStringLiteral("VOMGrpBx"),
                namedLabel(new QLabel(QStringLiteral("ROI file:")), "VOMFileLbl"), QStringLiteral("RFEROIFileEd"),
                QStringLiteral("SelectRFEROIFileBtn")},
               RFEROIFileEd, SelectRFEROIFileBtn);
    addFileRow(layout,
               {QStringLiteral("MVPA data for RFE (create in Multi-Voxel Pattern Classification dialog)"),
                QStringLiteral("RFEMVPADataGrpBx"),
                namedLabel(rightAlignedLabel(QStringLiteral("Training data:"), nullptr), "RFETrainingDataLbl"),
                QStringLiteral("RFETrainingDataFileEd"), QStringLiteral("SelectRFETrainingDataFileBtn")},
               RFETrainingDataFileEd, SelectRFETrainingDataFileBtn);

    auto* firstBox = new QGroupBox(QStringLiteral("First level cross-validation"), this);
    firstBox->setObjectName(QStringLiteral("FirstLevelCrossValidationGrpBx"));
    auto* firstRow = new QHBoxLayout(firstBox);
    firstRow->addWidget(namedLabel(new QLabel(QStringLiteral("No. of folds:"), firstBox), "NrOfFirstLevelFoldsLbl"));
    NrOfFirstLevelFoldsSpBx = new QSpinBox(firstBox);
    NrOfFirstLevelFoldsSpBx->setObjectName(QStringLiteral("NrOfFirstLevelFoldsSpBx"));
    NrOfFirstLevelFoldsSpBx->setRange(1, 100);
    NrOfFirstLevelFoldsSpBx->setValue(5);
    firstRow->addWidget(NrOfFirstLevelFoldsSpBx);
    UseUnivariateFeatureSelectionOp = new QCheckBox(QStringLiteral("Univariate feature selection"), firstBox);
    UseUnivariateFeatureSelectionOp->setObjectName(QStringLiteral("UseUnivariateFeatureSelectionOp"));
    firstRow->addWidget(UseUnivariateFeatureSelectionOp);
    firstRow->addWidget(namedLabel(new QLabel(QStringLiteral("Select top"), firstBox), "UnivFeatureSelPercLbl"));
    UnivReducedVoxelsPercDSpBx = new QDoubleSpinBox(firstBox);
    UnivReducedVoxelsPercDSpBx->setObjectName(QStringLiteral("UnivReducedVoxelsPercDSpBx"));
    UnivReducedVoxelsPercDSpBx->setDecimals(1);
    UnivReducedVoxelsPercDSpBx->setSuffix(QStringLiteral(" %"));
    UnivReducedVoxelsPercDSpBx->setValue(33.0);
    UnivReducedVoxelsPercDSpBx->setMinimumWidth(60);
    UnivReducedVoxelsPercDSpBx->setKeyboardTracking(false);
    // Starts disabled to match the unchecked option; onUnivariateFeatureSelectionClicked later
    // switches this box and the count field next to it together.
    UnivReducedVoxelsPercDSpBx->setEnabled(false);
    firstRow->addWidget(UnivReducedVoxelsPercDSpBx);
    NrOfVoxelsAfterUnivSelectionEd = new QLineEdit(firstBox);
    NrOfVoxelsAfterUnivSelectionEd->setObjectName(QStringLiteral("NrOfVoxelsAfterUnivSelectionEd"));
    NrOfVoxelsAfterUnivSelectionEd->setReadOnly(true);
    NrOfVoxelsAfterUnivSelectionEd->setMaximumWidth(60);
    NrOfVoxelsAfterUnivSelectionEd->setEnabled(false);
    firstRow->addWidget(NrOfVoxelsAfterUnivSelectionEd);
    UnivariateLimitLbl = new QLabel(firstBox);
    UnivariateLimitLbl->setObjectName(QStringLiteral("UnivariateLimitLbl"));
    firstRow->addWidget(UnivariateLimitLbl);
    firstRow->addStretch();
    layout->addWidget(firstBox);

    auto* rfeBox =
        new QGroupBox(QStringLiteral("Second level cross-validation and step-wise feature elimination"), this);
    rfeBox->setObjectName(QStringLiteral("RFEFeatureSelectionGrpBx"));
    auto* grid = new QGridLayout(rfeBox);
    grid->addWidget(
        namedLabel(rightAlignedLabel(QStringLiteral("No. of folds for weight ranking:"), rfeBox), "NrOfFoldsForRFELbl"),
        0, 0);
    NrOfSecondLevelFoldsSpBx = new QSpinBox(rfeBox);
    NrOfSecondLevelFoldsSpBx->setObjectName(QStringLiteral("NrOfSecondLevelFoldsSpBx"));
    NrOfSecondLevelFoldsSpBx->setRange(1, 100);
    NrOfSecondLevelFoldsSpBx->setValue(5);
    NrOfSecondLevelFoldsSpBx->setFixedWidth(55);
    grid->addWidget(NrOfSecondLevelFoldsSpBx, 0, 1);
    grid->addWidget(namedLabel(rightAlignedLabel(QStringLiteral("Total no. of splits:"), rfeBox), "NrOfSplitsLbl"), 0,
                    2);
    // The 50 is the product of the two defaults, 5 folds and 10 steps. The slots that update it
    // are not connected yet, so it must be changed by hand along with either default. The field is
    // for information: a run takes folds and steps from their spin boxes.
    NrOfTotalSplitsEd = new QLineEdit(QStringLiteral("50"), rfeBox);
    NrOfTotalSplitsEd->setObjectName(QStringLiteral("NrOfTotalSplitsEd"));
    NrOfTotalSplitsEd->setMaximumWidth(55);
    grid->addWidget(NrOfTotalSplitsEd, 0, 3);
    grid->addWidget(
        namedLabel(rightAlignedLabel(QStringLiteral("No. of elimination steps:"), rfeBox), "NrOfEliminationStepsLbl"),
        1, 0);
    NrOfEliminationStepsSpBx = new QSpinBox(rfeBox);
    NrOfEliminationStepsSpBx->setObjectName(QStringLiteral("NrOfEliminationStepsSpBx"));
    NrOfEliminationStepsSpBx->setRange(0, 100);
    NrOfEliminationStepsSpBx->setValue(10);
    NrOfEliminationStepsSpBx->setFixedWidth(55);
    grid->addWidget(NrOfEliminationStepsSpBx, 1, 1);
    grid->addWidget(namedLabel(new QLabel(QStringLiteral("Final no. of voxels:"), rfeBox), "FinalNrOfVoxelsLbl"), 1, 2);
    FinalNrOfVoxelsSpBx = new QDoubleSpinBox(rfeBox);
    FinalNrOfVoxelsSpBx->setObjectName(QStringLiteral("FinalNrOfVoxelsSpBx"));
    FinalNrOfVoxelsSpBx->setDecimals(1);
    FinalNrOfVoxelsSpBx->setSuffix(QStringLiteral(" %"));
    FinalNrOfVoxelsSpBx->setMinimum(-2.0);
    FinalNrOfVoxelsSpBx->setValue(20.0);
    FinalNrOfVoxelsSpBx->setMinimumWidth(70);
    // A typed percentage counts when the edit is finished, not at every keystroke on the way to it.
    FinalNrOfVoxelsSpBx->setKeyboardTracking(false);
    grid->addWidget(FinalNrOfVoxelsSpBx, 1, 3);
    FinalNrOfVoxelsEd = new QLineEdit(rfeBox);
    FinalNrOfVoxelsEd->setObjectName(QStringLiteral("FinalNrOfVoxelsEd"));
    FinalNrOfVoxelsEd->setReadOnly(true);
    FinalNrOfVoxelsEd->setFixedWidth(60);
    grid->addWidget(FinalNrOfVoxelsEd, 1, 4);
    FinalNrOfVoxelsLimitLbl = new QLabel(rfeBox);
    FinalNrOfVoxelsLimitLbl->setObjectName(QStringLiteral("FinalNrOfVoxelsLimitLbl"));
    grid->addWidget(FinalNrOfVoxelsLimitLbl, 1, 5);
    RFESmoothRatingMapOp = new QCheckBox(QStringLiteral("Smooth ranking scores before selection"), rfeBox);
    RFESmoothRatingMapOp->setObjectName(QStringLiteral("RFESmoothRatingMapOp"));
    grid->addWidget(RFESmoothRatingMapOp, 2, 0, 1, 2);
    grid->addWidget(namedLabel(new QLabel(QStringLiteral("FWHM:"), rfeBox), "RFESmoothFWHMLbl"), 2, 2);
    RFESmoothFWHMDSpBx = new QDoubleSpinBox(rfeBox);
    RFESmoothFWHMDSpBx->setObjectName(QStringLiteral("RFESmoothFWHMDSpBx"));
    RFESmoothFWHMDSpBx->setMinimum(0.01);
    RFESmoothFWHMDSpBx->setSingleStep(0.1);
    RFESmoothFWHMDSpBx->setValue(1.3);
    grid->addWidget(RFESmoothFWHMDSpBx, 2, 3);
    layout->addWidget(rfeBox);

    LogTxEd = new QPlainTextEdit(this);
    LogTxEd->setObjectName(QStringLiteral("LogTxEd"));
    LogTxEd->setReadOnly(true);
    LogTxEd->setUndoRedoEnabled(false);
    layout->addWidget(LogTxEd, 1);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    // Keeps the role of the Ok button under another text, so it still raises accepted, which is
    // connected to the start of a run.
    buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("GO"));
    layout->addWidget(buttonBox);

    // Connected after all values are set. Otherwise setting the second level folds would already
    // call a slot that reads NrOfEliminationStepsSpBx, which is created later.
    connect(SelectRFEROIFileBtn, &QPushButton::clicked, this, &RFEDlg::onSelectRFEROIData);
    connect(SelectRFETrainingDataFileBtn, &QPushButton::clicked, this, &RFEDlg::onSelectRFETrainingData);
    // The clicked signal comes from the user's action and not from setChecked, so code that sets
    // the option has to call the slot itself.
    connect(UseUnivariateFeatureSelectionOp, &QCheckBox::clicked, this, &RFEDlg::onUnivariateFeatureSelectionClicked);
    connect(NrOfSecondLevelFoldsSpBx, &QSpinBox::valueChanged, this, &RFEDlg::onChangeNrOfSecondLevelFolds);
    connect(NrOfEliminationStepsSpBx, &QSpinBox::valueChanged, this, &RFEDlg::onChangeNrOfEliminationSteps);
    connect(UnivReducedVoxelsPercDSpBx, &QDoubleSpinBox::valueChanged, this, &RFEDlg::onChangeUnivPercentSelection);
    connect(FinalNrOfVoxelsSpBx, &QDoubleSpinBox::valueChanged, this, &RFEDlg::onChangeRFEPercentSelection);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &RFEDlg::onStartRFE);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

RFEDlg::~RFEDlg() = default;

void RFEDlg::log(const QString& line) {
    LogTxEd->appendPlainText(line);
}

// The coordinates are replaced only after a successful read, so a bad file leaves those of the
// previous ROI in place. The voxel count behind the estimates is not set here but in
// onSelectRFEROIData.
bool RFEDlg::readROIFile(const QString& path) {
    TrainingVoxels voxels;
    const ClassificationFileResult result = readRoiFileVoxels(path, voxels);
    if (!result.ok()) {
        warningMessageBox(result.message, QString(), this);
        return false;
    }
    roiVoxelX = voxels.x;
    roiVoxelY = voxels.y;
    roiVoxelZ = voxels.z;
    return true;
}

void RFEDlg::onSelectRFEROIData() {
    const QString path =
        dialogHandler().chooseOpenFile(this, QStringLiteral("Open ROI File"), QDir::currentPath() + '/',
                                       QStringLiteral("ROI definition files (*.roi)"));
    // An empty path means that the chooser was cancelled. The path is shown only after the file
    // could be read, so the field does not name a file that failed here.
    if (path.isEmpty() || !readROIFile(path))
        return;
    // updateVoxelCounts works from this number, so it has to be set before the call.
    nrOfROIVoxels = static_cast<int>(roiVoxelX.size());
    updateVoxelCounts();
    showPath(RFEROIFileEd, path);
}

// Only the path is taken here. The pattern file is read when a run starts, so a file changed in
// between is used in its newer state.
void RFEDlg::onSelectRFETrainingData() {
    const QString path = dialogHandler().chooseOpenFile(this, QStringLiteral("Select MVP File"), QDir::currentPath(),
                                                        QStringLiteral("Multi-voxel pattern files (*.mvp)"));
    if (!path.isEmpty())
        showPath(RFETrainingDataFileEd, path);
}

void RFEDlg::onUnivariateFeatureSelectionClicked() {
    const bool on = UseUnivariateFeatureSelectionOp->isChecked();
    UnivReducedVoxelsPercDSpBx->setEnabled(on);
    NrOfVoxelsAfterUnivSelectionEd->setEnabled(on);
    // updateVoxelCounts writes this field only while the option is on, so the old number has to be
    // removed here.
    if (!on)
        NrOfVoxelsAfterUnivSelectionEd->clear();
    updateVoxelCounts();
}

// Total splits are steps times second level folds: 10 steps with 4 folds show 40. The first level
// folds are not part of the number.
void RFEDlg::onChangeNrOfSecondLevelFolds(int folds) {
    NrOfTotalSplitsEd->setText(QString::number(NrOfEliminationStepsSpBx->value() * folds));
}

void RFEDlg::onChangeNrOfEliminationSteps(int steps) {
    NrOfTotalSplitsEd->setText(QString::number(NrOfSecondLevelFoldsSpBx->value() * steps));
    updateVoxelCounts(); // the last level's count depends on the number of steps
}

// The new value is not needed as an argument, since updateVoxelCounts reads all settings from the
// widgets.
void RFEDlg::onChangeUnivPercentSelection(double) {
    updateVoxelCounts();
}

void RFEDlg::onChangeRFEPercentSelection(double) {
    updateVoxelCounts();
}

// Shows in advance how many voxels the current settings would leave, and the smallest percentage
// that still leaves enough. It changes only the display; onStartRFE checks the real data again.
void RFEDlg::updateVoxelCounts() {
    // Without an ROI of at least three voxels nothing is estimated and the fields keep what they
    // show.
    if (nrOfROIVoxels < 3)
        return;
    RfeOptions options;
    options.steps = NrOfEliminationStepsSpBx->value();
    // The cast drops the decimals, so 20.7 % counts as 20 %. onStartRFE converts the value in the
    // same way; the two must stay alike or the preview would differ from the run.
    options.finalPercent = static_cast<int>(FinalNrOfVoxelsSpBx->value());
    options.univariate = UseUnivariateFeatureSelectionOp->isChecked();
    options.univariatePercent = UnivReducedVoxelsPercDSpBx->value();
    const RfeVoxelEstimate estimate = rfeVoxelEstimate(nrOfROIVoxels, options);
    // An empty limit means that no percentage would be enough, so the text names the number of
    // voxels missing from the ROI instead. Too low a setting adds a prefix and red colour;
    // otherwise the empty style sheet removes a red left from before.
    const auto showLimit = [](QLabel* label, bool tooFew, const QString& limit, int fewest) {
        const QString text = limit.isEmpty() ? QStringLiteral("fewer than %1 voxels in the ROI").arg(fewest)
                                             : QStringLiteral("min. %1 % (%2 voxels)").arg(limit).arg(fewest);
        label->setText(tooFew ? QStringLiteral("Too few: ") + text : text);
        label->setStyleSheet(tooFew ? QStringLiteral("color: rgb(200, 0, 0)") : QString());
    };
    if (options.univariate) {
        NrOfVoxelsAfterUnivSelectionEd->setText(QString::number(estimate.afterUnivariate));
        // A negative limit marks that there is no workable percentage and is passed on as an empty
        // text. The limit is shown with one decimal, like the spin box it refers to.
        showLimit(UnivariateLimitLbl, estimate.univariateTooFew,
                  estimate.univariateLimit < 0 ? QString() : QString::number(estimate.univariateLimit, 'f', 1),
                  RfeVoxelEstimate::fewestAfterUnivariate);
    } else {
        UnivariateLimitLbl->clear();
    }
    FinalNrOfVoxelsEd->setText(QString::number(estimate.afterElimination));
    showLimit(FinalNrOfVoxelsLimitLbl, estimate.eliminationTooFew,
              estimate.finalLimit < 0 ? QString() : QString::number(estimate.finalLimit),
              RfeVoxelEstimate::fewestAfterElimination);
}

// Checks the files and settings, runs the elimination, and then writes the results in stages: log,
// pre-selection files, accuracy plot, final voxel files and weight map. The later stages need ROI
// coordinates, and the map also needs a document, so a run can end early with part of these
// results.
void RFEDlg::onStartRFE() {
    const QString mvpPath = RFETrainingDataFileEd->toolTip();
    if (mvpPath.isEmpty() || !QFileInfo::exists(mvpPath)) {
        informationMessageBox(QStringLiteral("MVP file with training data not found!"),
                              QStringLiteral("Select a MVP file using the Browse (\"...\") button. To create a MVP "
                                             "file, use the tools in the \"Multi-Voxel Pattern Classification\" "
                                             "dialog."),
                              this);
        return;
    }
    const QString roiPath = RFEROIFileEd->toolTip();
    // The pattern file is required but the ROI file is not: the elimination itself works on the
    // columns of the patterns. The user is asked first because the results can not be placed in
    // the volume without coordinates.
    if ((roiPath.isEmpty() || !QFileInfo::exists(roiPath)) &&
        !yesNoMessageBox(
            QStringLiteral("ROI file with voxel coordinates not found! Visualization of resulting weights "
                           "and rank smoothing not possible"),
            QStringLiteral("Select a ROI file using the Browse (\"...\") button. Do you want to continue?"), this))
        return;

    RfeOptions options;
    options.firstLevelFolds = NrOfFirstLevelFoldsSpBx->value();
    options.secondLevelFolds = NrOfSecondLevelFoldsSpBx->value();
    options.steps = NrOfEliminationStepsSpBx->value();
    options.finalPercent = static_cast<int>(FinalNrOfVoxelsSpBx->value());
    options.univariate = UseUnivariateFeatureSelectionOp->isChecked();
    options.univariatePercent = UnivReducedVoxelsPercDSpBx->value();
    options.C = svmC;

    DoubleMatrix patterns;
    DoubleVector labels;
    const ClassificationFileResult read = readMVPFile(mvpPath, patterns, labels);
    if (!read.ok()) {
        warningMessageBox(read.message, QString(), this);
        return;
    }
    // Both checks are evaluated before the loop starts, and only the first refusal is shown, the
    // one about the data ahead of the one about the settings.
    for (const RfeRefusal& refusal : {rfeDataRefusal(labels, options), rfeSettingsRefusal(patterns.columns(), options)})
        if (refusal.refused()) {
            informationMessageBox(refusal.text, refusal.informativeText, this);
            return;
        }

    // The run takes place on the GUI thread, and the window does not respond until it returns.
    setWaitCursor();
    RfeRun run = runRfe(patterns, labels, options, rfeFoldRandom());
    restoreCursor();
    // Written before the outcome is tested, so the log of an unsuccessful run is kept as well.
    for (const QString& line : run.log)
        log(line);
    if (!run.ok) {
        // A run can also end without a refusal to show; then the log lines are all the user gets.
        if (run.refusal.refused())
            informationMessageBox(run.refusal.text, run.refusal.informativeText, this);
        return;
    }

    // The pre-selection files use the coordinates of the ROI chosen before the run.
    TrainingVoxels roi;
    roi.x = roiVoxelX;
    roi.y = roiVoxelY;
    roi.z = roiVoxelZ;
    if (roi.size() > 0)
        for (size_t fold = 0; fold < run.preSelections.size(); fold++) {
            // Files are numbered from 1, so fold 0 is written as number 1. A fold with an empty
            // selection, or one that can not be matched to the ROI, is passed over without
            // shifting the numbers of the others.
            const UnivariateSelection& selection = run.preSelections[fold];
            VOMRecord record;
            if (!selection.voxels.empty() && rfePreselectionVom(selection, roi, record))
                record.writeVOMFile(rfePreselectionVomPath(roiPath, patterns.columns(),
                                                           static_cast<int>(selection.voxels.size()),
                                                           static_cast<int>(fold) + 1));
        }
    // The accuracies need no coordinates, so the plot comes before the ROI file is read and
    // appears even if that fails.
    showGeneralizationPlot(run.meanAccuracies, options.steps);
    // The file is read again, so the final voxels are placed with its present contents, and roi is
    // filled a second time below. If it can not be read, the run ends here with its log and plot
    // but without final voxel files or a map.
    if (!readROIFile(roiPath)) {
        log(QStringLiteral("No matching ROI file found"));
        return;
    }
    roi.x = roiVoxelX;
    roi.y = roiVoxelY;
    roi.z = roiVoxelZ;
    // Joins the results of the folds into run.finalVoxels, which the files and the map below are
    // made from. It fails when the ROI does not go with the patterns.
    if (!mergeRfeFolds(run, roi)) {
        log(QStringLiteral("No matching ROI file found"));
        return;
    }
    // The earlier lines were printed right after the run, so only the newest one is added here.
    log(run.log.last());

    const VOMRecord finalVom = rfeFinalVom(run.finalVoxels);
    const QString vomPath = rfeFinalVomPath(roiPath, options.steps, static_cast<int>(run.finalVoxels.size()));
    finalVom.writeVOMFile(vomPath);
    // Replaces the last four characters, the dot and a three-letter extension, so the ROI file
    // lies beside the VOM file under the same base name.
    const QString finalRoiPath = vomPath.left(vomPath.size() - 4) + QStringLiteral(".roi");
    // The ROI text needs the size of the volume. With no document open, 64 x 64 with one slice is
    // used.
    writeFileOrWarn(finalRoiPath,
                    rfeRoiFileText(voxelsOfVom(finalVom), document ? document->ResolutionX : 64,
                                   document ? document->ResolutionY : 64, document ? document->NrOfSlices : 1),
                    QStringLiteral("Can not open the ROI file for writing."),
                    QStringLiteral("Can not write the ROI file."));

    // The map is laid out in the document's volume, so it needs a document with real dimensions.
    // The VOM and ROI files are already written at this point.
    if (!document || document->ResolutionX < 1 || document->ResolutionY < 1 || document->NrOfSlices < 1)
        return;
    // The weight map becomes the document's only map, written beside the run as well.
    const std::vector<float> map =
        rfeWeightMap(run.finalVoxels, document->ResolutionX, document->ResolutionY, document->NrOfSlices);
    // Filled by showWeightMapsInDocument and left empty when no map file was written. The document
    // may have new maps even then, so the signal is sent before the path is tested.
    QString mapPath;
    if (!showWeightMapsInDocument(*document, {map}, svmWeightMapContrasts(1), &mapPath))
        return;
    Q_EMIT documentMapsReplaced();
    if (mapPath.isEmpty())
        return;
    weightMapFile = mapPath;
    log(QStringLiteral("SVM weights map: %1").arg(mapPath));
}

void RFEDlg::showGeneralizationPlot(const std::vector<double>& accuracies, int steps) {
    // Without a separate owner the plot belongs to this dialog and is freed with it, unless it is
    // closed earlier.
    QWidget* owner = plotOwner ? plotOwner : this;
    auto* plotDialog = new QDialog(owner);
    plotDialog->setObjectName(QStringLiteral("RFEGeneralizationPlot"));
    plotDialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* box = new QVBoxLayout(plotDialog);
    auto* plotter = new Plotter(plotDialog);
    plotter->setWindowTitle(
        QStringLiteral("Generalization Results for Initial Voxel Set and %1 RFE Levels").arg(steps));
    plotDialog->setWindowTitle(plotter->windowTitle());
    std::vector<QPointF> points;
    // The x value is the elimination level, with 0 for the initial voxel set, so 10 steps reach
    // from 0 to 10. The detour through float rounds each accuracy to single precision.
    for (size_t level = 0; level < accuracies.size(); level++)
        points.emplace_back(static_cast<double>(level), static_cast<double>(static_cast<float>(accuracies[level])));
    plotter->setCurveData(0, points);
    plotter->setCurveLineWidth(0, 3);
    plotter->setCurvePointSize(0, 5);
    plotter->setCurveLinesVisible(0, true);
    plotter->setCurvePointsVisible(0, true);
    // The fixed ranges below have to follow this call, which would otherwise replace them with
    // ranges taken from the points.
    plotter->setRangeFromData();
    // Leaves one level free on both sides: 10 steps give -1 to 11, a span of 12, which matches the
    // tick count of steps + 2. On the y axis 110 over 11 gives 10 percent per tick, with room
    // above 100.
    plotter->setXRange(-1, steps + 1);
    plotter->setYRange(0, 110);
    plotter->setNumXTicks(steps + 2);
    plotter->setNumYTicks(11);
    box->addWidget(plotter);
    plotDialog->adjustSize();
    plotDialog->move(owner->window()->geometry().topLeft());
    plotDialog->show();
}
