// The main window's layout for its two sizes, the size switch and dragging the window.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtCOpenGLView.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "app/window/KestrionApplication.h"
#include "windowrules/WindowLayout.h"

#include <QBitmap>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The threshold panel's row of labels and spin boxes was laid out for a narrower dialog font than
// this platform's: at the panel's width in either window size the labels would be cut. The
// panel's font is narrowed, and made smaller only when narrowing is not enough, until the row at
// its preferred widths fits the panel.
void fitPanelFont(QWidget* panel, const QFont& windowFont) {
    // Condensed is 75 on Qt's stretch scale, where Unstretched is 100, so narrowing has five
    // steps: 95, 90, 85, 80 and 75.
    constexpr int narrowestStretch = QFont::Condensed;
    constexpr double smallestPointSize = 6.0;
    QFont font = windowFont;
    // The test also applies the font: each call sets the current candidate on the panel before
    // measuring, so whichever font ends the loops is already in place. The measure is the row's
    // size hint, the width it would like, against the width the panel has now.
    const auto fits = [&] {
        panel->setFont(font);
        // Activating a layout invalidates its nested rows too, so their widths follow the font.
        QLayout* row = panel->layout();
        row->invalidate();
        row->activate();
        return row->sizeHint().width() <= panel->width();
    };
    for (int stretch = QFont::Unstretched; !fits() && stretch > narrowestStretch;) {
        stretch = std::max(stretch - 5, narrowestStretch);
        font.setStretch(stretch);
    }
    // A 9 point font goes 8.5, 8.0 and so on down to 6.0, where the loop stops even if the row is
    // still too wide. A font sized in pixels reports a point size of -1 and is left alone.
    while (!fits() && font.pointSizeF() > smallestPointSize)
        font.setPointSizeF(std::max(font.pointSizeF() - 0.5, smallestPointSize));
}

} // namespace

// The rectangles come from computeWindowLayout; this method copies them into members and moves the
// widgets.
void Kestrion::layoutWindow() {
    WindowLayoutInput input;
    input.windowSizeMode = windowSizeMode;
    input.betaPlotMode = betaPlotMode;
    input.betaPlotWidths[0] = betaPlotWidths[0];
    input.betaPlotWidths[1] = betaPlotWidths[1];
    input.hasResponsePlot = functionalDoc && functionalDoc->responsePlot;
    input.hasMotionParametersPlot = functionalDoc && functionalDoc->motionParametersPlot;
    for (int i = 0; i < 3; i++)
        input.previousBetaPlotRects[i] = betaPlotRects[i];
    const WindowLayoutRects r = computeWindowLayout(input);
    // With no valid result the members keep their earlier rectangles, and the widgets below this
    // block are placed by those.
    if (r.valid) {
        viewRect = r.viewRect;
        contrastFrameRect = r.contrastFrameRect;
        infoPaneRect = r.infoPaneRect;
        for (int i = 0; i < 3; i++) {
            plotAreaRects[i] = r.plotAreaRects[i];
            betaPlotRects[i] = r.betaPlotRects[i];
        }
        QLineEdit* runNames[3] = {MultiRunTC1, MultiRunTC2, MultiRunTC3};
        QScrollBar* runBars[3] = {MultiRunTC1ScrollBar, MultiRunTC2ScrollBar, MultiRunTC3ScrollBar};
        for (int i = 0; i < 3; i++) {
            runNames[i]->setGeometry(r.runNameRects[i]);
            runBars[i]->setGeometry(r.runScrollBarRects[i]);
        }
        MenuBarFrm->setGeometry(r.menuBarFrameRect);
        QPushButton* runButtons[3] = {ToBeginBtn, RecordBtn, ToEndBtn};
        for (int i = 0; i < 3; i++)
            runButtons[i]->move(r.runButtonPositions[i]);
        QPushButton* optionButtons[3] = {ReloadDataBtn, AutoAdvanceRunBtn, AutoStartRunBtn};
        for (int i = 0; i < 3; i++)
            optionButtons[i]->setGeometry(r.optionButtonRects[i]);
        QToolButton* viewButtons[5] = {EPISlicesBtn, EPISlices3DBtn, VMRBtn, LeftHemiBtn, RightHemiBtn};
        for (int i = 0; i < 5; i++) {
            viewButtons[i]->setGeometry(r.viewSwitchButtonRects[i]);
            viewButtons[i]->setIconSize(r.viewSwitchIconSize);
        }
        MultiSliceROISelectionLbl->setVisible(r.multiSliceControlsShown);
        MultiSliceROISelectionSpBx->setVisible(r.multiSliceControlsShown);
        ThresholdLbl->setMinimumWidth(r.thresholdLabelMinimumWidth);
        ClusterSizeLbl->setMinimumWidth(r.clusterSizeLabelMinimumWidth);
        if (r.inputPanelSunken) {
            InputPanelFrm->setFrameShape(QFrame::WinPanel);
            InputPanelFrm->setFrameShadow(QFrame::Sunken);
        } else {
            InputPanelFrm->setFrameShape(QFrame::NoFrame);
        }
        // The geometry comes before the font, because fitPanelFont measures against the panel's
        // width. It starts from the window's own font each time, so a narrowing made for one
        // window size does not carry over to the other.
        InputPanelFrm->setGeometry(r.inputPanelRect);
        fitPanelFont(InputPanelFrm, font());
    }

    ContrastBackgroundGrpBx->setGeometry(contrastFrameRect);
    for (int i = 0; i < 3; i++)
        if (timeCourseAreas[i])
            timeCourseAreas[i]->setGeometry(plotAreaRects[i]);
    if (betaPlotMode < 2) {
        for (RenderArea* area : betaPlotAreas)
            if (area)
                area->hide();
    } else {
        for (int i = 0; i < 3; i++) {
            if (!betaPlotAreas[i])
                continue;
            betaPlotAreas[i]->setGeometry(betaPlotRects[i]);
            // Before the first time point the visibility is left as it was. From then on a beta
            // plot is shown only while the time course of the same index is visible.
            if (currentTimePoint >= 1)
                betaPlotAreas[i]->setVisible(timeCourseAreas[i] && timeCourseAreas[i]->isVisible());
        }
        // This runs after the loop above, which may just have shown these areas again. One of the
        // two extra plots hides the third beta area; both together hide the second as well.
        if (functionalDoc) {
            const bool response = functionalDoc->responsePlot, motion = functionalDoc->motionParametersPlot;
            if ((response || motion) && betaPlotAreas[2])
                betaPlotAreas[2]->hide();
            if (response && motion && betaPlotAreas[1])
                betaPlotAreas[1]->hide();
        }
    }
    LogInfos->setGeometry(infoPaneRect);
    layoutContrastListColumns();
}

void Kestrion::layoutContrastListColumns() {
    QHeaderView* header = ContrastList->header();
    header->setSectionResizeMode(QHeaderView::Interactive);
    const int first = windowSizeMode == 1 ? 220 : 300;
    ContrastList->setColumnWidth(0, first);
    ContrastList->setColumnWidth(1, 25);
    ContrastList->setColumnWidth(2, 25);
    // The last column takes what remains after the first, the two 25-pixel columns and 5 pixels
    // more. A list 500 pixels wide with a first column of 300 leaves 145; a narrow list still
    // gives it 30.
    ContrastList->setColumnWidth(3, std::max(30, ContrastList->width() - 55 - first));
}

void Kestrion::placeViews() {
    if (functionalDoc) {
        for (QWidget* view : {static_cast<QWidget*>(functionalView), static_cast<QWidget*>(anatomicalView)})
            if (view)
                view->setGeometry(viewRect);
        if (surfaceView && functionalDoc->shownInSurfaceView)
            surfaceView->setGeometry(viewRect);
        updateROITimeCoursePlots();
        refreshEventRelatedAveragingPlot();
        for (TimeCoursePlotDlg* plot : {functionalDoc->motionParametersPlot, functionalDoc->responsePlot})
            if (plot) {
                plot->drawTimeCourse(false);
                if (plot->externalTimeCourseArea)
                    plot->externalTimeCourseArea->update();
            }
    }
    // Coregistration may show the anatomical view without a functional document, so it is placed
    // outside the block above.
    if (vmrCoregistrationMode && anatomicalView)
        anatomicalView->setGeometry(viewRect);
}

void Kestrion::slotUpdateWindowSize() {
    loadWindowSkin(windowSizeMode);
    if (windowSkin && !windowSkin->isNull()) {
        setFixedSize(windowSkin->size());
        if (!windowSkin->mask().isNull())
            setMask(windowSkin->mask());
    }
    // The window's size and mask are set before this. layoutWindow then fills viewRect and the
    // plot rectangles, and placeViews reads viewRect, so these two calls cannot change places.
    layoutWindow();
    placeViews();
    repaint();
    updateViews();
}

void Kestrion::slotSwitchWindowSize() {
    // Mode 2 and anything else that is not 1 go to mode 1.
    windowSizeMode = windowSizeMode == 1 ? 2 : 1;
    slotUpdateWindowSize();
}
