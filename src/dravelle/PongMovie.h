#pragma once
// PONG movies: the recorded ticks of a game, their text file, and the replay's arithmetic
// (the ball between two recorded positions, the returns counted again from the ball's track).

#include "dravelle/PongGame.h"

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <vector>

namespace dravelle {

// One recorded tick; positions truncated towards zero, time in milliseconds since GO.
struct PongFrame {
    int bat1X = 0, bat1Y = 0, bat2X = 0, bat2Y = 0;
    int ballX = 0, ballY = 0;
    int index1 = 0, index2 = 0;
    float value1 = 0, value2 = 0;
    int go1 = 0, go2 = 0;
    int time = 0;

    bool operator==(const PongFrame&) const = default;
};

constexpr int pongFrameCapacity = 100000;
constexpr double replaySpeed = 5.0;

// The version-2 file: "fileversion: 2", then one line per frame: its 1-based number, the bat and
// ball positions, index1, index2, go1, go2, value1, value2 (%g) and the time.
QByteArray formatPongMovie(const std::vector<PongFrame>& frames);
// The version-1 layout: no header, no go flags.
QByteArray formatPongMovieVersion1(const std::vector<PongFrame>& frames);

// Reads either version, at most capacity frames; times are made relative to the first frame. Only
// complete records are kept; a non-numeric field reads as 0.
std::vector<PongFrame> parsePongMovie(const QByteArray& text, int capacity = pongFrameCapacity);

// The ball at replay time clock between the previous and the current frame.
QPoint interpolatedBall(const PongFrame& previous, const PongFrame& current, int clock);

// The returns counted again for a frame from its neighbours (into the scores and return flags of
// the match), and the flags re-armed behind it.
void countReplayReturn(const PongFrame& previous, const PongFrame& current, const PongFrame& next, PongMatch& count);

// The predicted path is redrawn at a reversal near a bat; it is hidden after a ball at rest.
enum class ReplayPath { Hide, Redraw, Keep };
struct ReplayDirection {
    ReplayPath path = ReplayPath::Keep;
    float vx = 0, vy = 0;
};
ReplayDirection replayDirection(const PongFrame& previous, const PongFrame& current, const PongFrame& next);

QString replayStatusText(const PongFrame& frame);

} // namespace dravelle
