/*
 * Manages the window of one ROI: its time course, its beta pane and its own copy of the protocol.
 * The curve is either averaged here from the document's volumes or copied from a run that the
 * document has computed. Loading a run also fetches the protocol, from a file in multi-run mode
 * when it is readable and otherwise from the document. The plots appear in the window's own panes
 * or in external ones of the main window. On destruction cleanUp() takes the window out of the
 * document's list and brings panes, indices and selection back in line.
 */
#include "app/plots/TimeCoursePlotDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursesContainer.h"
#include "app/window/Kestrion.h"
#include "core/FileWaiting.h"
#include "core/MessageBoxes.h"
#include "protocol/PrtFile.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMenu>

#include <algorithm>
#include <new>
#include <vector>

void Ui::TimeCoursePlotDlg::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("TimeCoursePlotDlg"));
    dialog->resize(522, 230);
    dialog->setMinimumSize(200, 100);
    dialog->setSizeGripEnabled(false);
    hBoxLayout = new QHBoxLayout(dialog);
    hBoxLayout->setSpacing(6);
    hBoxLayout->setContentsMargins(11, 11, 11, 11);
    hBoxLayout->setObjectName(QStringLiteral("hBoxLayout"));
    dialog->setWindowTitle(QStringLiteral(" ROI Signal Time Course"));
    QMetaObject::connectSlotsByName(dialog);
}

TimeCoursePlotDlg::TimeCoursePlotDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    setWindowFlags(windowFlags() | Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // Replaces the margins and spacing that setupUi() has just set, so changing them there has no
    // effect on this window.
    hBoxLayout->setContentsMargins(4, 2, 11, 2);
    hBoxLayout->setSpacing(3);

    timeCourseArea = new RenderArea;
    // The stretch factors 4 and 1 give the time course four fifths of the width once the beta pane
    // is shown; until then it has all of it.
    hBoxLayout->insertWidget(0, timeCourseArea, 4);
    betaArea = new RenderArea;
    hBoxLayout->insertWidget(1, betaArea, 1);
    betaArea->hide();

    createContextMenu();

    if (Kestrion* mainWindow = getMainWindow())
        topVoxelRatio = mainWindow->topVoxelRatio;
    sortedVoxelList.clear();
    topVoxelSelectionMode = -1;
    resetFitState();
    currentTimePoint = -1;
}

TimeCoursePlotDlg::~TimeCoursePlotDlg() {
    // Has to run in the destructor body, while the members and child widgets it uses still exist.
    cleanUp();
    delete contextMenu;
}

void TimeCoursePlotDlg::showTimeCoursePlot() {
    // Response and motion plots ignore the request, and the flag that updatePlotPanes() reads
    // stays unchanged. Hiding has no such exception.
    if (isResponsePlot || isMotionPlot)
        return;
    timeCourseArea->show();
    timeCourseVisible = true;
    if (externalTimeCourseArea)
        externalTimeCourseArea->show();
}

void TimeCoursePlotDlg::hideTimeCoursePlot() {
    timeCourseArea->hide();
    timeCourseVisible = false;
    if (externalTimeCourseArea)
        externalTimeCourseArea->hide();
}

void TimeCoursePlotDlg::showBetaPlot() {
    if (isResponsePlot || isMotionPlot)
        return;
    betaArea->show();
    betaVisible = true;
    if (externalBetaArea)
        externalBetaArea->show();
}

void TimeCoursePlotDlg::hideBetaPlot() {
    betaArea->hide();
    betaVisible = false;
    if (externalBetaArea)
        externalBetaArea->hide();
}

void TimeCoursePlotDlg::updatePlotPanes() {
    // An external pane takes the place of the window's own one, so just one of the two is
    // repainted.
    if (timeCourseVisible)
        (externalTimeCourseArea ? externalTimeCourseArea : timeCourseArea)->update();
    if (betaVisible)
        (externalBetaArea ? externalBetaArea : betaArea)->update();
}

void TimeCoursePlotDlg::clearPlot() {
    // Zeroes the samples but keeps their number; computeTimeCourseFromVolumes() relies on this to
    // start its sums.
    values.fill(0.0f);
    update();
}

void TimeCoursePlotDlg::showProtocol() {}

void TimeCoursePlotDlg::showGrid() {}

void TimeCoursePlotDlg::slotToggleOptions() {}

void TimeCoursePlotDlg::init() {
    initialized = true;
}

void TimeCoursePlotDlg::releaseProtocolCopy() {
    conditions.clear();
    responseConditions.clear();
    nrOfConditions = 0;
    nrOfResponseConditions = 0;
}

// Detaches the window from the document and the main window. The order matters: what is passed on
// to other ROIs moves while this window is still in the list, then it is removed, and only then
// are indices renumbered and views refreshed.
void TimeCoursePlotDlg::cleanUp() {
    useDocumentDesign();
    releaseFitArrays();
    betas.clear();
    nrOfBetas = 0;
    releaseProtocolCopy();
    QtMendrelDoc* doc = document;
    if (!doc)
        return;
    // The response and motion plots are not in the ROI list; the document must not keep a pointer to a deleted one.
    if (doc->responsePlot == this)
        doc->responsePlot = nullptr;
    if (doc->motionParametersPlot == this)
        doc->motionParametersPlot = nullptr;

    Kestrion* mainWindow = getMainWindow();
    const int i = static_cast<int>(doc->roiPlots.indexOf(this));
    if (i >= 0) {
        // The window at position 0 hands its averaging plot to the next one, which takes over that
        // position. Clearing the pointer here keeps the delete further down from destroying the
        // plot.
        if (i == 0 && doc->NrOfROIs >= 2 && doc->roiPlots.size() >= 2) {
            doc->roiPlots[1]->averagingPlot = averagingPlot;
            averagingPlot = nullptr;
        }
        if (externalTimeCourseArea) {
            // Each later ROI takes over the panes of the one before it. Going from the end reads
            // each pane before it is overwritten: with panes A, B, C and the first ROI removed,
            // the third gets B, then the second gets A, and C becomes free.
            for (int j = static_cast<int>(doc->roiPlots.size()) - 1; j >= i + 1; j--) {
                TimeCoursePlotDlg* before = doc->roiPlots[j - 1];
                if (!before->externalTimeCourseArea)
                    continue;
                doc->roiPlots[j]->externalTimeCourseArea = before->externalTimeCourseArea;
                doc->roiPlots[j]->externalBetaArea = before->externalBetaArea;
            }
        }
        // Removed only after the moves above, which count on the old positions, and before
        // relayout(), which should no longer find this window.
        doc->roiPlots.removeAt(i);
        doc->NrOfROIs--;
        if (mainWindow && mainWindow->timeCoursesContainer)
            mainWindow->timeCoursesContainer->relayout();
    }
    // An averaging plot that no other ROI took over would stay behind as a hidden orphan window.
    delete averagingPlot.data();
    averagingPlot = nullptr;

    if (!mainWindow)
        return;
    // Removing an earlier entry shifts the selected ROI down by one: with ROI 2 selected, removing
    // 0 makes it 1. If the selected ROI itself goes, the number stays and now means its successor.
    if (i >= 0 && i < mainWindow->currentROI)
        mainWindow->currentROI--;
    // The canvases keep their list position for mouse selection, so all are renumbered before the
    // plots are refreshed.
    if (QtMendrelDoc* functional = mainWindow->functionalDoc)
        for (int k = 0; k < functional->roiPlots.size(); k++)
            functional->roiPlots[k]->timeCourseArea->roiIndex = k;
    mainWindow->updateROITimeCoursePlots();
    mainWindow->refreshEventRelatedAveragingPlot();
    mainWindow->functionalVolumeOutdated = true;
    mainWindow->updateViews();

    const int remaining = doc->NrOfROIs;
    if (remaining == 0 && mainWindow->timeCoursesContainer && mainWindow->timeCoursesContainer->isVisible())
        mainWindow->timeCoursesContainer->hide();
    int pane = -1;
    // Panes count from 0, so the number of ROIs left is also the index of the pane just freed.
    // Pane 2 stays visible while a motion parameters plot exists.
    if (remaining == 2 && !doc->motionParametersPlot)
        pane = 2;
    else if (remaining == 1)
        pane = 1;
    else if (remaining == 0)
        pane = 0;
    if (pane >= 0) {
        if (mainWindow->timeCourseAreas[pane])
            mainWindow->timeCourseAreas[pane]->hide();
        if (mainWindow->betaPlotAreas[pane])
            mainWindow->betaPlotAreas[pane]->hide();
    }
}

namespace {

// A copy of count condition records; the process ends when memory runs out. Without response
// events the response fields take the values of an interval without response.
std::vector<ProtocolCondition> copyConditions(const std::vector<ProtocolCondition>& source, int count,
                                              bool withResponses, bool criticalBox, const QString& memoryMessage) {
    std::vector<ProtocolCondition> copy;
    try {
        // The count is clamped to the records that exist: a count of 5 with 3 records copies 3,
        // and a negative count copies none.
        copy.assign(source.cbegin(), source.cbegin() + std::clamp<qsizetype>(count, 0, source.size()));
    } catch (const std::bad_alloc&) {
        if (criticalBox)
            criticalMessageBox(memoryMessage, QString());
        else
            warningMessageBox(memoryMessage, QString());
        fatalExit();
    }
    if (!withResponses) {
        for (ProtocolCondition& c : copy) {
            c.timeOfResponse.fill(-1);
            c.rt.fill(-1);
            c.accuracy.fill(-1);
            c.omission.fill(-1);
            c.buttons.fill(QString());
        }
    }
    return copy;
}

} // namespace

void TimeCoursePlotDlg::copyProtocol() {
    QtMendrelDoc* doc = document;
    if (!doc)
        return;
    Kestrion* mainWindow = getMainWindow();
    // In multi-run mode a readable protocol file replaces the document's protocol entirely. The
    // return also applies when reading fails, so the window then keeps its earlier copy.
    if (mainWindow && mainWindow->multiRun && isFileReadable(doc->multiRunProtocolFileName)) {
        readProtocolFile();
        return;
    }
    if (!mainWindow || !mainWindow->multiRun)
        useDocumentDesign();

    const bool withResponses = doc->hasResponseConditions;
    const QString memoryMessage = QStringLiteral("Insufficient memory!");
    conditions.clear();
    nrOfConditions = 0;
    if (doc->NrOfConditions > 0) {
        conditions = copyConditions(doc->conditions, doc->NrOfConditions, withResponses, true, memoryMessage);
        // Taken from the copy and not from the document, so that the count never exceeds the
        // records held here.
        nrOfConditions = static_cast<int>(conditions.size());
        if (withResponses)
            responseEventsPresent = 1;
        timeCourseThick = doc->TimeCourseThick;
        std::copy(doc->TimeCourseColor, doc->TimeCourseColor + 3, timeCourseColor);
        referenceFuncThick = doc->ReferenceFuncThick;
        std::copy(doc->ReferenceFuncColor, doc->ReferenceFuncColor + 3, referenceFuncColor);
        std::copy(doc->BackgroundColor, doc->BackgroundColor + 3, backgroundColor);
        std::copy(doc->TextColor, doc->TextColor + 3, textColor);
    }

    responseConditions.clear();
    nrOfResponseConditions = 0;
    if (doc->NrOfResponseConditions > 0) {
        responseConditions =
            copyConditions(doc->responseConditions, doc->NrOfResponseConditions, withResponses, true, memoryMessage);
        nrOfResponseConditions = static_cast<int>(responseConditions.size());
    }

    protocolFileName = doc->ProtocolFile;
    trMsec = static_cast<int>(doc->TR);
    resolutionOfTime = doc->ResolutionOfTime;
}

void TimeCoursePlotDlg::readProtocolFile() {
    QtMendrelDoc* doc = document;
    if (!doc)
        return;
    QFile file(doc->multiRunProtocolFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        warningMessageBox(QStringLiteral("ERROR: Unable to open protocol file for time course plot!"), QString());
        return;
    }
    PrtReadOptions options;
    options.readResponses = true;
    options.keepExperimentName = false;
    ProtocolTable table;
    PrtBlockStatistics blocks;
    QString problem;
    // A file that does not fit the records is refused as a whole; the window keeps its copy.
    if (!parsePrt(file.readAll(), options, table, blocks, problem)) {
        warningMessageBox(QStringLiteral("ERROR: Unable to read protocol file for time course plot!"), problem);
        return;
    }

    resolutionOfTime = table.resolutionOfTime;
    std::copy(table.backgroundColor.cbegin(), table.backgroundColor.cend(), backgroundColor);
    std::copy(table.textColor.cbegin(), table.textColor.cend(), textColor);
    std::copy(table.timeCourseColor.cbegin(), table.timeCourseColor.cend(), timeCourseColor);
    timeCourseThick = table.timeCourseThick;
    std::copy(table.referenceFuncColor.cbegin(), table.referenceFuncColor.cend(), referenceFuncColor);
    referenceFuncThick = table.referenceFuncThick;

    const QString memoryMessage = QStringLiteral("FATAL ERROR: Insufficient memory!");
    // The old copy is dropped only now that parsing has succeeded.
    releaseProtocolCopy();
    conditions =
        copyConditions(table.conditions, static_cast<int>(table.conditions.size()), true, false, memoryMessage);
    nrOfConditions = static_cast<int>(conditions.size());
    responseConditions = copyConditions(table.responseConditions, static_cast<int>(table.responseConditions.size()),
                                        true, false, memoryMessage);
    nrOfResponseConditions = static_cast<int>(responseConditions.size());
    responseEventsPresent = nrOfResponseConditions > 0 ? 1 : 0;

    if (table.resolutionOfTime == 1 && blocks.count > 0) {
        // The segment is twice the mean block length, rounded before doubling: 4 blocks with a sum
        // of 50 give 12.5, rounded to 13, so 26. A negative offset leaves the present one in
        // place.
        segmentSize = 2 * static_cast<int>(static_cast<double>(blocks.lengthSum) / blocks.count + 0.5);
        if (blocks.offset >= 0)
            segmentOffset = blocks.offset;
    }
    protocolFileName = doc->multiRunProtocolFileName;
    trMsec = static_cast<int>(doc->referenceFMRInfo.TR);
}

void TimeCoursePlotDlg::computeTimeCourseFromVolumes() {
    QtMendrelDoc* doc = document;
    if (!doc || voxelX.size() < 1 || !doc->volumeData)
        return;
    // The length is adjusted before clearPlot(), which zeroes only the elements that exist.
    if (nrOfTimePoints != doc->NrOfVolumes) {
        nrOfTimePoints = doc->NrOfVolumes;
        values.resize(nrOfTimePoints);
    }
    clearPlot();
    const long columns = doc->ResolutionX;
    const long rows = doc->ResolutionY;
    int summed = 0;
    for (int v = 0; v < voxelX.size(); v++) {
        const int x = voxelX[v];
        // A missing y or z entry reads as -1 and is then rejected by the range test below.
        const int y = voxelY.value(v, -1);
        const int z = voxelZ.value(v, -1);
        // A voxel outside the run's volume has no samples.
        if (x < 0 || y < 0 || z < 0 || x >= columns || y >= rows || z >= doc->NrOfSlices)
            continue;
        // Samples lie with x running fastest, then y, then z. With 64 columns and 64 rows, voxel
        // (3, 2, 1) is at 3 + 2 * 64 + 1 * 4096 = 4227.
        const long index = x + y * columns + z * columns * rows;
        for (int t = 0; t < nrOfTimePoints; t++)
            if (doc->volumeData[t])
                values[t] += doc->volumeData[t][index];
        summed++;
    }
    // Turns the sums into means over the voxels that lie inside the volume. One voxel needs no
    // division, and with none the curve stays at zero without a division by zero.
    if (summed >= 2)
        for (int t = 0; t < nrOfTimePoints; t++)
            values[t] /= static_cast<float>(summed);
}

void TimeCoursePlotDlg::loadRunTimeCourse() {
    QtMendrelDoc* doc = document;
    if (!doc)
        return;
    // A run that could not be read has shown its message; the window keeps what it holds.
    doc->setRunROIVoxels(this);
    // The reference values and the time course are tested after the computation, and nothing in
    // the window is changed until all tests have passed.
    if (!doc->computeRunROITimeCourse(runFileName) || !doc->runTimeCourse || doc->referenceFMRInfo.NrOfVolumes < 1)
        return;
    nrOfTCs = 1;
    nrOfTimePoints = doc->referenceFMRInfo.NrOfVolumes;
    trMsec = static_cast<int>(doc->referenceFMRInfo.TR);
    resolutionOfTime = doc->ResolutionOfTime;
    values.resize(nrOfTimePoints);
    // The window keeps its own samples, so the document's array may change later without altering
    // this curve.
    std::copy(doc->runTimeCourse, doc->runTimeCourse + nrOfTimePoints, values.begin());
    runNames = QStringList{runFileName};
    // The curve is drawn over the protocol of its own run.
    doc->multiRunProtocolFileName = fmrLinkedFilePath(doc->referenceFMRInfo.ProtocolFile, runFileName);
    // Reads the protocol file name set just above, so that assignment has to come first.
    copyProtocol();
    // Comes after copyProtocol(), which switches to the document's design when multi-run mode is
    // off and would otherwise undo this choice.
    useRunDesign();
    // The run is complete, so the current time point is set to its full length.
    currentTimePoint = nrOfTimePoints;
    redrawNeeded = true;
    // Into the main window's panes when attached (the window itself is then not shown).
    redrawWithBetas();
}
