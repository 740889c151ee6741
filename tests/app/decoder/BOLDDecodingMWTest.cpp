// The letter decoder window on a small synthetic run: six ROI windows whose letter windows carry the
// ideal response of their column on the VOIs of their row. Opened from the BCI menu, set up through
// its settings dialog, served volume by volume as the run loop does and replayed with its timer.
#include "app/decoder/BOLDDecodingMW.h"
#include "app/decoder/BOLDDecodingSettingsDlg.h"
#include "app/decoder/DecoderDialogs.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plotter.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/Kestrion.h"
#include "feedback/FeedbackFiles.h"
#include "support/FileTestSupport.h"
#include "support/PixelTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <random>

namespace {

// "Create Ideal Responses From KSR Data...", its dialog accepted as it opens.
void createIdealResponsesWithTheDialogsValues(BOLDDecodingMW& decoder) {
    // Has to be scheduled before the action is triggered, because the trigger returns only once
    // the modal dialog is closed. The timer fires inside the event loop of that dialog.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CreateEmpiricalResponsesDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    decoder.actionCreateIdealResponses->trigger();
}

// 3 * 42 + 2 = 128.
constexpr int dataPoints = 128;                // three letters of 42 points and the two points the last one needs
const QString spelled = QStringLiteral("JAR"); // one letter of each task

// Response 3 * o + d starts at point 5 + 5 * o and lasts 5 * (d + 1) points; the rest is zero. For
// o = 1 and d = 2 this is response 5 on points 10 to 24. The latest one ends at point 29, well
// within the 40. Alternating 2.0 and 1.8 keeps the plateau from being constant.
VOIData idealResponseShapes() {
    VOIData responses(letterResponses, std::vector<float>(40, 0.0f));
    for (int o = 0; o < 3; o++)
        for (int d = 0; d < 3; d++)
            for (int i = 5 + 5 * o; i < 5 + 5 * o + 5 * (d + 1) && i < 40; i++)
                responses[size_t(3 * o + d)][size_t(i)] = i % 2 ? 1.8f : 2.0f;
    return responses;
}

// The fixture builds a finished run in memory: a document with 128 volumes and six ROI windows
// whose courses spell the text. The decoder reads these windows through the main window, so a test
// can change the run by editing the list of the document or by clearing functionalDoc, and has to
// put both back afterwards.
class DecoderWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        window.settingsDirectory = dir.path() + '/';
        window.initVars(); // the menus
        window.stateTimer->stop();
        previousFolder = QDir::currentPath();
        // The decoder writes some files, such as ScaledTaskVOIWeights.txt, into the current
        // folder. Moving into the temporary folder keeps them together and lets the tests find
        // them.
        QDir::setCurrent(dir.path());
        ideal = idealResponseShapes();
        idealPath = dir.filePath("ideal.rtc");
        ASSERT_TRUE(writeBytes(idealPath, idealResponsesRTCText(ideal)));
        doc = new QtMendrelDoc;
        doc->NrOfVolumes = dataPoints;
        window.functionalDoc = doc;
        // The window counts the two skipped volumes as well, the document does not: 130 - 2 = 128.
        window.NrOfVolumes = dataPoints + 2;
        window.NrOfVolumesToSkip = 2;
        window.TargetFolder = dir.path() + '/';
        window.FeedbackTargetFolder = dir.path() + "/feedback/";
        window.projectBaseName = QStringLiteral("run1");
        // The fixed seed gives the same noise in every run. Its spread of 0.1 is small against
        // responses of about 2.
        std::mt19937 random(17);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        // Rows 0 to 2 are the task VOIs and rows 3 to 5 their helpers, in the order in which the
        // decoder reads the ROI windows.
        VOIData run(6, std::vector<float>(dataPoints));
        for (auto& row : run)
            for (float& v : row)
                v = 100.0f + noise(random);
        for (int k = 0; k < spelled.size(); k++) {
            int task = 0;
            int response = 0;
            // The letter is looked up in the letter table: the task selects the row of the run to
            // change, the response the ideal course to add.
            ASSERT_TRUE(findLetterPosition(spelled.mid(k, 1), task, response));
            for (int i = 0; i < 40; i++) {
                // Letter k begins at 42 * k and its response three points later. For the last
                // letter the final point is 84 + 3 + 39 = 126, still inside the 128 points.
                run[size_t(task)][size_t(42 * k + 3 + i)] += ideal[size_t(response)][size_t(i)];
                // The helper VOI of the same task, three rows further down, carries the same shape
                // at 70 percent of its height.
                run[size_t(task + 3)][size_t(42 * k + 3 + i)] += 0.7f * ideal[size_t(response)][size_t(i)];
            }
        }
        // The windows are appended in row order, because the position in the list decides which
        // VOI a window stands for. NrOfROIs is counted along with the list.
        for (const auto& row : run) {
            auto* roi = new TimeCoursePlotDlg(&window);
            roi->document = doc;
            roi->nrOfTimePoints = dataPoints;
            roi->values.fill(0.0f, dataPoints);
            for (int t = 0; t < dataPoints; t++)
                roi->setValue(0, t, row[size_t(t)]);
            doc->roiPlots.append(roi);
            doc->NrOfROIs++;
        }
    }

    // The decoder goes first, while the document and its ROI windows still exist. The main window
    // then lets go of the document before that is deleted. The ROI windows are children of the
    // main window, but Qt takes a deleted child out of its parent, so they are not deleted twice.
    void TearDown() override {
        delete window.boldDecoder;
        window.functionalDoc = nullptr;
        window.runActive = false;
        for (TimeCoursePlotDlg* roi : doc->roiPlots)
            delete roi;
        delete doc;
        // The folder is left before the temporary directory is removed, which happens when the
        // members are destroyed after TearDown.
        QDir::setCurrent(previousFolder);
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // The settings dialog, answered when it shows: the ideal responses and OK.
    void answerSettingsDialog(const std::function<void(BOLDDecodingSettingsDlg&)>& change = {}) {
        // The function returns before the timer fires, so change is captured by value.
        QTimer::singleShot(0, [this, change] {
            auto* dialog = qobject_cast<BOLDDecodingSettingsDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Records that the dialog really appeared; without the flag, an action that opens
            // nothing would go unnoticed.
            settingsDialogSeen = true;
            dialog->IdealResponsesFileEd->setText(idealPath);
            // Matches the 40 points of the ideal responses in the file. The change runs after
            // these defaults, so a test can override them.
            dialog->IdealRespWindowSizeSpBx->setValue(40);
            if (change)
                change(*dialog);
            dialog->OkBtn->click();
            // Refused settings leave the dialog open. It has to be closed here, otherwise
            // callSettingsDlg would not return.
            if (dialog->isVisible())
                dialog->reject(); // refused settings: the test looks at the message
        });
    }

    // Returns null if the menu entry did not create a decoder, so the caller has to check the
    // result.
    BOLDDecodingMW* openFromMenu() {
        answerSettingsDialog();
        EXPECT_TRUE(window.boldDecoderAction->isEnabled());
        window.boldDecoderAction->trigger(); // BCI > BOLD Decoder...
        EXPECT_TRUE(settingsDialogSeen);
        return dynamic_cast<BOLDDecodingMW*>(window.boldDecoder);
    }

    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    QString previousFolder;
    QByteArray previousDataHome;
    Kestrion window;
    QtMendrelDoc* doc = nullptr;
    VOIData ideal;
    QString idealPath;
    bool settingsDialogSeen = false;
};

// The test takes one decoder through three stages: a live run fed volume by volume, a replay of
// the same data by timer, and a step back and forward by hand. All of them must arrive at the same
// text.
TEST_F(DecoderWindow, LiveRunDecodesTheSpelledTextAndTheReplayAgrees) {
    BOLDDecodingMW* decoder = openFromMenu();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->objectName(), QStringLiteral("BOLDDecodingMW"));
    EXPECT_EQ(decoder->windowTitle(), QStringLiteral("Decoding Of BOLD Letters"));
    EXPECT_EQ(decoder->size(), QSize(1024, 768));
    EXPECT_EQ(decoder->nrOfDataPoints, dataPoints);
    EXPECT_EQ(decoder->nrOfLetters, 3);
    ASSERT_TRUE(decoder->dataArraysAllocated());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath("ScaledTaskVOIWeights.txt")));
    EXPECT_EQ(decoder->responsePlots[2]->scoreLabels[0], QStringLiteral("B")) << "version 1 labels a column";
    EXPECT_EQ(decoder->responsePlots[2]->scoreLabels[2], QStringLiteral("T"));

    // The run loop: the volume's index, the decoder's step, the letter display image.
    FeedbackFileWriter files;
    files.startRun(window.FeedbackTargetFolder, window.projectBaseName);
    window.runActive = true;
    std::vector<int> positions;
    // The order within a volume matters: the time point is set first, the decoder takes its step
    // from it, and the display image is written from the state that step leaves.
    for (int t = 0; t < dataPoints; t++) {
        window.currentTimePoint = t;
        decoder->processRealTimeTR();
        files.writeLetterDisplay(*decoder, t);
        positions.push_back(decoder->positionInWindow);
    }
    window.runActive = false;
    // An empty text means that no image failed to be written.
    EXPECT_EQ(files.takeFailureToReport(), QString());
    EXPECT_EQ(decoder->decodedTexts[0], spelled);
    EXPECT_EQ(decoder->currentLetterIndex, 2);
    // The position trails the volume index by one and wraps after 42 points: index 0 gives -1,
    // index 42 gives 41 and index 43 gives 0, where the second letter window begins.
    EXPECT_EQ(positions[0], -1);
    EXPECT_EQ(positions[42], 41);
    EXPECT_EQ(positions[43], 0);

    // One window image per letter, one letter display per volume, nothing left under a temporary name.
    const QDir feedback(window.FeedbackTargetFolder);
    for (int k = 1; k <= 3; k++)
        EXPECT_TRUE(feedback.exists(QStringLiteral("BOLDDecoder-run1-%1.png").arg(k))) << k;
    EXPECT_EQ(feedback.entryList({"run1LetterDisplay-*.png"}).size(), dataPoints);
    // Counting all files, 128 displays plus 3 window images, would reveal a leftover of any name.
    EXPECT_EQ(feedback.entryList(QDir::Files).size(), dataPoints + 3);
    const QString log = QString::fromLatin1(readBytes(decoder->resultLogFile));
    EXPECT_TRUE(decoder->resultLogFile.startsWith(window.TargetFolder + "KSR_AUTODECODED_"));
    // The line for task 1 appears once per decoded letter, so three letters give three.
    EXPECT_EQ(log.count(QStringLiteral("Result of shape matching for task 1")), 3);

    // Volume 10 (position 9): the cue lights columns 0-2 of every row; volume 44 (position 0, letter
    // 0 decoded): frames around "J" (row 1, column 1), no column lit.
    const QImage lit(feedback.filePath("run1LetterDisplay-11.png"));
    const QImage framed(feedback.filePath("run1LetterDisplay-44.png"));
    ASSERT_FALSE(lit.isNull());
    ASSERT_FALSE(framed.isNull());
    // The cells are 64 pixels wide from x = 153 and 72 pixels high from y = 0. Sampling 8 pixels
    // inside the corner stays clear of the red frame, which is 4 pixels thick.
    for (int row = 0; row < 3; row++) {
        const int y = 72 * row + 8;
        EXPECT_EQ(pixelOf(lit, 153 + 8, y), (Rgb{192, 192, 192})) << row;
        EXPECT_EQ(pixelOf(lit, 153 + 64 * 2 + 8, y), (Rgb{192, 192, 192})) << row;
        EXPECT_EQ(pixelOf(lit, 153 + 64 * 3 + 8, y), (Rgb{96, 96, 96})) << row;
        EXPECT_EQ(pixelOf(framed, 153 + 8, y), (Rgb{96, 96, 96})) << row;
    }
    // The cell of "J" covers x = 217 to 280 and y = 72 to 143. Each inset moves one pixel inwards
    // from all four sides, so the full thickness of the frame is checked.
    for (int inset = 0; inset < 4; inset++) {
        EXPECT_EQ(pixelOf(framed, 153 + 64 + inset, 72 + 30), (Rgb{255, 0, 0})) << inset;
        EXPECT_EQ(pixelOf(framed, 216 + 64 - inset, 72 + 30), (Rgb{255, 0, 0})) << inset;
        EXPECT_EQ(pixelOf(framed, 153 + 64 + 30, 72 + inset), (Rgb{255, 0, 0})) << inset;
        EXPECT_EQ(pixelOf(framed, 153 + 64 + 30, 72 + 71 - inset), (Rgb{255, 0, 0})) << inset;
    }
    EXPECT_EQ(pixelOf(framed, 153 + 64 + 4, 72 + 30), (Rgb{96, 96, 96})) << "inside the frames the cell stays grey";
    EXPECT_EQ(pixelOf(lit, 153 + 64, 72 + 30), (Rgb{0, 0, 0})) << "no frame while the letter is cued";

    QDir().mkpath(QStringLiteral("/work/tmp/shots/38"));
    decoder->grab().save(QStringLiteral("/work/tmp/shots/38/decoder-window.png"));
    framed.save(QStringLiteral("/work/tmp/shots/38/letter-display-44.png"));
    lit.save(QStringLiteral("/work/tmp/shots/38/letter-display-11.png"));

    // Replay: a new preparation reloads the ROI data and the timer steps through the run.
    const QString live = decoder->decodedTexts[0];
    answerSettingsDialog();
    decoder->callSettingsDlg();
    EXPECT_TRUE(decoder->decodedTexts[0].isEmpty());
    // With an interval of 0 the timer fires whenever the event loop gets to it, so the replay runs
    // as fast as the decoding allows.
    decoder->replayIntervalMs = 0;
    decoder->runWithTimer();
    // The wait keeps the event loop going, which the timer needs; it gives up after 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !decoder->replayTimer->isActive(); }, 20000));
    EXPECT_EQ(decoder->decodedTexts[0], live);

    // Back one letter: two characters go, letter 1 is decoded again.
    decoder->goToPreviousLetter();
    EXPECT_EQ(decoder->currentLetterIndex, 1);
    EXPECT_EQ(decoder->decodedTexts[0], QStringLiteral("JA"));
    QTest::keyClick(decoder, Qt::Key_N);
    EXPECT_EQ(decoder->decodedTexts[0], QStringLiteral("JAR"));
}

// Each case starts from settings that would be accepted and spoils one rule, so the message can be
// traced to that rule.
TEST_F(DecoderWindow, SettingsAreCheckedAtAccept) {
    struct Case {
        const char* name;
        std::function<void(BOLDDecodingSettingsDlg&)> change;
        const char* message;
    };
    const std::vector<Case> cases{
        {"five VOIs", [](BOLDDecodingSettingsDlg& d) { d.NrOfVOIsSpBx->setValue(5); },
         "ERROR: Decoding needs six VOIs: three task VOIs followed by three helper (SMA) VOIs."},
        {"full window 0", [](BOLDDecodingSettingsDlg& d) { d.FullWindowSizeSpBx->setValue(0); },
         "ERROR: The full window size must be at least 1."},
        {"baseline To before From",
         [](BOLDDecodingSettingsDlg& d) {
             // The start lies after the end. The next case covers the upper limit: with a window
             // of 40 points the last index allowed is 39, so 40 is refused.
             d.IdealResponseBaselineFromSpBx->setValue(6);
             d.IdealResponseBaselineToSpBx->setValue(2);
         },
         "ERROR: The mean for percent signal change needs 0 <= From <= To < 40 (the ideal response window size)."},
        {"baseline past the window", [](BOLDDecodingSettingsDlg& d) { d.IdealResponseBaselineToSpBx->setValue(40); },
         "ERROR: The mean for percent signal change needs 0 <= From <= To < 40 (the ideal response window size)."},
        {"no ideal responses", [](BOLDDecodingSettingsDlg& d) { d.IdealResponsesFileEd->clear(); },
         "ERROR: No ideal responses: select the RTC file with the 9 ideal responses. To make one from recorded data, "
         "cancel and use \"Create Ideal Responses From RTC File...\" or \"Create Ideal Responses From KSR Data...\"."},
        {"an ideal-response file that is gone",
         [](BOLDDecodingSettingsDlg& d) { d.IdealResponsesFileEd->setText(QStringLiteral("/nowhere/ideal.rtc")); },
         "ERROR: The ideal-response file \"/nowhere/ideal.rtc\" does not exist."},
        {"a compared window of one point",
         [](BOLDDecodingSettingsDlg& d) {
             // 10 - 5 - 4 leaves a single point, one fewer than the comparison needs.
             d.FullWindowSizeSpBx->setValue(10);
             d.SkipAtBeginSpBx->setValue(4);
             d.SkipAtEndSpBx->setValue(5);
         },
         "ERROR: The compared window (full window size - skip at end - skip at begin = 1 points) must hold at least "
         "2 points."},
    };
    // One decoder serves all the cases, so preparation by any refused dialog would still show in
    // the cases after it.
    BOLDDecodingMW decoder;
    for (const Case& c : cases) {
        // The messages are collected across calls; clearing them makes the count of one belong to
        // this case.
        dialogs.messages.clear();
        answerSettingsDialog(c.change);
        decoder.callSettingsDlg();
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(dialogs.messages[0].text.toStdString(), c.message) << c.name;
        EXPECT_FALSE(decoder.dataArraysAllocated()) << c.name << ": a refused dialog prepares nothing";
    }
}

TEST_F(DecoderWindow, SettingsNeedTheSixROIWindowsOfTheRun) {
    // The window is taken out of the list but not deleted, so it can be put back below. TearDown
    // finds it in the list again.
    TimeCoursePlotDlg* sixth = doc->roiPlots.takeLast();
    BOLDDecodingMW decoder;
    answerSettingsDialog();
    decoder.callSettingsDlg();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: Decoding reads the first six ROI windows (three task "
                                                       "VOIs, then three helper VOIs), the run has 5. Define or load "
                                                       "its ROIs first."));
    EXPECT_FALSE(decoder.dataArraysAllocated());
    doc->roiPlots.append(sixth);
    dialogs.messages.clear();
    // The same decoder accepts the same settings as soon as the sixth window is back, so a refusal
    // leaves nothing behind that blocks a later attempt.
    answerSettingsDialog();
    decoder.callSettingsDlg();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(decoder.dataArraysAllocated());

    // Without a run to read from the count is not known yet: the settings are taken.
    window.functionalDoc = nullptr;
    // A new decoder is needed here, because the first one already has its arrays.
    BOLDDecodingMW beforeARun;
    answerSettingsDialog();
    beforeARun.callSettingsDlg();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(beforeARun.dataArraysAllocated());
    window.functionalDoc = doc;
}

// Unavailable actions explain themselves in two ways: letter stepping, replay and reloading write
// to the status bar, while creating ideal responses opens a message.
TEST_F(DecoderWindow, ActionsThatCanNotRunNowSayWhy) {
    BOLDDecodingMW decoder;
    // The text is read anew at each call, since every action replaces the one before it.
    const auto status = [&decoder] { return decoder.statusBar()->currentMessage(); };
    QTest::keyClick(&decoder, Qt::Key_N);
    EXPECT_EQ(status(), QStringLiteral("Next Letter is not possible before the settings are accepted with a readable "
                                       "ideal-response file."));
    decoder.actionRun_With_Timer->trigger();
    EXPECT_EQ(status(), QStringLiteral("Run With Timer is not possible before the settings are accepted with a "
                                       "readable ideal-response file."));
    EXPECT_FALSE(decoder.replayTimer->isActive());

    answerSettingsDialog();
    decoder.callSettingsDlg();
    ASSERT_TRUE(decoder.dataArraysAllocated());
    // From here on the decoder is ready, so the refusals come from the active run alone.
    window.runActive = true;
    const QString decoded = decoder.decodedTexts[0];
    QTest::keyClick(&decoder, Qt::Key_P);
    EXPECT_EQ(status(), QStringLiteral("Previous Letter is not possible while a run is in progress; the run decodes "
                                       "its letters itself."));
    decoder.actionReload_ROI_Data->trigger();
    EXPECT_EQ(status(), QStringLiteral("Reload ROI Data is not possible while a run is in progress; the run decodes "
                                       "its letters itself."));
    // Neither refused action may touch the text already decoded.
    EXPECT_EQ(decoder.decodedTexts[0], decoded);

    // A run whose ROI windows are too few: the live step says what it waits for.
    QList<TimeCoursePlotDlg*> kept = doc->roiPlots;
    doc->roiPlots = kept.mid(0, 2);
    window.currentTimePoint = 0;
    decoder.processRealTimeTR();
    EXPECT_EQ(status(), QStringLiteral("Decoding waits for 6 ROI windows; the run has 2."));
    doc->roiPlots = kept;

    // Ideal responses from the run's data wait for its end, and need a run.
    EXPECT_TRUE(dialogs.messages.isEmpty());
    decoder.actionCreateIdealResponses->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Ideal responses can be created from the run's data once the run has ended."));
    // With the run ended and no document, the second reason applies: there is no data to build
    // responses from.
    window.runActive = false;
    window.functionalDoc = nullptr;
    dialogs.messages.clear();
    decoder.actionCreateIdealResponses->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Ideal responses from KSR data need a finished or reloaded run."));
    window.functionalDoc = doc;

    // A run too short to hold the trials of nine responses.
    doc->NrOfVolumes = 99;
    dialogs.messages.clear();
    createIdealResponsesWithTheDialogsValues(decoder);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("WARNING - Can not create reference file: the run has 99 "
                                                       "volumes, at least 100 are needed."));
    doc->NrOfVolumes = dataPoints;
}

TEST_F(DecoderWindow, IdealResponsesThatDoNotReadDecodeNothing) {
    BOLDDecodingMW decoder;
    // The file holds 40 points per response, so a window of 30 does not fit and loading it fails.
    answerSettingsDialog([](BOLDDecodingSettingsDlg& d) { d.IdealRespWindowSizeSpBx->setValue(30); });
    decoder.callSettingsDlg();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("INFO - Problem loading RTC file with ideal responses!"));
    window.runActive = true;
    // Fifty volumes go past index 43, where the first letter window is complete, so a decoder
    // working without ideal responses would have produced a letter by then.
    for (int t = 0; t < 50; t++) {
        window.currentTimePoint = t;
        decoder.processRealTimeTR();
    }
    EXPECT_EQ(decoder.decodedTexts[0], QString());
    // The failure was reported once, when the settings were accepted, and is not repeated with
    // each volume.
    EXPECT_EQ(dialogs.messages.size(), 1);
}

TEST_F(DecoderWindow, SettingsDialogFilesAndExtraLines) {
    BOLDDecodingSettingsDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Decoding Preparation"));
    // Extra lines: 6 -> 8 appends 35 and 40; 0 and back to 2 starts at 5 again.
    dialog.NoOfExtraLinesSpBx->setValue(8);
    EXPECT_EQ(dialog.extraLinePoints, (QList<float>{5, 10, 15, 20, 25, 30, 35, 40}));
    EXPECT_EQ(dialog.ExtraLineNrSpBx->value(), 8);
    EXPECT_EQ(dialog.ExtraLineAtPointSpBx->value(), 40.0);
    dialog.ExtraLineNrSpBx->setValue(3);
    EXPECT_EQ(dialog.ExtraLineAtPointSpBx->value(), 15.0);
    dialog.ExtraLineAtPointSpBx->setValue(17.5);
    EXPECT_EQ(dialog.extraLinePoints, (QList<float>{5, 10, 17.5f, 20, 25, 30, 35, 40}));
    dialog.NoOfExtraLinesSpBx->setValue(0);
    EXPECT_TRUE(dialog.extraLinePoints.isEmpty());
    // With no lines left there is nothing to select, so the field is disabled until lines are
    // added again.
    EXPECT_FALSE(dialog.ExtraLineNrSpBx->isEnabled());
    dialog.NoOfExtraLinesSpBx->setValue(2);
    EXPECT_EQ(dialog.extraLinePoints, (QList<float>{5, 10}));
    EXPECT_TRUE(dialog.ExtraLineAtPointSpBx->isEnabled());
    EXPECT_EQ(dialog.ExtraLineAtPointSpBx->maximum(), 9999.0);

    // BDS: save, change everything, load: all ten values and the lines come back.
    dialog.SkipAtBeginOfTCsSpBx->setValue(4);
    dialog.FullWindowSizeSpBx->setValue(30);
    dialog.SkipAtBeginSpBx->setValue(-2);
    dialog.SkipAtEndSpBx->setValue(-5);
    dialog.IdealRespWindowSizeSpBx->setValue(28);
    dialog.UseOnlyThreeTaskROIsOp->setChecked(true);
    dialog.WeightingTauDSpBx->setValue(0.3);
    dialog.IdealResponseBaselineFromSpBx->setValue(2);
    dialog.IdealResponseBaselineToSpBx->setValue(7);
    const QString bds = dir.filePath("decoder.bds");
    // The chooser answer is given again before every click that opens a file dialog.
    dialogs.fileAnswers = {bds};
    dialog.SaveDefaultSettingsBtn->click();
    const DecoderSettingsFile saved = dialog.settingsFile();
    // Every setting is moved away from its saved value, so a field that the file fails to restore
    // would show up.
    dialog.SkipAtBeginOfTCsSpBx->setValue(0);
    dialog.FullWindowSizeSpBx->setValue(0);
    dialog.SkipAtBeginSpBx->setValue(0);
    dialog.SkipAtEndSpBx->setValue(0);
    dialog.IdealRespWindowSizeSpBx->setValue(0);
    dialog.UseThreeTaskAndThreeSMAROIsOp->setChecked(true);
    dialog.WeightingTauDSpBx->setValue(0.9);
    dialog.IdealResponseBaselineFromSpBx->setValue(1);
    dialog.IdealResponseBaselineToSpBx->setValue(1);
    dialog.NoOfExtraLinesSpBx->setValue(5);
    dialogs.fileAnswers = {bds};
    dialog.LoadDefaultSettingsBtn->click();
    const DecoderSettingsFile loaded = dialog.settingsFile();
    // Comparing the file texts covers all the settings at once.
    EXPECT_EQ(decoderSettingsText(loaded), decoderSettingsText(saved));
    EXPECT_TRUE(dialog.UseOnlyThreeTaskROIsOp->isChecked()) << "code 3 restores the task VOIs only";
    EXPECT_EQ(dialog.NoOfExtraLinesSpBx->value(), 2);
    EXPECT_EQ(dialog.extraLinePoints, (QList<float>{5, 10}));
    EXPECT_EQ(dialog.SkipAtEndSpBx->value(), -5);

    // A settings file with a negative window size is refused and changes nothing.
    QByteArray negative = readBytes(bds);
    // The search text must match the padding in the saved file exactly. If it did not, the file
    // would remain valid and the check for one message would fail.
    negative.replace("FullWindowSize:          30", "FullWindowSize:          -30");
    const QString negativeBds = dir.filePath("negative.bds");
    ASSERT_TRUE(writeBytes(negativeBds, negative));
    dialogs.messages.clear();
    dialogs.fileAnswers = {negativeBds};
    dialog.LoadDefaultSettingsBtn->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("ERROR: The settings file \"%1\" can not be used: \"FullWindowSize\" is -30; it can not be "
                             "negative.")
                  .arg(negativeBds));
    EXPECT_EQ(dialogs.messages[0].informative, QStringLiteral("No setting was changed."));
    // The file is refused as a whole: the settings read before the bad value are not applied
    // either.
    EXPECT_EQ(decoderSettingsText(dialog.settingsFile()), decoderSettingsText(saved));

    // WGT: a weight of 12.5 reads back; a 2 x 4 file shrinks the table.
    dialog.VOIWeightsTblWdg->item(1, 4)->setText(QStringLiteral("12.5"));
    const QString wgt = dir.filePath("weights.wgt");
    dialogs.fileAnswers = {wgt};
    dialog.SaveWeightsBtn->click();
    // The cell is overwritten first, so 12.5 can only come from the file.
    dialog.VOIWeightsTblWdg->item(1, 4)->setText(QStringLiteral("0"));
    dialogs.fileAnswers = {wgt};
    dialog.LoadWeightsBtn->click();
    EXPECT_EQ(dialog.VOIWeightsTblWdg->item(1, 4)->text(), QStringLiteral("12.5"));
    EXPECT_EQ(dialog.VOIWeightsTblWdg->item(1, 3)->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.VOIWeightsTblWdg->item(0, 0)->text(), QStringLiteral("1"));
    // The table takes its size from the file, here two tasks and four VOIs. Weights are shown
    // without trailing zeros: 0.500 becomes 0.5.
    ASSERT_TRUE(writeBytes(wgt, "FileVersion: 1\nNrOfTasks:   2\nNrOfVOIs:    4\n 1.000 0.500 0.000 2.000\n"
                                " 0.000 1.000 0.000 0.000\n"));
    dialogs.fileAnswers = {wgt};
    dialog.LoadWeightsBtn->click();
    EXPECT_EQ(dialog.VOIWeightsTblWdg->rowCount(), 2);
    EXPECT_EQ(dialog.VOIWeightsTblWdg->columnCount(), 4);
    EXPECT_EQ(dialog.VOIWeightsTblWdg->item(0, 1)->text(), QStringLiteral("0.5"));

    // An ideal-response file of 10 predictors is refused and its name cleared.
    QByteArray ten = idealResponsesRTCText(ideal);
    ten.replace("NrOfPredictors:  9", "NrOfPredictors:  10");
    ASSERT_TRUE(writeBytes(dir.filePath("ten.rtc"), ten));
    dialogs.messages.clear();
    dialogs.fileAnswers = {dir.filePath("ten.rtc")};
    dialog.BrowseIdealResponsesFileBtn->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("This file must contain 9 time courses but has 10"));
    EXPECT_TRUE(dialog.IdealResponsesFileEd->text().isEmpty());
    dialogs.fileAnswers = {idealPath};
    dialog.BrowseIdealResponsesFileBtn->click();
    EXPECT_EQ(dialog.IdealResponsesFileEd->text(), idealPath);
    // The window size follows the chosen file: it was 28 after the settings were loaded and
    // becomes 40, the length of the responses.
    EXPECT_EQ(dialog.IdealRespWindowSizeSpBx->value(), 40);
}

TEST_F(DecoderWindow, MenusKeysAndDataCurves) {
    BOLDDecodingMW decoder;
    // The check marks are brought up to date when the menu is about to open. No menu is opened
    // here, so the slot is called directly.
    decoder.slotPreparationMenuAboutToShow();
    EXPECT_TRUE(decoder.actionCorr_For_Shape_Beta_For_Task->isChecked());
    EXPECT_FALSE(decoder.actionCalculate_corr_for_comparison->isChecked());
    decoder.actionCalculate_corr_for_comparison->trigger();
    decoder.slotPreparationMenuAboutToShow();
    EXPECT_FALSE(decoder.useBetaForTask);
    EXPECT_FALSE(decoder.actionCorr_For_Shape_Beta_For_Task->isChecked()) << "the two modes act as a radio pair";
    decoder.actionABCDMode->trigger();
    EXPECT_TRUE(decoder.abcdMode);

    // Widgets inside a window that is not shown never count as visible, so the dock can be checked
    // only after this call.
    decoder.show();
    EXPECT_FALSE(decoder.letterMatrixDock->isVisible());
    QTest::keyClick(&decoder, Qt::Key_L);
    EXPECT_TRUE(decoder.letterMatrixDock->isVisible());
    // Each press of M moves to the next combined score: first the product, then the weighted sum.
    // The plots take over the same mode.
    QTest::keyClick(&decoder, Qt::Key_M);
    EXPECT_EQ(decoder.combinedScoreShown, 1);
    EXPECT_EQ(decoder.statusBar()->currentMessage(),
              QStringLiteral("Multiplication of corr and beta score is shown in middle of plots"));
    EXPECT_EQ(decoder.responsePlots[4]->scoreMode, 1);
    QTest::keyClick(&decoder, Qt::Key_M);
    EXPECT_EQ(decoder.statusBar()->currentMessage(),
              QStringLiteral("Weighted sum (tau = 0.5) of corr and beta score is shown in middle of plots"));
    QTest::keyClick(&decoder, Qt::Key_I);
    EXPECT_FALSE(decoder.responsePlots[0]->curveStyles[0].showLines);

    // No ROI data has been loaded in this test, so the number of curves is set by hand.
    decoder.nrOfAvailableROIs = 6;
    decoder.actionManage_Data_Curves->trigger();
    ASSERT_NE(decoder.curvesDialog, nullptr);
    EXPECT_TRUE(decoder.curvesDialog->ShowAllCurvesOp->isChecked());
    struct Case {
        QRadioButton* option;
        std::vector<bool> shown;
    };
    SelectDecodingDataCurvesDlg& curves = *decoder.curvesDialog;
    // Curves 0 to 2 belong to the task VOIs and 3 to 5 to the helpers. A task and its helper are
    // three apart, so the second pair is curves 1 and 4. The order makes hidden curves come back,
    // up to the last case, which shows all six again.
    for (const Case& c : std::vector<Case>{{curves.ShowSMACurvesOp, {false, false, false, true, true, true}},
                                           {curves.ShowTaskAndSMA2Op, {false, true, false, false, true, false}},
                                           {curves.ShowTaskCurvesOp, {true, true, true, false, false, false}},
                                           {curves.ShowTaskAndSMA3Op, {false, false, true, false, false, true}},
                                           {curves.ShowAllCurvesOp, {true, true, true, true, true, true}}}) {
        c.option->click();
        for (int v = 0; v < 6; v++) {
            EXPECT_EQ(decoder.dataPlot->curveStyles[v].showLines, c.shown[size_t(v)]) << c.option->text().toStdString();
            EXPECT_EQ(decoder.dataPlot->curveStyles[v].showPoints, c.shown[size_t(v)]);
        }
    }
}

// Creates ideal responses from the run itself and reads the written file back, then checks that a
// protocol with a wrong number of conditions is refused.
TEST_F(DecoderWindow, EmpiricalResponsesFromTheRunsROIs) {
    // Ten conditions: rest, then task k duration d at 1 + 3k + d, one trial each.
    doc->conditions.clear();
    for (int c = 0; c < 10; c++) {
        ProtocolCondition condition;
        condition.name = c == 0 ? QStringLiteral("Rest") : QStringLiteral("Task%1").arg(c);
        // The intervals are 20 volumes apart and 5 long: condition 0 covers 10 to 14, condition 1
        // covers 30 to 34.
        condition.addInterval(20 * c + 10, 20 * c + 14);
        doc->conditions.push_back(condition);
    }
    doc->NrOfConditions = 10;
    BOLDDecodingMW decoder;
    // This dialog is answered here and not by the helper above, because the expected shapes depend
    // on the values set in it.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CreateEmpiricalResponsesDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The data comes from the run, so the input for external files stays hidden.
        EXPECT_FALSE(dialog->ExternalInputGrpBx->isVisible());
        dialog->WindowTimePointsSpBx->setValue(40);
        dialog->ShortestTaskDurationSpBx->setValue(5);
        dialog->PostTrialDataPointsSpBx->setValue(5);
        dialog->IncludeSMAsForIdealResponsesBtn->setChecked(true);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    decoder.actionCreateIdealResponses->trigger();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    VOIData read;
    // The file is written to the current folder, which SetUp made the temporary one. It must hold
    // 40 points per response, as set in the dialog.
    ASSERT_TRUE(readIdealResponsesRTC(dir.filePath("EmpiricalIdealResponses.rtc"), 40, read));
    for (int j = 0; j < 40; j++) {
        // Points 5 to 14 must be non-zero and those from 15 on zero; points 0 to 4 pass with any
        // value. The ten points match the task duration of 5 plus the 5 points after the trial.
        EXPECT_EQ(read[0][size_t(j)] != 0.0f || j < 5, j < 15) << j;
        // Responses 3 and 6 are the first one delayed by 5 and 10 points, with zeros filling the
        // gap: point 12 of response 3 equals point 7 of response 0.
        EXPECT_EQ(read[3][size_t(j)], j < 5 ? 0.0f : read[0][size_t(j - 5)]) << j;
        EXPECT_EQ(read[6][size_t(j)], j < 10 ? 0.0f : read[0][size_t(j - 10)]) << j;
    }

    // Nine conditions: refused with the message, no file.
    QFile::remove(dir.filePath("EmpiricalIdealResponses.rtc"));
    doc->NrOfConditions = 9;
    createIdealResponsesWithTheDialogsValues(decoder);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("WARNING - Can not create reference file: protocol needs to "
                                                       "have 10 conditions (rest + 3 tasks with 3 durations)."));
    EXPECT_FALSE(QFile::exists(dir.filePath("EmpiricalIdealResponses.rtc")));
}

} // namespace
