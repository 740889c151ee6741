// The document's ROI file: saving the ROI windows and loading ROI windows from a file.

#include "app/document/QtMendrelDoc.h"

#include "feedback/FeedbackDisplays.h"
#include "app/window/Kestrion.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "realtime/outputs/OutputsText.h"
#include "app/views/QtMendrelView.h"
#include "realtime/outputs/RoiFile.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace {

// Moves ROI windows into and out of a ROI file. Saving collects one entry per ROI window, with one
// time course per rectangle, and hands the formatted text to a file write that reports its status.
// Loading parses the whole text before it touches a window, then sums each time course again from
// the document's volumes and lets the functional view build the window. After the last ROI it
// passes the loaded maxima on and brings the 3D overlay up to date or marks it outdated.
RoiFileTimeCourse timeCourseOf(const TimeCoursePlotDlg* plot, int rectangle) {
    RoiFileTimeCourse tc;
    tc.fromSlice = plot->fromSlice[rectangle];
    tc.left = plot->left[rectangle];
    tc.right = plot->right[rectangle];
    tc.top = plot->top[rectangle];
    tc.bottom = plot->bottom[rectangle];
    // The count is taken from entry 0 whichever rectangle is asked for, so all rectangles of a
    // window carry the same voxel list. It is limited to the shortest coordinate list: a count of
    // 12 with lists of 12, 12 and 10 gives 10, and a negative count gives 0.
    const int k =
        std::clamp(plot->nrOfVoxels[0], 0,
                   static_cast<int>(std::min({plot->voxelX.size(), plot->voxelY.size(), plot->voxelZ.size()})));
    tc.columns = plot->voxelX.mid(0, k);
    tc.rows = plot->voxelY.mid(0, k);
    tc.slices = plot->voxelZ.mid(0, k);
    tc.topVoxelRatio = topVoxelRatioPercent(plot->topVoxelRatio);
    tc.topVoxelSelectionMode = plot->topVoxelSelectionMode;
    tc.sortedVoxelList = plot->sortedVoxelList;
    return tc;
}

QString roiFileProblemText(const RoiFileParse& parse, const QString& name) {
    switch (parse.status) {
    case RoiFileStatus::Read:
        return QString();
    case RoiFileStatus::IncompatibleVersion:
        return QStringLiteral("ERROR - Incompatible file version \"%1\". Can only read file version \"3\" - \"5\" "
                              "files.")
            .arg(parse.version);
    case RoiFileStatus::EndsEarly:
        return QStringLiteral("ERROR: The .ROI file \"%1\" ends before its last region-of-interest - no "
                              "regions-of-interest loaded!")
            .arg(name);
    case RoiFileStatus::InvalidEntry:
        return QStringLiteral("ERROR: The .ROI file \"%1\" holds the invalid entry \"%2\" - no regions-of-interest "
                              "loaded!")
            .arg(name, parse.entry);
    case RoiFileStatus::OutsideVolume:
        return QStringLiteral("ERROR: The .ROI file \"%1\" holds a voxel or rectangle outside the functional volume - "
                              "no regions-of-interest loaded!")
            .arg(name);
    }
    return QString();
}

// Makes a new ROI window from the voxels, whatever ROI is selected: the view makes a new one
// while Shift counts as held.
void createNewROIPlot(QtMendrelView& view, int n, float* sum, RoiFileTimeCourse& tc, int slice, int left, int right,
                      int top, int bottom) {
    // The old state is put back rather than cleared, so a Shift key that is really held still
    // counts as held afterwards.
    const bool shiftWasHeld = inputState.shiftHeld;
    inputState.shiftHeld = true;
    view.createROITimeCoursePlot(n, sum, tc.columns, tc.rows, tc.slices, slice, left, right, top, bottom);
    inputState.shiftHeld = shiftWasHeld;
}

} // namespace

void QtMendrelDoc::saveROIs(const QString& fileName) {
    const QString name = fileName.isEmpty() ? roiFileDefaultName(fmrFilePath) : fileName;
    RoiFileContent content;
    const Kestrion* window = getMainWindow();
    // Without a main window this is false, and no maxima are saved either.
    content.sortedListsSaved = window && window->bestVoxelSelection;
    // With the neurofeedback display open, every block carries its maximum: ROI 1, 2 and 3 their own,
    // later ROIs that of ROI 3.
    const NeurofeedbackDisplay* display = window ? window->neurofeedbackDlg : nullptr;
    content.maxPSCSaved = display != nullptr;
    for (int i = 0; i < roiPlots.size(); i++) {
        const TimeCoursePlotDlg* plot = roiPlots[i];
        RoiFilePlot filePlot;
        // Every ROI window holds at least the rectangle it was made from.
        const int rectangles = std::clamp(plot->nrOfTCs, 1, TimeCoursePlotDlg::maxRectangles);
        for (int j = 0; j < rectangles; j++) {
            filePlot.timeCourses.append(timeCourseOf(plot, j));
            if (display)
                filePlot.timeCourses.last().maxPSC = display->feedbackMaximum(std::min(i, 2));
        }
        content.plots.append(filePlot);
    }
    QString reason;
    const FileWriteStatus result = writeFileAtomicallyStatus(name, formatRoiFile(content), &reason);
    if (result == FileWriteStatus::OpenFailed)
        warningMessageBox(QStringLiteral("ERROR: Can not open .roi file for saving selected regions-of-interest !"));
    else if (result == FileWriteStatus::WriteFailed)
        warningMessageBox(QStringLiteral("ERROR: Can not write .roi file \"%1\" (%2) - the file is left as it was!")
                              .arg(name, reason));
}

void QtMendrelDoc::loadROIs(const QString& fileName) {
    const QString name = fileName.isEmpty() ? roiFileDefaultName(fmrFilePath) : fileName;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(
            QStringLiteral("ERROR: Can not open .ROI file for loading previously defined regions-of-interest !"));
        return;
    }
    // Latin-1 maps each byte to one character, so decoding cannot fail; judging the content is
    // left to the parser.
    const QString text = QString::fromLatin1(file.readAll());
    file.close();
    RoiFileContent content;
    // The grid lets the parser reject positions outside this document's volume. No ROI window has
    // been touched yet, so a rejected file leaves the present ones alone.
    const RoiFileParse parse = parseRoiFile(text, VolumeGrid{ResolutionX, ResolutionY, NrOfSlices}, content);
    if (parse.status != RoiFileStatus::Read) {
        warningMessageBox(roiFileProblemText(parse, name));
        return;
    }
    // One buffer serves every rectangle. It has at least one element because calloc may return
    // null for a size of zero, which would look like a lack of memory.
    float* sum = static_cast<float*>(std::calloc(static_cast<std::size_t>(std::max(NrOfVolumes, 1)), sizeof(float)));
    if (!sum) {
        criticalMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
        return;
    }
    Kestrion* window = getMainWindow();
    QtMendrelView* functionalView = window ? window->functionalView : nullptr;
    for (int i = 0; i < content.plots.size(); i++) {
        for (RoiFileTimeCourse& tc : content.plots[i].timeCourses) {
            std::fill(sum, sum + std::max(NrOfVolumes, 1), 0.0f);
            // The file counts slices and edges from 1, the view from 0: slice 5 with left edge 10
            // becomes 4 and 9.
            const int slice = tc.fromSlice - 1, left = tc.left - 1, right = tc.right - 1;
            const int top = tc.top - 1, bottom = tc.bottom - 1;
            int k = tc.voxelCount();
            if (!functionalView) {
                k = 0; // only the view makes ROI windows
            } else if (content.voxelsSaved) {
                if (k > 0)
                    functionalView->sumVoxelTimeCourses(this, sum, k, tc.columns, tc.rows, tc.slices);
            } else {
                // Without stored voxels the rectangle decides, and the returned count replaces the
                // one from the file. This call takes top and bottom before left and right, unlike
                // createNewROIPlot; all are int, so a swap would compile unnoticed.
                k = functionalView->collectROIVoxels(this, sum, slice, top, bottom, left, right, tc.columns, tc.rows,
                                                     tc.slices);
            }
            // k > 0 only with the view, and so with the main window; its functional document holds the ROIs.
            QtMendrelDoc* roiDocument = k > 0 ? window->functionalDoc : nullptr;
            if (roiDocument) {
                // The view may add no window. Comparing the sizes keeps the settings below from
                // landing on an older ROI, or last() from being called on an empty list.
                const qsizetype before = roiDocument->roiPlots.size();
                createNewROIPlot(*functionalView, k, sum, tc, slice, left, right, top, bottom);
                if (roiDocument->roiPlots.size() > before && tc.hasTopVoxels) {
                    TimeCoursePlotDlg* plot = roiDocument->roiPlots.last();
                    // The file holds a percentage and the window a fraction: 25 becomes 0.25.
                    plot->topVoxelRatio = static_cast<float>(tc.topVoxelRatio) / 100.0f;
                    plot->topVoxelSelectionMode = tc.topVoxelSelectionMode;
                    plot->sortedVoxelList = tc.sortedVoxelList;
                }
            }
            // The index i counts ROIs, not rectangles, so a ROI with several rectangles leaves the
            // value of its last one. Later ROIs have no entry of their own here.
            if (content.maxPSCSaved && i < 3)
                maxPSC[i] = tc.maxPSC;
        }
    }
    std::free(sum);

    if (!window)
        return;
    // This has to follow the loop, which fills maxPSC.
    if (content.maxPSCSaved && window->neurofeedbackDlg)
        window->neurofeedbackDlg->loadMaxPSCValues();
    // The 3D volume is rebuilt at once only while the anatomical view shows it; otherwise the flag
    // records that it is out of date.
    if (window->anatomicalView && window->anatomicalView->isVisible() && window->OverlayOnVMRMode > 1 &&
        window->functionalDoc)
        window->functionalDoc->create3DFunctionalVolume();
    else
        window->functionalVolumeOutdated = true;
}
