// Run control of the main window: Record runs one run from its settings file through the real-time
// loop to the standard GLM of the whole run; closing an analysis releases the run's documents,
// views and tool windows.
#include "app/window/Kestrion.h"

#include "app/window/ContrastList.h"
#include "feedback/FeedbackDisplays.h"
#include "core/MessageBoxes.h"
#include "app/views/QtCOpenGLView.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "classify/RealTimeClassifierControl.h"
#include "app/plots/RenderArea.h"
#include "scanner/preprocessing/RigidMotion.h"
#include "windowrules/RunControlRules.h"
#include "settings/RunSettingsReader.h"
#include "core/TextHelpers.h"
#include "app/plots/TimeCoursesContainer.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Only the file's MergeType is of interest here: the settings are read into a scratch copy, and
// nothing is shown or stored.
bool describesMultiRunProject(const QString& settingsFilePath) {
    RunSettings scratch;
    readRunSettingsFile(settingsFilePath, SettingsReadMode::Check, false, scratch);
    return scratch.multiRun;
}

} // namespace

void Kestrion::closeAnalysis() {
    jobReport.clear();
    currentTimePoint = -1;
    for (int i = 0; i < 3; i++) {
        if (timeCourseAreas[i] && timeCourseAreas[i]->isVisible())
            timeCourseAreas[i]->hide();
        if (betaPlotAreas[i] && betaPlotAreas[i]->isVisible())
            betaPlotAreas[i]->hide();
    }
    delete neurofeedbackDlg;
    neurofeedbackDlg = nullptr;
    delete realTimeSVMDlg;
    realTimeSVMDlg = nullptr;
    if (timeCoursesContainer && timeCoursesContainer->isVisible())
        timeCoursesContainer->hide();

    if (functionalDoc)
        functionalDoc->clearContrasts();
    ContrastList->clear();
    deleteRunDocumentsAndViews();
    for (QWidget* control : std::initializer_list<QWidget*>{MultiRunTC1, MultiRunTC1ScrollBar, MultiRunTC2,
                                                            MultiRunTC2ScrollBar, MultiRunTC3, MultiRunTC3ScrollBar})
        control->hide();
    for (QLineEdit* line : {MultiRunTC1, MultiRunTC2, MultiRunTC3})
        line->clear();
    vmrCoregistrationMode = false;
}

void Kestrion::deleteRunDocumentsAndViews() {
    delete functionalView;
    functionalView = nullptr;
    delete functionalDoc;
    functionalDoc = nullptr;
    delete anatomicalView;
    anatomicalView = nullptr;
    delete anatomicalDoc;
    anatomicalDoc = nullptr;
    delete surfaceView;
    surfaceView = nullptr;
    for (RenderArea* area : timeCourseAreas)
        if (area)
            area->hide();
    for (RenderArea* area : betaPlotAreas)
        if (area)
            area->hide();
}

void Kestrion::createRunDocumentsAndViews() {
    functionalDoc = new QtMendrelDoc;
    functionalView = new QtMendrelView(functionalDoc, this);
    functionalDoc->view = functionalView;
    anatomicalDoc = new QtMendrelDoc;
    anatomicalView = new QtMendrelView(anatomicalDoc, this);
    anatomicalDoc->view = anatomicalView;
    anatomicalDoc->projectType = QStringLiteral(".vmr");
    // The three planes and the empty quarter form a 2 x 2 grid.
    anatomicalDoc->NrOfColumns = 2;
    anatomicalDoc->NrOfRows = 2;
}

void Kestrion::enterRunningState() {
    runActive = true;
    stopStateTimerIfActive();
    setRecordButtonRecordingLook();
    setPreviousRunButtonState(0);
    setNextRunButtonState(0);
}

void Kestrion::slotRealTimeAnalysis() {
    if (runActive) {
        // The loop ends the run after the volume it is reading; a pacing wait ends at once.
        stopRequest = true;
        forceTRDelay = false;
        return;
    }
    if ((multiRun && multiRunAnalyzed) || recordButtonState == 0)
        return;
    if (multiRun || describesMultiRunProject(settingsFilePath)) {
        runMultiRunAnalysis();
        return;
    }

    enterRunningState();
    jobReport.clear();
    stopTimePoint = -1;
    setRunOptionButtonsEnabled(false);
    vmrCoregistrationMode = false;
    currentTimePoint = -1;
    interruptedRunVolumeCount = -1;

    deleteRunDocumentsAndViews();
    ContrastList->clear();
    repaint();
    QCoreApplication::processEvents();

    createRunDocumentsAndViews();

    showInfoText(startingRunText(infoFontSize, settingsFileName));
    QCoreApplication::processEvents();

    // A refused preparation has shown its message. The window goes back to following the settings
    // files, so that auto-start and auto-advance keep working; Record makes a new attempt.
    if (!functionalDoc->prepareRealTimeAnalysis()) {
        runActive = false;
        restoreRecordButtonLook();
        setRunOptionButtonsEnabled(true);
        if (stateTimer)
            stateTimer->start(stateTimerInterval);
        if (exitAfterRun) {
            closeAnalysis();
            QCoreApplication::exit(0);
        }
        return;
    }
    readROIColorsFile();
    attachRealTimeSVMDlgToRun();
    functionalView->setGeometry(viewRect);
    anatomicalView->setGeometry(viewRect);

    // The first volume's slice images are made by the preparation: show them before any map exists,
    // so that the operator sees the head arrive and can check the slice placement.
    update();
    functionalView->show();
    functionalView->slotDocumentChanged();
    QCoreApplication::processEvents();

    QtMendrelDoc& run = *functionalDoc;
    run.setContrastConditionNames();
    run.setupConfoundPredictors(DriftConfoundPredictors);
    if (!namesFile(RealTimeProtocol) && namesFile(ContrastFile))
        run.loadContrasts(ContrastFile);
    if (run.NrOfContrasts == 0) {
        baselinePosInProtocol = 1;
        run.createAutomaticContrasts(AutoContrastGenerationLevel);
    }
    if (run.contrastsPending) {
        run.expandContrastsToPredictors();
        run.contrastsPending = false;
    }
    updateViewSwitchActions();
    layoutWindow();
    // The contrast list and the threshold spin boxes show the run's contrasts and thresholds.
    if (contrastListControl)
        contrastListControl->updateMapList();
    if (thresholdControls)
        thresholdControls->updateThresholdInfo();
    QCoreApplication::processEvents();

    run.runRealTimeLoop();

    // A failed fit zeroes every later fit of the process until the flag is cleared.
    if (motionFitFailed) {
        informationMessageBox(
            QStringLiteral("INFO: This data set did not allow to perform 3D motion correction properly."));
        motionFitFailed = false;
    }

    setRunOptionButtonsEnabled(true);
    mergeFiles = QStringList{removeFileExtension(settingsFilePath)};
    nrOfMergeFiles = 1;

    // The standard GLM of an earlier attempt of this run must not stay beside this attempt's files,
    // where a reload would pair it with them. A run stopped before its first volume has nothing
    // to fit and ends quietly.
    if (!run.fmrFilePath.isEmpty())
        QFile::remove(removeFileExtension(run.fmrFilePath) + QStringLiteral(".glm"));
    if (run.NrOfVolumes >= 1) {
        run.computeGLM();
        run.saveGLMAndDesignMatrix();
    }
    mapsChanged = true;
    run.computeContrastMaps();
    if (thresholdControls)
        thresholdControls->updateThresholdInfo();

    runProcessed = true;
    setRecordButtonState(0);
    if (stateTimer)
        stateTimer->start(stateTimerInterval);
    update();
    if (exitAfterRun) {
        closeAnalysis();
        QCoreApplication::exit(0);
    }
}

void Kestrion::setRunOptionButtonsEnabled(bool enabled) {
    for (QPushButton* button : {ReloadDataBtn, AutoAdvanceRunBtn, AutoStartRunBtn})
        button->setEnabled(enabled);
}
