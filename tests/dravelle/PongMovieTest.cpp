// PONG movies: the version-2 text written at the end of a game, both versions read back, and the
// replay's arithmetic.
#include "dravelle/PongMovie.h"

#include <gtest/gtest.h>

#include <QList>

#include <vector>

using namespace dravelle;

namespace {

// Both bats stay at fixed places, and values and go flags keep their defaults of 0, so a test
// states just what matters to it: the ball, the time and the two indices.
PongFrame frame(int ballX, int ballY, int time, int index1 = 1, int index2 = 1) {
    PongFrame f;
    f.bat1X = 20;
    f.bat1Y = 240;
    f.bat2X = 660;
    f.bat2Y = 240;
    f.ballX = ballX;
    f.ballY = ballY;
    f.index1 = index1;
    f.index2 = index2;
    f.time = time;
    return f;
}

std::vector<PongFrame> sampleGame() {
    // The frames differ in index, value and go flag, so a swapped column shows up. They include an
    // exponent value, a negative one and the go code -99, which the text has to carry unchanged.
    std::vector<PongFrame> frames = {frame(350, 150, 0, 1, 1), frame(60, 140, 100, 2, 1), frame(61, 140, 200, 3, 2)};
    frames[0].value1 = 0.5f;
    frames[0].value2 = 0.333333f;
    frames[1].value1 = 1e-05f;
    frames[1].value2 = -0.25f;
    frames[1].go1 = 1;
    frames[2].go1 = 1;
    frames[2].go2 = -99;
    frames[2].value1 = 0.75f;
    return frames;
}

} // namespace

TEST(PongMovieFile, VersionTwoGoldenText) {
    // A line holds the frame number from 1, both bats, the ball, the two indices, the two go
    // flags, the two values and the time. The field order is the file format; moving one column
    // makes recorded games unreadable.
    const QByteArray expected = "fileversion: 2\n"
                                "1 20 240 660 240 350 150 1 1 0 0 0.5 0.333333 0\n"
                                "2 20 240 660 240 60 140 2 1 1 0 1e-05 -0.25 100\n"
                                "3 20 240 660 240 61 140 3 2 1 -99 0.75 0 200\n";
    EXPECT_EQ(formatPongMovie(sampleGame()), expected);
    EXPECT_EQ(formatPongMovie({}), QByteArray("fileversion: 2\n")) << "a game without ticks: the header alone";
}

TEST(PongMovieFile, BothVersionsReadBackEqual) {
    const std::vector<PongFrame> game = sampleGame();
    EXPECT_EQ(parsePongMovie(formatPongMovie(game)), game);
    // Version 1 has no columns for the go flags. They have to come back as 0, so the expected
    // frames are cleared the same way before comparing.
    std::vector<PongFrame> withoutGoFlags = game;
    for (PongFrame& f : withoutGoFlags)
        f.go1 = f.go2 = 0;
    EXPECT_EQ(parsePongMovie(formatPongMovieVersion1(game)), withoutGoFlags);
    // The older layout has no header line and goes straight from the indices to the values, with
    // 12 fields where version 2 has 14.
    EXPECT_EQ(formatPongMovieVersion1(game).split('\n').first(),
              QByteArray("1 20 240 660 240 350 150 1 1 0.5 0.333333 0"));
}

TEST(PongMovieFile, ReadingQuirks) {
    struct Case {
        const char* name;
        QByteArray text;
        int capacity;
        std::vector<int> ballX;
        std::vector<int> times;
    };
    // Only version 2 selects the layout with go flags; "fileversion: 3" is read like a file
    // without a header. An incomplete last record is dropped, but a complete one without a line
    // feed is kept. Times are taken from the first frame, so 1000 and 1100 become 0 and 100, and a
    // difference of 4000000000 is cut to the largest int.
    const std::vector<Case> cases = {
        {"Windows line ends",
         "fileversion: 2\r\n1 20 240 660 240 350 150 1 1 0 0 0.5 0.5 0\r\n2 20 240 660 240 351 150 2 2 0 0 0.5 0.5 "
         "100\r\n",
         pongFrameCapacity,
         {350, 351},
         {0, 100}},
        {"no line feed after the last line: the last frame is kept",
         "fileversion: 2\n1 20 240 660 240 350 150 1 1 0 0 0.5 0.5 0\n2 20 240 660 240 352 150 2 2 0 0 0.5 0.5 100",
         pongFrameCapacity,
         {350, 352},
         {0, 100}},
        {"a record cut short is dropped",
         "fileversion: 2\n1 20 240 660 240 350 150 1 1 0 0 0.5 0.5 0\n2 20 240 660 240 352",
         pongFrameCapacity,
         {350},
         {0}},
        {"times relative to the first frame",
         "1 20 240 660 240 350 150 1 1 0.5 0.5 1000\n2 20 240 660 240 353 150 2 2 0.5 0.5 1100\n",
         pongFrameCapacity,
         {350, 353},
         {0, 100}},
        {"non-numeric text reads as 0 without shifting the rest",
         "fileversion: 2\n1 20 240 660 240 abc 150 1 1 0 0 0.5 0.5 0\n2 20 240 660 240 354 150 2 2 0 0 0.5 0.5 100\n",
         pongFrameCapacity,
         {0, 354},
         {0, 100}},
        {"another version is read in the first layout",
         "fileversion: 3\n1 20 240 660 240 355 150 1 1 0.5 0.5 0\n",
         pongFrameCapacity,
         {355},
         {0}},
        {"capacity bounds the frames",
         "1 20 240 660 240 1 150 1 1 0 0 0\n2 20 240 660 240 2 150 1 1 0 0 10\n3 20 240 660 240 3 150 1 1 0 0 20\n",
         2,
         {1, 2},
         {0, 10}},
        {"times too far apart saturate",
         "1 20 240 660 240 1 150 1 1 0 0 -2000000000\n2 20 240 660 240 2 150 1 1 0 0 2000000000\n",
         pongFrameCapacity,
         {1, 2},
         {0, 2147483647}},
        {"header alone", "fileversion: 2\n", pongFrameCapacity, {}, {}},
        {"empty file", "", pongFrameCapacity, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<PongFrame> frames = parsePongMovie(c.text, c.capacity);
        // The ball's x sits in the middle of a record and the time at its end. If a field were
        // skipped or read twice, at least one of the two lists would differ.
        std::vector<int> ballX, times;
        for (const PongFrame& f : frames) {
            ballX.push_back(f.ballX);
            times.push_back(f.time);
        }
        EXPECT_EQ(ballX, c.ballX) << c.name;
        EXPECT_EQ(times, c.times) << c.name;
    }
}

TEST(PongReplay, BallBetweenRecordedPositions) {
    struct Case {
        const char* name;
        PongFrame previous, current;
        int clock;
        QPoint ball;
    };
    // The ball moves in proportion to the clock between the two frame times: at 25 of 100, x is
    // 100 + 2.5, rounded up to 103. Equal times would divide by zero, so the current position is
    // used. In the last row, 20 times 1073741823 passes the int range, so the product needs a
    // wider type.
    const std::vector<Case> cases = {
        {"at the previous frame's time", frame(100, 100, 0), frame(110, 120, 100), 0, {100, 100}},
        {"half way", frame(100, 100, 0), frame(110, 120, 100), 50, {105, 110}},
        {"a quarter, rounded half up", frame(100, 100, 0), frame(110, 120, 100), 25, {103, 105}},
        {"at the frame's time", frame(100, 100, 0), frame(110, 120, 100), 100, {110, 120}},
        {"equal times: the frame's position", frame(100, 100, 100), frame(110, 120, 100), 100, {110, 120}},
        {"times at the ends of the int range", frame(100, 100, 0), frame(110, 120, 2147483647), 1073741823, {105, 110}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interpolatedBall(c.previous, c.current, c.clock), c.ball) << c.name;
}

TEST(PongReplay, ReturnsCountedAgainFromTheTrack) {
    struct Case {
        const char* name;
        int previousX, currentX, nextX;
        bool armed1, armed2;
        int score1, score2;
        bool armed1After, armed2After;
    };
    // A return is a reversal near an armed bat, and the flags are set again from the previous
    // position. 598, 605, 603 scores on the right and leaves the flag set, because 598 is already
    // below 600. 120, 110, 118 scores on the left and leaves it cleared. A reversal behind the
    // bat's front or straight after the centre is no return.
    const std::vector<Case> cases = {
        {"right return 598, 605, 603", 598, 605, 603, true, true, 0, 1, true, true},
        {"right return while disarmed", 610, 620, 615, true, false, 0, 0, true, false},
        {"right reversal behind the bat front", 680, 686, 684, true, true, 0, 0, true, true},
        {"left return 120, 110, 118", 120, 110, 118, true, true, 1, 0, false, true},
        {"left return while disarmed", 120, 110, 118, false, true, 0, 0, false, true},
        {"left threshold is 150", 160, 150, 152, true, true, 0, 0, true, true},
        {"ball leaving the centre counts nothing", 350, 110, 118, true, true, 0, 0, true, true},
        {"re-armed behind the previous position", 200, 300, 400, false, false, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        PongMatch match;
        match.armed1 = c.armed1;
        match.armed2 = c.armed2;
        // Three frames in a row are needed, because a reversal at the current one shows only once
        // the next position is known. The height is the same throughout and decides nothing here.
        countReplayReturn(frame(c.previousX, 150, 0), frame(c.currentX, 150, 100), frame(c.nextX, 150, 200), match);
        EXPECT_EQ(match.score1, c.score1) << c.name;
        EXPECT_EQ(match.score2, c.score2) << c.name;
        EXPECT_EQ(match.armed1, c.armed1After) << c.name;
        EXPECT_EQ(match.armed2, c.armed2After) << c.name;
    }
}

TEST(PongReplay, PathRedrawnAtReversalsNearABat) {
    struct Case {
        const char* name;
        PongFrame previous, current, next;
        ReplayPath path;
        float vx, vy;
    };
    // Redraw comes with the velocity for the new path: its signs follow the track after the
    // reversal, its sizes are the game's 0.6 and 0.2. From 605 to 603 with y rising to 154 gives
    // (-0.6, 0.2). A previous frame at the centre (350, 150) means the ball was just served, so
    // the old path is hidden. Hide and Keep leave the velocity at 0.
    const std::vector<Case> cases = {
        {"after a ball at rest in the centre", frame(350, 150, 0), frame(360, 150, 100), frame(370, 150, 200),
         ReplayPath::Hide, 0, 0},
        {"right reversal moving down", frame(598, 150, 0), frame(605, 152, 100), frame(603, 154, 200),
         ReplayPath::Redraw, -0.6f, 0.2f},
        {"left reversal moving up", frame(120, 150, 0), frame(110, 148, 100), frame(118, 146, 200), ReplayPath::Redraw,
         0.6f, -0.2f},
        {"in flight", frame(300, 150, 0), frame(310, 152, 100), frame(320, 154, 200), ReplayPath::Keep, 0, 0},
    };
    for (const Case& c : cases) {
        const ReplayDirection d = replayDirection(c.previous, c.current, c.next);
        EXPECT_EQ(d.path, c.path) << c.name;
        EXPECT_EQ(d.vx, c.vx) << c.name;
        EXPECT_EQ(d.vy, c.vy) << c.name;
    }
    // The status shows the larger of the two indices, so it follows whichever subject is further
    // ahead: 37 and 12 give 37, 3 and 40 give 40.
    EXPECT_EQ(replayStatusText(frame(600, 150, 0, 37, 12)), QStringLiteral("Replay: 5x TP: 37"));
    EXPECT_EQ(replayStatusText(frame(600, 150, 0, 3, 40)), QStringLiteral("Replay: 5x TP: 40"));
}
