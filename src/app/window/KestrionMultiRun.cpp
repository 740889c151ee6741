// Multi-run analysis in the main window: Record on a multi-run settings file analyses the listed
// runs together, the File menu lists the settings folder's multi-run files, and the run selectors
// beside the first three ROI plots show the ROI's time course in another run of the project.
#include "app/window/Kestrion.h"

#include "app/document/QtMendrelDoc.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtMendrelView.h"
#include "app/window/ContrastList.h"
#include "core/FileWaiting.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/formats/FmrFile.h"
#include "realtime/model/ContrastModel.h"
#include "settings/MultiRunFile.h"
#include "settings/RunSettingsReader.h"
#include "settings/SettingsText.h"
#include "windowrules/RunControlRules.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// The names go in through one two-argument arg() call, which fills both places at once, so a file
// name that contains %3 is not taken for a placeholder.
QString multiRunStartingText(int fontSize, const QString& settingsFileName, const QString& projectName) {
    return QStringLiteral("<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\".<br><br> Analyzing "
                          "multi-run project \"<b>%3</b>\"....<br></body>")
        .arg(fontSize)
        .arg(settingsFileName, projectName);
}

QString multiRunDoneText(int fontSize, const QString& settingsFileName, const QString& fmrFileName) {
    return QStringLiteral("<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\".<br><br> Multi-run "
                          "project \"<b>%3</b>\" analyzed.<br><br> Ready<br></body>")
        .arg(fontSize)
        .arg(settingsFileName, fmrFileName);
}

// The names are escaped because the text is HTML, where a < or & in a file name would be read as
// markup.
QString multiRunStoppedText(int fontSize, const QString& settingsFileName, const QString& projectName,
                            const QString& glmFile) {
    return QStringLiteral("<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\".<br><br> The GLM of "
                          "multi-run project \"<b>%3</b>\" was not computed; \"%4\" was not written.<br></body>")
        .arg(fontSize)
        .arg(settingsFileName.toHtmlEscaped(), projectName.toHtmlEscaped(), glmFile.toHtmlEscaped());
}

QString withProjectSuffix(const QString& path) {
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".fmr") : path;
}

QString refusedSettingsFileText(int fontSize, const QString& settingsFileName) {
    return QStringLiteral("<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\".<br><br> The file was "
                          "refused (see the message). Correct it and choose it again.<br></body>")
        .arg(fontSize)
        .arg(settingsFileName.toHtmlEscaped());
}

} // namespace

// Goes from checking the run list over loading the first run's project and building the common
// design to the GLM, the contrasts and their maps. Up to the contrasts, a step found to have
// failed calls refuse() and returns, which ends the running state that enterRunningState began.
void Kestrion::runMultiRunAnalysis() {
    enterRunningState();
    stopTimePoint = -1;
    setRunOptionButtonsEnabled(false);
    vmrCoregistrationMode = false;
    currentTimePoint = -1;
    deleteRunDocumentsAndViews();
    ContrastList->clear();
    repaint();
    QCoreApplication::processEvents();
    createRunDocumentsAndViews();

    // A refused analysis has shown its message; the window goes back to following the settings files.
    auto refuse = [this] {
        restoreCursor();
        runActive = false;
        restoreRecordButtonLook();
        setRunOptionButtonsEnabled(true);
        if (stateTimer)
            stateTimer->start(stateTimerInterval);
    };

    // The run list as the file holds it now, every run checked before any work starts.
    if (!checkMultiRunSettingsFile()) {
        refuse();
        return;
    }
    showContrastList();
    showInfoText(multiRunStartingText(infoFontSize, settingsFileName, multiRunProjectName));
    QCoreApplication::processEvents();
    // The first listed run supplies the project that is displayed. value(0) gives an empty name
    // for an empty list instead of reading past its end.
    const QString firstRun = mergeFiles.value(0);
    const QString projectPath = readProjectPathFromKSRFile(firstRun);
    if (projectPath.isEmpty()) {
        refuse();
        return;
    }
    QtMendrelDoc& doc = *functionalDoc;
    const QString path = withProjectSuffix(projectPath);
    setWaitCursor();
    doc.TargetFolder = getDirectoryWithSlash(path);
    // Relative file names used from here on are resolved against the first run's folder.
    QDir::setCurrent(doc.TargetFolder);
    doc.fmrFilePath = path;
    doc.fmrFileName = QFileInfo(path).fileName();
    if (!doc.loadFMRProject(true, true) || !doc.loadFirstVolume()) {
        refuse();
        return;
    }
    if (doc.LoadAMRFile.isEmpty())
        doc.createSlicePixmaps();
    restoreCursor();
    currentTimePoint = doc.NrOfVolumes;
    functionalView->setGeometry(viewRect);
    anatomicalView->setGeometry(viewRect);
    functionalView->slotDocumentChanged();
    anatomicalDoc->loadEPIAndInplaneVMRs();
    functionalView->show();
    QCoreApplication::processEvents();

    if (!doc.createMultiRunDesign()) {
        refuse();
        return;
    }
    const QString glm = multiRunGLMBase + QStringLiteral(".glm");
    // A readable GLM file of that name is loaded in place of a new computation, so the file has to
    // be removed to have the model computed again.
    if (isFileReadable(glm)) {
        doc.loadGLM(glm);
    } else {
        doc.glmFileName = glm;
        doc.computeMultiRunGLM(true);
    }
    // Aborted (or refused with its message): no GLM, so no contrasts and no maps.
    if (!doc.glmValues) {
        refuse();
        showInfoText(multiRunStoppedText(infoFontSize, settingsFileName, multiRunProjectName, glm));
        return;
    }

    // One contrast value per condition of the runs, and each later condition against the first.
    ContrastSet& contrasts = doc;
    // The lists are parallel: entry i of each contrast list belongs to contrast i, and entry i of
    // each value list to condition i. They are cleared together so that none keeps entries of an
    // earlier set.
    contrasts.NrOfContrasts = 0;
    contrasts.ContrastNames.clear();
    contrasts.contrastValues.clear();
    contrasts.contrastWeights.clear();
    contrasts.contrastSelected.clear();
    contrasts.contrastUsable.clear();
    contrasts.contrastColorR.clear();
    contrasts.contrastColorG.clear();
    contrasts.contrastColorB.clear();
    contrasts.contrastValueNames.clear();
    contrasts.valueColorR.clear();
    contrasts.valueColorG.clear();
    contrasts.valueColorB.clear();
    // The count has to match multiRunConditions, from which the value lists are filled: the loops
    // below use it to index them.
    contrasts.NrOfValues = doc.multiRunNrOfConditions;
    for (const MultiRunCondition& condition : doc.multiRunConditions) {
        contrasts.contrastValueNames.append(condition.name);
        contrasts.valueColorR.append(condition.r);
        contrasts.valueColorG.append(condition.g);
        contrasts.valueColorB.append(condition.b);
    }
    const int values = contrasts.NrOfValues;
    // With conditions A, B and C this makes two contrasts, "B > A" with the values -1 1 0 and "C >
    // A" with -1 0 1, appended one after the other to a single list of six. One condition alone
    // gives no contrast.
    for (int i = 1; values > 1 && i < values; i++) {
        contrasts.ContrastNames.append(contrasts.contrastValueNames[i] + QStringLiteral(" > ") +
                                       contrasts.contrastValueNames[0]);
        for (int j = 0; j < values; j++)
            contrasts.contrastValues.append(j == 0 ? -1 : (j == i ? 1 : 0));
        contrasts.contrastColorR.append(contrasts.valueColorR[i]);
        contrasts.contrastColorG.append(contrasts.valueColorG[i]);
        contrasts.contrastColorB.append(contrasts.valueColorB[i]);
        // Only the first contrast starts out selected and usable.
        contrasts.contrastSelected.append(i == 1 ? 1 : 0);
        contrasts.contrastUsable.append(i == 1 ? 1 : 0);
        contrasts.NrOfContrasts++;
    }
    // The predictors beyond one per study: 8 predictors in 2 studies leave 6. The lower bound
    // keeps the number from going negative.
    const int tasks = std::max(doc.glmNrOfPredictors - doc.glmNrOfStudies, 0);
    ::expandContrastsToPredictors(contrasts, doc.glmNrOfPredictors, tasks);

    if (contrastListControl) {
        contrastListControl->updateMapList();
        mapsChanged = true;
        contrastListControl->computeSelectedContrastMaps();
    }
    setRecordButtonState(0);
    showInfoText(multiRunDoneText(infoFontSize, settingsFileName, doc.fmrFileName));
    // The flags are set before the threshold line is updated and the state timer starts, so both
    // find the run finished.
    multiRunAnalyzed = true;
    runProcessed = true;
    runActive = false;
    // The threshold line of the processed state: t over the multi-run GLM's degrees of freedom.
    if (thresholdControls)
        thresholdControls->updateThresholdInfo();
    setRunOptionButtonsEnabled(true);
    if (stateTimer)
        stateTimer->start(stateTimerInterval);
    update();
}

void Kestrion::fillMultiRunMenu() {
    if (!multiRunMenu)
        return;
    // clear() deletes the actions the menu owns, so reopening the menu does not pile up old
    // entries and their connections.
    multiRunMenu->clear();
    const QDir folder(settingsDirectory);
    // The empty folder name needs its own case, as a QDir made from an empty path means the
    // current directory and would list the files there.
    const QStringList files = settingsDirectory.isEmpty() ? QStringList()
                                                          : folder.entryList({QStringLiteral("*.mksr")},
                                                                             QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : files) {
        QAction* action = multiRunMenu->addAction(name);
        action->setEnabled(!runActive);
        const QString path = folder.filePath(name);
        // The path is captured by value because the loop variable is gone when the entry is
        // chosen. runActive is asked again then, as a run may have started after the menu was
        // filled.
        connect(action, &QAction::triggered, this, [this, path] {
            if (!runActive)
                chooseMultiRunSettingsFile(path);
        });
    }
}

void Kestrion::chooseMultiRunSettingsFile(const QString& path) {
    // The file is selected before it is checked, since the check takes no path and works on the
    // current settings file. A refused file therefore stays the selected one.
    selectKSRFile(path);
    if (!checkMultiRunSettingsFile()) {
        // The refusal stays in the info pane until another file is chosen.
        stopStateTimerIfActive();
        showInfoText(refusedSettingsFileText(infoFontSize, settingsFileName));
        return;
    }
    showInfoText(waitingForRecordText(infoFontSize, settingsFileName));
    // A damaged file chosen before stopped the state timer.
    if (stateTimer && !stateTimer->isActive())
        stateTimer->start(stateTimerInterval);
}

// Stops at the first problem, so the user sees one message at a time. Problems in the listing or
// in a listed run are reported here; when one of the two reads at the top fails, this method adds
// no message of its own.
bool Kestrion::checkMultiRunSettingsFile() {
    if (!readKSRFile(nullptr))
        return false;
    QByteArray bytes;
    if (!readSettingsFileBytes(settingsFilePath, bytes))
        return false;
    const MultiRunListing listing = listMultiRunFiles(decodeSettingsBytes(bytes));
    // damagedLine is above zero when the listing has a damaged line. This is tested before the
    // empty list, so that a damaged file is not reported as an empty one.
    if (listing.damagedLine > 0) {
        warningMessageBox(multiRunDamagedLineText(settingsFilePath, listing));
        return false;
    }
    if (listing.runs.empty()) {
        warningMessageBox(multiRunEmptyListText(settingsFilePath));
        return false;
    }
    QString firstSize;
    for (std::size_t i = 0; i < listing.runs.size(); i++) {
        const MultiRunListedRun& run = listing.runs[i];
        const int number = static_cast<int>(i) + 1;
        // Always returns false, so that a check can show its message and leave the method in one
        // statement. The run number in the message counts from 1.
        auto refuse = [&](MultiRunRunProblem problem, const QString& detail, const QString& other = QString()) {
            warningMessageBox(multiRunRunProblemText(settingsFilePath, run, number, problem, detail, other));
            return false;
        };
        const QString runSettings = completeRunSettingsFileName(run.name, settingsFilePath);
        QString words;
        if (!readSettingsWords(runSettings, words))
            return refuse(MultiRunRunProblem::SettingsFileMissing, runSettings);
        QString project = runProjectPath(words, runSettings);
        if (project.isEmpty())
            return refuse(MultiRunRunProblem::NoProject, runSettings);
        project = withProjectSuffix(project);
        QString text;
        if (!QFileInfo(project).isFile() || !readLatin1TextFile(project, text))
            return refuse(MultiRunRunProblem::ProjectMissing, project);
        ReferenceFMRInfo header;
        if (parseFmrHeader(text, header).status != FmrHeaderStatus::Read || header.NrOfVolumes < 1)
            return refuse(MultiRunRunProblem::ProjectUnreadable, project);
        // The sizes are compared as texts made of both resolutions and the slice count. The first
        // run sets the reference; a later one that differs is refused with both texts handed to
        // the message.
        const QString size = multiRunVolumeSizeText(header.ResolutionX, header.ResolutionY, header.NrOfSlices);
        if (i == 0)
            firstSize = size;
        else if (size != firstSize)
            return refuse(MultiRunRunProblem::OtherSize, size, firstSize);
    }
    return true;
}

void Kestrion::showRunSelector(int roiIndex, const QString& runFile) {
    const struct {
        QScrollBar* bar;
        QLineEdit* name;
    } selectors[] = {
        {MultiRunTC1ScrollBar, MultiRunTC1}, {MultiRunTC2ScrollBar, MultiRunTC2}, {MultiRunTC3ScrollBar, MultiRunTC3}};
    if (roiIndex < 0 || roiIndex > 2)
        return;
    const auto& selector = selectors[roiIndex];
    {
        // Blocked signals keep setRange and setValue from acting like a choice made by the user.
        const QSignalBlocker blocker(selector.bar);
        // The range has one extra position at each end, which selectRunInTimeCourse turns into a
        // wrap. With 4 runs it is -1 to 4; run 0 sits at value 3 and run 3 at 0.
        selector.bar->setRange(-1, nrOfMergeFiles);
        selector.bar->setValue(nrOfMergeFiles - selectedMultiRun - 1);
    }
    selector.name->setText(QFileInfo(runFile).fileName());
    selector.bar->show();
    selector.name->show();
}

void Kestrion::selectRunInTimeCourse(int roiNumber, int value) {
    if (!multiRun || roiNumber < 1 || roiNumber > 3)
        return;
    QScrollBar* bars[] = {MultiRunTC1ScrollBar, MultiRunTC2ScrollBar, MultiRunTC3ScrollBar};
    QLineEdit* names[] = {MultiRunTC1, MultiRunTC2, MultiRunTC3};
    QScrollBar* bar = bars[roiNumber - 1];
    // The bar counts the runs backwards and wraps around at both ends.
    int v = value;
    // With 4 runs, stepping up from 3 gives 4, which becomes 0, and so the choice goes from run 0
    // to run 3. Stepping down from 0 gives -1, which becomes 3, run 0 again.
    if (value == -1)
        v = nrOfMergeFiles - 1;
    else if (value == nrOfMergeFiles)
        v = 0;
    {
        const QSignalBlocker blocker(bar);
        bar->setValue(v);
    }
    // The inverse of the value set in showRunSelector. With no runs at all, a value of 0 gives
    // index -1, which the range test turns away.
    const int index = nrOfMergeFiles - v - 1;
    if (index < 0 || index >= nrOfMergeFiles || !functionalDoc || functionalDoc->NrOfROIs < roiNumber)
        return;
    const QString settingsFile = mergeFiles.value(index);
    const QString path = readProjectPathFromKSRFile(settingsFile);
    if (path.isEmpty()) {
        informationMessageBox(QStringLiteral(" ERROR: Can not read ksr file \"%1\" for multi-run time course analysis.")
                                  .arg(settingsFile));
        return;
    }
    const QString runFile = withProjectSuffix(path);
    names[roiNumber - 1]->setText(QFileInfo(runFile).fileName());
    names[roiNumber - 1]->repaint();
    // value() gives null when the list has no plot at that place, and then only the run's name
    // changes.
    TimeCoursePlotDlg* plot = functionalDoc->roiPlots.value(roiNumber - 1);
    if (plot) {
        plot->runFileName = runFile;
        plot->loadRunTimeCourse();
    }
    update();
}

// ROI numbers count from 1 here, while showRunSelector takes an index from 0.
void Kestrion::slotRunSelectedInTC1(int value) {
    selectRunInTimeCourse(1, value);
}

void Kestrion::slotRunSelectedInTC2(int value) {
    selectRunInTimeCourse(2, value);
}

void Kestrion::slotRunSelectedInTC3(int value) {
    selectRunInTimeCourse(3, value);
}
