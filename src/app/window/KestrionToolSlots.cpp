// The main window's tool windows, its context menu, saving a plot, a view or the whole window as a
// bitmap, and the ROI colours file.
#include "app/window/Kestrion.h"

#include "app/classify/MultiVoxelPatternClassificationDlg.h"
#include "app/classify/RFEDlg.h"
#include "app/window/ContrastList.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "app/plots/RenderArea.h"
#include "windowrules/RoiColorsFile.h"
#include "app/protocol-editor/StimulationProtocolDlg.h"
#include "core/TextWords.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QTreeWidget>

void Kestrion::slotStimulationProtocol() {
    if (runActive)
        return;
    // Without a document there is no TR to pass, and the editor gets -1 instead.
    runStimulationProtocolEditor(this, functionalDoc ? static_cast<int>(functionalDoc->TR) : -1);
}

namespace {

void showNoDocumentMessage(QWidget* parent) {
    informationMessageBox(QStringLiteral("No document data available"),
                          QStringLiteral("Start this dialog after finishing a real-time run or after reloading a "
                                         "previous data set!"),
                          parent);
}

} // namespace

// One offline classification window, kept hidden when closed; without a document it goes away.
void Kestrion::onOfflineSVMDlg() {
    if (runActive)
        return;
    // The window works on the document, so a window left from an earlier one is deleted here; the
    // message appears only when there is no such window.
    if (!functionalDoc) {
        if (mvpcDialog)
            delete mvpcDialog.data();
        else
            showNoDocumentMessage(this);
        return;
    }
    // Created once and then reused. The connection is made in this branch too, so one signal runs
    // the handler once however often the window is opened.
    if (!mvpcDialog) {
        mvpcDialog = new MultiVoxelPatternClassificationDlg(this);
        mvpcDialog->setObjectName(QStringLiteral("MVPCDlg"));
        mvpcDialog->setWindowFlags(Qt::Tool);
        mvpcDialog->setPalette(palette());
        mvpcDialog->plotOwner = this;
        connect(mvpcDialog, &MultiVoxelPatternClassificationDlg::documentMapsReplaced, this, [this](int roiRow) {
            contrastListControl->updateMapList();
            thresholdControls->updateThresholdInfo();
            // A row outside the table changes no display mode, so the signal can also report new
            // maps that belong to no ROI row.
            if (roiRow >= 0 && roiRow < roiDisplayModeTableSize)
                roiDisplayModes[roiRow] = 0;
            updateViews();
        });
    }
    // Set on each call, because the document may have been replaced since the window was last
    // shown, and set before init so that init sees the present one.
    mvpcDialog->document = functionalDoc;
    mvpcDialog->init();
    if (mvpcDialog->isHidden())
        mvpcDialog->show();
}

// A new modal window each time; its generalisation plots belong to the main window.
void Kestrion::onRFEDlg() {
    if (runActive)
        return;
    if (!functionalDoc) {
        showNoDocumentMessage(this);
        return;
    }
    // Lives on the stack: exec blocks until the window closes, and the connection below ends with
    // the dialog.
    RFEDlg dialog;
    dialog.setObjectName(QStringLiteral("RFEDlg"));
    dialog.setPalette(palette());
    dialog.document = functionalDoc;
    dialog.plotOwner = this;
    connect(&dialog, &RFEDlg::documentMapsReplaced, this, [this] {
        contrastListControl->updateMapList();
        thresholdControls->updateThresholdInfo();
        slotRemoveROITimeCoursePlots();
        updateViews();
    });
    dialog.exec();
}

void Kestrion::showContrastList() {
    ContrastBackgroundGrpBx->show();
    ContrastList->show();
}

void Kestrion::slotDeleteAllContrasts() {
    if (!functionalDoc)
        return;
    // Document and list are cleared together, so no row is left for a contrast that is gone.
    functionalDoc->clearContrasts();
    ContrastList->clear();
}

void Kestrion::readROIColorsFile() {
    QString text;
    // With no file name, or a file that can not be read, the present colours stay.
    if (ROIColorsFile.isEmpty() || !QFileInfo(ROIColorsFile).isReadable() || !readLatin1TextFile(ROIColorsFile, text))
        return;
    const std::vector<RoiColorTriple> colours = parseRoiColorsFile(text);
    // Entries are replaced from the start: a file with three colours changes indices 0 to 2 and
    // leaves the later ones.
    for (std::size_t i = 0; i < colours.size(); i++)
        roiColors[i] = QColor(colours[i].red, colours[i].green, colours[i].blue, 255);
}

void Kestrion::contextMenuEvent(QContextMenuEvent* event) {
    // Stored before any return, because slotSaveAsBMP later uses this position to decide what to
    // save.
    lastMousePos = event->pos();
    if (runActive)
        return;
    // The true argument leaves out points on the edge. Panes 0 and 1 have the ROI menu; a click in
    // pane 2 gets the main menu.
    if (plotAreaRects[0].contains(lastMousePos, true) || plotAreaRects[1].contains(lastMousePos, true)) {
        if (roiContextMenu)
            roiContextMenu->exec(QCursor::pos());
        return;
    }
    if (!mainContextMenu)
        return;
    // The flags are the master copy, so the check marks are brought in line with them each time
    // the menu opens.
    logROITimePointFilesAction->setChecked(logROITimePointFiles);
    logROIVoxelTimeCoursesAction->setChecked(logROIVoxelTimeCourses);
    logROIBetasAction->setChecked(logROIBetas);
    mainContextMenu->exec(QCursor::pos());
}

void Kestrion::slotSaveAsBMP() {
    // Every plot that draws into the pane saves its own bitmap, each with its own file dialog.
    auto savePlotsOfPane = [this](int pane, bool withSpecialPlots) {
        // False means the click was not in this visible pane and the search goes on. True ends it,
        // even when no plot was there to save, so a click in a pane never falls through to the
        // whole window.
        RenderArea* area = timeCourseAreas[pane];
        if (!area || !area->isVisible() || !plotAreaRects[pane].contains(lastMousePos, true))
            return false;
        if (functionalDoc) {
            QList<TimeCoursePlotDlg*> plots = functionalDoc->roiPlots;
            // The special plots are added to a local list, which leaves the document's roiPlots
            // unchanged. They may be null, hence the test in the loop.
            if (withSpecialPlots)
                plots << functionalDoc->responsePlot << functionalDoc->motionParametersPlot;
            for (TimeCoursePlotDlg* plot : plots)
                if (plot && plot->externalTimeCourseArea == area)
                    plot->slotSaveAsBMP();
        }
        repaint();
        return true;
    };
    // The first pane that was hit stops the chain. Pane 0 is asked for ROI plots only.
    if (savePlotsOfPane(0, false) || savePlotsOfPane(1, true) || savePlotsOfPane(2, true))
        return;

    if (viewRect.contains(lastMousePos, true)) {
        // The functional view wins when both views are visible.
        QtMendrelView* shown = functionalView && functionalView->isVisible()   ? functionalView
                               : anatomicalView && anatomicalView->isVisible() ? anatomicalView
                                                                               : nullptr;
        if (shown)
            shown->slotSaveAsBMP();
        repaint();
        return;
    }

    const QString fileName = chooseBitmapSaveFile(this, QStringLiteral("Save Bitmap"));
    if (fileName.isEmpty())
        return;
    // The window is painted and waiting events are handled first, so that the closed file dialog
    // does not end up in the picture.
    repaint();
    QCoreApplication::processEvents();
    // What the screen shows of the window, including tool windows that lie over it. A file that
    // can not be written is not reported.
    QScreen* windowScreen = screen();
    if (windowScreen)
        windowScreen->grabWindow(winId()).save(fileName, "BMP");
}
