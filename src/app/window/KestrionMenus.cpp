// The main window's menus and their states, the view-switch buttons and the view and option slots
// behind them.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/plots/TimeCoursesContainer.h"
#include "app/views/QtCOpenGLView.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "app/window/KestrionApplication.h"
#include "core/MessageBoxes.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

namespace {

// Entries whose windows cannot be opened are drawn in a faded light grey, without the style's
// etch, so that they stand apart from the dark text of the entries that work.
const QColor disabledMenuText(215, 215, 215);

// Builds a copy of the base palette with the given background and text colours in all three colour
// groups, then greys the disabled text. The callers pass a widget's own backgroundRole() and
// foregroundRole(), since the role a menu paints with depends on the widget.
QPalette menuPalette(const QPalette& base, QPalette::ColorRole background, QColor backgroundColour,
                     QPalette::ColorRole foreground, QColor foregroundColour) {
    QPalette palette = base;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, background, backgroundColour);
        palette.setColor(group, foreground, foregroundColour);
    }
    // This has to follow the loop, which also wrote the normal text colour into the disabled
    // group. Text, ButtonText and WindowText are covered besides the given role, so the grey shows
    // whichever of them the style draws disabled entries with.
    for (QPalette::ColorRole role : {foreground, QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        palette.setColor(QPalette::Disabled, role, disabledMenuText);
    palette.setColor(QPalette::Disabled, QPalette::Light, backgroundColour);
    return palette;
}

} // namespace

// The action belongs to the window and not to the menu, so one action can be put into several
// menus and keeps one checked and enabled state in all of them. A null slot gives an entry that is
// disabled and remembered in unavailableActions.
QAction* Kestrion::addMenuAction(QMenu* menu, const QString& text, bool checkable, void (Kestrion::*slot)()) {
    auto* action = new QAction(text, this);
    action->setCheckable(checkable);
    if (slot) {
        // triggered carries a checked flag that these slots take no argument for; Qt drops it. It
        // is emitted for a user's choice but not by setChecked, so the about-to-show slots can set
        // ticks without running the slots behind them.
        connect(action, &QAction::triggered, this, slot);
    } else {
        // Its window is not part of the program yet.
        action->setEnabled(false);
        unavailableActions.append(action);
    }
    menu->addAction(action);
    return action;
}

// Menu refreshes go through this method so that an entry without a window is not switched on when
// no run is active: with enabled true, an action in unavailableActions still comes out disabled.
void Kestrion::setActionAvailable(QAction* action, bool enabled) {
    action->setEnabled(enabled && !unavailableActions.contains(action));
}

// The context menu is built first because the Analysis and ? menus take over actions made for it.
// The entries are created once here, apart from those of the Multi-Run and Plugins menus; the
// slots connected to aboutToShow fill in ticks and enabled states just before a menu opens.
void Kestrion::buildMenus() {
    mainContextMenu = new QMenu;
    // The Popup flag has to be passed along with the parent. setParent without flags clears the
    // window type and would turn the menu into a plain child widget inside the window.
    mainContextMenu->setParent(this, Qt::Popup);
    mainContextMenu->setPalette(menuPalette(mainPalette, mainContextMenu->backgroundRole(), QColor(160, 160, 160),
                                            mainContextMenu->foregroundRole(), Qt::white));
    usersGuideAction =
        addMenuAction(mainContextMenu, QStringLiteral("User's Guide"), false, &Kestrion::slotShowHelpHTML);
    mainContextMenu->addSeparator();
    saveAsBitmapAction =
        addMenuAction(mainContextMenu, QStringLiteral("Save As Bitmap..."), false, &Kestrion::slotSaveAsBMP);
    mainContextMenu->addSeparator();
    // These three slots flip a flag in the window instead of reading the tick.
    // slotAnalysisMenuAboutToShow later sets the tick from the flag, so the flag is what counts.
    logROITimePointFilesAction = addMenuAction(mainContextMenu, QStringLiteral("Log ROI Time Point Files (RTPs)"), true,
                                               &Kestrion::slotSaveRTPsOption);
    logROIVoxelTimeCoursesAction = addMenuAction(mainContextMenu, QStringLiteral("Log ROI Voxel Time Courses (ERT)"),
                                                 true, &Kestrion::slotSaveROITimeCourses);
    logROIBetasAction = addMenuAction(mainContextMenu, QStringLiteral("Log Estimated ROI Betas (BTC)"), true,
                                      &Kestrion::slotSaveROIBetaTimeCourses);
    mainContextMenu->addSeparator();
    loadVOIsAction =
        addMenuAction(mainContextMenu, QStringLiteral("Load VOI Definition File..."), false, &Kestrion::slotLoadVOIs);
    saveVOIsAction =
        addMenuAction(mainContextMenu, QStringLiteral("Save VOI Definition File..."), false, &Kestrion::slotSaveVOIs);
    mainContextMenu->addSeparator();
    loadROIsAction =
        addMenuAction(mainContextMenu, QStringLiteral("Load ROI Definition File..."), false, &Kestrion::slotLoadROIs);
    saveROIsAction =
        addMenuAction(mainContextMenu, QStringLiteral("Save ROI Definition File..."), false, &Kestrion::slotSaveROIs);

    menuBar = new QMenuBar(MenuBarFrm);
    menuBar->setObjectName(QStringLiteral("MenuBar"));
    // On a platform with a global menu bar Qt would otherwise move the menus out of MenuBarFrm.
    menuBar->setNativeMenuBar(false);
    menuBar->setPalette(menuPalette(mainPalette, menuBar->backgroundRole(), QColor(150, 150, 150),
                                    menuBar->foregroundRole(), QColor(230, 230, 230)));
    menuBar->setMinimumSize(340, 28);
    // The skin's own texts are Arial (on Linux its metric twin Liberation Sans, which the program
    // installs); in the default sans-serif the last title would stick out of the 265-pixel frame.
    QFont barFont = menuBar->font();
    barFont.setFamily(QStringLiteral("Arial"));
    barFont.setPointSizeF(10.0);
    menuBar->setFont(barFont);

    fileMenu = menuBar->addMenu(QStringLiteral("File"));
    // One palette serves all the bar's menus. It needs a menu to ask for its colour roles, so it
    // is made as soon as the File menu exists and applied to the whole group at the end.
    const QPalette popupPalette = menuPalette(mainPalette, fileMenu->backgroundRole(), QColor(150, 150, 150),
                                              fileMenu->foregroundRole(), QColor(240, 240, 240));
    connect(fileMenu, &QMenu::aboutToShow, this, &Kestrion::slotFileMenuAboutToShow);
    setKSRFileAction =
        addMenuAction(fileMenu, QStringLiteral("Set New KSR File..."), false, &Kestrion::slotSetKSRSettingsFile);
    multiRunMenu = fileMenu->addMenu(QStringLiteral("Multi-Run Settings"));
    connect(multiRunMenu, &QMenu::aboutToShow, this, &Kestrion::fillMultiRunMenu);
    fileMenu->addSeparator();
    editKSRFileAction =
        addMenuAction(fileMenu, QStringLiteral("Edit KSR File..."), false, &Kestrion::slotEditKSRSettingsFile);
    fileMenu->addSeparator();
    editMasterKSRFileAction = addMenuAction(fileMenu, QStringLiteral("Edit MasterKSR File..."), false,
                                            &Kestrion::slotEditMasterKSRFileSettings);
    fileMenu->addSeparator();
    renameDICOMFilesAction =
        addMenuAction(fileMenu, QStringLiteral("Rename DICOM Files..."), false, &Kestrion::slotRenameDICOMFiles);
    fileMenu->addSeparator();
    coregistrationAction = addMenuAction(fileMenu, QStringLiteral("VMR-VMR Coregistration..."), false,
                                         &Kestrion::slotVMR2VMRCoregistration);
    fileMenu->addSeparator();
    closeAction = addMenuAction(fileMenu, QStringLiteral("Close"), false, &Kestrion::slotClose);
    fileMenu->addSeparator();
    exitAction = addMenuAction(fileMenu, QStringLiteral("Exit"), false, &Kestrion::slotExitKSR);

    analysisMenu = menuBar->addMenu(QStringLiteral("Analysis"));
    connect(analysisMenu, &QMenu::aboutToShow, this, &Kestrion::slotAnalysisMenuAboutToShow);
    // The two colour entries behave as alternatives but share no action group.
    // slotAnalysisMenuAboutToShow clears both and ticks the one in force.
    significanceColorsAction = addMenuAction(analysisMenu, QStringLiteral("Colors Code Significance"), true,
                                             &Kestrion::slotSwitchToSignificanceColorCoding);
    multiMapColorsAction = addMenuAction(analysisMenu, QStringLiteral("Colors Code Contrasts"), true,
                                         &Kestrion::slotSwitchToMultiMapColorCoding);
    analysisMenu->addSeparator();
    analysisMenu->addActions({logROITimePointFilesAction, logROIVoxelTimeCoursesAction, logROIBetasAction});
    analysisMenu->addSeparator();
    analysisMenu->addActions({loadVOIsAction, saveVOIsAction});
    analysisMenu->addSeparator();
    analysisMenu->addActions({loadROIsAction, saveROIsAction});
    analysisMenu->addSeparator();
    epochAveragingAction =
        addMenuAction(analysisMenu, QStringLiteral("Epoch-Based Averaging"), true, &Kestrion::slotSwitchAveragingType);
    analysisMenu->addSeparator();
    stimulationProtocolAction = addMenuAction(analysisMenu, QStringLiteral("Stimulation Protocol..."), false,
                                              &Kestrion::slotStimulationProtocol);
    analysisMenu->addSeparator();
    svmTrainingAction =
        addMenuAction(analysisMenu, QStringLiteral("SVM Training..."), false, &Kestrion::onOfflineSVMDlg);
    rfeTrainingAction = addMenuAction(analysisMenu, QStringLiteral("RFE Training..."), false, &Kestrion::onRFEDlg);
    realTimeSVMAction = addMenuAction(analysisMenu, QStringLiteral("Real-Time SVM Classification..."), false,
                                      &Kestrion::onRealTimeSVMClassification);
    analysisMenu->addSeparator();
    postProcessingAction =
        addMenuAction(analysisMenu, QStringLiteral("Post-Processing..."), false, &Kestrion::slotPostProcessData);

    // The libraries of the plug-in folder, listed each time the menu opens.
    pluginsMenu = menuBar->addMenu(QStringLiteral("&Plugins"));
    connect(pluginsMenu, &QMenu::aboutToShow, this, &Kestrion::onPluginsMenuAboutToShow);

    bciMenu = menuBar->addMenu(QStringLiteral("BCI"));
    neurofeedbackAction =
        addMenuAction(bciMenu, QStringLiteral("Neurofeedback... "), false, &Kestrion::slotShowNeurofeedbackDlg);
    bciMenu->addSeparator();
    boldDecoderAction =
        addMenuAction(bciMenu, QStringLiteral("BOLD Decoder... "), false, &Kestrion::slotShowBOLDDecoder);

    viewMenu = menuBar->addMenu(QStringLiteral("View"));
    connect(viewMenu, &QMenu::aboutToShow, this, &Kestrion::slotViewMenuAboutToShow);
    multiSliceViewAction =
        addMenuAction(viewMenu, QStringLiteral("Multi-Slice View"), false, &Kestrion::slotSwitchToFMRView);
    volumeViewAction = addMenuAction(viewMenu, QStringLiteral("Volume View"), false, &Kestrion::slotSwitchToEPI3DView);
    anatomicalViewAction =
        addMenuAction(viewMenu, QStringLiteral("Anatomical Volume View"), false, &Kestrion::slotSwitchToVMRView);
    // Built by hand because it is connected to a lambda, while addMenuAction takes a member
    // function. slotViewMenuAboutToShow does not touch it, so the entry stays enabled and can
    // explain why the view is missing.
    surfaceViewAction = new QAction(QStringLiteral("Surface View"), this);
    viewMenu->addAction(surfaceViewAction);
    // The menu entry says what a run needs for the view when there is none to show; the view keys
    // and buttons stay quiet.
    connect(surfaceViewAction, &QAction::triggered, this, [this] {
        // The two messages separate a missing surface view from missing slice views.
        // slotSwitchToSurfaceView tests the same three pointers but returns silently.
        if (!surfaceView)
            informationMessageBox(QStringLiteral(
                "There is no surface view: it is made when a run is prepared with \"Overlay on SRF mode\" 1 or 2 in "
                "its settings. Without a surface file the view starts empty, and \"Create sphere mesh\" in its "
                "context menu makes a mesh."));
        else if (!functionalView || !anatomicalView)
            informationMessageBox(QStringLiteral("The surface view is shown beside the anatomical volume: prepare the "
                                                 "run with \"Overlay on VMR mode\" 1, 2 or 3 in its settings."));
        else
            slotSwitchToSurfaceView();
    });
    viewMenu->addSeparator();
    overlayOnFirstVolumeAction =
        addMenuAction(viewMenu, QStringLiteral("Overlay On First Func Volume"), true, &Kestrion::slotShowOnEPIs);
    overlayOnCurrentVolumeAction = addMenuAction(viewMenu, QStringLiteral("Overlay On Current Func Volume"), true,
                                                 &Kestrion::slotShowOnCurrentEPIs);
    overlayOnInplanesAction =
        addMenuAction(viewMenu, QStringLiteral("Overlay On Inplanes"), true, &Kestrion::slotShowOnInplanes);
    viewMenu->addSeparator();
    roiRectanglesAction =
        addMenuAction(viewMenu, QStringLiteral("Show ROIs With Rectangles"), true, &Kestrion::onShowROIsAsRectangles);
    roiHighlightedVoxelsAction = addMenuAction(viewMenu, QStringLiteral("Show ROIs With Highlighted Voxels"), true,
                                               &Kestrion::onShowROIsAsMarkedVoxels);
    roiRectanglesAndVoxelsAction =
        addMenuAction(viewMenu, QStringLiteral("Show ROIs With Rectangles And Highlighted Voxels"), true,
                      &Kestrion::onShowROIsAsRectanglesAndMarkedVoxels);
    viewMenu->addSeparator();
    showTimeCoursesContainerAction = addMenuAction(viewMenu, QStringLiteral("Show ROI Time Courses Container"), true,
                                                   &Kestrion::onShowTimeCoursesContainer);
    removeROIPlotsAction = addMenuAction(viewMenu, QStringLiteral("Remove ROI Time Course Plots"), false,
                                         &Kestrion::slotRemoveROITimeCoursePlots);
    detrendedTimeCoursesAction = addMenuAction(viewMenu, QStringLiteral("Display Detrended ROI Time Courses"), true,
                                               &Kestrion::onToggleROITimeCoursesDetrended);

    helpMenu = menuBar->addMenu(QStringLiteral("?"));
    helpMenu->addAction(usersGuideAction);
    helpMenu->addSeparator();
    aboutAction = addMenuAction(helpMenu, QStringLiteral("About Kestrion "), false, &Kestrion::slotShowAboutDlg);

    for (QMenu* menu : {fileMenu, multiRunMenu, analysisMenu, pluginsMenu, bciMenu, viewMenu, helpMenu})
        menu->setPalette(popupPalette);
    MenuBarFrm->setLineWidth(0);
    MenuBarFrm->setMidLineWidth(0);
    MenuBarFrm->setFrameShape(QFrame::StyledPanel);
    MenuBarFrm->setFrameShadow(QFrame::Raised);
    menuBar->repaint();
    MenuBarFrm->repaint();

    roiContextMenu = new QMenu;
    roiContextMenu->setParent(this, Qt::Popup);
    roiContextMenu->setPalette(menuPalette(mainPalette, roiContextMenu->backgroundRole(), QColor(160, 160, 160),
                                           roiContextMenu->foregroundRole(), Qt::white));
    roiGLMAction = addMenuAction(roiContextMenu, QStringLiteral("ROI GLM"), false, &Kestrion::slotROIGLM);
    roiContextMenu->addSeparator();
    roiDisplayModeAction =
        addMenuAction(roiContextMenu, QStringLiteral("ROI Display Mode"), false, &Kestrion::slotShowROIVoxels);
    roiContextMenu->addSeparator();
    roiContextMenu->addAction(usersGuideAction);
}

void Kestrion::setupViewSwitchButtons() {
    struct ViewButton {
        QToolButton* button;
        const char* icon;
        void (Kestrion::*slot)();
    };
    // The table pairs each button with its icon from the program's resources and the slot that
    // brings up its view. The two hemisphere buttons lead to the same surface view and differ in
    // the mesh they toggle.
    const ViewButton buttons[] = {
        {EPISlicesBtn, ":/images/EPISlicesIcon46.png", &Kestrion::slotSwitchToFMRView},
        {EPISlices3DBtn, ":/images/EPISlices3DIcon46.png", &Kestrion::slotSwitchToEPI3DView},
        {VMRBtn, ":/images/VMRIcon46.png", &Kestrion::slotSwitchToVMRView},
        {LeftHemiBtn, ":/images/LeftHemiIcon46.png", &Kestrion::slotSwitchToSurfaceViewLeftMesh},
        {RightHemiBtn, ":/images/RightHemiIcon46.png", &Kestrion::slotSwitchToSurfaceViewRightMesh},
    };
    for (const ViewButton& entry : buttons) {
        entry.button->setPalette(mainPalette);
        // A click flips a checkable button by itself, even when the slot finds no view to switch
        // to. updateViewSwitchActions sets the checked states from what is really visible.
        entry.button->setCheckable(true);
        entry.button->setIcon(QIcon(QString::fromLatin1(entry.icon)));
        // The signal is clicked and not toggled, because updateViewSwitchActions calls setChecked:
        // that emits toggled, which would switch views while the buttons are being brought up to
        // date.
        connect(entry.button, &QToolButton::clicked, this, entry.slot);
    }
}

void Kestrion::slotFileMenuAboutToShow() {
    // During a run these entries are blocked, the whole Multi-Run submenu included, which is
    // reached through its menuAction(). Exit is left out and stays available.
    for (QAction* action : {setKSRFileAction, editKSRFileAction, editMasterKSRFileAction, renameDICOMFilesAction,
                            coregistrationAction, closeAction, multiRunMenu->menuAction()})
        setActionAvailable(action, !runActive);
    exitAction->setEnabled(true);
}

void Kestrion::slotAnalysisMenuAboutToShow() {
    // All three start unticked and disabled, and the tests below switch on what applies, so
    // nothing is left over from an earlier document.
    for (QAction* action : {significanceColorsAction, multiMapColorsAction, epochAveragingAction}) {
        action->setChecked(false);
        action->setEnabled(false);
    }
    // Choosing a colour coding needs at least one map. The tick follows the document's flag, so
    // exactly one of the two entries has it.
    if (functionalDoc && functionalDoc->NrOfMaps >= 1) {
        significanceColorsAction->setEnabled(true);
        multiMapColorsAction->setEnabled(true);
        (functionalDoc->significanceColorCoding ? significanceColorsAction : multiMapColorsAction)->setChecked(true);
    }
    if (functionalView || functionalDoc) {
        epochAveragingAction->setEnabled(true);
        // slotSwitchAveragingType moves between 1 and 3; the entry is ticked for 3.
        epochAveragingAction->setChecked(averagingType == 3);
    }
    logROITimePointFilesAction->setChecked(logROITimePointFiles);
    logROIVoxelTimeCoursesAction->setChecked(logROIVoxelTimeCourses);
    logROIBetasAction->setChecked(logROIBetas);
    for (QAction* action : {stimulationProtocolAction, postProcessingAction, svmTrainingAction, rfeTrainingAction})
        setActionAvailable(action, !runActive);
}

void Kestrion::slotViewMenuAboutToShow() {
    for (QAction* action : {multiSliceViewAction, volumeViewAction}) {
        action->setChecked(false);
        action->setEnabled(false);
    }
    // Detrending is offered only with both views and more than one confound predictor; with a
    // count of 1 the entry stays disabled.
    detrendedTimeCoursesAction->setEnabled(false);
    if (functionalView && anatomicalView) {
        multiSliceViewAction->setEnabled(true);
        volumeViewAction->setEnabled(true);
        multiSliceViewAction->setChecked(functionalView->isVisible());
        volumeViewAction->setChecked(anatomicalView->isVisible());
        if (functionalDoc && functionalDoc->NrOfConfoundPredictors > 1) {
            detrendedTimeCoursesAction->setEnabled(true);
            detrendedTimeCoursesAction->setChecked(detrended);
        }
    }
    for (QAction* action : {overlayOnFirstVolumeAction, overlayOnCurrentVolumeAction, overlayOnInplanesAction}) {
        action->setChecked(false);
        action->setEnabled(false);
    }
    for (QAction* action : {roiRectanglesAction, roiHighlightedVoxelsAction, roiRectanglesAndVoxelsAction})
        action->setChecked(false);
    if (functionalView || anatomicalView) {
        overlayOnFirstVolumeAction->setEnabled(true);
        overlayOnCurrentVolumeAction->setEnabled(true);
        if (overlayTarget != -1) {
            overlayOnInplanesAction->setEnabled(true);
            overlayOnInplanesAction->setChecked(overlayTarget == 1);
        }
        // At most one of the three background entries is ticked. overlayTarget 1 leaves the tick
        // with the inplanes; with 0 or -1, functionalBackground decides, so a target of 0 together
        // with a background of 1 ticks the current volume.
        if (overlayTarget == -1 || overlayTarget == 0)
            (functionalBackground == 1 ? overlayOnCurrentVolumeAction : overlayOnFirstVolumeAction)->setChecked(true);
    }
    // Mode 0 stands for rectangles, 1 for rectangles and voxels together, and any other value for
    // voxels alone. The order in the menu is different: there the combined entry comes last.
    if (functionalView) {
        if (defaultROIDisplayMode == 0)
            roiRectanglesAction->setChecked(true);
        else if (defaultROIDisplayMode == 1)
            roiRectanglesAndVoxelsAction->setChecked(true);
        else
            roiHighlightedVoxelsAction->setChecked(true);
    }
    showTimeCoursesContainerAction->setChecked(timeCoursesContainer && timeCoursesContainer->isVisible());
}

void Kestrion::updateViewSwitchActions() {
    // The buttons are switched off first, so without a document the early return leaves all five
    // disabled and unchecked.
    for (QToolButton* button : {EPISlicesBtn, EPISlices3DBtn, VMRBtn, LeftHemiBtn, RightHemiBtn}) {
        button->setChecked(false);
        button->setEnabled(false);
    }
    if (!functionalDoc)
        return;
    if (functionalView) {
        EPISlicesBtn->setEnabled(true);
        EPISlicesBtn->setChecked(functionalView->isVisible());
    }
    if (anatomicalView) {
        EPISlices3DBtn->setEnabled(true);
        // This button and VMRBtn stand for the same widget. Content -1 and 0 belong to this one
        // and 1 to the other; at -1 the other button stays disabled.
        EPISlices3DBtn->setChecked(anatomicalView->isVisible() && anatomicalViewContent < 1);
        if (anatomicalViewContent != -1) {
            VMRBtn->setEnabled(true);
            VMRBtn->setChecked(anatomicalView->isVisible() && anatomicalViewContent == 1);
        }
    }
    // One hemisphere button per mesh of the 3-D view, checked while that mesh is shown.
    if (surfaceView) {
        const int meshCount = surfaceView->nrOfMeshes;
        const bool visible = surfaceView->isVisible();
        // With no mesh or a single one, the left button stands for the whole surface view and is
        // checked whenever the view is visible. The count is tested before meshes[0] and meshes[1]
        // are read, which keeps the index within nrOfMeshes.
        LeftHemiBtn->setEnabled(true);
        RightHemiBtn->setEnabled(meshCount >= 2);
        LeftHemiBtn->setChecked(visible && (meshCount < 2 || surfaceView->meshes[0].Shown));
        RightHemiBtn->setChecked(visible && meshCount >= 2 && surfaceView->meshes[1].Shown);
    }
}

namespace {

// Accepts a null view, which the callers rely on: the slice view slots do not check that a surface
// view exists before asking to hide it.
void hideWhereVisible(QWidget* view) {
    if (view && view->isVisible())
        view->hide();
}

// A hidden view is not rendered (the run refreshes the visible ones only): the one that comes up
// renders the document's current state, maps included.
void showAndFocus(QtMendrelView* view) {
    view->show();
    view->slotDocumentChanged();
    view->setFocus(Qt::OtherFocusReason);
}

} // namespace

void Kestrion::slotSwitchToFMRView() {
    if (!functionalView || !anatomicalView)
        return;
    hideWhereVisible(anatomicalView);
    hideWhereVisible(surfaceView);
    showAndFocus(functionalView);
}

void Kestrion::slotSwitchToEPI3DView() {
    if (!functionalView || !anatomicalView)
        return;
    hideWhereVisible(functionalView);
    hideWhereVisible(surfaceView);
    // The content is set before showAndFocus renders the view. -1 is kept, since
    // slotSwitchToVMRView and the button states read it as having no second content to show.
    if (anatomicalViewContent != -1)
        anatomicalViewContent = 0;
    showAndFocus(anatomicalView);
}

void Kestrion::slotSwitchToVMRView() {
    if (!functionalView || !anatomicalView || anatomicalViewContent == -1)
        return;
    hideWhereVisible(functionalView);
    hideWhereVisible(surfaceView);
    anatomicalView->show();
    anatomicalViewContent = 1;
    // An outdated functional volume is rebuilt before slotDocumentChanged, so that the view does
    // not render the old one.
    if (functionalVolumeOutdated && functionalDoc)
        functionalDoc->create3DFunctionalVolume();
    anatomicalView->slotDocumentChanged();
}

void Kestrion::slotSwitchToSurfaceView() {
    if (!functionalView || !anatomicalView || !surfaceView)
        return;
    hideWhereVisible(functionalView);
    hideWhereVisible(anatomicalView);
    surfaceView->show();
    if (functionalVolumeOutdated && functionalDoc)
        functionalDoc->create3DFunctionalVolume();
    updateViews();
    surfaceView->setFocus(Qt::OtherFocusReason);
}

namespace {

// With both hemispheres loaded and the other one shown, a hemisphere button hides or shows its
// own mesh; the last shown mesh stays.
void toggleHemisphere(Kestrion& window, int mesh) {
    QtCOpenGLView* view = window.surfaceView;
    // The view has to be visible already. The first press of a hemisphere button from another view
    // therefore only brings up the surface view and leaves the meshes as they were.
    if (!view || !view->isVisible() || !window.functionalView || !window.anatomicalView || view->nrOfMeshes < 2)
        return;
    // 1 - mesh is the other hemisphere. With both shown, the left button hides mesh 0 and a second
    // press shows it again. With only mesh 1 shown, the right button finds mesh 0 hidden and
    // changes nothing.
    if (view->meshes[static_cast<size_t>(1 - mesh)].Shown)
        view->meshes[static_cast<size_t>(mesh)].Shown = !view->meshes[static_cast<size_t>(mesh)].Shown;
}

} // namespace

void Kestrion::slotSwitchToSurfaceViewLeftMesh() {
    // The toggle goes first: slotSwitchToSurfaceView shows the view, after which the visibility
    // test in toggleHemisphere would pass on the first press too. The updateViews call in that
    // slot then comes after the mesh flags have changed.
    toggleHemisphere(*this, 0);
    slotSwitchToSurfaceView();
}

void Kestrion::slotSwitchToSurfaceViewRightMesh() {
    toggleHemisphere(*this, 1);
    slotSwitchToSurfaceView();
}

void Kestrion::slotSwitchToSignificanceColorCoding() {
    if (!functionalView || !functionalDoc)
        return;
    functionalDoc->significanceColorCoding = true;
    refreshColorCoding();
}

void Kestrion::slotSwitchToMultiMapColorCoding() {
    if (!functionalView || !functionalDoc)
        return;
    functionalDoc->significanceColorCoding = false;
    refreshColorCoding();
}

// Callers must make sure that functionalView exists. The lookup tables are updated before
// rendering, as the views would otherwise be drawn with the former colours.
void Kestrion::refreshColorCoding() {
    functionalView->updateLUTs();
    rerenderVisibleSliceViews();
}

// Hidden views are skipped, since the switch slots render a view when it comes up.
void Kestrion::rerenderVisibleSliceViews() {
    for (QtMendrelView* view : {functionalView, anatomicalView})
        if (view && view->isVisible())
            view->slotDocumentChanged();
}

void Kestrion::slotShowOnInplanes() {
    if (overlayTarget != -1) {
        functionalBackground = 0;
        overlayTarget = 1;
    }
    rerenderVisibleSliceViews();
}

void Kestrion::slotShowOnEPIs() {
    // The test needs the old value, so it stands before functionalBackground is cleared.
    // backToFirstVolume is raised only when the current volume was the background until now.
    if (functionalBackground == 1)
        backToFirstVolume = true;
    functionalBackground = 0;
    if (overlayTarget != -1)
        overlayTarget = 0;
    rerenderVisibleSliceViews();
}

void Kestrion::slotShowOnCurrentEPIs() {
    functionalBackground = 1;
    if (overlayTarget != -1)
        overlayTarget = 0;
    rerenderVisibleSliceViews();
}

void Kestrion::slotSaveRTPsOption() {
    logROITimePointFiles = !logROITimePointFiles;
}

void Kestrion::slotSaveROITimeCourses() {
    logROIVoxelTimeCourses = !logROIVoxelTimeCourses;
}

void Kestrion::slotSaveROIBetaTimeCourses() {
    logROIBetas = !logROIBetas;
}

void Kestrion::slotSwitchAveragingType() {
    // Any value other than 1 goes to 1, so the type is 1 or 3 after the first switch.
    averagingType = averagingType == 1 ? 3 : 1;
    // The averages of the selected ROI, built anew with the new baseline (and made when none exist).
    refreshEventRelatedAveragingPlot();
}

// The entry is checkable but works in one direction: it brings the container to the front and does
// not hide it. The tick is set again from the container's visibility when the menu next opens.
void Kestrion::onShowTimeCoursesContainer() {
    if (!timeCoursesContainer)
        return;
    timeCoursesContainer->setVisible(true);
    timeCoursesContainer->show();
    timeCoursesContainer->raise();
    timeCoursesContainer->setFocus(Qt::OtherFocusReason);
}

void Kestrion::slotShowAboutDlg() {
    if (theApplication)
        theApplication->showSplashForAWhile();
}

void Kestrion::slotExitKSR() {
    // close() sends the window a close event, and the window stays open if that event is refused.
    close();
}

void Kestrion::slotClose() {
    // The File menu already blocks this entry during a run; the test also covers a run that starts
    // while the menu is open.
    if (!runActive)
        closeAnalysis();
}
