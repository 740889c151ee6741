#pragma once
// Dravelle's main window: the form in which the feedback folder, the file prefix and the mode are
// typed, the image poll of the neurofeedback mode, the per-tick driver of the Pong game, and the
// recording and replay of games.

#include "dravelle/FeedbackFolder.h"
#include "dravelle/PongGame.h"
#include "dravelle/PongMovie.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class FeedbackDisplayWidget;
class DuriRuzeWidget;

class Dravelle : public QMainWindow {
    Q_OBJECT
public:
    explicit Dravelle(QWidget* parent = nullptr);
    ~Dravelle() override;

    // Redraws the predicted path of the ball (hidden when it flies straight up or down).
    virtual void drawPredictedTrajectory();

    static QString backslashesToSlashes(const QString& path) { return dravelle::backslashesToSlashes(path); }
    static QString joinPath(const QString& folder, const QString& name) { return dravelle::joinPath(folder, name); }
    static bool isFileReady(const QString& name) { return dravelle::isFileReady(name); }

    // The display window's close: ends the poll, the game or the replay, writes the movie of a live
    // game and clears the window's pointers.
    void displayWindowClosing(FeedbackDisplayWidget* window);

    // The name of a game's movie: basePath + ".pmv", or "noname.pmv" without a base path.
    QString movieFileName() const;
    // The 50 ms the poll gives a file that has just appeared; events go on meanwhile.
    static constexpr int settleWaitMsec = 50;
    static constexpr int imagePollMsec = 250;
    static constexpr int pongTickMsec = 100;

    // State read by the display window, the game and the tests.
    QPointer<FeedbackDisplayWidget> displayWindow;
    QPointer<DuriRuzeWidget> pongWidget;
    QPointer<QTimer> pollTimer;
    QString basePath;
    dravelle::PollStream stream1; // images, or subject 1
    dravelle::PollStream stream2; // subject 2
    float value1 = 0.0f, value2 = 0.0f;
    dravelle::PongMatch match;
    std::vector<dravelle::PongFrame> frames;
    int frameCount = 0;
    int frameCapacity = dravelle::pongFrameCapacity;
    QElapsedTimer gameClock;
    QRect screenRect;
    QImage lastImage;
    // The serve's random draws; the C library's generator, seeded with the time at start-up.
    std::function<int()> randomDraw;

public slots:
    void clickedGoBtn();
    void timerCheckUpdateDisplay();
    void clickedBrowseWatchFolder();
    void clickedDuriRuzeData();
    void clickedNeurofeedbackData();
    void timerCheckUpdatePongDisplay();
    void replayPONG();

private:
    void buildForm();
    FeedbackDisplayWidget* openDisplayWindow();
    void openPongDisplay();
    void showDisplay(bool moveFocus);
    void setDisplayRunning(bool running);
    // Reads the next file of one subject into its value and go flag and places its bat.
    void readSubject(dravelle::Subject subject);
    void recordTick();
    void writeMovie();
    void playRecording(const std::vector<dravelle::PongFrame>& movie);
    static void waitMsec(int msec);

    QLineEdit* watchFolderEdit = nullptr;
    QLineEdit* prefixEdit = nullptr;
    QRadioButton* neurofeedbackRadio = nullptr;
    QRadioButton* duriRuzeRadio = nullptr;
    QCheckBox* manualPausingBox = nullptr;
    QCheckBox* drawTrajectoryBox = nullptr;
    QCheckBox* fullScreenBox = nullptr;
    QPushButton* goButton = nullptr;
    QAction* replayAction = nullptr;
    // A tick that waits for a file keeps events going; a timer tick arriving meanwhile is skipped.
    bool tickRunning = false;
};
