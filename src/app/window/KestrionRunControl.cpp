// Run control of the main window: Record runs one run from its settings file through the real-time
// loop to the standard GLM of the whole run; closing an analysis releases the run's documents,
// views and tool windows.
#include "Kestrion.h"

#include "ContrastList.h"
#include "FeedbackDisplays.h"
#include "MessageBoxes.h"
#include "QtCOpenGLView.h"
#include "QtMendrelDoc.h"
#include "QtMendrelView.h"
#include "RealTimeClassifierControl.h"
#include "RenderArea.h"
#include "RigidMotion.h"
#include "RunSettingsReader.h"
#include "TextHelpers.h"
#include "TimeCoursesContainer.h"

#include <QCoreApplication>
#include <QTextEdit>
#include <QTimer>

namespace {

// Only the file's MergeType is of interest here: the settings are read into a scratch copy, and
// nothing is shown or stored.
bool describesMultiRunProject(const QString& settingsFilePath) {
    RunSettings scratch;
    readRunSettingsFile(settingsFilePath, SettingsReadMode::Check, false, scratch);
    return scratch.multiRun;
}

} // namespace

void Kestrion::setNextRunButtonState(int state) {
    nextButtonState = state;
}

void Kestrion::setPreviousRunButtonState(int state) {
    previousButtonState = state;
}

void Kestrion::closeAnalysis() {
    currentTimePoint = -1;
    delete neurofeedbackDlg;
    neurofeedbackDlg = nullptr;
    delete realTimeSVMDlg;
    realTimeSVMDlg = nullptr;
    if (timeCoursesContainer && timeCoursesContainer->isVisible())
        timeCoursesContainer->hide();

    if (functionalDoc)
        functionalDoc->clearContrasts();
    deleteRunDocumentsAndViews();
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

void Kestrion::slotRealTimeAnalysis() {
    if (runActive) {
        // The loop ends the run after the volume it is reading; a pacing wait ends at once.
        stopRequest = true;
        forceTRDelay = false;
        return;
    }
    if ((multiRun && multiRunAnalyzed) || recordButtonState == 0)
        return;
    // The multi-run analysis is not built: say so instead of preparing the project as a run.
    if (multiRun || describesMultiRunProject(settingsFilePath)) {
        warningMessageBox(QStringLiteral("WARNING: Multi-run analysis is not available. The settings file \"%1\" "
                                         "describes a multi-run project; no run was started.")
                              .arg(settingsFilePath));
        return;
    }

    runActive = true;
    stopStateTimerIfActive();
    setPreviousRunButtonState(0);
    setNextRunButtonState(0);
    stopTimePoint = -1;
    currentTimePoint = -1;

    deleteRunDocumentsAndViews();
    repaint();
    QCoreApplication::processEvents();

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

    if (infoPane)
        infoPane->setHtml(
            QStringLiteral(
                "<body style=\"font-size:%1pt\"> Current settings file: \"<b>%2</b>\".<br><br>Processing...<br></body>")
                .arg(QString::number(infoFontSize), settingsFileName.toHtmlEscaped()));
    QCoreApplication::processEvents();

    // A refused preparation has shown its message; Record makes a new attempt with new documents.
    if (!functionalDoc->prepareRealTimeAnalysis()) {
        runActive = false;
        return;
    }
    functionalView->setGeometry(viewRect);
    anatomicalView->setGeometry(viewRect);

    functionalView->update();
    update();
    functionalView->show();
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

    mergeFiles = QStringList{removeFileExtension(settingsFilePath)};
    nrOfMergeFiles = 1;

    run.computeGLM();
    run.saveGLMAndDesignMatrix();
    mapsChanged = true;
    run.computeContrastMaps();
    if (thresholdControls)
        thresholdControls->updateThresholdInfo();

    runProcessed = true;
    setRecordButtonState(0);
    stateTimer->start(stateTimerInterval);
    update();
}
