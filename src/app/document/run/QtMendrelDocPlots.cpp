// The document's two special time-course plots: the subject's responses and the motion parameters.
// They are drawn into the main window's plot panes and are not ROIs.
#include "app/document/QtMendrelDoc.h"

#include "app/window/Kestrion.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <algorithm>

namespace {

enum class PlotRole { Response, MotionParameters };

void createRolePlot(QtMendrelDoc& d, PlotRole role, TimeCoursePlotDlg*& member) {
    Kestrion* window = getMainWindow();
    auto* plot = new TimeCoursePlotDlg(window);
    member = plot;

    // The response plot keeps the third pane; the motion plot moves to the second beside it.
    const int pane = role == PlotRole::Response || !d.hasResponseConditions ? 2 : 1;
    if (window && window->timeCourseAreas[pane]) {
        plot->externalTimeCourseArea = window->timeCourseAreas[pane];
        plot->externalTimeCourseArea->show();
    }

    const int timePoints = std::max(d.NrOfVolumes, 0);
    plot->nrOfTimePoints = timePoints;
    plot->nrOfTCs = 1;
    plot->trMsec = static_cast<int>(d.TR);
    plot->resolutionOfTime = d.ResolutionOfTime;
    plot->values.resize(timePoints);
    for (int t = 0; t < timePoints; t++)
        plot->setValue(0, t, -1.0f);
    plot->nrOfVoxels[0] = 0;

    plot->document = &d;
    plot->copyProtocol();

    plot->isResponsePlot = role == PlotRole::Response;
    plot->isMotionPlot = role == PlotRole::MotionParameters;
    plot->hideBetaPlot();
    if (!window || !window->runActive)
        plot->setCurrentTimePoint(d.NrOfVolumes - 1);

    plot->drawTimeCourse(false);
    if (plot->externalTimeCourseArea)
        plot->externalTimeCourseArea->update();
}

} // namespace

void QtMendrelDoc::createResponsePlot() {
    createRolePlot(*this, PlotRole::Response, responsePlot);
}

void QtMendrelDoc::createMotionParametersPlot() {
    createRolePlot(*this, PlotRole::MotionParameters, motionParametersPlot);
}
