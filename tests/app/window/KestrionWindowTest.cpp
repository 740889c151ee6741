// The main window as a person meets it: start texts and run buttons, the state tick over settings
// files in a folder (neighbouring runs, title, auto-advance, auto-start), Record with its texts and
// the menus during a run, keys, the two window sizes with their skins, the menus and view switching.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/views/QtCOpenGLView.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "app/window/KestrionApplication.h"
#include "app/window/MasterFileDlg.h"
#include "core/Statistics.h"
#include "settings/MasterFile.h"
#include "settings/RunSettingsWriter.h"
#include "support/FileTestSupport.h"
#include "support/MainWindowFixture.h"
#include "support/RecordedRunSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/SimulatedRunSettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace recordedrun;

using MainWindow = MainWindowFixture;

TEST_F(MainWindow, StartsWithItsTextsButtonsAndImages) {
    // The pane text names the word size and byte order of the machine, so this expectation holds
    // on a 64-bit little-endian build.
    EXPECT_EQ(paneText(), "System word size: 64\nEndianType: Little\n\nReady.\n");
    // No tick has been called here: Record is already offered (1), while the neighbour buttons
    // stay off (0) until a tick has looked through a settings folder.
    EXPECT_EQ(window->recordButtonState, 1);
    EXPECT_EQ(window->previousButtonState, 0);
    EXPECT_EQ(window->nextButtonState, 0);
    EXPECT_EQ(window->RecordBtn->size(), QSize(85, 40));
    EXPECT_EQ(window->RecordBtn->iconSize(), QSize(85, 40));
    // The images are embedded: the red Record circle, the logo.
    const QImage record = window->RecordBtn->icon().pixmap(85, 40).toImage();
    // A null image has no pixels, so the test ends here before a colour is read from it.
    ASSERT_FALSE(record.isNull());
    // (42, 20) is the middle of the 85 x 40 image, 85 / 2 and 40 / 2 rounded down, so it falls
    // inside the circle.
    EXPECT_EQ(record.pixelColor(42, 20), QColor(210, 20, 20));
    EXPECT_FALSE(window->logoPixmap.isNull());
    EXPECT_EQ(window->AutoAdvanceRunBtn->text(), "Pre-Load ROI");
    EXPECT_EQ(window->AutoStartRunBtn->text(), "Pre-Load VOI");
    // The tests below call timerCheckState() themselves instead of waiting a second for this
    // timer, which lets them look at the window after one exact tick.
    EXPECT_TRUE(window->stateTimer->interval() == 1000);
    // Closing therefore also deletes the window. The exit test at the end relies on this when it
    // waits for its QPointer to become null.
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(getMainWindow(), window);
    EXPECT_EQ(window->mainPalette.color(QPalette::Disabled, QPalette::WindowText), QColor(128, 128, 128));
    EXPECT_EQ(window->mainPalette.color(QPalette::Active, QPalette::ButtonText), QColor(0, 0, 0));
    EXPECT_EQ(window->ContrastList->headerItem()->text(1), ">");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// One settings folder and what a tick makes of it: `others` lie in the folder beside `current`,
// and `previous` and `next` are the expected states of the two neighbour buttons, 1 for offered
// and 0 for off.
struct NeighbourRow {
    std::string name;
    QString current;
    QStringList others;
    int previous, next;
};

// The tick finds the neighbouring runs by number, shows the title and offers Record.
TEST_F(MainWindow, TickOffersTheNeighbouringRuns) {
    // The number is read from the name and the neighbours are looked up without padding: run-07
    // gives 7, so run-6 and run-8 are found, while run-06 and run-08 are not. A name without a
    // number has no neighbours, even when numbered files lie beside it.
    const std::vector<NeighbourRow> rows = {
        {"both neighbours", "run-3.ksr", {"run-2.ksr", "run-4.ksr"}, 1, 1},
        {"only the previous run", "run-3.ksr", {"run-2.ksr"}, 1, 0},
        {"leading zero probes run-6 and run-8", "run-07.ksr", {"run-6.ksr", "run-8.ksr"}, 1, 1},
        {"zero-padded neighbours are not runs", "run-07.ksr", {"run-06.ksr", "run-08.ksr"}, 0, 0},
        {"a name without number", "run.ksr", {"run-1.ksr", "run-2.ksr"}, 0, 0},
    };
    for (const NeighbourRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fatal failure inside a helper function only leaves that helper. The macro passes it
        // on, so that no tick runs on a folder that was not set up.
        ASSERT_NO_FATAL_FAILURE(settingsFolderHolding(row.others, row.current));

        window->timerCheckState();

        EXPECT_EQ(window->previousButtonState, row.previous);
        EXPECT_EQ(window->nextButtonState, row.next);
        EXPECT_EQ(window->windowTitle(), "Kestrion [" + row.current + "]");
        EXPECT_EQ(window->windowTitle(), window->skinTitle()) << "the title bar and the skin name the window alike";
        // Record depends on the current file alone: it is offered in every row, also in those
        // without neighbours.
        EXPECT_EQ(window->recordButtonState, 1);
        EXPECT_EQ(paneText(), "Current settings file: \"" + row.current +
                                  "\".\n\nClick the \"Record\" button to start processing.\n");
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    }
}

TEST_F(MainWindow, TickWaitsForAMissingSettingsFile) {
    // The file is made current but never written, which is the one difference from the tests where
    // Record is offered.
    makeCurrent("run-5.ksr");
    window->timerCheckState();
    EXPECT_EQ(window->recordButtonState, 0);
    EXPECT_EQ(paneText(), "Current settings file: \"run-5.ksr\" not available.\n\nWaiting...\n");
    EXPECT_FALSE(window->ReloadDataBtn->isEnabled());

    // Record does nothing without a settings file.
    window->slotRealTimeAnalysis();
    // Both checks are needed: a run that had started and failed would also leave runActive false,
    // but it would leave a document behind, as the auto-advance test shows.
    EXPECT_FALSE(window->runActive);
    EXPECT_EQ(window->functionalDoc, nullptr);
}

TEST_F(MainWindow, TickAsksForAMissingSettingsFolder) {
    // The folder is kept with its trailing slash, here as in the values expected further down; the
    // question repeats it in that form.
    window->settingsDirectory = dir.filePath("gone/");
    window->stateTimer->start();
    // The answers are laid down before the tick, because the question is asked and answered inside
    // the call. This first one is No.
    dialogs.yesNoAnswers = {false};

    window->timerCheckState();

    // The list must hold one entry before element 0 is read, hence the assertion that ends the
    // test.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Question);
    EXPECT_EQ(dialogs.messages[0].text, "WARNING: The KSR file directory \"" + dir.filePath("gone/") +
                                            "\" specified in the \"MasterKSR\" file does not exist! You should "
                                            "select a KSR file or specify a folder, which will contain KSR files."
                                            "\n\nDo you want to set the KSR file (or directory) now?\n");
    // After No the window falls back to the home folder, which exists, so the following ticks have
    // a folder to look in.
    EXPECT_EQ(window->settingsDirectory, QDir::homePath() + '/');
    EXPECT_TRUE(window->stateTimer->isActive());

    // Yes: the master-file dialog, where the settings file is chosen, which sets its folder.
    ASSERT_TRUE(QDir().mkpath(masterFileFolderPath()));
    writeSettingsFile("scan-2.ksr");
    // The first answer has moved the folder to the home directory, so the missing one is set again
    // to bring the question back.
    window->settingsDirectory = dir.filePath("gone/");
    dialogs.yesNoAnswers = {true};
    dialogs.fileAnswers = {dir.filePath("scan-2.ksr")};
    // The dialog is modal and holds up the tick until it closes. The clicks must therefore be
    // queued before the call; they run as soon as the dialog's own event loop takes the zero
    // timer.
    QTimer::singleShot(0, window, [] {
        // The cast gives null when another modal widget is in front, which the next line reports
        // instead of clicking through a wrong pointer.
        auto* master = qobject_cast<MasterFileDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(master, nullptr);
        // Browse comes before Save: it takes the prepared file answer, and Save then accepts the
        // chosen file and closes the dialog, which lets the tick return.
        QTest::mouseClick(master->KSRFileBrowseBtn, Qt::LeftButton);
        QTest::mouseClick(master->SaveBtn, Qt::LeftButton);
    });
    window->timerCheckState(true);
    EXPECT_EQ(window->settingsDirectory, dir.path() + '/');
    EXPECT_EQ(window->settingsFileName, "scan-2.ksr");
    // One caption in the list means that the file chooser was opened exactly once.
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Select KSR File"});
}

// run-1..run-3 present, run-1 current: the first tick sets the mark; run-4 appears, becomes current
// at the next tick and starts at the one after. Its first volume never arrives: the preparation
// fails, and the window goes back to following the settings files.
TEST_F(MainWindow, AutoAdvanceMakesANewRunCurrentAndStartsIt) {
    // The run started below waits for a volume that never comes, so a short time-out keeps the
    // test from standing still. It is set before the settings files are written.
    settings.timeOutMs = 300;
    for (const char* name : {"run-1.ksr", "run-2.ksr", "run-3.ksr"})
        writeSettingsFile(name);
    makeCurrent("run-1.ksr");
    window->autoAdvanceRun = true;

    window->timerCheckState();
    // The mark is the highest number in the folder, 3, and not the number of the current run, 1.
    // Runs that were already there therefore do not count as new.
    EXPECT_EQ(window->highestRunNumber, 3);
    EXPECT_EQ(window->settingsFileName, "run-1.ksr");

    window->timerCheckState();
    // A second tick over an unchanged folder finds nothing above 3 and leaves the current run
    // alone.
    EXPECT_EQ(window->settingsFileName, "run-1.ksr");

    writeSettingsFile("run-4.ksr");
    // Now 4 lies above the mark 3, so run-4 is taken as the new run and becomes current, although
    // the current run was run-1 and not run-3.
    window->timerCheckState();
    EXPECT_EQ(window->settingsFileName, "run-4.ksr");
    EXPECT_EQ(window->settingsFilePath, dir.filePath("run-4.ksr"));
    // Advancing and starting are two separate ticks: this one only notes the start in
    // autoStartPending and gives up the mark, and no document exists yet.
    EXPECT_TRUE(window->autoStartPending);
    EXPECT_EQ(window->highestRunNumber, -1);
    EXPECT_EQ(window->functionalDoc, nullptr);

    // This tick starts the run and does not return until the preparation has given up after the
    // time-out.
    window->timerCheckState();
    // The pending start is used up even though the run failed; if it stayed set, the next tick
    // would try the same run again.
    EXPECT_FALSE(window->autoStartPending);
    ASSERT_NE(window->functionalDoc, nullptr); // the run was started
    EXPECT_EQ(dialogs.texts(), QStringList{"TIME OUT: Expected first file did not arrive!"});
    EXPECT_FALSE(window->runActive);
    // The state timer and both buttons must come back after a failure as well, or the window would
    // no longer follow the settings files.
    EXPECT_TRUE(window->stateTimer->isActive());
    EXPECT_TRUE(window->AutoAdvanceRunBtn->isEnabled());
    EXPECT_TRUE(window->AutoStartRunBtn->isEnabled());
    // The Record button shows its state again, not the recording look.
    EXPECT_EQ(window->RecordBtn->icon().pixmap(85, 40).toImage().pixelColor(42, 20), QColor(210, 20, 20));
}

// Unlike auto-advance, this needs neither a new file nor a mark: a single tick with the current
// file present starts the run.
TEST_F(MainWindow, AutoStartStartsTheCurrentRun) {
    settings.timeOutMs = 300;
    writeSettingsFile("run-1.ksr");
    makeCurrent("run-1.ksr");
    window->autoStartRun = true;

    window->timerCheckState();

    // The flag was set directly and not through the button, so the tick is what brings the
    // button's checked state in line with it. Its text stays as it was.
    EXPECT_TRUE(window->AutoStartRunBtn->isChecked());
    EXPECT_EQ(window->AutoStartRunBtn->text(), "Pre-Load VOI");
    ASSERT_NE(window->functionalDoc, nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList{"TIME OUT: Expected first file did not arrive!"});
}

// Record through the button: "Processing...", one text per volume; Record again during the loop
// stops it; the File menu offers only Exit while the run goes on; the next tick shows the
// processed run.
TEST_F(MainWindow, RecordStopAndTheProcessedRun) {
    writeSettingsFile("run-1.ksr");
    writeRun();
    makeCurrent("run-1.ksr");
    window->timerCheckState();
    ASSERT_EQ(window->recordButtonState, 1);

    QStringList shown;
    // Connected after the first tick, so the list begins with the text that Record sets. The pane
    // is read at every change because later texts replace earlier ones.
    QObject::connect(window->infoPane, &QTextEdit::textChanged, window, [&] { shown.append(paneText()); });
    QStringList enabledFileEntries;
    int volumes = 0;
    // The hook is called from within the processing loop, once per volume, which gives the test a
    // place to act while the run is going on.
    VolumeHook hook([&] {
        // The count is compared for equality, so the menu is read and the stop is asked for once,
        // at the 14th call, and not again at later ones.
        if (++volumes != 14)
            return;
        // The entries are switched when the menu is about to show, so the slot is called by hand
        // before they are read.
        window->slotFileMenuAboutToShow();
        for (QAction* action : window->fileMenu->actions())
            if (!action->isSeparator() && action->isEnabled())
                enabledFileEntries.append(action->text());
        // This click arrives while the first click on the same button, further down, has not yet
        // returned. During a run the button asks for the stop instead of starting a second run.
        window->RecordBtn->click();
    });
    window->plugins.insert("/plugins/hook.so", &hook);
    // The path is the key under which the hook was just entered, and it selects the hook as the
    // plugin for this run.
    window->currentPluginPath = "/plugins/hook.so";

    // The call returns only when the run is over, so everything below sees the finished state.
    window->RecordBtn->click();

    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), "Current settings file: \"run-1.ksr\".\n\nProcessing...\n");
    // One status text per volume, in order, until the stop.
    QList<int> volumeNumbers;
    // Only texts that begin with a volume count are taken, and the first group is the volume's
    // number; texts such as "Processing..." do not match and are passed over.
    const QRegularExpression volumeText(QStringLiteral("^volume (\\d+) \\((\\d+)\\)"));
    for (const QString& text : shown)
        if (const QRegularExpressionMatch match = volumeText.match(text); match.hasMatch())
            volumeNumbers.append(match.captured(1).toInt());
    // The stop is asked for during volume 14, so the 13 volumes before it have surely shown their
    // texts. Whether the 14th still does is left open.
    ASSERT_GE(volumeNumbers.size(), 13);
    // Fewer texts than the full run has volumes shows that the stop took effect and the run did
    // not simply reach its end.
    EXPECT_LT(volumeNumbers.size(), runVolumes);
    for (int i = 0; i < volumeNumbers.size(); i++)
        EXPECT_EQ(volumeNumbers[i], i + 1);
    EXPECT_EQ(enabledFileEntries, QStringList{"Exit"});
    EXPECT_EQ(dialogs.texts(), QStringList{"RECORDING INTERRUPTED BY USER"});
    EXPECT_FALSE(window->runActive);
    EXPECT_TRUE(window->runProcessed);
    EXPECT_TRUE(window->stateTimer->isActive());
    // An interrupted run still writes its result files for the volumes it has processed.
    EXPECT_TRUE(QFile::exists(dir.filePath("target/run1.fmr")));
    EXPECT_TRUE(QFile::exists(dir.filePath("target/run1.stc")));
    EXPECT_TRUE(QFile::exists(dir.filePath("target/run1.glm")));

    window->timerCheckState();
    // State 2 is that of a processed run, as against 1 for ready to record and 0 for no settings
    // file.
    EXPECT_EQ(window->recordButtonState, 2);
    // The threshold line of the processed run's t map stands between the file and the status: the
    // stored volumes less the model's three predictors (task, drift, constant) are its degrees of
    // freedom.
    const int degreesOfFreedom = window->functionalDoc->NrOfVolumes - 3;
    // The number of stored volumes depends on where the stop took hold, so the line is computed
    // and not written out: 14 stored volumes, for example, would give t(11), with p worked out for
    // the same 11 degrees of freedom.
    EXPECT_EQ(paneText(), QString::asprintf("Current settings file: \"run-1.ksr\".\n\nThreshold: t(%i) = 3.00, p = "
                                            "%8.6f.\n\nProcessing completed.\nReady.\n",
                                            degreesOfFreedom, double(tTestPValue(3.0f, degreesOfFreedom))));

    // After the run the File menu is whole again (entries whose windows do not exist stay off).
    window->slotFileMenuAboutToShow();
    EXPECT_TRUE(window->closeAction->isEnabled());
    EXPECT_TRUE(window->renameDICOMFilesAction->isEnabled());
    EXPECT_TRUE(window->exitAction->isEnabled());
    EXPECT_TRUE(window->editKSRFileAction->isEnabled());
    // This entry may be on or off in a given program, so the expectation follows the window's own
    // list of unavailable entries.
    EXPECT_EQ(window->coregistrationAction->isEnabled(),
              !window->unavailableActions.contains(window->coregistrationAction));
}

TEST_F(MainWindow, EscapeRequestsTheStopUntilAKeyIsReleased) {
    window->show();
    QTest::keyPress(window, Qt::Key_Escape);
    EXPECT_TRUE(stopRequest);
    QTest::keyRelease(window, Qt::Key_Escape);
    EXPECT_FALSE(stopRequest);

    QTest::keyPress(window, Qt::Key_Escape);
    // Releasing any other key clears the request too: A goes up here while Escape was the key
    // pressed.
    QTest::keyRelease(window, Qt::Key_A);
    EXPECT_FALSE(stopRequest);

    QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(inputState.shiftHeld);
    QTest::keyRelease(window, Qt::Key_Shift);
    EXPECT_FALSE(inputState.shiftHeld);
    // After the release shiftHeld is already false, so this second flag keeps the fact that Shift
    // was down when the key went up.
    EXPECT_TRUE(inputState.shiftHeldAtRelease);
}

// One key press on a map: `lower` and `upper` are the thresholds before it, `nextLower` and
// `nextUpper` those after it. The map type decides how far a press moves them and where they stop.
struct ThresholdKeyRow {
    std::string name;
    int mapType;
    float lower, upper;
    Qt::Key key;
    float nextLower, nextUpper;
};

TEST_F(MainWindow, ControlUpAndDownStepTheMapThreshold) {
    window->show();
    window->functionalDoc = new QtMendrelDoc;
    window->functionalView = new QtMendrelView(window->functionalDoc, window);
    // On the correlation map Up moves both thresholds by 0.02, from 0.60 and 0.70 to 0.62 and
    // 0.72. At a lower threshold of 0.10 Down moves neither. On the t map Down takes the lower one
    // from 1.1 to 1.0 and leaves the upper one at 8.0.
    const std::vector<ThresholdKeyRow> rows = {
        {"correlation map up", 2, 0.60f, 0.70f, Qt::Key_Up, 0.62f, 0.72f},
        {"correlation map down", 3, 0.10f, 0.70f, Qt::Key_Down, 0.10f, 0.70f},
        {"t map down", 0, 1.1f, 8.0f, Qt::Key_Down, 1.0f, 8.0f},
    };
    for (const ThresholdKeyRow& row : rows) {
        SCOPED_TRACE(row.name);
        window->functionalDoc->mapType = row.mapType;
        window->functionalDoc->Threshold = row.lower;
        window->functionalDoc->upperThreshold = row.upper;
        // Cleared for each row, so that the check below proves this key press set it. It comes on
        // even in the row where the thresholds stay where they were.
        window->mapsChanged = false;
        QTest::keyClick(window, row.key, Qt::ControlModifier);
        // Steps such as 0.02 have no exact binary form, hence the small tolerance.
        EXPECT_NEAR(window->functionalDoc->Threshold, row.nextLower, 1e-5f);
        EXPECT_NEAR(window->functionalDoc->upperThreshold, row.nextUpper, 1e-5f);
        EXPECT_TRUE(window->mapsChanged);
    }
    // Shift + Up moves the pacing; without a functional view nothing changes.
    QTest::keyClick(window, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(window->pacingShift, 1);
    delete window->functionalView;
    // Deleting the view does not clear the window's pointer to it, so this must be done by hand
    // before the next key arrives.
    window->functionalView = nullptr;
    // The document stays in place, so it is the missing view alone that keeps the key from
    // changing the threshold.
    window->functionalDoc->Threshold = 3.0f;
    QTest::keyClick(window, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(window->functionalDoc->Threshold, 3.0f);
}

// Control + B shows and hides the beta panes beside the ROI panes; Control + N / M widen and narrow
// them within their limits.
TEST_F(MainWindow, BetaPaneKeys) {
    window->functionalDoc = new QtMendrelDoc;
    window->functionalView = new QtMendrelView(window->functionalDoc, window);
    window->windowSizeMode = 1;
    window->slotUpdateWindowSize();
    window->show();
    ASSERT_EQ(window->betaPlotMode, 3);
    // The ROI pane and the beta pane share 315 pixels: with the beta pane at its starting width of
    // 80, 235 are left. Hiding it gives the ROI pane the full 315, and widening it to 81 leaves
    // 234.
    EXPECT_EQ(window->plotAreaRects[0], QRect(632, 196, 235, 103));
    QTest::keyClick(window, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(window->betaPlotMode, 1);
    EXPECT_EQ(window->plotAreaRects[0], QRect(632, 196, 315, 103));
    EXPECT_FALSE(window->betaPlotAreas[0]->isVisible());
    QTest::keyClick(window, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(window->betaPlotMode, 3);
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(window->betaPlotWidths[0], 81);
    EXPECT_EQ(window->plotAreaRects[0], QRect(632, 196, 234, 103));
    // The width is set straight to its limit, 70 here and 200 below, to spare many key presses;
    // one more press must then leave it unchanged.
    window->betaPlotWidths[0] = 70;
    QTest::keyClick(window, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(window->betaPlotWidths[0], 70);
    window->betaPlotWidths[0] = 200;
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(window->betaPlotWidths[0], 200);
    // The keys change the first width only while window size 1 is in use; the second keeps its own
    // value.
    EXPECT_EQ(window->betaPlotWidths[1], 100);
    // R toggles the pacing to the TR, with or without modifiers other than Control.
    QTest::keyClick(window, Qt::Key_R);
    EXPECT_TRUE(window->forceTRDelay);
}

// Every widget's rectangle and the window's size and outline, for both sizes; switching twice
// returns to the first layout exactly.
TEST_F(MainWindow, BothWindowSizesPlaceEveryWidget) {
    window->functionalDoc = new QtMendrelDoc;
    window->functionalView = new QtMendrelView(window->functionalDoc, window);
    window->anatomicalView = new QtMendrelView(nullptr, window);
    // Without beta panes the ROI panes take their full width, which the table below expects: 315
    // in the small window, 414 in the large one.
    window->betaPlotMode = 1;
    // The expected layout of one window size. `view` holds for the functional and the anatomical
    // view alike, since they lie on the same place and take turns being shown.
    struct SizeRow {
        int mode;
        QSize size;
        QRect view, contrast, info, menuFrame, inputPanel, pane1, record, reload, viewButton1;
        bool multiSliceShown;
    };
    const SizeRow sizes[] = {
        {1,
         {1024, 768},
         {30, 112, 576, 576},
         {628, 30, 331, 138},
         {632, 586, 315, 103},
         {30, 34, 265, 28},
         {628, 701, 324, 45},
         {632, 196, 315, 103},
         {120, 65, 85, 40},
         {348, 65, 85, 40},
         {340, 700, 46, 46},
         false},
        {2,
         {1280, 1024},
         {24, 114, 792, 792},
         {840, 65, 420, 165},
         {843, 773, 414, 134},
         {20, 34, 265, 28},
         {840, 948, 420, 40},
         {843, 263, 414, 134},
         {110, 65, 85, 40},
         {557, 65, 85, 40},
         {390, 944, 50, 50},
         true},
    };
    // Writes the rectangle of each direct child as one line of text, so that a whole layout can be
    // compared at once and a difference names the widget.
    auto snapshot = [this] {
        QStringList rects;
        for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            rects.append(child->objectName() +
                         QString::asprintf(" %d %d %d %d", child->x(), child->y(), child->width(), child->height()));
        return rects;
    };
    // The test starts in size 2 and each round ends in size 2, so the last snapshot can be
    // compared with the first.
    window->windowSizeMode = 2;
    window->slotUpdateWindowSize();
    window->show();
    const QStringList first = snapshot();
    for (int round = 0; round < 2; round++) {
        for (const SizeRow& row : {sizes[0], sizes[1]}) {
            SCOPED_TRACE("mode " + std::to_string(row.mode));
            if (window->windowSizeMode != row.mode)
                window->slotSwitchWindowSize();
            // With the wrong size every rectangle below would differ, so the test stops here with
            // the one message that matters.
            ASSERT_EQ(window->windowSizeMode, row.mode);
            EXPECT_EQ(window->size(), row.size);
            // The window's outline leaves out the corners: the first and the last pixel lie
            // outside the mask, the middle inside. The last pixel is at width - 1 and height - 1.
            EXPECT_FALSE(window->mask().contains(QPoint(0, 0)));
            EXPECT_FALSE(window->mask().contains(QPoint(row.size.width() - 1, row.size.height() - 1)));
            EXPECT_TRUE(window->mask().contains(QPoint(row.size.width() / 2, row.size.height() / 2)));
            EXPECT_EQ(window->functionalView->geometry(), row.view);
            EXPECT_EQ(window->anatomicalView->geometry(), row.view);
            EXPECT_EQ(window->ContrastBackgroundGrpBx->geometry(), row.contrast);
            EXPECT_EQ(window->LogInfos->geometry(), row.info);
            EXPECT_EQ(window->MenuBarFrm->geometry(), row.menuFrame);
            EXPECT_EQ(window->InputPanelFrm->geometry(), row.inputPanel);
            EXPECT_EQ(window->timeCourseAreas[0]->geometry(), row.pane1);
            EXPECT_EQ(window->RecordBtn->geometry(), row.record);
            EXPECT_EQ(window->ReloadDataBtn->geometry(), row.reload);
            EXPECT_EQ(window->EPISlicesBtn->geometry(), row.viewButton1);
            // Asked relative to its panel, so the answer is the box's own setting and does not
            // depend on whether the panel itself is shown.
            EXPECT_EQ(window->MultiSliceROISelectionSpBx->isVisibleTo(window->InputPanelFrm), row.multiSliceShown);
        }
    }
    EXPECT_EQ(snapshot().join('\n').toStdString(), first.join('\n').toStdString());
}

TEST_F(MainWindow, SkinSymbolsCloseSwitchAndRespectARun) {
    window->windowSizeMode = 1;
    window->slotUpdateWindowSize();
    window->show();
    // The skin's symbols are painted parts of the window and not widgets, so the click goes to the
    // window at a position that fits the 1024 pixel width.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(990, 12)); // size symbol
    EXPECT_EQ(window->windowSizeMode, 2);
    EXPECT_EQ(window->size(), QSize(1280, 1024));
    window->runActive = true;
    // The window is now 1280 wide, so the symbols have moved to the right with its edge and the
    // position is a different one.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(1258, 12)); // close symbol during a run
    EXPECT_TRUE(window->isVisible());
    // Taken back before the tear-down, because a window with an active run refuses to close.
    window->runActive = false;
}

TEST_F(MainWindow, MenuBarAndItsEntries) {
    QStringList titles;
    for (QAction* action : window->menuBar->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"File", "Analysis", "&Plugins", "BCI", "View", "?"}));
    QStringList fileEntries;
    // A separator has no text of its own, so a dash stands for it and the grouping of the entries
    // is checked along with their order.
    for (QAction* action : window->fileMenu->actions())
        fileEntries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(fileEntries, (QStringList{"Set New KSR File...", "Multi-Run Settings", "-", "Edit KSR File...", "-",
                                        "Edit MasterKSR File...", "-", "Rename DICOM Files...", "-",
                                        "VMR-VMR Coregistration...", "-", "Close", "-", "Exit"}));
    QStringList helpEntries;
    for (QAction* action : window->helpMenu->actions())
        helpEntries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(helpEntries, (QStringList{"User's Guide", "-", "About Kestrion "}));
    // The log entries are one action in both menus; the ROI menu reuses the guide entry.
    EXPECT_TRUE(window->analysisMenu->actions().contains(window->logROIBetasAction));
    EXPECT_TRUE(window->mainContextMenu->actions().contains(window->logROIBetasAction));
    EXPECT_TRUE(window->roiContextMenu->actions().contains(window->usersGuideAction));

    // Without a document: no colour coding, no averaging; the log entries follow their flags.
    window->logROIBetas = true;
    window->slotAnalysisMenuAboutToShow();
    EXPECT_FALSE(window->significanceColorsAction->isEnabled());
    EXPECT_FALSE(window->epochAveragingAction->isEnabled());
    EXPECT_TRUE(window->logROIBetasAction->isChecked());
    EXPECT_FALSE(window->logROITimePointFilesAction->isChecked());
    // The other direction: choosing the entry sets the flag.
    window->logROITimePointFilesAction->trigger();
    EXPECT_TRUE(window->logROITimePointFiles);
    // Entries whose windows are not part of the program never come on.
    for (QAction* action : window->unavailableActions)
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    // The protocol editor opens modally from its entry, outside a run only.
    ASSERT_TRUE(window->stimulationProtocolAction->isEnabled());
    bool editorShown = false;
    // The editor holds up trigger() until it is closed, so this look at it must be queued first.
    // Rejecting it ends its event loop and lets the test go on.
    QTimer::singleShot(0, window, [&] {
        auto* editor = window->findChild<QDialog*>("StimulationProtocolDlg");
        editorShown = editor && editor->isVisible();
        if (editor)
            editor->reject();
    });
    window->stimulationProtocolAction->trigger();
    EXPECT_TRUE(editorShown);
    // The editor is gone once it closes; the window does not keep a hidden one for the next time.
    EXPECT_EQ(window->findChild<QDialog*>("StimulationProtocolDlg"), nullptr);
    window->runActive = true;
    window->slotAnalysisMenuAboutToShow();
    EXPECT_FALSE(window->stimulationProtocolAction->isEnabled());
    window->runActive = false;
    window->slotSwitchAveragingType();
    EXPECT_EQ(window->averagingType, 3);
    // 7 is followed by 1, so switching on from there leads back to the first type.
    window->averagingType = 7;
    window->slotSwitchAveragingType();
    EXPECT_EQ(window->averagingType, 1);
}

// A way to switch the view and the view expected afterwards. `press` is a function so that keys
// and buttons can stand in one table; `visible` is also the index into the array of views in the
// loop.
struct ViewKeyRow {
    std::string name;
    std::function<void(Kestrion&)> press;
    int visible; // 0 functional, 1 anatomical, 2 surface
};

TEST_F(MainWindow, ViewKeysAndButtonsLeaveOneViewVisible) {
    window->functionalDoc = new QtMendrelDoc;
    window->anatomicalDoc = new QtMendrelDoc;
    window->functionalView = new QtMendrelView(window->functionalDoc, window);
    window->anatomicalView = new QtMendrelView(window->anatomicalDoc, window);
    window->surfaceView = new QtCOpenGLView(window);
    window->anatomicalViewContent = 0;
    window->show();
    window->functionalView->show();
    window->anatomicalView->show();
    window->surfaceView->hide();
    // The rows build on each other: each starts from the view the row before it left. The last one
    // expects view 1 because the VMR button has just shown it and Shift+F must not change that.
    const std::vector<ViewKeyRow> rows = {
        {"F", [](Kestrion& w) { QTest::keyClick(&w, Qt::Key_F); }, 0},
        {"V", [](Kestrion& w) { QTest::keyClick(&w, Qt::Key_V); }, 1},
        {"F again", [](Kestrion& w) { QTest::keyClick(&w, Qt::Key_F); }, 0},
        {"A", [](Kestrion& w) { QTest::keyClick(&w, Qt::Key_A); }, 1},
        {"S", [](Kestrion& w) { QTest::keyClick(&w, Qt::Key_S); }, 2},
        {"EPI slices button", [](Kestrion& w) { w.EPISlicesBtn->click(); }, 0},
        {"EPI volume button", [](Kestrion& w) { w.EPISlices3DBtn->click(); }, 1},
        {"left hemisphere button", [](Kestrion& w) { w.LeftHemiBtn->click(); }, 2},
        {"VMR button", [](Kestrion& w) { w.VMRBtn->click(); }, 1},
        {"Shift+F does nothing", [](Kestrion& w) { QTest::keyClick(&w, Qt::Key_F, Qt::ShiftModifier); }, 1},
    };
    for (const ViewKeyRow& row : rows) {
        SCOPED_TRACE(row.name);
        window->updateViewSwitchActions();
        row.press(*window);
        const bool visible[3] = {window->functionalView->isVisible(), window->anatomicalView->isVisible(),
                                 window->surfaceView->isVisible()};
        // All three views are compared, so a second view left visible fails the row just as a
        // missing one does.
        for (int v = 0; v < 3; v++)
            EXPECT_EQ(visible[v], v == row.visible) << "view " << v;
    }
    window->updateViewSwitchActions();
    EXPECT_TRUE(window->VMRBtn->isChecked());
    EXPECT_FALSE(window->EPISlicesBtn->isChecked());
    // The EPI volume button and the VMR button both end on the anatomical view, so visibility
    // cannot tell them apart; this value shows which content was chosen last.
    EXPECT_EQ(window->anatomicalViewContent, 1);
}

// View > Surface View says what a run needs when there is no surface view to show; with one it
// shows it. The view keys stay quiet.
TEST_F(MainWindow, SurfaceViewEntrySaysWhyThereIsNothingToShow) {
    const QString noView =
        "There is no surface view: it is made when a run is prepared with \"Overlay on SRF mode\" 1 or 2 in its "
        "settings. Without a surface file the view starts empty, and \"Create sphere mesh\" in its context menu "
        "makes a mesh.";
    window->show();
    dialogs.clear();
    window->surfaceViewAction->trigger();
    QTest::keyClick(window, Qt::Key_S);
    // The menu entry and the S key were both used, yet there is one message: it comes from the
    // entry, and the key finds nothing to show and says nothing.
    EXPECT_EQ(dialogs.texts(), QStringList{noView});
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);

    // A surface view alone is not enough: without the anatomical view beside it the entry gives a
    // different reason and leaves the surface view hidden.
    window->surfaceView = new QtCOpenGLView(window);
    window->surfaceView->hide();
    dialogs.clear();
    window->surfaceViewAction->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList{"The surface view is shown beside the anatomical volume: prepare the run "
                                           "with \"Overlay on VMR mode\" 1, 2 or 3 in its settings."});
    EXPECT_FALSE(window->surfaceView->isVisible());

    window->functionalDoc = new QtMendrelDoc;
    window->anatomicalDoc = new QtMendrelDoc;
    window->functionalView = new QtMendrelView(window->functionalDoc, window);
    window->anatomicalView = new QtMendrelView(window->anatomicalDoc, window);
    dialogs.clear();
    window->surfaceViewAction->trigger();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(window->surfaceView->isVisible());
}

// Exit writes the master file and ends the event loop with status 0.
TEST_F(MainWindow, ExitWritesTheMasterFileAndEndsWithStatusZero) {
    window->settingsFileName = "run-9.ksr";
    // Set to a known value that can be found again in the written file.
    window->windowSizeMode = 1;
    ASSERT_TRUE(QDir().mkpath(masterFileFolderPath()));
    // Queued so that the entry is triggered inside the event loop; ending a loop that has not
    // started yet would have no effect and exec() would not return.
    QTimer::singleShot(0, window, [this] { window->exitAction->trigger(); });
    // A QPointer turns null when its object is deleted, so it can be asked about the window after
    // the window is gone.
    QPointer<Kestrion> alive = window;
    const int status = QCoreApplication::exec();
    EXPECT_EQ(status, 0);
    // Deletion on close is put off to a later event, and the loop has ended, so the waiting
    // deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()); // deleted on close
    window = new Kestrion;       // for the tear-down
    const QString masterFolder = masterFileFolderPath();
    QFile written(masterFolder + "/MasterKSR");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << masterFolder.toStdString();
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains("\"run-9.ksr\"")) << text.toStdString();
    // The amount of space after the colon is left open, but the line must end right after the 1,
    // so that a value such as 10 does not match.
    EXPECT_TRUE(text.contains(QRegularExpression("WindowSize:\\s+1\\n"))) << text.toStdString();
}

} // namespace
