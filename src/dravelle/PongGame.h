#pragma once
// The game "DORA Varoz Uvov" as plain state: the field, the ball, the two bats, the counted
// returns and the go flags. The widgets draw this state; the advance, the serve, the return flags
// and the predicted ball path are computed here.

#include <QLine>
#include <QPoint>

#include <functional>
#include <vector>

namespace dravelle {

constexpr int gameWidth = 700;
constexpr int gameHeight = 300;
constexpr int batWidth = 20;
constexpr int batHeight = 60;

// Rounds to the nearest integer with halves going up, floor(x + 0.5), also below zero; values
// outside the int range saturate.
int roundHalfUp(double value);
// Truncates towards zero; values outside the int range saturate, NaN gives 0.
int truncateToInt(double value);

// The state the game shares with the main window.
struct PongMatch {
    int go1 = 0, go2 = 0;
    int score1 = 0, score2 = 0;
    bool armed1 = true, armed2 = true;
    bool replayMode = false;
    bool drawTrajectory = false;
    bool manualPausing = false;
};

// The ball: its position is the centre of its image (w x h).
struct Ball {
    double x = 0, y = 0, vx = 0, vy = 0;
    int w = 30, h = 30;
    bool moveX = true, moveY = true;
    double speedFactor = 1.0;
    double wallRestitution = 1.0;
    double gravity = 0.0;
    float replayVx = 0, replayVy = 0;
};

// A bat: its position is its top-left corner.
struct Bat {
    double x = 0, y = 0, vx = 0, vy = 0;
    bool moveX = false, moveY = true;
    double edgeRestitution = 1.0;
};

// The bounding rectangles of ball and bat, each moved by its pending velocity, overlap.
bool collidesWith(const Ball& ball, const Bat& bat);

class PongGame {
public:
    // The ball is placed at the centre, at rest in replay mode, else flying at (0.6, 0.2).
    PongGame(PongMatch& match, int ballWidth, int ballHeight);

    Ball ball;
    Bat bat1, bat2;

    // Called at a counted return and at a bounce off a side edge while drawTrajectory is set.
    std::function<void()> trajectoryChanged;

    // One canvas period: every item's first stage, then every item's move.
    void advance();
    void advanceBall(int stage);
    void advanceBat(Bat& bat, int stage);

    // Stops a moving ball at the centre; true when it was moving (the score turns red).
    bool pauseIfMoving();
    // Serves from the side chosen by the parity of sideDraw, at the height chosen by heightDraw.
    void serve(int sideDraw, int heightDraw);
    // The bat's height from a subject's value: 1 at the top, 0 at the bottom.
    static double batYForValue(float value);
    // Re-arms a bat once the ball is 100 pixels away from its side, disarms it once the ball is
    // behind its front.
    void updateReturnFlags();

    PongMatch& match;
};

// What the tick does before reading the files, decided on the go flags as they stand.
enum class PongTickAction { Pause, Serve, None };
PongTickAction pauseOrServe(int go1, int go2, double ballVx);

// Intersection of the segments (x1,y1)-(x2,y2) and (x3,y3)-(x4,y4) on integers: 0 when they do not
// meet (an end point on the other segment's line meets), 2 when they lie on one line, else 1 with
// the meeting point rounded to the nearest integer, halves away from zero.
int linesIntersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int& x, int& y);

// The predicted path of a ball at (bx, by) flying in direction (dx, dy) towards the front of the
// bat ahead: no line, one line, or the line to the top or bottom bounce and the line after it.
std::vector<QLine> predictTrajectory(QPoint ball, double dx, double dy, int ballWidth, int ballHeight);

// Release velocity of a thrown item from its last position samples (at most 10, one per 10 ms):
// the distance they span divided by their number, truncated towards zero.
QPoint throwVelocity(const std::vector<QPoint>& samples);

} // namespace dravelle
