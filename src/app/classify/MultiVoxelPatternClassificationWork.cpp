// The work of the offline pattern classification window's buttons: the trial window suggestion,
// the single-trial estimation, the ROI pattern files and their plot, training and testing.
#include "app/classify/MultiVoxelPatternClassificationDlg.h"

#include "app/classify/SvmWeightMapsInDocument.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/MatrixPlotter.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "classify/RoiPatterns.h"
#include "classify/SingleTrialEstimation.h"
#include "classify/SvmModelFile.h"
#include "classify/SvmTraining.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"
#include "core/TextWords.h"
#include "core/formats/FmrFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Used by both the window suggestion and the input check of the estimation, so an empty condition
// selection is refused with the same words in either place.
const QString noConditionText =
    QStringLiteral("No condition selected; you must select at least one condition in the protocol condition list in "
                   "order to run single-trial analysis.");
const QString noConditionInformative =
    QStringLiteral("For classifier training, you need to select at least two conditions.");

// The header of a data set, read without touching the document; false after a warning box.
bool readDataSetHeader(const QString& fmrPath, ReferenceFMRInfo& header, QWidget* parent) {
    // The header is parsed only once the text could be read, and both kinds of failure end in the
    // same warning box. After false the contents of header must not be used; the callers stop at
    // once.
    QString text;
    if (readLatin1TextFile(fmrPath, text) && parseFmrHeader(text, header).status == FmrHeaderStatus::Read)
        return true;
    warningMessageBox(QStringLiteral("Can not read the header of \"%1\"!").arg(fmrPath), QString(), parent);
    return false;
}

// The names come in list order, whatever order the user clicked them in. The result is empty when
// nothing is selected, and the callers test for that themselves.
QStringList selectedConditionNames(const QListWidget* list) {
    QStringList names;
    for (int row = 0; row < list->count(); row++)
        if (list->item(row)->isSelected())
            names.append(list->item(row)->text());
    return names;
}

// The stated voxel count is clamped to the number of x coordinates: a count of 120 with 100
// coordinates gives 100 voxels, and a negative count gives none. The y and z lists are cut to the
// same count, so the three lists have to be equally long for the voxels to stay matched.
TrainingVoxels roiVoxelsOf(const TimeCoursePlotDlg& roi) {
    TrainingVoxels voxels;
    const int count = std::clamp(roi.nrOfVoxels[0], 0, static_cast<int>(roi.voxelX.size()));
    voxels.x = roi.voxelX.mid(0, count);
    voxels.y = roi.voxelY.mid(0, count);
    voxels.z = roi.voxelZ.mid(0, count);
    return voxels;
}

} // namespace

// Work passes its results back through variables it captures, and the caller may read them as soon
// as this method returns. Since work runs on another thread, it must not touch widgets or open
// message boxes; callers report errors afterwards.
void MultiVoxelPatternClassificationDlg::runInBackground(const QString& title, const std::function<void()>& work) {
    ProgressRequest request;
    request.title = title;
    request.maximum = 0; // busy: the work reports no steps
    request.parent = this;
    std::unique_ptr<Progress> progress = dialogHandler().openProgress(request);
    setEnabled(false);
    setWaitCursor();
    // Written by the worker and polled by the GUI thread, so it has to be atomic; with a plain
    // bool this would be a data race and the loop might not see the change.
    std::atomic<bool> done{false};
    // Capturing by reference is sound because the thread is joined before work and done go out of
    // scope. An exception leaving work would end the program, so failures have to travel as result
    // values.
    std::thread worker([&] {
        work();
        done = true;
    });
    // User input is left out of the event processing, so no second operation can be started from
    // here, while paint and timer events still get through. The short sleep keeps the loop from
    // using a full processor core when no events are waiting.
    while (!done) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(5);
    }
    // The flag tells that work has returned, not that the thread has ended. Destroying a
    // std::thread that was not joined would terminate the program.
    worker.join();
    restoreCursor();
    setEnabled(true);
}

// Reads the protocol of each data set in turn into the document's analysisConditions, so on
// success these belong to the last data set and callers must read the protocol they need again. An
// empty selection passes whenever the protocols can be read, which is why callers check for it
// separately.
bool MultiVoxelPatternClassificationDlg::protocolsContainSelectedConditions() {
    const QStringList names = selectedConditionNames(ConditionsLsWdg);
    for (const QString& dataSet : timeCourseFiles) {
        // A protocol that can not be read gives the same false as a missing condition name, so the
        // caller's message covers both cases.
        if (!document || !document->readAnalysisProtocol(protocolOfDataSet(dataSet)))
            return false;
        QStringList protocolNames;
        for (const ProtocolCondition& condition : document->analysisConditions)
            protocolNames.append(condition.name);
        for (const QString& name : names)
            if (!protocolNames.contains(name))
                return false;
    }
    return true;
}

// Collects the trial onsets of every data set, lets suggestTrialWindow derive the post-onset value
// from the distances between them, and logs the histogram behind the choice. The pre-onset value
// is taken as the user set it and is not changed.
void MultiVoxelPatternClassificationDlg::onAutoSuggestPrePostWindow() {
    if (!document)
        return;
    if (!protocolsContainSelectedConditions()) {
        warningMessageBox(QStringLiteral("At least one protocol does not contain all selected conditions!"), QString(),
                          this);
        return;
    }
    if (selectedConditionNames(ConditionsLsWdg).isEmpty()) {
        informationMessageBox(noConditionText, noConditionInformative, this);
        return;
    }
    std::vector<std::vector<int>> onsetsPerDataSet;
    for (const QString& dataSet : timeCourseFiles) {
        ReferenceFMRInfo header;
        if (!readDataSetHeader(dataSet, header, this) || !document->readAnalysisProtocol(protocolOfDataSet(dataSet)))
            return;
        const std::vector<int> onsets = trialOnsets(document->analysisConditions, header.NrOfVolumes);
        // One slot more than there are volumes, so an onset equal to NrOfVolumes still has a
        // place: 200 volumes give the indexes 0 to 200. The indexing below is unchecked and relies
        // on trialOnsets staying in that range. The max keeps a negative volume count from
        // becoming a huge size.
        std::vector<bool> flags(static_cast<size_t>(std::max(header.NrOfVolumes, 0)) + 1, false);
        for (int onset : onsets)
            flags[static_cast<size_t>(onset)] = true;
        for (bool flag : flags)
            log(QString::number(flag ? 1 : 0));
        for (int onset : onsets)
            log(QString::number(onset));
        // Onsets count volumes within one run, so the lists stay separate by data set instead of
        // being joined into one sequence.
        onsetsPerDataSet.push_back(onsets);
    }
    const TrialWindowSuggestion suggestion = suggestTrialWindow(onsetsPerDataSet, PreOnsetSpBx->value());
    log(QStringLiteral("Histogram of distances (intervals) between consecutive trial onsets:"));
    for (auto it = suggestion.histogram.cbegin(); it != suggestion.histogram.cend(); ++it)
        log(QStringLiteral("Interval: %1  Frequency: %2").arg(it.key()).arg(it.value()));
    // The spin box limits the value to its own range, so the message below reads the number back
    // from the box instead of quoting the suggestion.
    PostOnsetSpBx->setValue(suggestion.postOnset);
    // The message appears only when the smallest interval is not also the most frequent one. The
    // alternative it offers fills the frequent interval exactly: with an interval of 12 and 2
    // volumes before onset it names 12 - 2 - 1 = 9, and 2 before, the onset itself and 9 after
    // make 12.
    if (!suggestion.histogram.isEmpty() && suggestion.mostFrequentDistance != suggestion.smallestDistance)
        informationMessageBox(
            QStringLiteral("The \"Post-onset\" value has been set to \"%1\" using the smallest interval between "
                           "successive trial onsets (\"%2\").")
                .arg(PostOnsetSpBx->value())
                .arg(suggestion.smallestDistance),
            QStringLiteral("The interval with the highest frequency was \"%1\". If you would like to use this "
                           "interval, change the \"Post-onset\" value to %2. Note, however, that this may result in "
                           "overlapping trial windows, which should be avoided.")
                .arg(suggestion.mostFrequentDistance)
                .arg(suggestion.mostFrequentDistance - PreOnsetSpBx->value() - 1),
            this);
}

// Returns true only when the estimation may start, and tells the user the reason in all cases but
// a missing document. The checks go from the data sets to their protocols and then to the selected
// conditions, so that the first message names the most basic problem.
bool MultiVoxelPatternClassificationDlg::checkSingleTrialInputs() {
    if (!document)
        return false;
    if (timeCourseFiles.isEmpty()) {
        informationMessageBox(QStringLiteral("No time course data available as input!"),
                              QStringLiteral("Add functional data sets and then try again."), this);
        return false;
    }
    for (const QString& dataSet : timeCourseFiles) {
        const QString protocol = protocolOfDataSet(dataSet);
        if (protocol.isEmpty() || !document->readAnalysisProtocol(protocol)) {
            warningMessageBox(QStringLiteral("At least one protocol not found for checks"), QString(), this);
            return false;
        }
        // The resolution belongs to the protocol read just above, so it has to be tested inside
        // the loop, before the next read replaces it. Onsets are handled as volume numbers, hence
        // a protocol in milliseconds is refused.
        if (document->analysisResolutionOfTime != 1) {
            warningMessageBox(QStringLiteral("At present, protocols must have \"volume\" resolution."),
                              QStringLiteral("You may convert the resolution of protocol \"%1\" from \"millisecond\" "
                                             "to \"volume\" resolution using the Stimulation Protocol dialog.")
                                  .arg(protocol),
                              this);
            return false;
        }
    }
    if (!protocolsContainSelectedConditions()) {
        warningMessageBox(QStringLiteral("At least one protocol does not contain all selected conditions!"), QString(),
                          this);
        return false;
    }
    const int selected = static_cast<int>(selectedConditionNames(ConditionsLsWdg).size());
    if (selected == 0) {
        informationMessageBox(noConditionText, noConditionInformative, this);
        return false;
    }
    // One condition is enough to estimate trials but not to train a classifier, so the user
    // decides and the answer is the result of the check.
    if (selected == 1)
        return yesNoMessageBox(QStringLiteral("You have selected only 1 condition."),
                               QStringLiteral("You may run single-trial analysis, but you need to select at least 2 "
                                              "conditions to perform classifier training.\n\nDo you want to "
                                              "coninue?"),
                               this);
    return true;
}

// Handles the data sets one after the other: header and protocol, response kernel, estimation in
// the background, then the file and the list entry. A failure ends the whole run; trial map files
// of earlier data sets stay written and listed, but the settings file and the closing message are
// left out.
void MultiVoxelPatternClassificationDlg::runSingleTrialGLM() {
    if (!checkSingleTrialInputs())
        return;
    std::vector<int> selected;
    for (int row = 0; row < ConditionsLsWdg->count(); row++)
        if (ConditionsLsWdg->item(row)->isSelected())
            selected.push_back(row);
    SingleTrialOptions options;
    options.preOnset = PreOnsetSpBx->value();
    options.postOnset = PostOnsetSpBx->value();
    options.useTrialDuration = UseConditionDurationForTrialWindowOp->isChecked();
    options.linearTrend = AddTrialLinearTrendOp->isChecked();
    // T values are tested first and percent betas second; plain betas are the fallback, also when
    // none of the three buttons is checked.
    options.estimate = CreateSingleTrialEstimatesAsTsOp->isChecked()          ? TrialEstimate::TValues
                       : CreateSingleTrialEstimatesAsPercBetasOp->isChecked() ? TrialEstimate::PercentBetas
                                                                              : TrialEstimate::Betas;
    options.zNormalization = zNormalizationOp->isChecked();
    options.excludeBelow = ExcludeValuesSmallerSpBx->value();

    QStringList written; // what each data set gave, for the closing message
    for (const QString& dataSet : timeCourseFiles) {
        ReferenceFMRInfo header;
        if (!readDataSetHeader(dataSet, header, this) || !document ||
            !document->readAnalysisProtocol(protocolOfDataSet(dataSet)))
            return;
        // A copy, because analysisConditions is overwritten by the next protocol read and the
        // worker thread should not reach into the document while the GUI thread goes on handling
        // events.
        const std::vector<ProtocolCondition> conditions = document->analysisConditions;
        HrfKernel hrf;
        // Computed anew for each data set, since the kernel depends on the TR in that data set's
        // header.
        computeHrfKernel(static_cast<int>(header.TR), false, HrfParameters{}, hrf);

        // The data set is read into a store of its own: the document keeps the run it shows.
        ClassificationFileResult loaded;
        // These results are declared outside the lambda so that they outlive the worker. Each step
        // in there runs only if the one before succeeded, so the checks after the run must keep
        // the order loaded, estimated, saved: a failed load leaves the other two untouched.
        SingleTrialResult estimated;
        ClassificationFileResult saved;
        const QString fmpPath = trialMapsFilePath(dataSet);
        runInBackground(QStringLiteral("Estimating the trials of %1 ...").arg(QFileInfo(dataSet).fileName()), [&] {
            TrialDataStore store;
            loaded = loadTrialDataStore(dataSet, store);
            if (!loaded.ok())
                return;
            estimated = estimateSingleTrials(store.dataSet(), conditions, selected, options, hrf);
            if (estimated.ok)
                saved = writeFMPFile(fmpPath, estimated.maps);
        });
        if (!loaded.ok()) {
            warningMessageBox(loaded.message, QString(), this);
            return;
        }
        // Logged before the result is tested, so the lines of a failed estimation can still be
        // read in the log.
        for (const QString& line : estimated.log)
            log(line);
        if (!estimated.ok) {
            warningMessageBox(estimated.text, estimated.informativeText, nullptr);
            return;
        }
        if (!saved.ok()) {
            warningMessageBox(saved.message, QString(), this);
            return;
        }
        trialDataFiles.append(fmpPath);
        auto* item = new QListWidgetItem(QFileInfo(fmpPath).fileName(), TrialDataFilesLsWdg);
        item->setToolTip(fmpPath);
        const TrialConditions trialConditions = conditionsFromTrialNames(estimated.maps.names);
        fillClassBoxes(trialConditions);
        const QString made = trialMapsSummary(static_cast<int>(estimated.maps.names.size()), trialConditions, fmpPath);
        log(made);
        written.append(made);
    }
    // One set of options applies to all data sets, so the settings are written once, to the
    // current folder. If that fails, the trial map files made above remain.
    const QString settingsPath = QDir::current().filePath(singleTrialGlmSettingsFileName);
    const ClassificationFileResult settings = writeSingleTrialGLMSettings(settingsPath, singleTrialSettingsOf(options));
    if (!settings.ok()) {
        warningMessageBox(settings.message, QString(), this);
        return;
    }
    log(QStringLiteral("Estimation settings written to \"%1\".").arg(settingsPath));
    informationMessageBox(
        QStringLiteral("Single-trial estimation done: %1 trial map file(s).").arg(written.size()),
        written.join(QLatin1Char('\n')) + QStringLiteral("\nEstimation settings: \"%1\".").arg(settingsPath), this);
}

void MultiVoxelPatternClassificationDlg::loadTrainingData() {
    const QStringList chosen =
        dialogHandler().chooseOpenFiles(nullptr, QStringLiteral("Select One or More FMP Files"),
                                        QDir::currentPath() + '/', QStringLiteral("Real-time FMR map files (*.fmp)"));
    // New files are sought against a copy of the list, because appendNewFiles also appends what it
    // finds, and a file that then can not be read must not end up in trialDataFiles.
    QStringList known = trialDataFiles;
    const QStringList added = appendNewFiles(chosen, known);
    if (added.isEmpty())
        return;
    // Only files that read join the list; the last of them gives the class boxes their conditions.
    bool anyRead = false;
    for (const QString& path : added) {
        TrialMaps maps;
        setWaitCursor();
        const ClassificationFileResult read = readFMPFile(path, maps);
        restoreCursor();
        if (!read.ok()) {
            warningMessageBox(read.message, QStringLiteral("The file was not added."), this);
            continue;
        }
        trialDataFiles.append(path);
        auto* item = new QListWidgetItem(QFileInfo(path).fileName(), TrialDataFilesLsWdg);
        item->setToolTip(path);
        // Each file that reads replaces the maps of the one before, while a failing file leaves
        // them alone. After the loop trialMaps therefore belongs to the last file that could be
        // read.
        trialMaps = std::move(maps);
        anyRead = true;
    }
    if (!anyRead)
        return;
    const TrialConditions conditions = conditionsFromTrialNames(trialMaps.names);
    // The files stay in the list in this case; only the class boxes keep what they showed before.
    if (conditions.names.size() < 2) {
        informationMessageBox(QStringLiteral("Not enough conditions!"),
                              QStringLiteral("This .FMP file is not suited for MVPA!"), this);
        return;
    }
    fillClassBoxes(conditions);
}

// The path list and the list widget are filled together elsewhere and so are emptied together. The
// trialMaps member is not cleared and still holds the maps read last.
void MultiVoxelPatternClassificationDlg::clearTrainingDataFMPs() {
    trialDataFiles.clear();
    TrialDataFilesLsWdg->clear();
    SelectedClass1CmBx->clear();
    SelectedClass2CmBx->clear();
}

// Pools the trials of all listed map files into one pattern file for the selected ROI, one row per
// trial and one column per voxel. Nothing is written until every file has been read and the
// exemplars have been counted, so a refusal leaves no partial pattern file.
void MultiVoxelPatternClassificationDlg::createROITrainingTestData() {
    if (VOIsLsWdg->count() == 0) {
        informationMessageBox(QStringLiteral("No ROI selected for SVM data creation"),
                              QStringLiteral("You must specify/load ROIs before entering this dialog!"), this);
        return;
    }
    QStringList texts;
    QVector<int> rows;
    // The order of the conditions matters: rows[0] may be used only after selectedROIs has
    // reported exactly one row, and the list may hold fewer plots than that row, or a null entry.
    if (selectedROIs(texts, rows) != 1 || !document || rows[0] >= document->roiPlots.size() ||
        !document->roiPlots[rows[0]])
        return;
    const TrainingVoxels roi = roiVoxelsOf(*document->roiPlots[rows[0]]);
    RoiExemplars exemplars;
    // With two classes the names are fixed here from the two boxes, in the order class 1, class 2.
    // With the multi-class option the list of names is still empty when the first file is
    // processed.
    exemplars.multiClass = MultiClassOp->isChecked();
    if (!exemplars.multiClass) {
        if (SelectedClass1CmBx->currentText() == SelectedClass2CmBx->currentText()) {
            informationMessageBox(QStringLiteral("Can not continue - two conditions do not differ!"),
                                  QStringLiteral("You must select two different conditions for SVM training!"), this);
            return;
        }
        exemplars.classes = QStringList{SelectedClass1CmBx->currentText(), SelectedClass2CmBx->currentText()};
    }

    setWaitCursor();
    // The same exemplars object goes through all files, so the trials of several runs add up in
    // it.
    for (const QString& path : trialDataFiles) {
        TrialMaps maps;
        const ClassificationFileResult read = readFMPFile(path, maps);
        if (!read.ok()) {
            restoreCursor();
            warningMessageBox(read.message, QString(), this);
            return;
        }
        const QString refusal = buildROIExemplars(maps, path, roi, exemplars);
        if (!refusal.isEmpty()) {
            restoreCursor();
            informationMessageBox(QStringLiteral("Can not continue!"), refusal, this);
            return;
        }
    }
    QVector<int> counts;
    const QString countRefusal = countExemplarsPerClass(exemplars, counts);
    if (!countRefusal.isEmpty()) {
        // A bad label stops the operation; the program goes on.
        restoreCursor();
        warningMessageBox(countRefusal, QString(), this);
        return;
    }
    log(classCountLogLine(exemplars.classes, counts, CreateTrainingMVPOp->isChecked()));

    DoubleMatrix rowsOfPatterns;
    DoubleVector rowLabels;
    // The ROI size sets the number of columns. trainSVM later compares the column count with the
    // selected ROI to decide whether weights can be mapped back to voxels.
    exemplars.toMatrix(rowsOfPatterns, rowLabels, roi.size());
    const QString mvpPath =
        roiPatternFilePath(QDir::currentPath(), CreateTrainingMVPOp->isChecked(), rows[0], exemplars.classes, counts);
    const ClassificationFileResult written = writeMVPFile(mvpPath, rowsOfPatterns, rowLabels);
    if (!written.ok()) {
        restoreCursor();
        warningMessageBox(written.message, QString(), this);
        return;
    }
    // The tooltip carries the full path and the text shows just the file name. Plotting, training
    // and testing read the path from the tooltip, so the two must be set together.
    ROITrainingDataFileEd->setToolTip(mvpPath);
    ROITrainingDataFileEd->setText(QFileInfo(mvpPath).fileName());
    // The ROI copy is saved only after the voxel coordinates have been written, both into the
    // current folder.
    if (writeTrainingVoxels(QDir::current().filePath(trainingVoxelsFileName), roi).ok())
        document->saveROIs(QDir::current().filePath(QStringLiteral("VoxelsUsedForTraining.roi")));
    restoreCursor();
}

void MultiVoxelPatternClassificationDlg::onPlotPatterns() {
    const QString path = ROITrainingDataFileEd->toolTip();
    if (!path.isEmpty() && QFileInfo::exists(path))
        plotPatterns(path);
}

void MultiVoxelPatternClassificationDlg::plotPatterns(const QString& mvpPath) {
    DoubleMatrix matrix;
    DoubleVector rowLabels;
    const ClassificationFileResult read = readMVPFile(mvpPath, matrix, rowLabels);
    if (!read.ok()) {
        warningMessageBox(read.message, QString(), this);
        return;
    }
    QWidget* owner = plotOwner ? plotOwner : parentWidget();
    // The plot is a window of its own that outlives this method. It is freed when closed, or
    // together with its owner.
    auto* window = new QDialog(owner);
    window->setObjectName(QStringLiteral("MVPPatternPlot"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QFileInfo(mvpPath).fileName());
    auto* layout = new QVBoxLayout(window);
    auto* plotter = new MatrixPlotter;
    plotter->setShowMeanPatterns(true);
    // These pointers lead into the local matrix and are valid only until this method returns.
    std::vector<const double*> rowPointers;
    for (int r = 0; r < matrix.rows(); r++)
        rowPointers.push_back(matrix[r]);
    const PatternPlotRows plotRows = patternPlotRows(rowLabels);
    plotter->setClassBoundaryRows(plotRows.separators);
    plotter->setSeparatorColor(100, 100, 100);
    plotter->setRowClassLabels(plotRows.classLabels);
    plotter->setMatrix(matrix.rows(), matrix.columns(), rowPointers.data());
    layout->addWidget(plotter);
    window->show();
    // The window is shown and sized before it is placed, because the frame around it is known only
    // then. For a 400 x 300 frame and an owner ending at (1279, 1023) the top left corner becomes
    // (880, 724); the - 1 is needed because QRect counts its bottom right pixel as inside.
    window->adjustSize();
    if (owner) {
        const QRect frame = window->frameGeometry();
        window->move(owner->window()->frameGeometry().bottomRight() - QPoint(frame.width() - 1, frame.height() - 1));
    }
}

// Trains on the pattern file named in the training field, saves the model, shows its weights as
// maps when they fit the selected ROI, and finally logs how well it reproduces its own training
// labels.
void MultiVoxelPatternClassificationDlg::trainSVM() {
    const QString mvpPath = ROITrainingDataFileEd->toolTip();
    if (!document || mvpPath.isEmpty() || !QFileInfo::exists(mvpPath))
        return;
    // Reads into the members, so the exemplars trained last stay available after the method ends;
    // testing uses local variables and leaves them alone.
    const ClassificationFileResult read = readMVPFile(mvpPath, patterns, labels);
    if (!read.ok()) {
        warningMessageBox(read.message, QString(), this);
        return;
    }
    const int features = patterns.columns();
    // A combo box without a selection reports index -1, which the clamp turns into the first
    // kernel.
    const auto kernel = static_cast<SvmKernel>(std::clamp(KernelsCmBx->currentIndex(), 0, 2));
    SVMProblemSet set;
    set.param.kernel_type = libsvmKernelType(kernel);
    if (!set.setProblem(patterns, labels)) {
        warningMessageBox(QStringLiteral("The pattern file has fewer labels than exemplars!"), QString(), this);
        return;
    }
    set.param.C = svmC;
    // A gamma of 0 stands for \"not set\" and becomes one over the number of features, for example
    // 0.005 for 200 voxels. This has to wait until the patterns are read, and the test for at
    // least one feature prevents a division by zero.
    if (set.param.gamma == 0 && features >= 1)
        set.param.gamma = 1.0 / features;
    log(QStringLiteral(" "));
    log(QStringLiteral("Running SVM with C=%1 and %2 kernel").arg(svmC).arg(kernelLogName(kernel)));
    bool trained = false;
    QString error;
    runInBackground(QStringLiteral("Training the classifier ..."), [&] { trained = set.train(&error); });
    if (!trained || !set.model) {
        warningMessageBox(QStringLiteral("The classifier could not be trained!"), error, this);
        return;
    }
    // A model that can not be saved gives a warning but does not stop the method: weights and
    // predictions below come from the model in memory.
    const QString modelPath = svmModelFilePath(mvpPath);
    if (!set.saveModel(modelPath))
        warningMessageBox(QStringLiteral("Can not write the model file \"%1\"!").arg(modelPath), QString(), this);
    // The path also goes into the field of the test page, so the new classifier can be tested
    // without choosing its file.
    for (QLineEdit* field : {TrainedModelFileEd, TrainedClassifierFileEd}) {
        field->setToolTip(modelPath);
        field->setText(QFileInfo(modelPath).fileName());
    }
    log(QStringLiteral(" "));
    log(svmBiasLogLine(*set.model));

    const int classes = svm_get_nr_class(set.model);
    std::vector<std::vector<double>> weights;
    if (classes < 3)
        weights.push_back(twoClassWeights(*set.model, features));
    else
        weights = classPreferences(*set.model, features);

    QStringList texts;
    QVector<int> rows;
    // Without exactly one selected ROI the method ends here, before the maps and the training
    // predictions; the model and its bias line are already out.
    if (selectedROIs(texts, rows) != 1)
        return;
    // A row beyond the list or a closed plot leads to an empty voxel set. Its size of 0 can not
    // match a model with features, so no maps are made, but the predictions still follow.
    const TimeCoursePlotDlg* roiWindow = rows[0] < document->roiPlots.size() ? document->roiPlots[rows[0]] : nullptr;
    const TrainingVoxels roi = roiWindow ? roiVoxelsOf(*roiWindow) : TrainingVoxels();
    // A model of another width than the ROI has no map: the document keeps its own.
    if (roi.size() == features) {
        const std::vector<std::vector<float>> maps =
            svmWeightMaps(weights, roi, document->ResolutionX, document->ResolutionY, document->NrOfSlices);
        // The signal is sent only when the document has taken the maps, so listeners do not
        // refresh for nothing.
        if (showWeightMapsInDocument(*document, maps, svmWeightMapContrasts(static_cast<int>(maps.size()))))
            Q_EMIT documentMapsReplaced(rows[0]);
    }

    const ExemplarPredictions predictions = predictExemplars(*set.model, patterns, labels);
    for (const QString& line : predictionMatrixLog(
             predictions, labels, QStringLiteral("SVM predictions plus targets for training exemplars:")))
        log(line);
    log(QStringLiteral("Accuracy (full training set): %1%").arg(predictions.accuracy()));
}

void MultiVoxelPatternClassificationDlg::testSVMOnPostRunData() {
    const QString mvpPath = ROITrainingDataFileEd->toolTip();
    if (!document || mvpPath.isEmpty() || !QFileInfo::exists(mvpPath))
        return;
    DoubleMatrix testPatterns;
    DoubleVector testLabels;
    const ClassificationFileResult read = readMVPFile(mvpPath, testPatterns, testLabels);
    if (!read.ok()) {
        warningMessageBox(read.message, QString(), this);
        return;
    }
    // The classifier is loaded from its file even if it was trained a moment ago, so trained and
    // chosen models take the same path.
    const QString modelPath = TrainedClassifierFileEd->toolTip();
    if (modelPath.isEmpty()) {
        informationMessageBox(QStringLiteral("No model file available!"),
                              QStringLiteral("First train or load a SVM classifier."), this);
        return;
    }
    if (!QFileInfo::exists(modelPath)) {
        informationMessageBox(QStringLiteral("Can not find specified model file"), QString(), this);
        return;
    }
    SVMProblemSet set;
    QString modelError;
    if (!set.loadModel(modelPath, &modelError)) {
        warningMessageBox(modelError, QStringLiteral("Nothing was tested."), this);
        return;
    }
    // Compares the width of the patterns with that of the model before any prediction, since a
    // model can only be applied to patterns with the features it was trained on. An empty text
    // means that they fit.
    const ModelFitRefusal refusal = modelFitRefusal(testPatterns.columns(), set.nr_model_features);
    if (!refusal.text.isEmpty()) {
        informationMessageBox(refusal.text, refusal.informativeText, nullptr);
        return;
    }
    const ExemplarPredictions predictions = predictExemplars(*set.model, testPatterns, testLabels);
    // The patterns the model learnt from give its training accuracy, no test of it.
    const bool trainingSet = modelTrainedOnPatternFile(modelPath, mvpPath);
    for (const QString& line : predictionMatrixLog(
             predictions, testLabels,
             trainingSet ? QStringLiteral("SVM output - predictions (plus targets) for training exemplars:")
                         : QStringLiteral("SVM output - predictions (plus targets) for test exemplars:")))
        log(line);
    if (trainingSet)
        log(QStringLiteral("Training data - training accuracy (not a test on held-out data): %1%")
                .arg(predictions.accuracy()));
    else
        log(QStringLiteral("Test data - prediction accuracy (assuming labels are known): %1%")
                .arg(predictions.accuracy()));
}
