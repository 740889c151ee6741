// Run navigation of the main window: stepping to the previous or next run of a numbered settings
// file, and the reload of a finished run from its stored files, which goes through the run's
// states like a run without scanner.
#include "app/window/Kestrion.h"

#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "app/window/ContrastList.h"
#include "classify/RealTimeClassifierControl.h"
#include "core/FileWaiting.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "feedback/FeedbackDisplays.h"
#include "windowrules/RunNavigation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QTreeWidget>

namespace {

void stepToRun(Kestrion& window, int step) {
    if (window.runActive)
        return;
    const NeighbourRunFile neighbour = neighbourRunFile(window.settingsDirectory, window.settingsFileName, step);
    if (!neighbour.error.isEmpty()) {
        informationMessageBox(neighbour.error, QString());
        return;
    }
    if (!QFileInfo::exists(neighbour.path)) {
        informationMessageBox(missingNeighbourRunMessage(neighbour.path), QString());
        return;
    }
    window.selectKSRFile(neighbour.path);
}

// A stored file that its reader refused (it has said why): the half-loaded run is closed and the
// window follows the settings files again, so that Record or Reload can make a new attempt.
void abandonReload(Kestrion& window) {
    window.closeAnalysis();
    restoreCursor();
    window.runActive = false;
    window.restoreRecordButtonLook();
    if (window.stateTimer)
        window.stateTimer->start(window.stateTimerInterval);
}

} // namespace

void Kestrion::slotToPreviousRecording() {
    stepToRun(*this, -1);
}

void Kestrion::slotToNextRecording() {
    stepToRun(*this, +1);
}

void Kestrion::slotReloadData() {
    if (runActive || recordButtonState == 0)
        return;

    enterRunningState();
    currentTimePoint = -1;

    delete neurofeedbackDlg;
    neurofeedbackDlg = nullptr;
    delete realTimeSVMDlg;
    realTimeSVMDlg = nullptr;
    deleteRunDocumentsAndViews();
    ContrastList->clear();
    vmrCoregistrationMode = false;
    repaint();
    QCoreApplication::processEvents();

    createRunDocumentsAndViews();
    showInfoText(loadingProjectText(infoFontSize, settingsFileName, ProjectName));
    QCoreApplication::processEvents();
    functionalDoc->reloadingStoredRun = true;
    setWaitCursor();
    // The alignment needs the stored slice positions: it is set up once the project is read.
    prepareAlignment = false;

    // A refused preparation has shown its message; the window stays in the recording look with the
    // state timer stopped until Record or Reload makes a new attempt.
    if (!functionalDoc->prepareRealTimeAnalysis()) {
        restoreCursor();
        runActive = false;
        prepareAlignment = true;
        return;
    }
    prepareAlignment = true;
    readROIColorsFile();

    QtMendrelDoc& run = *functionalDoc;
    if (!run.loadFMRProject(false, true)) {
        abandonReload(*this);
        return;
    }
    // A run stopped before its planned end holds fewer volumes than its settings name.
    interruptedRunVolumeCount =
        run.NrOfVolumes < run.scannerNrOfVolumes - run.NrOfSkippedVolumes ? run.NrOfVolumes : -1;
    run.TargetFolder = getDirectoryWithSlash(run.fmrFilePath);
    run.setupFMRVMRAlignment();
    if (!run.loadFirstVolume()) {
        abandonReload(*this);
        return;
    }
    // Without a shown anatomy the project's slice images are made of the first volume, which is
    // only now read.
    if (run.LoadAMRFile.isEmpty())
        run.createSlicePixmaps();
    run.setContrastConditionNames();
    run.setupConfoundPredictors(DriftConfoundPredictors);
    run.loadContrasts(QString());
    if (run.NrOfContrasts == 0)
        run.createAutomaticContrasts(AutoContrastGenerationLevel);
    if (run.contrastsPending) {
        run.expandContrastsToPredictors();
        run.contrastsPending = false;
    }

    if (contrastListControl)
        contrastListControl->updateMapList();
    QCoreApplication::processEvents();
    functionalView->setGeometry(viewRect);
    anatomicalView->setGeometry(viewRect);
    updateViews();
    currentTimePoint = run.NrOfVolumes;
    runActive = false;
    layoutWindow();

    if (run.hasResponseConditions)
        run.createResponsePlot();
    if (run.MotionCorrection && run.loadMotionCorrectionParameters())
        run.createMotionParametersPlot();
    // The special plots take their panes at full width: lay the panes out again now that they exist.
    if (run.responsePlot || run.motionParametersPlot)
        layoutWindow();
    functionalView->slotDocumentChanged();
    anatomicalDoc->loadEPIAndInplaneVMRs();
    functionalView->show();

    mergeFiles = QStringList{removeFileExtension(settingsFilePath)};
    nrOfMergeFiles = 1;

    const QString glm = removeFileExtension(run.fmrFilePath) + QStringLiteral(".glm");
    if (isFileReadable(glm)) {
        if (!run.loadGLM(glm)) {
            abandonReload(*this);
            return;
        }
        run.setPredictorsFromDesignMatrix();
        run.createIntensityMask();
    } else {
        run.createPredictorsFromProtocol();
        run.createConfoundPredictors();
        run.glmFileName = glm;
        run.createIntensityMask();
        run.computeGLM();
    }

    if (contrastListControl)
        contrastListControl->updateMapList();
    mapsChanged = true;
    run.computeContrastMaps();
    ContrastBackgroundGrpBx->show();
    ContrastList->show();

    run.loadROIs(QString());
    updateViews();
    updateROITimeCoursePlots();
    restoreCursor();

    setRecordButtonState(0);
    showInfoText(projectLoadedText(settingsFileName, run.fmrFileName));
    runProcessed = true;
    if (stateTimer)
        stateTimer->start(stateTimerInterval);
    update();
    if (thresholdControls)
        thresholdControls->updateThresholdInfo();
}
