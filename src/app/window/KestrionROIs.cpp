// The main window's ROI and VOI files: loading, pre-loading and saving them, removing all ROI
// windows, choosing the current ROI and building VOIs from the ROIs.

#include "app/window/Kestrion.h"

#include "core/DialogHandler.h"
#include "app/neurofeedback/NeurofeedbackDlg.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "app/plots/RenderArea.h"
#include "core/TextHelpers.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/plots/TimeCoursesContainer.h"

#include <QRadioButton>

#include <algorithm>
#include <cstdlib>

namespace {

const QString roiFilter = QStringLiteral("ROI definition files (*.roi)");
const QString voiFilter = QStringLiteral("VOI definition files (*.voi)");

// The name with ".<suffix>" appended unless its suffix, compared in lower case, is already suffix.
QString withSuffix(const QString& name, const QString& suffix) {
    return getFileSuffixLower(name) == suffix ? name : name + QLatin1Char('.') + suffix;
}

} // namespace

void Kestrion::slotLoadROIs() {
    const QString fileName =
        dialogHandler().chooseOpenFile(this, QStringLiteral("Open ROI File"), getCurrentDirWithSlash(), roiFilter);
    if (fileName.isEmpty())
        return;
    if (!functionalDoc || !functionalView) {
        preLoadedROIFile = fileName;
        return;
    }
    // The file is for this analysis: the pre-load button must no longer name one for the next run.
    preLoadedROIFile.clear();
    AutoAdvanceRunBtn->setChecked(false);
    setPreLoadROIToolTip();
    functionalDoc->loadROIs(fileName);
    functionalView->slotDocumentChanged();
}

void Kestrion::slotSaveROIs() {
    if (!functionalDoc || !functionalView)
        return;
    const QString fileName =
        dialogHandler().chooseSaveFile(this, QStringLiteral("Save ROI File"), QString(), roiFilter);
    if (fileName.isEmpty())
        return;
    functionalDoc->saveROIs(withSuffix(fileName, QStringLiteral("roi")));
}

void Kestrion::onPreLoadROI() {
    const QString fileName =
        dialogHandler().chooseOpenFile(this, QStringLiteral("Open ROI File"), getCurrentDirWithSlash(), roiFilter);
    if (fileName.isEmpty()) {
        // The unchecked button says that nothing is pre-loaded: the next run must not load a file.
        preLoadedROIFile.clear();
        AutoAdvanceRunBtn->setChecked(false);
        setPreLoadROIToolTip();
        return;
    }
    preLoadedROIFile = fileName;
    AutoAdvanceRunBtn->setChecked(true);
    AutoAdvanceRunBtn->setToolTip(QStringLiteral("Pre-loaded ROI file: %1").arg(getFileName(fileName)));
}

void Kestrion::slotLoadVOIs() {
    const QString fileName =
        dialogHandler().chooseOpenFile(this, QStringLiteral("Open VOI File"), getCurrentDirWithSlash(), voiFilter);
    // A file that could not be read has shown its message; the set it left is not converted.
    if (fileName.isEmpty() || !readVOIFile(fileName))
        return;
    if (anatomicalDoc && anatomicalView) {
        anatomicalDoc->createROIsFromVOIs();
        functionalVolumeOutdated = true;
        updateViews();
    } else {
        voisPending = true;
    }
}

void Kestrion::onPreLoadVOI() {
    const QString fileName =
        dialogHandler().chooseOpenFile(this, QStringLiteral("Open VOI File"), getCurrentDirWithSlash(), voiFilter);
    // A file that could not be read has shown its message; like Cancel it leaves nothing pending,
    // so that the next run does not turn VOIs into ROIs that the unchecked button says are gone.
    if (fileName.isEmpty() || !readVOIFile(fileName)) {
        voisPending = false;
        AutoStartRunBtn->setChecked(false);
        setPreLoadVOIToolTip();
        return;
    }
    voisPending = true;
    AutoStartRunBtn->setChecked(true);
    AutoStartRunBtn->setToolTip(QStringLiteral("Pre-loaded VOI file: %1").arg(getFileName(fileName)));
}

void Kestrion::slotSaveVOIs() {
    if (!functionalDoc || !functionalView || !anatomicalDoc || !anatomicalView || !anatomicalDoc->functionalVolume3D)
        return;
    const QString fileName =
        dialogHandler().chooseSaveFile(this, QStringLiteral("Save VOI File"), QString(), voiFilter);
    if (fileName.isEmpty())
        return;
    createVOIsFromROIs();
    writeVOIFile(withSuffix(fileName, QStringLiteral("voi")));
}

void Kestrion::createVOIsFromROIs() {
    if (!functionalDoc || !functionalView || !anatomicalDoc || !anatomicalView || !anatomicalDoc->functionalVolume3D)
        return;
    // Labels that no longer match the ROIs are drawn again first.
    if (functionalVolumeOutdated)
        functionalDoc->create3DFunctionalVolume();
    clearVOIs(false);
    for (int n = 1; n <= functionalDoc->NrOfROIs; n++)
        addVOIFromROI(anatomicalDoc, QStringLiteral("VOI %1").arg(n), n);
}

void Kestrion::clearVOIs(bool freeLabelVolume) {
    voiSet = VOISet();
    resetVOIColors();
    if (freeLabelVolume && anatomicalDoc) {
        std::free(anatomicalDoc->functionalVolume3D);
        anatomicalDoc->functionalVolume3D = nullptr;
    }
}

void Kestrion::slotRemoveROITimeCoursePlots() {
    if (!functionalDoc)
        return;
    // The list is emptied before the windows go, so that no window rearranges the others on its way out.
    const QList<TimeCoursePlotDlg*> windows = functionalDoc->roiPlots;
    functionalDoc->roiPlots.clear();
    functionalDoc->NrOfROIs = 0;
    for (TimeCoursePlotDlg* window : windows)
        delete window;

    if (timeCoursesContainer && timeCoursesContainer->isVisible())
        timeCoursesContainer->hide();
    // The panes of the response and motion-parameter plots keep showing them.
    auto specialPlotPane = [this](const RenderArea* pane) {
        const TimeCoursePlotDlg* response = functionalDoc->responsePlot;
        const TimeCoursePlotDlg* motion = functionalDoc->motionParametersPlot;
        return pane && ((response && response->externalTimeCourseArea == pane) ||
                        (motion && motion->externalTimeCourseArea == pane));
    };
    for (int pane = 0; pane < 3; pane++) {
        if (specialPlotPane(timeCourseAreas[pane]))
            continue;
        if (timeCourseAreas[pane])
            timeCourseAreas[pane]->hide();
        if (betaPlotAreas[pane])
            betaPlotAreas[pane]->hide();
    }

    clearVOIs(true);
    for (QtMendrelView* view : {functionalView, anatomicalView})
        if (view)
            view->slotDocumentChanged();
    update();
}

void Kestrion::setCurrentROI(int roiIndex) {
    if (!functionalDoc || roiIndex < 0)
        return;
    currentROI = functionalDoc->NrOfROIs > 0 ? std::min(roiIndex, functionalDoc->NrOfROIs - 1) : 0;
    updateROITimeCoursePlots();
    refreshEventRelatedAveragingPlot();
    auto* feedback = dynamic_cast<NeurofeedbackDlg*>(neurofeedbackDlg);
    if (!feedback)
        return;
    feedback->setDocument(functionalDoc);
    feedback->updateROIOptions();
    QRadioButton* const singleROISources[3] = {feedback->m_UseTimeCourse1, feedback->m_UseTimeCourse2,
                                               feedback->m_UseTimeCourse3};
    if (currentROI < 3 && singleROISources[currentROI]->isEnabled())
        singleROISources[currentROI]->setChecked(true);
    feedback->repaintDisplay();
}

namespace {

void setAllROIDisplayModes(Kestrion& window, int mode) {
    window.defaultROIDisplayMode = mode;
    for (int& entry : window.roiDisplayModes)
        entry = mode;
    window.updateViews();
}

} // namespace

void Kestrion::onShowROIsAsRectangles() {
    setAllROIDisplayModes(*this, 0);
}

void Kestrion::onShowROIsAsRectanglesAndMarkedVoxels() {
    setAllROIDisplayModes(*this, 1);
}

void Kestrion::onShowROIsAsMarkedVoxels() {
    setAllROIDisplayModes(*this, 2);
}

void Kestrion::slotShowROIVoxels() {
    if (!functionalDoc || roiUnderPointer < 0 || roiUnderPointer >= roiDisplayModeTableSize)
        return;
    int& mode = roiDisplayModes[roiUnderPointer];
    mode = mode == 0 ? 1 : mode == 1 ? 2 : mode == 2 ? 0 : 1;
    updateViews();
}

void Kestrion::onToggleROITimeCoursesDetrended() {
    detrended = !detrended;
    if (functionalView && functionalDoc)
        updateROITimeCoursePlots();
}

void Kestrion::slotUpdateShowROIGLMBetaPlots() {
    betaPlotMode = betaPlotMode < 2 ? 3 : 1;
    layoutWindow();
    updateROITimeCoursePlots();
}
