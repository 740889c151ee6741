// The main window's tool slots and ROI display options without a run: the training entries
// without a document, the RFE window and the offline classification window with one, the ROI
// colours file, the context menus, the ROI display modes, the beta panes, detrending and which
// panes the ROI plots leave shown.
#include "app/classify/MultiVoxelPatternClassificationDlg.h"
#include "app/classify/RFEDlg.h"
#include "app/classify/SvmWeightMapsInDocument.h"
#include "app/document/QtMendrelDoc.h"
#include "app/neurofeedback/NeurofeedbackDlg.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "support/FileTestSupport.h"
#include "support/PixelTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <set>
#include <string>
#include <vector>

namespace {

// Gives each test its own window, with settings and data directories inside a temporary directory.
// The tests set the window's public fields and trigger its actions directly. The dialog recorder
// is a member, so it exists before SetUp builds the window and until after TearDown has deleted
// it.
class ToolSlots : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        // Must come before the window is constructed, so that a data path looked up during
        // construction already leads into the temporary directory.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        window = new Kestrion;
        window->settingsDirectory = dir.path() + '/';
        // Runs after settingsDirectory is set, so the initialisation sees the test's directory and
        // not the default one.
        window->initVars();
        // Several tests run the event loop; a stopped timer cannot time out there and change the
        // state being checked.
        window->stateTimer->stop();
    }
    void TearDown() override {
        // Comes before the delete because the document's ROI plots point to panes that belong to
        // the window.
        window->closeAnalysis();
        delete window;
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // A functional document with views and n ROI windows drawing into the first panes.
    void attachDocument(int rois) {
        // The pointer is overwritten without releasing an earlier document, so call this only
        // while none is attached. The table test below calls closeAnalysis between its rows for
        // that reason.
        window->functionalDoc = new QtMendrelDoc;
        window->functionalDoc->projectType = QStringLiteral(".fmr");
        window->functionalView = new QtMendrelView(window->functionalDoc, window);
        for (int k = 0; k < rois; k++) {
            auto* roi = new TimeCoursePlotDlg(window);
            // There are three panes. A fourth ROI would still get a plot, but no pane to draw
            // into, and the check keeps k inside the pane arrays.
            if (k < 3) {
                roi->externalTimeCourseArea = window->timeCourseAreas[k];
                roi->externalBetaArea = window->betaPlotAreas[k];
            }
            window->functionalDoc->roiPlots.append(roi);
        }
        // The count is a field of its own and does not follow the list, so both have to be set
        // together.
        window->functionalDoc->NrOfROIs = rois;
    }

    QTemporaryDir dir;
    QByteArray previousDataHome;
    RecordingDialogHandler dialogs;
    Kestrion* window = nullptr;
};

// Takes both training entries through idle and running states without a document, then attaches
// one and opens the RFE window. The SVM window has its own test below.
TEST_F(ToolSlots, TrainingEntriesWithoutADocumentSayWhatTheyNeed) {
    const QString informative =
        QStringLiteral("Start this dialog after finishing a real-time run or after reloading a previous data set!");
    for (QAction* entry : {window->svmTrainingAction, window->rfeTrainingAction}) {
        SCOPED_TRACE(entry->text().toStdString());
        // This slot updates the entries' enabled state, so it has to be called again after each
        // change of runActive or of the document, before isEnabled is read.
        window->slotAnalysisMenuAboutToShow();
        ASSERT_TRUE(entry->isEnabled());
        dialogs.clear();
        entry->trigger();
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
        EXPECT_EQ(dialogs.messages[0].text, "No document data available");
        EXPECT_EQ(dialogs.messages[0].informative, informative);

        // During a run the entry is off and the slot refuses.
        window->runActive = true;
        window->slotAnalysisMenuAboutToShow();
        EXPECT_FALSE(entry->isEnabled());
        dialogs.clear();
        // QAction::trigger emits nothing while the action is disabled, so the recorder stays
        // empty.
        entry->trigger();
        EXPECT_TRUE(dialogs.messages.isEmpty());
        // Reset for the next entry in the loop, which expects to start enabled.
        window->runActive = false;
    }
    // With a document the RFE window opens modally on the document, named and coloured like the
    // main window.
    attachDocument(0);
    window->slotAnalysisMenuAboutToShow();
    ASSERT_TRUE(window->svmTrainingAction->isEnabled());
    ASSERT_TRUE(window->rfeTrainingAction->isEnabled());
    dialogs.clear();
    RFEDlg* opened = nullptr;
    bool modal = false;
    QtMendrelDoc* openedDocument = nullptr;
    // The modal window keeps trigger() from returning until it is closed. The zero timer is
    // therefore queued first and fires inside the window's own event loop, where it reads the
    // window's state and then rejects it. The captured locals are still alive then, because
    // trigger() has not returned.
    QTimer::singleShot(0, [&] {
        opened = qobject_cast<RFEDlg*>(QApplication::activeModalWidget());
        // With no RFE window active, opened stays null and the ASSERT_NE after the trigger reports
        // it.
        if (!opened)
            return;
        modal = opened->isModal();
        openedDocument = opened->document;
        EXPECT_EQ(opened->objectName(), "RFEDlg");
        EXPECT_EQ(opened->palette(), window->palette());
        opened->reject();
    });
    window->rfeTrainingAction->trigger();
    // From here on opened is only compared with null. The window may be gone after reject, so its
    // properties were copied inside the timer callback.
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(modal);
    EXPECT_EQ(openedDocument, window->functionalDoc);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(window->stimulationProtocolAction->isEnabled());
    // Each of these has its command; the real-time classification also during a run.
    for (QAction* entry :
         {window->coregistrationAction, window->roiGLMAction, window->realTimeSVMAction, window->boldDecoderAction})
        EXPECT_FALSE(window->unavailableActions.contains(entry)) << entry->text().toStdString();
    window->runActive = true;
    window->slotAnalysisMenuAboutToShow();
    EXPECT_TRUE(window->realTimeSVMAction->isEnabled());
    window->runActive = false;
}

// "SVM Training..." shows one offline classification window on the document, filled anew at each
// opening; its weight maps reach the contrast list and switch the training ROI's display off.
// Without a document the window goes away.
TEST_F(ToolSlots, OfflineClassificationWindowIsKeptAndShowsItsWeightMaps) {
    attachDocument(2);
    QtMendrelDoc* d = window->functionalDoc;
    // 4 x 4 x 1 gives 16 voxels, the length of the weight map built further down.
    d->ResolutionX = 4;
    d->ResolutionY = 4;
    d->NrOfSlices = 1;
    d->fmrFilePath = dir.filePath(QStringLiteral("run.fmr"));
    d->conditions.resize(2);
    d->conditions[0].name = QStringLiteral("Rest");
    d->conditions[1].name = QStringLiteral("Task");
    // As with the ROIs, the number of conditions is held separately from the vector and must match
    // its size of 2.
    d->NrOfConditions = 2;
    window->svmTrainingAction->trigger();
    // This window is modeless, so trigger() returns while it is open and no timer is needed. The
    // lookup by object name also shows that it is a child of the main window.
    auto* opened = window->findChild<MultiVoxelPatternClassificationDlg*>(QStringLiteral("MVPCDlg"));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_FALSE(opened->isModal());
    EXPECT_TRUE(opened->windowFlags() & Qt::Tool);
    EXPECT_EQ(opened->document, d);
    EXPECT_EQ(opened->palette(), window->palette());
    EXPECT_EQ(opened->VOIsLsWdg->count(), 2);
    EXPECT_EQ(opened->ConditionsLsWdg->count(), 2);

    // Closed and opened again: the same window, its lists refilled.
    opened->LogPredictionsTxEd->appendPlainText(QStringLiteral("kept"));
    opened->reject();
    // Emptied by hand, so the count of 2 after reopening can only come from a refill. The log line
    // added before closing shows the opposite for the log: it survives because the window is not
    // built again.
    opened->VOIsLsWdg->clear();
    window->svmTrainingAction->trigger();
    EXPECT_EQ(window->findChildren<MultiVoxelPatternClassificationDlg*>().size(), 1);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->VOIsLsWdg->count(), 2);
    EXPECT_EQ(opened->LogPredictionsTxEd->toPlainText(), "kept");

    // A trained classifier's map over ROI 2: the list shows its contrast in red, ROI 2 is not drawn.
    std::vector<float> map(16, 0.0f);
    map[5] = 10.0f;
    // Both boxes get values other than the expected 0.01 and 8, so the checks below prove that the
    // map's thresholds were taken over.
    window->ThresholdSpBx->setValue(3.0);
    window->ColorMaxThresholdSpBx->setValue(20.0);
    ASSERT_TRUE(showWeightMapsInDocument(*d, {map}, svmWeightMapContrasts(1)));
    // The maps are already in the document at this point; the signal is what tells the main window
    // about them. It is emitted by hand because no training runs here.
    Q_EMIT opened->documentMapsReplaced(1);
    ASSERT_EQ(window->ContrastList->topLevelItemCount(), 1);
    QTreeWidgetItem* item = window->ContrastList->topLevelItem(0);
    EXPECT_EQ(item->text(0), " SVM Weights");
    // Samples the middle of the 20 x 16 icon in column 3, away from its edges.
    EXPECT_EQ(pixelOf(item->icon(3).pixmap(20, 16).toImage(), 10, 8), (Rgb{255, 0, 0}));
    EXPECT_EQ(window->roiDisplayModes[0], 1);
    // The table counts from 0, so entry 1 is ROI 2. ROI 1 in entry 0 keeps mode 1.
    EXPECT_EQ(window->roiDisplayModes[1], 0);
    // The threshold boxes show the map's thresholds, the lower one, 0.01, with its two decimals.
    EXPECT_DOUBLE_EQ(window->ThresholdSpBx->value(), 0.01);
    EXPECT_EQ(window->ThresholdSpBx->text(), "0.01");
    EXPECT_DOUBLE_EQ(window->ColorMaxThresholdSpBx->value(), 8.0);

    dialogs.clear();
    window->closeAnalysis();
    window->functionalDoc = nullptr;
    window->svmTrainingAction->trigger();
    // An empty result means the window was deleted and not just hidden, so opened must not be used
    // after this line.
    EXPECT_TRUE(window->findChildren<MultiVoxelPatternClassificationDlg*>().isEmpty());
    // No message appears here, unlike in the test above, where the entry was triggered without
    // such a window having been opened.
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ToolSlots, ROIColoursFileOverwritesTheFirstColoursOnly) {
    // Only entries 0 and 5 start with a valid colour, so the test can tell overwritten, kept and
    // still unset entries apart.
    const QColor preset0(255, 40, 50), preset5(255, 255, 30);
    struct Row {
        std::string name;
        QByteArray text;              // empty: no file
        std::vector<QColor> expected; // colours 0.. that change
    };
    // The number after "c" is the count of triples to read. In the clamped row -4 becomes 0 and
    // 300 becomes 255. In the broken row reading ends at "1 x 3": colour 0 is already replaced and
    // stays so, while 4 5 6 is not used although the count says 3. A count of 0 ignores the triple
    // that follows.
    const std::vector<Row> table = {
        {"no file", {}, {}},
        {"two colours, clamped", "c 2\n-4 300 7\n1 2 3\n", {QColor(0, 255, 7), QColor(1, 2, 3)}},
        {"broken second triple", "c 3\n9 8 7\n1 x 3\n4 5 6\n", {QColor(9, 8, 7)}},
        {"count 0", "c 0\n9 8 7\n", {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        Kestrion& w = *window;
        // All rows share one window, so the colours are put back before each read.
        for (int i = 0; i < Kestrion::maxROIColors; i++)
            w.roiColors[i] = i == 0 ? preset0 : i == 5 ? preset5 : QColor();
        // The row's name is part of the file name, so the "no file" row cannot pick up a file
        // written for another row.
        w.ROIColorsFile = dir.filePath(QStringLiteral("colours-%1.rcd").arg(QString::fromStdString(row.name)));
        if (!row.text.isEmpty()) {
            ASSERT_TRUE(writeBytes(w.ROIColorsFile, row.text));
        }
        w.readROIColorsFile();
        // Goes through the whole table and not just the expected colours, so a write past the last
        // valid triple would show up.
        for (int i = 0; i < Kestrion::maxROIColors; i++) {
            const QColor before = i == 0 ? preset0 : i == 5 ? preset5 : QColor();
            const QColor expected = i < static_cast<int>(row.expected.size()) ? row.expected[i] : before;
            EXPECT_EQ(w.roiColors[i], expected) << "colour " << i;
        }
        // A missing or broken colours file is passed over without telling the user.
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
}

// The popup that a context-menu event opens, closed again at once; null when none opens.
QWidget* popupOpenedBy(Kestrion& window, QPoint position) {
    QWidget* opened = nullptr;
    // Queued before the event is sent, because an open menu may hold sendEvent until it is closed.
    // The callback writes to a local variable, so it must have run before this function returns;
    // the processEvents call below sees to that when no menu opened.
    QTimer::singleShot(0, &window, [&] {
        opened = QApplication::activePopupWidget();
        if (opened)
            opened->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, window.mapToGlobal(position));
    QApplication::sendEvent(&window, &event);
    // A menu that did not open leaves the timer pending: let it run.
    QCoreApplication::processEvents();
    // Callers compare this pointer with the window's own menus; the popup itself is already
    // closed.
    return opened;
}

TEST_F(ToolSlots, ContextMenuOverThePlotAreasAndElsewhere) {
    window->windowSizeMode = 1;
    // Has to run before the table is built, since the rows take their points from the plot area
    // rectangles that belong to this window size.
    window->slotUpdateWindowSize();
    window->logROIVoxelTimeCourses = true;
    struct Row {
        std::string name;
        QPoint position;
        bool roiMenu;
    };
    // Only the first two areas lead to the ROI menu. The left edge row takes a point on the border
    // itself, 5 pixels below the corner, and expects the main menu, so the border does not count
    // as inside.
    const std::vector<Row> table = {
        {"first plot area", window->plotAreaRects[0].center(), true},
        {"second plot area", window->plotAreaRects[1].center(), true},
        {"third plot area opens the main menu", window->plotAreaRects[2].center(), false},
        {"left edge of the first area is outside", window->plotAreaRects[0].topLeft() + QPoint(0, 5), false},
        {"outside", QPoint(5, 740), false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        QWidget* opened = popupOpenedBy(*window, row.position);
        EXPECT_EQ(window->lastMousePos, row.position);
        EXPECT_EQ(opened, row.roiMenu ? static_cast<QWidget*>(window->roiContextMenu)
                                      : static_cast<QWidget*>(window->mainContextMenu));
    }
    // The check marks follow the window's logging flags: the time course flag was set above, the
    // betas flag was left alone.
    EXPECT_TRUE(window->logROIVoxelTimeCoursesAction->isChecked());
    EXPECT_FALSE(window->logROIBetasAction->isChecked());

    window->runActive = true;
    // This point differs from the last row's (5, 740), so the next check can tell a newly stored
    // position from an old one.
    EXPECT_EQ(popupOpenedBy(*window, QPoint(7, 741)), nullptr);
    EXPECT_EQ(window->lastMousePos, QPoint(7, 741)) << "the position is kept during a run";
    window->runActive = false;
}

TEST_F(ToolSlots, ROIDisplayModes) {
    // The view menu's entries set every ROI's mode.
    struct ModeRow {
        // A pointer to member lets the table name an action without a window; it is applied to the
        // fixture's window in the loop.
        QAction* Kestrion::*entry;
        int mode;
    };
    // The order matters: the last row leaves all modes at 1, which is where the cycle checks below
    // start.
    for (const ModeRow& row : std::vector<ModeRow>{{&Kestrion::roiRectanglesAction, 0},
                                                   {&Kestrion::roiHighlightedVoxelsAction, 2},
                                                   {&Kestrion::roiRectanglesAndVoxelsAction, 1}}) {
        // Gives one ROI a mode of its own, so the loop below fails if an entry changes only the
        // default and leaves single settings alone.
        window->roiDisplayModes[7] = 5;
        (window->*row.entry)->trigger();
        EXPECT_EQ(window->defaultROIDisplayMode, row.mode);
        for (int mode : window->roiDisplayModes)
            EXPECT_EQ(mode, row.mode);
    }

    // "ROI Display Mode" cycles the right-clicked ROI's own mode only.
    window->roiUnderPointer = 1;
    window->roiDisplayModeAction->trigger();
    EXPECT_EQ(window->roiDisplayModes[1], 1) << "nothing without a document";
    attachDocument(2);
    std::vector<int> cycle;
    // Four steps starting from 1 give 2, 0, 1, 2, which goes round all three modes and past the
    // wrap from 2 to 0.
    for (int i = 0; i < 4; i++) {
        window->roiDisplayModeAction->trigger();
        cycle.push_back(window->roiDisplayModes[1]);
    }
    EXPECT_EQ(cycle, (std::vector<int>{2, 0, 1, 2}));
    EXPECT_EQ(window->roiDisplayModes[0], 1);
    window->roiDisplayModes[1] = 9;
    window->roiDisplayModeAction->trigger();
    EXPECT_EQ(window->roiDisplayModes[1], 1) << "another value becomes 1";
    // One below and one above the valid indexes 0 to 19. All modes are 1 at this point, so a
    // change to any of them would be noticed.
    for (int pointer : {-1, 20}) {
        window->roiUnderPointer = pointer;
        window->roiDisplayModeAction->trigger();
        for (int mode : window->roiDisplayModes)
            EXPECT_EQ(mode, 1) << "pointer " << pointer;
    }
}

TEST_F(ToolSlots, PanesTheROIPlotsLeaveShown) {
    struct Row {
        std::string name;
        int rois;
        bool response, motion;
        std::set<int> hidden; // panes hidden with their beta panes
    };
    // The response and motion plots each take a pane from the ROIs, and panes without a plot are
    // hidden. With a response plot and one ROI, two panes are left for ROIs: the ROI fills pane 0,
    // pane 1 is hidden, and pane 2 stays shown. With both extra plots only pane 0 is left, so one
    // ROI hides nothing.
    const std::vector<Row> table = {
        {"no ROI", 0, false, false, {0, 1, 2}},
        {"one ROI", 1, false, false, {1, 2}},
        {"two ROIs", 2, false, false, {2}},
        {"three ROIs", 3, false, false, {}},
        {"response plot, one ROI", 1, true, false, {1}},
        {"response and motion plots, no ROI", 0, true, true, {0}},
        {"response and motion plots, one ROI", 1, true, true, {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        attachDocument(row.rois);
        if (row.response)
            window->functionalDoc->responsePlot = new TimeCoursePlotDlg(window);
        if (row.motion)
            window->functionalDoc->motionParametersPlot = new TimeCoursePlotDlg(window);
        for (int pane = 0; pane < 3; pane++) {
            // Panes hidden by the previous row are shown again, so the result depends on this row
            // alone.
            window->timeCourseAreas[pane]->show();
            window->betaPlotAreas[pane]->show();
        }
        // The flags count as 0 or 1, so both plots together leave 3 - 1 - 1 = 1 pane.
        EXPECT_EQ(window->getNrOfROIPlotAreas(), 3 - row.response - row.motion);
        window->updateROITimeCoursePlots();
        for (int pane = 0; pane < 3; pane++) {
            const bool hidden = row.hidden.count(pane) > 0;
            // isHidden reads the pane's own flag and so does not depend on whether the main window
            // is on screen, as isVisible would.
            EXPECT_EQ(window->timeCourseAreas[pane]->isHidden(), hidden) << "pane " << pane;
            EXPECT_EQ(window->betaPlotAreas[pane]->isHidden(), hidden) << "beta pane " << pane;
        }
        // Deleting null does nothing, so rows without these plots pass through here too. The
        // pointers are cleared before closeAnalysis, which would otherwise find them dangling.
        delete window->functionalDoc->responsePlot;
        window->functionalDoc->responsePlot = nullptr;
        delete window->functionalDoc->motionParametersPlot;
        window->functionalDoc->motionParametersPlot = nullptr;
        window->closeAnalysis();
    }
    // The last row's closeAnalysis has left the window without a document, and the answer is then
    // 0, not 3.
    EXPECT_EQ(window->getNrOfROIPlotAreas(), 0) << "no document";
}

TEST_F(ToolSlots, BetaPanesAndDetrendingFollowTheirSwitches) {
    attachDocument(2);
    window->functionalDoc->NrOfVolumes = 10;
    EXPECT_TRUE(window->detrended) << "detrended from the start";
    ASSERT_EQ(window->betaPlotMode, 3);
    struct Row {
        int betaPlotModeAfter;
        bool betaShown;
    };
    // Each call of the slot switches between 3, betas shown, and 1, betas hidden. Starting from 3,
    // the sequence is 1, 3, 1.
    for (const Row& row : std::vector<Row>{{1, false}, {3, true}, {1, false}}) {
        window->slotUpdateShowROIGLMBetaPlots();
        EXPECT_EQ(window->betaPlotMode, row.betaPlotModeAfter);
        for (int k = 0; k < 2; k++) {
            const TimeCoursePlotDlg* roi = window->functionalDoc->roiPlots[k];
            EXPECT_EQ(roi->betaVisible, row.betaShown) << "ROI " << k;
            EXPECT_EQ(roi->externalBetaArea->isHidden(), !row.betaShown) << "ROI " << k;
            // Time points count from 0, so the last of 10 volumes is 9.
            EXPECT_EQ(roi->currentTimePoint, 9) << "outside a run the plots show every volume";
        }
    }
    window->betaPlotMode = 2; // the container's "betas only" counts as shown
    // The loop ended with the betas hidden, and setting the field alone does not touch the plots;
    // this call applies the new mode to them.
    window->updateROITimeCoursePlots();
    EXPECT_TRUE(window->functionalDoc->roiPlots[0]->betaVisible);

    // The first toggle calls the slot directly and the second goes through the menu action, which
    // shows that both flip the same flag.
    window->onToggleROITimeCoursesDetrended();
    EXPECT_FALSE(window->detrended);
    window->detrendedTimeCoursesAction->trigger();
    EXPECT_TRUE(window->detrended);
}

TEST_F(ToolSlots, CurrentROIChoosesTheNeurofeedbackSource) {
    // The window opened before the run's document existed gets it through the ROI choice.
    window->neurofeedbackAction->trigger();
    auto* feedback = dynamic_cast<NeurofeedbackDlg*>(window->neurofeedbackDlg);
    ASSERT_NE(feedback, nullptr);
    // Makes sure the window starts without a document, so the one found in the loop must have come
    // from setCurrentROI.
    ASSERT_EQ(feedback->document, nullptr);
    attachDocument(3);
    struct Row {
        int index;
        QRadioButton* NeurofeedbackDlg::*checkedSource;
    };
    // With three ROIs, index 7 is limited to the last one, 2, and selects the third source. Each
    // row picks a different source from the one before, so a choice that was not updated would
    // fail.
    for (const Row& row : std::vector<Row>{{0, &NeurofeedbackDlg::m_UseTimeCourse1},
                                           {7, &NeurofeedbackDlg::m_UseTimeCourse3},
                                           {1, &NeurofeedbackDlg::m_UseTimeCourse2}}) {
        SCOPED_TRACE(row.index);
        window->setCurrentROI(row.index);
        EXPECT_EQ(feedback->document, window->functionalDoc);
        EXPECT_TRUE((feedback->*row.checkedSource)->isChecked());
    }
    // With one ROI left the sources of ROIs 2 and 3 go off, and ROI 1 is the one chosen.
    window->functionalDoc->NrOfROIs = 1;
    // Index 2 was valid a moment ago, but with one ROI left it is limited to 0. The second source
    // was checked last, so the first one being checked now is a real change.
    window->setCurrentROI(2);
    EXPECT_EQ(window->currentROI, 0);
    EXPECT_TRUE(feedback->m_UseTimeCourse1->isChecked());
    EXPECT_FALSE(feedback->m_UseTimeCourse2->isChecked());
    EXPECT_FALSE(feedback->m_UseTimeCourse3->isEnabled());
    // Puts the count back in line with the three plots still in the list before TearDown closes
    // the analysis.
    window->functionalDoc->NrOfROIs = 3;
}

TEST_F(ToolSlots, DeletingAllContrastsEmptiesDocumentAndList) {
    // This item has no contrast behind it in the document. It stays while there is no document,
    // and goes with the rest once there is one.
    window->ContrastList->addTopLevelItem(new QTreeWidgetItem(QStringList{"kept"}));
    window->slotDeleteAllContrasts();
    EXPECT_EQ(window->ContrastList->topLevelItemCount(), 1) << "nothing without a document";
    attachDocument(0);
    window->functionalDoc->fullNrOfPredictors = 3;
    window->functionalDoc->NrOfValues = 2;
    window->functionalDoc->addContrast(QStringLiteral("A vs. B"));
    window->functionalDoc->addContrast(QStringLiteral("B vs. A"));
    // Confirms that there is something to delete, so the zero below is not just the initial state.
    ASSERT_EQ(window->functionalDoc->NrOfContrasts, 2);
    window->slotDeleteAllContrasts();
    EXPECT_EQ(window->functionalDoc->NrOfContrasts, 0);
    EXPECT_TRUE(window->functionalDoc->ContrastNames.isEmpty());
    EXPECT_EQ(window->ContrastList->topLevelItemCount(), 0);

    // Both widgets are hidden explicitly first, so the checks below pass only if showContrastList
    // shows the list and also the group box.
    window->ContrastBackgroundGrpBx->hide();
    window->ContrastList->hide();
    window->showContrastList();
    EXPECT_FALSE(window->ContrastBackgroundGrpBx->isHidden());
    EXPECT_FALSE(window->ContrastList->isHidden());
}

} // namespace
