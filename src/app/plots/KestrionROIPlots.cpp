// The main window's services for the ROI plots: the redraw of the ROI plots and their panes, the
// refresh of the event-related averaging plot and the ROI plot area under the mouse.

#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/plots/TimeCoursesContainer.h"
#include "app/views/QtCOpenGLView.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"

int Kestrion::getNrOfROIPlotAreas() const {
    if (!functionalDoc)
        return 0;
    return roiPaneCount - (functionalDoc->responsePlot ? 1 : 0) - (functionalDoc->motionParametersPlot ? 1 : 0);
}

int Kestrion::getROIPlotAtMousePosition() const {
    if (!functionalDoc)
        return -1;
    int result = -1;
    for (int area = 0; area < 3; area++) {
        if (!plotAreaRects[area].contains(lastMousePos, true))
            continue;
        if (functionalDoc->NrOfROIs >= area + 1)
            result = area;
        else if (area == 0)
            result = -1;
    }
    return result;
}

void Kestrion::updateROITimeCoursePlots() {
    QtMendrelDoc* doc = functionalDoc;
    if (!doc)
        return;
    const int freePanes = getNrOfROIPlotAreas();
    const int rois = doc->NrOfROIs;
    auto hidePane = [this](int pane) {
        if (timeCourseAreas[pane])
            timeCourseAreas[pane]->hide();
        if (betaPlotAreas[pane])
            betaPlotAreas[pane]->hide();
    };
    if (rois < freePanes) {
        if (freePanes == 3)
            hidePane(2);
        if (freePanes >= 2 && rois < 2)
            hidePane(1);
        if (rois < 1)
            hidePane(0);
    }
    if (rois < 1)
        return;
    for (TimeCoursePlotDlg* roi : doc->roiPlots) {
        if (!runActive)
            roi->setCurrentTimePoint(doc->NrOfVolumes - 1);
        if (betaPlotMode < 2)
            roi->hideBetaPlot();
        else
            roi->showBetaPlot();
        roi->redrawWithBetas();
    }
    if (timeCoursesContainer)
        timeCoursesContainer->update();
}

void Kestrion::refreshEventRelatedAveragingPlot() {
    QtMendrelDoc* doc = functionalDoc;
    if (!doc || doc->NrOfROIs < 1 || doc->roiPlots.isEmpty() || !anatomicalView)
        return;
    // The averages are built for the selected ROI from here on; they live with the first ROI.
    TimeCoursePlotDlg* first = doc->roiPlots.first();
    first->averagingRequested = true;
    first->averagingRecompute = true;
    first->updateEventRelatedAveragingPlot();
    if (first->averagingPlot)
        first->averagingPlot->drawPlot();
    if (anatomicalView->isVisible())
        anatomicalView->slotDocumentChanged();
}

void Kestrion::updateViews() {
    // The slice views render from their documents; the 3-D view repaints. The anatomical view
    // colours ROIs from the 3-D functional volume, which changed ROIs make outdated.
    if (anatomicalView && anatomicalView->isVisible() && functionalVolumeOutdated && functionalView && functionalDoc)
        functionalDoc->create3DFunctionalVolume();
    for (QtMendrelView* view : {functionalView, anatomicalView})
        if (view && view->isVisible())
            view->slotDocumentChanged();
    if (surfaceView && surfaceView->isVisible())
        surfaceView->update();
}
