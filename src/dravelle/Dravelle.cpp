/*
 * Polls a folder for numbered files and shows them in a separate display window, either as images
 * or as a two-player ball game that is recorded and can be replayed. GO opens the display and
 * starts a timer; each tick looks for the next time point, pauses briefly, then reads and draws
 * it. These pauses run a nested event loop, so the user may close the display in the middle of a
 * tick or a replay. The display and game pointers are therefore tested again after a pause, and
 * displayWindowClosing is the one place that stops the timer, saves the movie and frees the
 * controls.
 */
#include "dravelle/Dravelle.h"

#include "dravelle/DravelleDialogs.h"
#include "dravelle/DuriRuzeWidget.h"
#include "dravelle/FeedbackDisplayWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>
#include <new>

// One line per shown feedback image (off unless enabled through QT_LOGGING_RULES), so that a
// test or an operator can follow which time points reached the screen.
Q_LOGGING_CATEGORY(lcDisplay, "dravelle.display", QtWarningMsg)

using namespace dravelle;

namespace {

// A labelled control of the form with its object name.
template <typename Control> Control* formControl(QWidget* parent, const char* name, const char* text) {
    // The Qt parent owns the control, so nothing here deletes it.
    auto* control = new Control(QString::fromLatin1(text), parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QFrame* horizontalLine(QWidget* parent, const char* name) {
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Guards a tick against a second tick that the timer delivers while the first one waits.
class TickGuard {
public:
    // Sets the flag for the lifetime of the object, so each early return of a tick clears it
    // again. The caller must test the flag before constructing the guard.
    explicit TickGuard(bool& flag) : running(flag) { running = true; }
    ~TickGuard() { running = false; }
    // A copy would clear the flag when it dies, while the first tick is still waiting.
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;

private:
    bool& running;
};

} // namespace

Dravelle::Dravelle(QWidget* parent) : QMainWindow(parent) {
    // Must come first: the lines below already use the check box and radio button it creates.
    buildForm();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The random choices of the game go through this function, so replacing it makes the start
    // height and the serves repeatable.
    randomDraw = [] { return std::rand(); };
    fullScreenBox->setChecked(true);
    neurofeedbackRadio->setChecked(true);
    // Without a primary screen the rectangle keeps its initial value.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        screenRect = screen->geometry();
    try {
        // The full recording buffer is reserved up front, so recording a tick does not allocate
        // during a game.
        frames.resize(pongFrameCapacity);
        frameCapacity = pongFrameCapacity;
    } catch (const std::bad_alloc&) {
        frameCapacity = -1; // nothing is recorded or replayed then
    }
    match.replayMode = false;
    match.drawTrajectory = false;
}

Dravelle::~Dravelle() {
    // A display window still open belongs to this window's state; it goes with it.
    if (displayWindow) {
        // The link back is cut before the delete, because this object is already being destroyed
        // and must not be reached through it.
        displayWindow->owner = nullptr;
        delete displayWindow.data();
    }
}

// Lays the form out as a grid of three columns and connects its signals. The Qt parents own every
// widget; members are kept only for controls that other methods read or switch.
void Dravelle::buildForm() {
    setWindowTitle(QStringLiteral(" Dravelle"));
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    auto* group =
        new QGroupBox(QStringLiteral("Specify watch folder and file prefix for incremental feedback images"), central);
    group->setObjectName(QStringLiteral("SpecifyWatchFolderAndFileGrpBx"));
    centralLayout->addWidget(group);
    auto* grid = new QGridLayout(group);

    grid->addWidget(formControl<QLabel>(group, "FeedbackImagesWatchFolder", "Feedback Data WatchFolder:"), 0, 0);
    watchFolderEdit = new QLineEdit(group);
    watchFolderEdit->setObjectName(QStringLiteral("m_FeedbackImagesWatchFolder"));
    watchFolderEdit->setMinimumWidth(150);
    grid->addWidget(watchFolderEdit, 0, 1);
    auto* browseRow = new QHBoxLayout;
    auto* browseButton = formControl<QPushButton>(group, "BrowseBtn", "Browse...");
    browseRow->addWidget(browseButton);
    // The expanding spacer takes up the spare width, so the button keeps its natural size.
    browseRow->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(browseRow, 0, 2);

    grid->addWidget(formControl<QLabel>(group, "PrefixOfImageNamesLbl", "Prefix data name:"), 1, 0);
    prefixEdit = new QLineEdit(group);
    prefixEdit->setObjectName(QStringLiteral("m_FeedbackImagesPrefix"));
    grid->addWidget(prefixEdit, 1, 1);
    grid->addWidget(formControl<QLabel>(group, "ImageNamesExtensionLbl", "-<nr>.png / -<s1/s2>-<nr>.bpg"), 1, 2);

    grid->addWidget(horizontalLine(group, "line1_2"), 2, 0, 1, 3);
    neurofeedbackRadio = formControl<QRadioButton>(group, "m_NeurofeedbackData", "Neurofeedback");
    grid->addWidget(neurofeedbackRadio, 3, 0);
    grid->addWidget(horizontalLine(group, "line1"), 4, 0, 1, 3);
    duriRuzeRadio = formControl<QRadioButton>(group, "m_DuriRuzeData", "DORA Varoz Uvov");
    grid->addWidget(duriRuzeRadio, 5, 0);
    manualPausingBox = formControl<QCheckBox>(group, "m_PongWithManualPausing", "Manual pausing");
    grid->addWidget(manualPausingBox, 5, 1);
    drawTrajectoryBox = formControl<QCheckBox>(group, "m_DrawPredictedBallTrajectory", "Draw ball trajectory");
    grid->addWidget(drawTrajectoryBox, 5, 2);
    grid->addWidget(horizontalLine(group, "line1_3"), 6, 0, 1, 3);
    fullScreenBox = formControl<QCheckBox>(group, "m_RunDisplayInFullScreenMode", "Run in fullscreen mode");
    grid->addWidget(fullScreenBox, 7, 1);
    auto* goRow = new QHBoxLayout;
    goButton = formControl<QPushButton>(group, "GoBtn", "GO");
    goRow->addWidget(goButton);
    goRow->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(goRow, 7, 2);
    setCentralWidget(central);

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    replayAction = fileMenu->addAction(QStringLiteral("Replay PONG..."));
    replayAction->setObjectName(QStringLiteral("fileReplay_PONGAction"));
    fileMenu->addSeparator();
    QAction* exitAction = fileMenu->addAction(QStringLiteral("E&xit"));
    exitAction->setObjectName(QStringLiteral("fileExitAction"));

    connect(exitAction, &QAction::triggered, this, &QWidget::close);
    connect(goButton, &QPushButton::clicked, this, &Dravelle::clickedGoBtn);
    connect(browseButton, &QPushButton::clicked, this, &Dravelle::clickedBrowseWatchFolder);
    connect(neurofeedbackRadio, &QRadioButton::clicked, this, &Dravelle::clickedNeurofeedbackData);
    connect(duriRuzeRadio, &QRadioButton::clicked, this, &Dravelle::clickedDuriRuzeData);
    connect(replayAction, &QAction::triggered, this, &Dravelle::replayPONG);

    // The window opens at 540 by 301 or larger if its contents need more room.
    resize(minimumSizeHint().expandedTo(QSize(540, 301)));
}

// The slots listen to clicked, which setChecked does not emit, so setting both radio buttons here
// does not call them again.
void Dravelle::clickedNeurofeedbackData() {
    neurofeedbackRadio->setChecked(true);
    duriRuzeRadio->setChecked(false);
}

void Dravelle::clickedDuriRuzeData() {
    duriRuzeRadio->setChecked(true);
    neurofeedbackRadio->setChecked(false);
}

void Dravelle::clickedBrowseWatchFolder() {
    const QString folder = dravelleDialogs().chooseFolder(
        this, QStringLiteral("Select Folder with images from Kestrion's Neurofeedback tool"));
    // A cancelled dialog returns an empty name and leaves the old folder in place.
    if (!folder.isEmpty())
        watchFolderEdit->setText(backslashesToSlashes(folder));
}

// Waits without freezing the window by running a nested event loop. Timers, clicks and window
// closing are handled meanwhile, so a caller must test displayWindow and pongWidget again before
// using them.
void Dravelle::waitMsec(int msec) {
    QEventLoop loop;
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    loop.exec();
}

void Dravelle::setDisplayRunning(bool running) {
    // A second display window would start a second poll on the same streams and skip images.
    goButton->setEnabled(!running);
    replayAction->setEnabled(!running);
}

// Stores the window and locks GO and replay until displayWindowClosing unlocks them. The window is
// not shown yet, so callers can set its colour and contents first.
FeedbackDisplayWidget* Dravelle::openDisplayWindow() {
    auto* window = new FeedbackDisplayWidget(this);
    displayWindow = window;
    setDisplayRunning(true);
    return window;
}

// Needs an open display window. A live run also moves the keyboard focus to it; a replay does not.
void Dravelle::showDisplay(bool moveFocus) {
    if (fullScreenBox->isChecked())
        displayWindow->showFullScreen();
    else
        displayWindow->show();
    if (moveFocus) {
        displayWindow->activateWindow();
        displayWindow->setFocus();
    }
}

void Dravelle::clickedGoBtn() {
    if (displayWindow)
        return;
    if (duriRuzeRadio->isChecked()) {
        // Creates pongWidget, which the lines below need for the ball's start position.
        openPongDisplay();
        match.manualPausing = manualPausingBox->isChecked();
        match.drawTrajectory = drawTrajectoryBox->isChecked();
        showDisplay(true);
        // Clears what the last game or replay left in the shared state; a frame count of 0 makes
        // the new recording overwrite the old one.
        value1 = value2 = 0.0f;
        frameCount = 0;
        stream1 = PollStream{};
        stream2 = PollStream{};
        match.go1 = match.go2 = 0;
        match.score1 = match.score2 = 0;
        match.armed1 = match.armed2 = true;
        PongGame& game = pongWidget->game;
        game.ball.x = gameWidth / 2;
        // The start height varies from 10 above the middle to 9 below it.
        game.ball.y = gameHeight / 2 - 10 + randomDraw() % 20;
        pongWidget->syncItems();
        // The path is fixed at the start, so editing the fields during a run changes neither the
        // files polled nor the movie's name.
        basePath = joinPath(watchFolderEdit->text(), prefixEdit->text());
        // Frame times in the recording count from this moment.
        gameClock.start();
        // Each run gets a timer of its own, which displayWindowClosing stops and deletes.
        pollTimer = new QTimer(this);
        connect(pollTimer, &QTimer::timeout, this, &Dravelle::timerCheckUpdatePongDisplay);
        pollTimer->start(pongTickMsec);
        return;
    }
    FeedbackDisplayWidget* window = openDisplayWindow();
    window->setBackgroundColour(Qt::black);
    showDisplay(true);
    stream1 = PollStream{};
    basePath = joinPath(watchFolderEdit->text(), prefixEdit->text());
    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &Dravelle::timerCheckUpdateDisplay);
    pollTimer->start(imagePollMsec);
}

void Dravelle::timerCheckUpdateDisplay() {
    // A tick that arrives while an earlier one is still in its pause is dropped; the next timeout
    // tries again.
    if (!displayWindow || tickRunning)
        return;
    TickGuard guard(tickRunning);
    // The lambda tells nextTimePoint whether the image of a given number is ready. Without a
    // result the tick ends and nothing changes on the screen.
    const std::optional<int> timePoint =
        nextTimePoint(stream1, [this](int n) { return isFileReady(feedbackImageName(basePath, n)); });
    if (!timePoint)
        return;
    // The file may have only just appeared, so it is read after a short pause. The display can be
    // closed during it, hence the test that follows.
    waitMsec(settleWaitMsec);
    if (!displayWindow)
        return;
    const QString name = feedbackImageName(basePath, *timePoint);
    // An image that does not decode leaves the previous one, which is drawn again; the time point
    // still counts as read.
    QImage image;
    if (image.load(name, "PNG"))
        lastImage = image;
    int x = 0;
    int y = 0;
    // Centres the image on the screen or in the window. On a screen 1920 wide starting at 0, the
    // centre is 959, so an image 800 wide starts at 559.
    if (fullScreenBox->isChecked()) {
        x = screenRect.center().x() - lastImage.width() / 2;
        y = screenRect.center().y() - lastImage.height() / 2;
    } else {
        x = displayWindow->width() / 2 - lastImage.width() / 2;
        y = displayWindow->height() / 2 - lastImage.height() / 2;
    }
    // An image larger than the display would start at a negative position; it is moved to 0 so
    // that its top left corner stays visible.
    displayWindow->drawImage(lastImage, QPoint(std::max(x, 0), std::max(y, 0)));
    // Marked only after drawing, so a time point whose pause was cut short by closing does not
    // count as read.
    markRead(stream1, *timePoint);
    qCInfo(lcDisplay).noquote() << "shown" << name;
}

// Builds the grey game display. Expanding spacers on both sides centre the game horizontally, and
// the stretch below keeps it at the top.
void Dravelle::openPongDisplay() {
    FeedbackDisplayWidget* window = openDisplayWindow();
    window->setBackgroundColour(QColor(128, 128, 128));
    auto* layout = new QVBoxLayout(window);
    layout->setObjectName(QStringLiteral("dpw_layout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("hbox"));
    row->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pongWidget = new DuriRuzeWidget(this, window, QStringLiteral("DuriRuzeWidget"));
    row->addWidget(pongWidget);
    row->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(row);
    layout->addStretch();
}

// Reads one player's next file, if there is one, and moves that player's bat. The stream, value,
// go flag and bat are all chosen by subject, so the two players cannot mix.
void Dravelle::readSubject(Subject subject) {
    PollStream& stream = subject == Subject::S1 ? stream1 : stream2;
    const std::optional<int> timePoint =
        nextTimePoint(stream, [&](int n) { return isFileReady(pongDataName(basePath, subject, n)); });
    if (!timePoint)
        return;
    waitMsec(settleWaitMsec);
    // The pause may have outlived the window; the game must not be touched then.
    if (!displayWindow || !pongWidget)
        return;
    float& value = subject == Subject::S1 ? value1 : value2;
    int& go = subject == Subject::S1 ? match.go1 : match.go2;
    QFile file(pongDataName(basePath, subject, *timePoint));
    // If the file cannot be opened, the last value stays in force and the bat keeps its height,
    // but the time point is still marked as read below.
    if (file.open(QIODevice::ReadOnly)) {
        const PongValues values = parsePongData(file.read(4096));
        value = values.value;
        // With manual pausing the go flags in the files are ignored.
        if (!match.manualPausing)
            go = values.go;
    }
    Bat& bat = subject == Subject::S1 ? pongWidget->game.bat1 : pongWidget->game.bat2;
    bat.y = PongGame::batYForValue(value);
    pongWidget->syncItems();
    markRead(stream, *timePoint);
}

// One step of the live game: pause or serve, read both players, update the texts, record. Each
// read may wait, so the display is tested again after each of them.
void Dravelle::timerCheckUpdatePongDisplay() {
    if (!displayWindow || !pongWidget || tickRunning)
        return;
    TickGuard guard(tickRunning);
    PongGame& game = pongWidget->game;
    // Decided before the files are read, so a go flag that arrives in this tick takes effect in
    // the next one.
    switch (pauseOrServe(match.go1, match.go2, game.ball.vx)) {
    case PongTickAction::Pause:
        if (game.pauseIfMoving()) {
            pongWidget->setScoreColour(QColor(255, 50, 50));
            pongWidget->syncItems();
        }
        break;
    case PongTickAction::Serve: {
        // Two separate statements fix the order of the draws; as arguments of one call their order
        // would be unspecified.
        const int side = randomDraw();
        const int height = randomDraw();
        game.serve(side, height);
        pongWidget->setScoreColour(QColor(220, 220, 220));
        pongWidget->syncItems();
        // Must follow the serve, since the path is predicted from the new velocity.
        if (match.drawTrajectory)
            drawPredictedTrajectory();
        break;
    }
    case PongTickAction::None:
        break;
    }
    readSubject(Subject::S1);
    if (!displayWindow || !pongWidget)
        return;
    readSubject(Subject::S2);
    if (!displayWindow || !pongWidget)
        return;
    pongWidget->game.updateReturnFlags();
    pongWidget->setScoreText(QStringLiteral("%1:%2").arg(match.score1).arg(match.score2));
    pongWidget->setStatusText(
        pongWaitingText(stream1, stream2, match.go1, match.go2, match.manualPausing, prefixEdit->text()));
    // Recorded last, so the frame holds the values and bat positions read in this tick.
    recordTick();
}

void Dravelle::recordTick() {
    // A full buffer ends the recording while the game goes on. A capacity of -1, set when the
    // allocation failed, stops it from the first tick.
    if (frameCount >= frameCapacity)
        return;
    const PongGame& game = pongWidget->game;
    PongFrame& f = frames[static_cast<std::size_t>(frameCount)];
    // Positions are cut to whole numbers; the replay fills in the ball's path between frames by
    // interpolation.
    f.bat1X = truncateToInt(game.bat1.x);
    f.bat1Y = truncateToInt(game.bat1.y);
    f.bat2X = truncateToInt(game.bat2.x);
    f.bat2Y = truncateToInt(game.bat2.y);
    f.ballX = truncateToInt(game.ball.x);
    f.ballY = truncateToInt(game.ball.y);
    f.index1 = stream1.index;
    f.index2 = stream2.index;
    f.value1 = value1;
    f.value2 = value2;
    f.go1 = match.go1;
    f.go2 = match.go2;
    f.time = static_cast<int>(gameClock.elapsed());
    frameCount++;
}

// The movie takes the path and prefix of the data files, so another game with the same prefix
// replaces it.
QString Dravelle::movieFileName() const {
    return basePath.isEmpty() ? QStringLiteral("noname.pmv") : basePath + QStringLiteral(".pmv");
}

void Dravelle::writeMovie() {
    // Only the frames recorded so far are copied, not the whole preallocated buffer.
    const std::vector<PongFrame> recorded(frames.begin(), frames.begin() + std::max(frameCount, 0));
    // Written whole and renamed into place: an old movie of that name stays until the new one is
    // complete. A movie that cannot be written is skipped silently.
    QSaveFile file(movieFileName());
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray text = formatPongMovie(recorded);
    // A short write counts as a failure and is discarded.
    if (file.write(text) == text.size())
        file.commit();
    else
        file.cancelWriting();
}

void Dravelle::drawPredictedTrajectory() {
    if (!pongWidget)
        return;
    const Ball& ball = pongWidget->game.ball;
    // Frames hold positions but no velocity, so a replay uses the direction that playRecording
    // worked out from neighbouring frames.
    const double dx = match.replayMode ? ball.replayVx : ball.vx;
    const double dy = match.replayMode ? ball.replayVy : ball.vy;
    pongWidget->showTrajectory(
        predictTrajectory(QPoint(roundHalfUp(ball.x), roundHalfUp(ball.y)), dx, dy, ball.w, ball.h));
}

// Ends a run or a replay when its window closes. It can be called while a tick or playRecording is
// still waiting further up the call stack; they notice it by the null pointers and return.
void Dravelle::displayWindowClosing(FeedbackDisplayWidget* window) {
    // A window that is no longer the current one must not end the run of another.
    if (window != displayWindow)
        return;
    if (match.replayMode) {
        // A replay has no timer to stop, and nothing is written, so the movie being watched is not
        // saved again.
        delete pongWidget.data();
        match.replayMode = false;
    } else {
        if (pollTimer) {
            pollTimer->stop();
            pollTimer->deleteLater(); // the tick may be waiting inside its own timeout
        }
        // The window's own content decides, not the mode radio at this moment: a game whose radio
        // was switched meanwhile still keeps its movie, and an image display writes none.
        if (pongWidget) {
            // The widget can go first because writeMovie needs only the frames and the base path.
            delete pongWidget.data();
            writeMovie();
        }
        pollTimer = nullptr;
    }
    displayWindow = nullptr;
    pongWidget = nullptr;
    // Unlocked last, once the pointers are null and a new run can start cleanly.
    setDisplayRunning(false);
}

// Loads a recorded movie and plays it in a game display. The call returns only when the movie has
// ended or the display was closed.
void Dravelle::replayPONG() {
    if (displayWindow)
        return;
    const QString name = dravelleDialogs().chooseOpenFile(this, QStringLiteral("Recorded PONG movie files (*.pmv)"));
    if (!isFileReady(name))
        return;
    // Set before the window opens, so that closing it at any moment takes the replay branch of
    // displayWindowClosing.
    match.replayMode = true;
    openPongDisplay();
    match.manualPausing = false;
    match.drawTrajectory = drawTrajectoryBox->isChecked();
    showDisplay(false);
    frameCount = 0;
    std::vector<PongFrame> movie;
    QFile file(name);
    // The parser gets the capacity as its limit, so the copy below fits into frames. A file that
    // cannot be read leaves the movie empty, and the display then stays open with nothing played.
    if (file.open(QIODevice::ReadOnly) && frameCapacity > 0)
        movie = parsePongMovie(file.readAll(), frameCapacity);
    file.close();
    std::copy(movie.begin(), movie.end(), frames.begin());
    frameCount = static_cast<int>(movie.size());
    playRecording(movie);
}

// Shows the frames in step with a clock and recounts the score. It works on the movie passed in
// and reads the scores from match, not from the file.
void Dravelle::playRecording(const std::vector<PongFrame>& movie) {
    match.score1 = match.score2 = 0;
    match.armed1 = match.armed2 = true;
    QElapsedTimer replayClock;
    replayClock.start();
    // Real time is scaled to recorded time: at a speed of 2, 500 ms on the clock reach the frame
    // recorded at 1000 ms.
    const auto clockNow = [&] { return roundHalfUp(replaySpeed * static_cast<double>(replayClock.elapsed())); };
    // Each step needs a frame before and after it, so five frames play 1, 2 and 3, and fewer than
    // three play none. Writing i + 1 < size avoids subtracting from an unsigned 0 for an empty
    // movie.
    for (std::size_t i = 1; i + 1 < movie.size(); ++i) {
        if (!pongWidget)
            return;
        const PongFrame& previous = movie[i - 1];
        const PongFrame& current = movie[i];
        const PongFrame& next = movie[i + 1];
        value1 = current.value1;
        value2 = current.value2;
        // Redraws until the clock passes the frame's time. If the replay is already late the loop
        // body is skipped, so drawing is dropped but the score below is still counted.
        for (int clock = clockNow(); clock <= current.time; clock = clockNow()) {
            PongGame& game = pongWidget->game;
            game.bat1.x = current.bat1X;
            game.bat1.y = current.bat1Y;
            game.bat2.x = current.bat2X;
            game.bat2.y = current.bat2Y;
            // The bats jump to the current frame while the ball glides from the previous position
            // to the current one.
            const QPoint ball = interpolatedBall(previous, current, clock);
            game.ball.x = ball.x();
            game.ball.y = ball.y();
            pongWidget->syncItems();
            // Lets the window repaint and react; the user may close it here or in the pause below,
            // so pongWidget is tested after both.
            QCoreApplication::processEvents();
            if (!pongWidget)
                return;
            waitMsec(10);
            if (!pongWidget)
                return;
        }
        // Frames store no score, so it is derived from three neighbouring frames.
        countReplayReturn(previous, current, next, match);
        pongWidget->setScoreText(QStringLiteral("%1:%2").arg(match.score1).arg(match.score2));
        pongWidget->setStatusText(replayStatusText(current));
        // Hide clears the drawn path and Redraw replaces it; any other result leaves the present
        // path on the screen.
        const ReplayDirection direction = replayDirection(previous, current, next);
        if (direction.path == ReplayPath::Hide) {
            pongWidget->showTrajectory({});
        } else if (direction.path == ReplayPath::Redraw) {
            // The direction must be stored first, because drawPredictedTrajectory reads it from
            // the ball during a replay.
            pongWidget->game.ball.replayVx = direction.vx;
            pongWidget->game.ball.replayVy = direction.vy;
            drawPredictedTrajectory();
        }
    }
}
