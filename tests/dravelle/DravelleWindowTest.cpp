// Dravelle's windows on the offscreen platform: the form, the image poll read from the display's
// backing image, the Pong driver on real files, the key filter, grabbing with the mouse, the movie
// written at the close and the replay.
#include "dravelle/Dravelle.h"
#include "dravelle/DravelleDialogs.h"
#include "dravelle/DuriRuzeWidget.h"
#include "dravelle/FeedbackDisplayWidget.h"

#include "support/FileTestSupport.h"
#include "support/TextRoom.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <vector>

using namespace dravelle;

// Answers Dravelle's choosers and records what they were asked.
class RecordingDravelleDialogs : public DravelleDialogs {
public:
    // What the folder chooser returns. Left empty it plays a cancelled chooser, as the second
    // click in BrowseTakesTheChosenFolderWithSlashes does.
    QString folderAnswer;
    QString fileAnswer;
    // One entry per call, in call order, starting with "folder: " or "file: ", so a test can check
    // which chooser was opened and with what text, cancelled calls included.
    QStringList asked;

    QString chooseFolder(QWidget*, const QString& caption) override {
        asked << QStringLiteral("folder: ") + caption;
        return folderAnswer;
    }
    QString chooseOpenFile(QWidget*, const QString& filter) override {
        asked << QStringLiteral("file: ") + filter;
        return fileAnswer;
    }
};

namespace {

// The fill is needed because a new QImage holds uninitialised pixels. The format has no alpha
// channel, so the colours can be compared exactly after drawing.
QImage solidImage(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool writePng(const QString& path, const QImage& image) {
    return image.save(path, "PNG");
}

// Drops the alpha byte so that results compare with plain 0xRRGGBB values. A null image gives 0,
// the same as black, so a test for "nothing drawn" has to ask isNull() itself. The point must lie
// inside a non-null image.
QRgb pixelAt(const QImage& image, int x, int y) {
    return image.isNull() ? 0 : image.pixel(x, y) & 0xffffff;
}

} // namespace

// Gives each test its own empty watch folder, the prefix "P" and a display that is not full
// screen, so file names and pixel positions are known beforehand. Tests either call the poll
// methods themselves after stopping pollTimer, or let the timer run and wait for its effect.
class DravelleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs; its window.reset() is
        // harmless on an empty pointer.
        ASSERT_TRUE(dir.isValid());
        setDravelleDialogs(&dialogs);
        window = std::make_unique<Dravelle>();
        window->findChild<QLineEdit*>(QStringLiteral("m_FeedbackImagesWatchFolder"))->setText(dir.path());
        window->findChild<QLineEdit*>(QStringLiteral("m_FeedbackImagesPrefix"))->setText(QStringLiteral("P"));
        // Full screen is the form's default. With it off the display is 600 x 480, which the
        // expected pixel positions are worked out from.
        box("m_RunDisplayInFullScreenMode")->setChecked(false);
    }
    void TearDown() override {
        // The form goes first, while the dialogs object is still installed. The chooser pointer is
        // cleared next, since it points into this fixture, which is about to be destroyed.
        window.reset();
        setDravelleDialogs(nullptr);
        // Display windows close through deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // findChild gives null for an unknown object name and the callers use the result unchecked, so
    // a misspelled name crashes the test instead of failing an expectation.
    QCheckBox* box(const char* name) { return window->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    QPushButton* goButton() { return window->findChild<QPushButton*>(QStringLiteral("GoBtn")); }
    QString file(const QString& name) const { return dir.filePath(name); }

    // GO in Pong mode with the ball and bats frozen and the ticks driven by the test.
    void startFrozenGame(std::deque<int> draws) {
        window->findChild<QRadioButton*>(QStringLiteral("m_DuriRuzeData"))->click();
        // The draws must be in place before GO is clicked, because starting the game already takes
        // the first one for the ball's height.
        randomDraws = std::move(draws);
        window->randomDraw = [this] {
            // Once the listed draws are used up, further draws are 0, so a test need only list the
            // ones it cares about.
            const int r = randomDraws.empty() ? 0 : randomDraws.front();
            if (!randomDraws.empty())
                randomDraws.pop_front();
            return r;
        };
        goButton()->click();
        // A fatal assertion in a helper leaves just the helper. The calling test goes on and would
        // then use a null pongWidget.
        ASSERT_TRUE(window->pongWidget);
        // From here a tick happens when the test calls timerCheckUpdatePongDisplay(), so frame
        // counts and file reads are exact.
        window->pollTimer->stop();
        // A period of -1 halts the movement of ball and bats, the same state the widget reports
        // while the ball is held with the mouse. Positions then change by ticks, keys or the
        // mouse, not by elapsed time.
        window->pongWidget->setAdvancePeriod(-1);
    }

    // Needs an open display. Closing merely queues the deletion, and no event loop runs in these
    // tests to carry it out, so it is forced here. Afterwards the window pointers are null, GO is
    // enabled again and a game's movie can be read.
    void closeDisplay() {
        window->displayWindow->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Declared first and so destroyed last: the folder is removed after the other members are
    // gone.
    QTemporaryDir dir;
    RecordingDravelleDialogs dialogs;
    std::unique_ptr<Dravelle> window;
    // Draws still to be handed out, front first. The lambda set in startFrozenGame reads them
    // through the fixture, which outlives the window because TearDown destroys that first.
    std::deque<int> randomDraws;
};

TEST_F(DravelleWindow, FormTextsAndDefaults) {
    // A second form is needed because SetUp has already changed the folder, the prefix and the
    // full screen box of the fixture's one.
    Dravelle fresh;
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral(" Dravelle"));
    EXPECT_GE(fresh.width(), 540);
    EXPECT_GE(fresh.height(), 301);
    // One widget of the group box: object name, shown text and place in the grid. An empty text is
    // expected for the separator lines and for the input fields, which start blank.
    struct Case {
        const char* name;
        QString text;
        int row, column, columnSpan;
    };
    const std::vector<Case> cases = {
        {"FeedbackImagesWatchFolder", "Feedback Data WatchFolder:", 0, 0, 1},
        {"m_FeedbackImagesWatchFolder", QString(), 0, 1, 1},
        {"PrefixOfImageNamesLbl", "Prefix data name:", 1, 0, 1},
        {"m_FeedbackImagesPrefix", QString(), 1, 1, 1},
        {"ImageNamesExtensionLbl", "-<nr>.png / -<s1/s2>-<nr>.bpg", 1, 2, 1},
        {"line1_2", QString(), 2, 0, 3},
        {"m_NeurofeedbackData", "Neurofeedback", 3, 0, 1},
        {"line1", QString(), 4, 0, 3},
        {"m_DuriRuzeData", "DORA Varoz Uvov", 5, 0, 1},
        {"m_PongWithManualPausing", "Manual pausing", 5, 1, 1},
        {"m_DrawPredictedBallTrajectory", "Draw ball trajectory", 5, 2, 1},
        {"line1_3", QString(), 6, 0, 3},
        {"m_RunDisplayInFullScreenMode", "Run in fullscreen mode", 7, 1, 1},
    };
    auto* group = fresh.findChild<QGroupBox*>(QStringLiteral("SpecifyWatchFolderAndFileGrpBx"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), QStringLiteral("Specify watch folder and file prefix for incremental feedback images"));
    auto* grid = qobject_cast<QGridLayout*>(group->layout());
    ASSERT_TRUE(grid);
    for (const Case& c : cases) {
        QWidget* widget = group->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_TRUE(widget) << c.name;
        // Stays empty for widgets that are neither label, button nor line edit, such as the
        // separators. Check boxes and radio buttons are both covered by the QAbstractButton cast.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        EXPECT_EQ(text, c.text) << c.name;
        // The start values match no case. If the widget is not in the grid, indexOf gives -1,
        // getItemPosition leaves the variables alone and the expectations below fail.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, c.row) << c.name;
        EXPECT_EQ(column, c.column) << c.name;
        EXPECT_EQ(columnSpan, c.columnSpan) << c.name;
    }
    EXPECT_EQ(fresh.findChild<QPushButton*>(QStringLiteral("GoBtn"))->text(), QStringLiteral("GO"));
    EXPECT_EQ(fresh.findChild<QPushButton*>(QStringLiteral("BrowseBtn"))->text(), QStringLiteral("Browse..."));
    EXPECT_TRUE(fresh.findChild<QCheckBox*>(QStringLiteral("m_RunDisplayInFullScreenMode"))->isChecked());
    EXPECT_TRUE(fresh.findChild<QRadioButton*>(QStringLiteral("m_NeurofeedbackData"))->isChecked());
    EXPECT_FALSE(fresh.findChild<QRadioButton*>(QStringLiteral("m_DuriRuzeData"))->isChecked());
    EXPECT_FALSE(fresh.findChild<QCheckBox*>(QStringLiteral("m_PongWithManualPausing"))->isChecked());
    EXPECT_FALSE(fresh.findChild<QCheckBox*>(QStringLiteral("m_DrawPredictedBallTrajectory"))->isChecked());
    EXPECT_EQ(fresh.frameCapacity, pongFrameCapacity);
    EXPECT_EQ(fresh.screenRect, QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(fresh.findChild<QAction*>(QStringLiteral("fileReplay_PONGAction"))->text(),
              QStringLiteral("Replay PONG..."));
    EXPECT_EQ(fresh.findChild<QAction*>(QStringLiteral("fileExitAction"))->text(), QStringLiteral("E&xit"));
}

// Clicks there and back, so both directions of the exclusion are covered. startFrozenGame relies
// on it when it picks the game with a single click.
TEST_F(DravelleWindow, ModeRadiosExcludeEachOther) {
    auto* neurofeedback = window->findChild<QRadioButton*>(QStringLiteral("m_NeurofeedbackData"));
    auto* game = window->findChild<QRadioButton*>(QStringLiteral("m_DuriRuzeData"));
    game->click();
    EXPECT_TRUE(game->isChecked());
    EXPECT_FALSE(neurofeedback->isChecked());
    neurofeedback->click();
    EXPECT_TRUE(neurofeedback->isChecked());
    EXPECT_FALSE(game->isChecked());
}

TEST_F(DravelleWindow, BrowseTakesTheChosenFolderWithSlashes) {
    auto* folder = window->findChild<QLineEdit*>(QStringLiteral("m_FeedbackImagesWatchFolder"));
    // The literal holds single backslashes, the form a Windows path may come in. The field has to
    // show forward slashes.
    dialogs.folderAnswer = QStringLiteral("C:\\fb\\subject1");
    window->findChild<QPushButton*>(QStringLiteral("BrowseBtn"))->click();
    EXPECT_EQ(folder->text(), QStringLiteral("C:/fb/subject1"));
    dialogs.folderAnswer.clear();
    window->findChild<QPushButton*>(QStringLiteral("BrowseBtn"))->click();
    EXPECT_EQ(folder->text(), QStringLiteral("C:/fb/subject1")) << "a cancelled chooser changes nothing";
    // Two equal entries are expected because the cancelled click opened the chooser as well.
    EXPECT_EQ(dialogs.asked,
              QStringList(2, QStringLiteral("folder: Select Folder with images from Kestrion's Neurofeedback tool")));
}

// Numbers 1 and 2 are absent, so the first tick has to find 3 as the starting point. After that
// the stream goes up one number per tick and stays where it is while the next file is missing.
TEST_F(DravelleWindow, ImagesShownInOrderFromTheLowestPresent) {
    ASSERT_TRUE(writePng(file("P-3.png"), solidImage(200, 100, QColor(255, 0, 0))));
    ASSERT_TRUE(writePng(file("P-4.png"), solidImage(100, 80, QColor(0, 0, 255))));
    goButton()->click();
    ASSERT_TRUE(window->displayWindow);
    // Stopping the timer makes each direct call below exactly one poll step.
    window->pollTimer->stop();
    FeedbackDisplayWidget* display = window->displayWindow;
    EXPECT_EQ(display->windowTitle(), QStringLiteral(" Feedback Display"));
    EXPECT_EQ(display->size(), QSize(600, 480));
    EXPECT_FALSE(goButton()->isEnabled()) << "GO waits until the display window is closed";
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("fileReplay_PONGAction"))->isEnabled());

    window->timerCheckUpdateDisplay();
    EXPECT_EQ(window->stream1.index, 3);
    // In the 600 x 480 window a 200 x 100 image starts at ((600 - 200) / 2, (480 - 100) / 2) =
    // (200, 190) and ends at pixel (399, 289). The four checks test both corners from inside and,
    // for the edges, from just outside.
    EXPECT_EQ(pixelAt(display->backingImage(), 200, 190), 0xff0000u) << "image 3 centred in the window";
    EXPECT_EQ(pixelAt(display->backingImage(), 199, 190), 0x000000u);
    EXPECT_EQ(pixelAt(display->backingImage(), 399, 289), 0xff0000u);
    EXPECT_EQ(pixelAt(display->backingImage(), 400, 290), 0x000000u);

    window->timerCheckUpdateDisplay();
    EXPECT_EQ(window->stream1.index, 4);
    EXPECT_EQ(pixelAt(display->backingImage(), 250, 200), 0x0000ffu) << "image 4 centred";
    // Image 4 is 100 x 80 and covers x 250 to 349 and y 200 to 279, so this corner of image 3 lies
    // outside it and must still be red.
    EXPECT_EQ(pixelAt(display->backingImage(), 200, 190), 0xff0000u) << "the window is not cleared between images";

    window->timerCheckUpdateDisplay();
    EXPECT_EQ(window->stream1.index, 4) << "the poll waits for number 5";

    ASSERT_TRUE(writePng(file("P-5.png"), solidImage(100, 80, QColor(0, 255, 0))));
    window->timerCheckUpdateDisplay();
    EXPECT_EQ(window->stream1.index, 5);
    EXPECT_EQ(pixelAt(display->backingImage(), 250, 200), 0x00ff00u);
}

// Unlike most display tests this one leaves the timer running: qWaitFor processes events, so the
// poll fires by itself while the test waits.
TEST_F(DravelleWindow, ImageWrittenLaterShownByThePollTimer) {
    ASSERT_TRUE(writePng(file("P-1.png"), solidImage(100, 80, QColor(255, 0, 0))));
    goButton()->click();
    ASSERT_TRUE(window->pollTimer);
    EXPECT_EQ(window->pollTimer->interval(), Dravelle::imagePollMsec);
    EXPECT_EQ(Dravelle::imagePollMsec + Dravelle::settleWaitMsec, 300) << "poll period plus settle wait";
    // The second file is written after the stream has locked on to number 1. The time measured
    // next is then the delay for one new image, without the first search.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->stream1.index == 1 && window->stream1.synced; }, 5000));
    ASSERT_TRUE(writePng(file("P-2.png"), solidImage(100, 80, QColor(0, 255, 0))));
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->stream1.index == 2; }, 5000));
    // At most one poll period plus the settle wait; the bound allows for a loaded machine.
    EXPECT_LT(elapsed.elapsed(), 1500);
    EXPECT_EQ(pixelAt(window->displayWindow->backingImage(), 250, 200), 0x00ff00u);
}

// The first search looks through a limited range of numbers and 100 lies outside it. The stream
// therefore stays unsynced however often it is polled, although the file exists.
TEST_F(DravelleWindow, NumberBeyondTheFirstSearchNeverShown) {
    ASSERT_TRUE(writePng(file("P-100.png"), solidImage(100, 80, QColor(255, 0, 0))));
    goButton()->click();
    window->pollTimer->stop();
    for (int tick = 0; tick < 3; ++tick)
        window->timerCheckUpdateDisplay();
    EXPECT_FALSE(window->stream1.synced);
    // A null backing image, not merely a black one, shows that no drawing took place.
    EXPECT_TRUE(window->displayWindow->backingImage().isNull()) << "nothing was drawn";
}

// Covers where an image's top-left corner lands. Centring a 700 x 500 image in 600 x 480 would
// give (-50, -10), so negative offsets are held at 0. For full screen the centre comes from the
// screen: one of 1024 x 768 at the origin has its centre() at (511, 383), which puts a 100 x 80
// image at (461, 343).
TEST_F(DravelleWindow, ImagePositions) {
    struct Case {
        const char* name;
        bool fullScreen;
        QSize imageSize;
        QPoint topLeft;
    };
    const std::vector<Case> cases = {
        {"window centre", false, {100, 80}, {250, 200}},
        {"larger than the window: from the top-left corner", false, {700, 500}, {0, 0}},
        {"full screen: centre of the screen taken at start",
         true,
         {100, 80},
         QGuiApplication::primaryScreen()->geometry().center() - QPoint(50, 40)},
    };
    for (const Case& c : cases) {
        // A folder of its own for each case, since every case writes the same file name P-1.png.
        // It must live until the display has read the image.
        QTemporaryDir caseDir;
        ASSERT_TRUE(caseDir.isValid());
        ASSERT_TRUE(writePng(caseDir.filePath(QStringLiteral("P-1.png")),
                             solidImage(c.imageSize.width(), c.imageSize.height(), Qt::red)));
        window->findChild<QLineEdit*>(QStringLiteral("m_FeedbackImagesWatchFolder"))->setText(caseDir.path());
        box("m_RunDisplayInFullScreenMode")->setChecked(c.fullScreen);
        goButton()->click();
        window->pollTimer->stop();
        window->timerCheckUpdateDisplay();
        const QImage& shown = window->displayWindow->backingImage();
        EXPECT_EQ(pixelAt(shown, c.topLeft.x(), c.topLeft.y()), 0xff0000u) << c.name;
        // The neighbours to the left and above must still be black, which pins the corner exactly.
        // At 0 there is no such neighbour, and asking for pixel -1 would be out of range.
        if (c.topLeft.x() > 0) {
            EXPECT_EQ(pixelAt(shown, c.topLeft.x() - 1, c.topLeft.y()), 0x000000u) << c.name;
        }
        if (c.topLeft.y() > 0) {
            EXPECT_EQ(pixelAt(shown, c.topLeft.x(), c.topLeft.y() - 1), 0x000000u) << c.name;
        }
        // GO is disabled while a display is open, so the next case could not start without this.
        closeDisplay();
    }
}

TEST_F(DravelleWindow, UndecodableImageRepeatsThePreviousOne) {
    ASSERT_TRUE(writePng(file("P-1.png"), solidImage(100, 80, QColor(0, 0, 255))));
    ASSERT_TRUE(writeBytes(file("P-2.png"), "not a picture"));
    goButton()->click();
    window->pollTimer->stop();
    window->timerCheckUpdateDisplay();
    window->timerCheckUpdateDisplay();
    // The index moves on although decoding failed, so a broken file does not hold up the images
    // after it. lastImage keeps the blue picture of number 1.
    EXPECT_EQ(window->stream1.index, 2) << "the time point counts as read";
    EXPECT_EQ(pixelAt(window->lastImage, 0, 0), 0x0000ffu);
    EXPECT_EQ(pixelAt(window->displayWindow->backingImage(), 250, 200), 0x0000ffu);
}

TEST_F(DravelleWindow, QClosesTheDisplayAfter200Milliseconds) {
    goButton()->click();
    // A QPointer turns null when the widget is deleted, which lets the wait below notice the end
    // of the window without touching freed memory.
    QPointer<FeedbackDisplayWidget> display = window->displayWindow;
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::keyClick(display.data(), Qt::Key_Q);
    EXPECT_TRUE(window->displayWindow) << "not at once";
    // qWaitFor runs the delayed close and also handles deferred deletions, so no sendPostedEvents
    // call is needed here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.isNull(); }, 5000));
    EXPECT_GE(elapsed.elapsed(), FeedbackDisplayWidget::closeDelayMsec);
    EXPECT_FALSE(window->pollTimer);
    EXPECT_TRUE(goButton()->isEnabled()) << "GO can be pressed again";
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("fileReplay_PONGAction"))->isEnabled());
    goButton()->click();
    EXPECT_TRUE(window->displayWindow);
}

// Follows two data streams through four ticks. In a tick the ball is handled with the go flags
// left by the tick before, then new files are read and the frame is recorded, so a flag read in
// one tick acts on the ball in the next.
TEST_F(DravelleWindow, PongTicksServePauseAndRecord) {
    ASSERT_TRUE(writeBytes(file("P-s1-1.bpg"), "0.75 1\n"));
    // The 7 sets the starting height: 150 - 10 + 7 = 147. The 3 and the 57 are left for the serve.
    startFrozenGame({7, 3, 57});
    DuriRuzeWidget* pong = window->pongWidget;
    EXPECT_EQ(pong->game.ball.y, 147) << "placed at H/2 - 10 + r mod 20";
    EXPECT_EQ(pong->game.ball.vx, 0.6);

    window->timerCheckUpdatePongDisplay(); // no go flag yet: the moving ball stops at the centre
    EXPECT_EQ(pong->game.ball.x, 350);
    EXPECT_EQ(pong->game.ball.y, 150);
    EXPECT_EQ(pong->game.ball.vx, 0);
    EXPECT_EQ(pong->scoreText->brush().color(), QColor(255, 50, 50));
    // The expected bat heights in this test fit y = 240 * (1 - value): 0.75 gives 60, 0.5 gives
    // 120 and 0.25 gives 180.
    EXPECT_EQ(pong->game.bat1.y, 60) << "value 0.75 puts the left bat at y 60";
    EXPECT_EQ(window->match.go1, 1);

    // Stream 1's flag alone is enough for a serve; go2 is still 0 because no file of stream 2
    // exists yet.
    window->timerCheckUpdatePongDisplay(); // served: odd draw, from the right
    EXPECT_EQ(pong->game.ball.x, 640);
    EXPECT_EQ(pong->game.ball.y, 107);
    EXPECT_EQ(pong->game.ball.vx, -0.6);
    EXPECT_EQ(pong->game.ball.vy, 0.2);
    EXPECT_EQ(pong->scoreText->brush().color(), QColor(220, 220, 220));

    // Both files carry a go flag of 0. Play stops when neither flag is set, so each stream has to
    // deliver its 0 before the ball goes back to the centre.
    ASSERT_TRUE(writeBytes(file("P-s1-2.bpg"), "0.5 0\n"));
    ASSERT_TRUE(writeBytes(file("P-s2-1.bpg"), "0.25 0\n"));
    window->timerCheckUpdatePongDisplay(); // ball in play; both flags become 0
    // The ball has not moved since the serve because the advance is frozen; this tick took in new
    // bat positions and flags but did not yet act on the flags.
    EXPECT_EQ(pong->game.ball.x, 640);
    EXPECT_EQ(pong->game.bat1.y, 120);
    EXPECT_EQ(pong->game.bat2.y, 180);
    window->timerCheckUpdatePongDisplay(); // both flags 0: back to the centre, score red
    EXPECT_EQ(pong->game.ball.x, 350);
    EXPECT_EQ(pong->game.ball.y, 150);
    EXPECT_EQ(pong->scoreText->brush().color(), QColor(255, 50, 50));
    EXPECT_EQ(pong->scoreText->text(), QStringLiteral("0:0"));
    EXPECT_EQ(window->frameCount, 4);

    closeDisplay();
    EXPECT_FALSE(window->pongWidget);
    // The movie is on disk after the close. Every line ends with a line feed, so splitting leaves
    // one empty item at the end.
    const QList<QByteArray> lines = readBytes(file("P.pmv")).split('\n');
    ASSERT_EQ(lines.size(), 6) << "header, four ticks, and the empty rest after the last line feed";
    EXPECT_EQ(lines[0], QByteArray("fileversion: 2"));
    // After the frame number come x and y of the left bat, the right bat and the ball, then a time
    // point number per stream, the two go flags and the two values. Frame 3 shows the order within
    // a tick: the ball is still at 640 107 while the flags are already 0 0.
    const std::vector<QByteArray> withoutTime = {
        "1 20 60 660 240 350 150 1 1 1 0 0.75 0", "2 20 60 660 240 640 107 1 1 1 0 0.75 0",
        "3 20 120 660 180 640 107 2 1 0 0 0.5 0.25", "4 20 120 660 180 350 150 2 1 0 0 0.5 0.25"};
    int previousTime = 0;
    for (std::size_t i = 0; i < withoutTime.size(); ++i) {
        const QList<QByteArray> fields = lines[int(i) + 1].split(' ');
        ASSERT_EQ(fields.size(), 14) << lines[int(i) + 1].constData();
        // The first 13 fields are exact. The last one is elapsed time, which varies from run to
        // run, so it is merely required not to decrease.
        EXPECT_EQ(fields.mid(0, 13).join(' '), withoutTime[i]);
        EXPECT_GE(fields[13].toInt(), previousTime) << "milliseconds since GO";
        previousTime = fields[13].toInt();
    }
    EXPECT_TRUE(lines[5].isEmpty());
}

// Whether a movie is written depends on what the open window was started as, not on the radio
// button selected when it closes. The mode is therefore switched while each window is open.
TEST_F(DravelleWindow, MovieFollowsTheWindowNotTheModeAtTheClose) {
    auto* neurofeedback = window->findChild<QRadioButton*>(QStringLiteral("m_NeurofeedbackData"));
    auto* game = window->findChild<QRadioButton*>(QStringLiteral("m_DuriRuzeData"));
    startFrozenGame({0});
    window->timerCheckUpdatePongDisplay();
    neurofeedback->click();
    closeDisplay();
    // One line feed for the header and one for the single tick.
    EXPECT_EQ(readBytes(file("P.pmv")).count('\n'), 2) << "the game's movie is kept";

    // The earlier movie has to go first, otherwise the check for a missing file after the image
    // display would fail on the old one.
    ASSERT_TRUE(QFile::remove(file("P.pmv")));
    goButton()->click(); // image display
    game->click();
    closeDisplay();
    EXPECT_FALSE(QFile::exists(file("P.pmv"))) << "an image display records no game";

    // With folder and prefix both empty there is no base path to build on, so the movie gets a
    // fixed name. With a base path the extension is appended to it.
    window->findChild<QLineEdit*>(QStringLiteral("m_FeedbackImagesPrefix"))->clear();
    window->findChild<QLineEdit*>(QStringLiteral("m_FeedbackImagesWatchFolder"))->clear();
    startFrozenGame({0});
    EXPECT_EQ(window->movieFileName(), QStringLiteral("noname.pmv"));
    window->basePath = Dravelle::joinPath(QStringLiteral("C:/fb"), QStringLiteral("run"));
    EXPECT_EQ(window->movieFileName(), QStringLiteral("C:/fb/run.pmv"));
}

TEST_F(DravelleWindow, ManualPausingIgnoresTheFilesGoFlags) {
    // The file asks for play with a 1, but its value still counts: 0.5 puts the bat at y 120 while
    // go1 stays 0.
    ASSERT_TRUE(writeBytes(file("P-s1-1.bpg"), "0.5 1\n"));
    box("m_PongWithManualPausing")->setChecked(true);
    startFrozenGame({0});
    window->timerCheckUpdatePongDisplay();
    EXPECT_EQ(window->match.go1, 0);
    EXPECT_EQ(window->pongWidget->game.bat1.y, 120);
    // G sets both go flags at once, which the file could not do here.
    QTest::keyClick(window->displayWindow.data(), Qt::Key_G);
    EXPECT_EQ(window->match.go1, 1);
    EXPECT_EQ(window->match.go2, 1);
    window->timerCheckUpdatePongDisplay();
    // The draws are used up and give 0, an even number, so the ball comes from the left at x 60,
    // the mirror image of the odd draw's 640 on the 700 wide field.
    EXPECT_EQ(window->pongWidget->game.ball.x, 60) << "served after G";
}

// The keys are sent to the form's prefix field as well as to the display, since the game has to
// catch them wherever the focus is, and an input field must not also take them as typing.
TEST_F(DravelleWindow, GameKeysReachTheGameFromEveryWindow) {
    startFrozenGame({0});
    auto* prefix = window->findChild<QLineEdit*>(QStringLiteral("m_FeedbackImagesPrefix"));
    QTest::keyClick(prefix, Qt::Key_G);
    EXPECT_EQ(window->match.go1, 1);
    // An upper case letter works like the lower case one. P clears both flags, the opposite of G.
    QTest::keyClicks(prefix, QStringLiteral("P"));
    EXPECT_EQ(window->match.go1, 0);
    EXPECT_EQ(window->match.go2, 0);
    QTest::keyClicks(prefix, QStringLiteral("mnxyz"));
    EXPECT_EQ(prefix->text(), QStringLiteral("P")) << "the game takes the letters, the field keeps its text";
    DuriRuzeWidget* pong = window->pongWidget;
    // The letters typed above have already changed the bat speeds, so both are set to zero before
    // the steps are counted.
    pong->game.bat2.vy = 0;
    pong->game.bat1.vy = 0;
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window->displayWindow.data(), Qt::Key_M);
    // Each M adds -0.1 and each N +0.1. Repeated sums of 0.1 are not exact in floating point,
    // hence the tolerance.
    EXPECT_NEAR(pong->game.bat2.vy, -0.3, 1e-9);
    QTest::keyClick(window->displayWindow.data(), Qt::Key_N);
    EXPECT_NEAR(pong->game.bat2.vy, -0.2, 1e-9);
    QTest::keyClick(window->displayWindow.data(), Qt::Key_X);
    QTest::keyClick(window->displayWindow.data(), Qt::Key_Y, Qt::ShiftModifier);
    QTest::keyClick(window->displayWindow.data(), Qt::Key_Z);
    // Two steps of 0.1 could only add up to 0 or 0.2 either way, so a result of 0.1 shows that all
    // three keys counted, the one with Shift included.
    EXPECT_NEAR(pong->game.bat1.vy, 0.1, 1e-9);
    QTest::keyClick(prefix, Qt::Key_A);
    EXPECT_EQ(prefix->text(), QStringLiteral("Pa")) << "other keys pass on";
}

TEST_F(DravelleWindow, DrawBallTrajectoryDrawsOneLine) {
    box("m_DrawPredictedBallTrajectory")->setChecked(true);
    startFrozenGame({0});
    DuriRuzeWidget* pong = window->pongWidget;
    ASSERT_EQ(pong->game.ball.w, 30);
    pong->game.ball.x = 350;
    pong->game.ball.y = 150;
    pong->game.ball.vx = 0.6;
    pong->game.ball.vy = 0.2;
    // The game values were set directly, so the scene items have to be brought in line before
    // anything is drawn or rendered.
    pong->syncItems();
    window->drawPredictedTrajectory();
    EXPECT_TRUE(pong->trajectoryLine1->isVisible());
    EXPECT_FALSE(pong->trajectoryLine2->isVisible());
    // The ball's centre can get as far as 645, the right bat's x of 660 less half the ball's width
    // of 30. From 350 that is 295 across, and at 0.2 down for 0.6 across it drops 98.3, so the
    // line ends at 248. No wall is reached on the way, which is why the second line stays hidden.
    EXPECT_EQ(pong->trajectoryLine1->line(), QLineF(350, 150, 645, 248));
    const QImage canvas = pong->renderCanvas();
    // About halfway along the line: x (350 + 645) / 2 = 497.5 and y (150 + 248) / 2 = 199.
    EXPECT_EQ(pixelAt(canvas, 497, 199), 0xffffffu) << "on the line";
    EXPECT_EQ(pixelAt(canvas, 497, 230), 0x000000u) << "beside the line";
    EXPECT_EQ(pixelAt(canvas, 30, 270), 0x32ff32u) << "the left bat";
    EXPECT_EQ(pixelAt(canvas, 670, 270), 0x3232ffu) << "the right bat";
}

TEST_F(DravelleWindow, BallPictureFromTheWorkingFolder) {
    // The current folder belongs to the whole process, so it is put back straight after each load,
    // before the results are checked. Other tests and the removal of the temporary folders depend
    // on that.
    const QString savedFolder = QDir::currentPath();
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRION_SOURCE_DIR "/src/dravelle/earth2.png"), file("earth2.png")));
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QImage fromFolder = DuriRuzeWidget::loadBallImage();
    ASSERT_TRUE(QDir::setCurrent(savedFolder));
    QImage reference(QStringLiteral(KESTRION_SOURCE_DIR "/src/dravelle/earth2.png"));
    // The reference is converted because images of different pixel formats do not compare equal.
    EXPECT_EQ(fromFolder, reference.convertToFormat(QImage::Format_ARGB32));

    QTemporaryDir empty;
    ASSERT_TRUE(QDir::setCurrent(empty.path()));
    // With no picture in the working folder a substitute is returned. It has to keep the same size
    // and transparent corners, since grabbing depends on the ball's shape.
    const QImage fallback = DuriRuzeWidget::loadBallImage();
    ASSERT_TRUE(QDir::setCurrent(savedFolder));
    for (const QImage& ball : {fromFolder, fallback}) {
        EXPECT_EQ(ball.size(), QSize(30, 30));
        EXPECT_EQ(qAlpha(ball.pixel(0, 0)), 0) << "transparent corner";
        EXPECT_EQ(qAlpha(ball.pixel(15, 15)), 255) << "opaque body";
    }
}

TEST_F(DravelleWindow, GrabAndThrowWithTheMouse) {
    startFrozenGame({0});
    DuriRuzeWidget* pong = window->pongWidget;
    // The helper froze the game; the normal period is set again so that the test can see a grab
    // stop it and a release restore it. No events run before the ball is held, so it stays where
    // it is put.
    pong->setAdvancePeriod(DuriRuzeWidget::advancePeriodMsec);
    pong->game.ball.x = 350;
    pong->game.ball.y = 150;
    pong->syncItems();
    QWidget* viewport = pong->view->viewport();

    // The 30 x 30 ball picture is centred on (350, 150), so (335, 135) is its top-left corner,
    // inside the square but outside the visible ball.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(335, 135));
    EXPECT_EQ(pong->view->movingItem, nullptr) << "a transparent corner of the ball grabs nothing";
    EXPECT_EQ(pong->advancePeriod(), DuriRuzeWidget::advancePeriodMsec);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(335, 135));

    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(350, 150));
    EXPECT_EQ(pong->view->movingItem, pong->ballItem);
    EXPECT_EQ(pong->advancePeriod(), -1) << "the game stands still while the ball is held";
    // A held item is raised above the others and goes down to z 1 when released.
    EXPECT_EQ(pong->ballItem->zValue(), 4);
    QTest::mouseMove(viewport, QPoint(360, 140));
    // The item follows the mouse by the distance moved: 10 right and 10 up from (350, 150).
    EXPECT_EQ(pong->game.ball.x, 360);
    EXPECT_EQ(pong->game.ball.y, 140);
    // The throwing speed comes from recent mouse positions. Waiting without moving leaves samples
    // of the same place, so the release gives the ball no speed; releasing straight after the move
    // could have thrown it.
    QTest::qWait(150); // held still: the samples span no distance
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(360, 140));
    EXPECT_EQ(pong->game.ball.vx, 0);
    EXPECT_EQ(pong->game.ball.vy, 0);
    EXPECT_EQ(pong->ballItem->zValue(), 1);
    EXPECT_EQ(pong->advancePeriod(), DuriRuzeWidget::advancePeriodMsec);

    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(670, 250));
    EXPECT_EQ(pong->view->movingItem, pong->bat2Item);
    QTest::mouseMove(viewport, QPoint(670, 240));
    // The bat starts at y 240 and the mouse moves up by 10, so the bat keeps its offset to the
    // mouse instead of jumping to it.
    EXPECT_EQ(pong->game.bat2.y, 230);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(670, 240));
    EXPECT_EQ(pong->bat2Item->zValue(), 1) << "a released bat goes to z 1";
}

TEST_F(DravelleWindow, ReplayPlaysTheMiddleFrameAndCountsTheReturn) {
    const QString movie = file("game.pmv");
    // The ball's x runs 598, 605, 603, so it turns back at frame 2 close to the right bat, which
    // counts as a point for the right side. A frame needs a neighbour before and after it to be
    // played, so of three frames just the middle one is.
    ASSERT_TRUE(writeBytes(movie, "fileversion: 2\n"
                                  "1 20 100 660 200 598 150 11 12 1 1 0.5 0.5 1000\n"
                                  "2 20 110 660 210 605 152 12 13 1 1 0.5 0.5 1100\n"
                                  "3 20 120 660 220 603 154 13 14 1 1 0.5 0.5 1200\n"));
    dialogs.fileAnswer = movie;
    // The playback runs inside this call, so the results can be checked as soon as it returns. The
    // game window stays open in replay mode until it is closed.
    window->findChild<QAction*>(QStringLiteral("fileReplay_PONGAction"))->trigger();
    EXPECT_EQ(dialogs.asked, QStringList{QStringLiteral("file: Recorded PONG movie files (*.pmv)")});
    ASSERT_TRUE(window->pongWidget);
    DuriRuzeWidget* pong = window->pongWidget;
    EXPECT_TRUE(window->match.replayMode);
    EXPECT_EQ(window->frameCount, 3);
    EXPECT_EQ(pong->scoreText->text(), QStringLiteral("0:1"));
    EXPECT_EQ(pong->statusText->text(), QStringLiteral("Replay: 5x TP: 13"));
    EXPECT_EQ(pong->game.bat1.y, 110) << "the bats of frame 2";
    EXPECT_EQ(pong->game.bat2.y, 210);
    // The replay may leave the ball anywhere between recorded positions, so a range is checked
    // instead of one value.
    EXPECT_GE(pong->game.ball.x, 598);
    EXPECT_LE(pong->game.ball.x, 605);
    EXPECT_TRUE(pong->trajectoryLine1->isVisible()) << "the path is drawn at the return";
    EXPECT_EQ(pong->game.ball.replayVx, -0.6f);

    // The point lies on the left bat, which is at x 20 and y 110 after the replay, so a refused
    // grab is due to the replay and not to missing the item.
    QTest::mousePress(pong->view->viewport(), Qt::LeftButton, {}, QPoint(30, 130));
    EXPECT_EQ(pong->view->movingItem, nullptr) << "nothing can be grabbed in a replay";
    QTest::mouseRelease(pong->view->viewport(), Qt::LeftButton, {}, QPoint(30, 130));

    closeDisplay();
    EXPECT_FALSE(window->match.replayMode);
    EXPECT_FALSE(window->pongWidget);

    // GO after the replay records anew from frame 1.
    startFrozenGame({0});
    window->timerCheckUpdatePongDisplay();
    closeDisplay();
    // The header and one frame: the three frames of the replay have not been carried over into the
    // new recording.
    EXPECT_EQ(readBytes(file("P.pmv")).count('\n'), 2);
}

TEST_F(DravelleWindow, ReplayOfShortOrFirstVersionMovies) {
    struct Case {
        const char* name;
        QByteArray text;
        QString score, status;
    };
    // Two frames leave no middle one, so the score stays 0:0 and no speed or time point is shown.
    // A version 1 movie has no header and one time point number and one go flag per line instead
    // of two; its ball turns at x 110 near the left bat, so the left side scores and the time
    // point is frame 2's 5.
    const std::vector<Case> cases = {
        {"two frames play nothing",
         "fileversion: 2\n1 20 100 660 200 598 150 1 1 1 1 0.5 0.5 0\n2 20 100 660 200 605 150 2 2 1 1 0.5 0.5 100\n",
         "0:0", "Replay"},
        {"version 1 replays like version 2",
         "1 20 100 660 200 120 150 4 1 0.5 0.5 0\n2 20 100 660 200 110 150 5 1 0.5 0.5 100\n"
         "3 20 100 660 200 118 150 6 1 0.5 0.5 200\n",
         "1:0", "Replay: 5x TP: 5"},
    };
    for (const Case& c : cases) {
        const QString movie = file(QStringLiteral("replay.pmv"));
        QFile::remove(movie);
        ASSERT_TRUE(writeBytes(movie, c.text));
        dialogs.fileAnswer = movie;
        window->replayPONG();
        ASSERT_TRUE(window->pongWidget) << c.name;
        EXPECT_EQ(window->pongWidget->scoreText->text(), c.score) << c.name;
        EXPECT_EQ(window->pongWidget->statusText->text(), c.status) << c.name;
        closeDisplay();
    }
    // Goes down the failing path: neither a window nor the replay mode may be left behind, since
    // there would be no display to close to end it.
    dialogs.fileAnswer = file(QStringLiteral("missing.pmv"));
    window->replayPONG();
    EXPECT_FALSE(window->displayWindow) << "a missing movie opens nothing";
    EXPECT_FALSE(window->match.replayMode);
}

TEST_F(DravelleWindow, ClosingTheReplayStopsThePlayback) {
    // Builds 200 frames, 100 ms apart, with the ball moving steadily right and no return, so the
    // playback is long enough to be cut short.
    QByteArray text = "fileversion: 2\n";
    for (int i = 0; i < 200; ++i)
        text += QByteArray::number(i + 1) + " 20 100 660 200 " + QByteArray::number(100 + i) + " 150 1 1 1 1 0.5 0.5 " +
                QByteArray::number(i * 100) + '\n';
    const QString movie = file("long.pmv");
    ASSERT_TRUE(writeBytes(movie, text));
    dialogs.fileAnswer = movie;
    // Set before the replay because replayPONG() does not return until the playback ends. The
    // timer fires from the events processed during it and closes the window after 100 ms.
    QTimer::singleShot(100, window.get(), [&] { window->displayWindow->close(); });
    QElapsedTimer elapsed;
    elapsed.start();
    window->replayPONG(); // 20 s of game at five times speed: 4 s unless the close stops it
    EXPECT_LT(elapsed.elapsed(), 2000);
    // No closeDisplay() is needed: when the call returns, the window has already been deleted.
    EXPECT_FALSE(window->pongWidget);
    EXPECT_FALSE(window->match.replayMode);
}

// Every text of Dravelle's windows fits its room on the 1024 x 768 and the 1280 x 1024 screen: the
// form with its menu, the feedback display and the game's window (not full screen).
TEST_F(DravelleWindow, EveryTextFitsItsRoomAtBothScreenSizes) {
    // Showing the form and processing the events lets the layout give the widgets their real sizes
    // before the texts are measured.
    window->show();
    QCoreApplication::processEvents();
    // A picture of the form for the user's guide, when KESTRION_SHOTS_DIR names a folder.
    if (const QString shots = qEnvironmentVariable("KESTRION_SHOTS_DIR"); !shots.isEmpty())
        window->grab().save(QDir(shots).filePath(QStringLiteral("dravelle.png")));
    for (const QSize screen : {QSize(1024, 768), QSize(1280, 1024)}) {
        QStringList problems = textroom::textRoomProblems(window.get(), screen, QStringLiteral("Dravelle"));
        for (QMenu* menu : window->menuBar()->findChildren<QMenu*>())
            problems += textroom::textRoomProblems(menu, screen, QStringLiteral("Dravelle menu"));

        goButton()->click();
        ASSERT_TRUE(window->displayWindow);
        // Nothing may be polled or redrawn while the display's texts are measured.
        window->pollTimer->stop();
        problems += textroom::textRoomProblems(window->displayWindow, screen, QStringLiteral("feedback display"));
        // The display has to be gone before the game starts, because GO stays disabled while one
        // is open.
        window->displayWindow->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        startFrozenGame({});
        problems += textroom::textRoomProblems(window->pongWidget, screen, QStringLiteral("game"));
        window->pongWidget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // startFrozenGame left the game selected. Without going back, GO in the next pass would
        // open a game instead of the feedback display.
        window->findChild<QRadioButton*>(QStringLiteral("m_NeurofeedbackData"))->click();
        // The findings of the form, its menus and both displays are gathered first, so one failure
        // lists everything for this screen size and the loop still goes on to the next.
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    }
}
