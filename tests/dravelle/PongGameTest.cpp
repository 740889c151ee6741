// The game's physics and rules: ball and bat advance at the edges, returns and their flags, the
// pause and the serve, the predicted path and the integer segment intersection.
#include "dravelle/PongGame.h"

#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <random>
#include <vector>

using namespace dravelle;

namespace {

// One start state and the state expected after one advance. The rows are filled by position, and
// the expected values stand behind the members with defaults, so each row has to write out speed
// factor, restitution and gravity too.
struct BallCase {
    const char* name;
    double x, y, vx, vy;
    double speedFactor = 1.0, wallRestitution = 1.0, gravity = 0.0;
    double expectedX, expectedY, expectedVx, expectedVy;
};

} // namespace

TEST(PongBall, AdvanceBouncesOffTheFieldEdges) {
    // The ball's position is its centre, 15 from each side. On the right 684.5 + 0.6 = 685.1
    // passes 685 and bounces at once. On the left the distance is truncated first: 14.8 - 0.6 - 15
    // = -0.8 becomes 0 and passes as inside, while 14.2 gives -1.4, becomes -1 and bounces.
    // Replacing the truncation by a plain comparison would change the left and top edges.
    const std::vector<BallCase> cases = {
        {"free flight", 350, 150, 0.6, 0.2, 1, 1, 0, 350.6, 150.2, 0.6, 0.2},
        {"right edge: placed at W - w/2, no x move in that step", 684.5, 150, 0.6, 0.2, 1, 1, 0, 685, 150.2, -0.6, 0.2},
        {"close to the right edge still inside", 684.3, 150, 0.6, 0, 1, 1, 0, 684.9, 150, 0.6, 0},
        {"left edge: truncation keeps -0.8 inside", 14.8, 150, -0.6, 0, 1, 1, 0, 14.2, 150, -0.6, 0},
        {"left edge: -1.4 is outside", 14.2, 150, -0.6, 0, 1, 1, 0, 15, 150, 0.6, 0},
        {"bottom edge", 300, 284.9, 0.6, 0.2, 1, 1, 0, 300.6, 285, 0.6, -0.2},
        {"top edge", 300, 14.5, 0.6, -0.6, 1, 1, 0, 300.6, 15, 0.6, 0.6},
        {"restitution halves the reflected speed", 684.5, 150, 0.6, 0, 1, 0.5, 0, 685, 150, -0.3, 0},
        {"speed factor and gravity", 350, 150, 0.6, 0.2, 2, 1, 0.1, 351.2, 150.5, 1.2, 0.5},
    };
    for (const BallCase& c : cases) {
        PongMatch match;
        PongGame game(match, 30, 30);
        game.ball.x = c.x;
        game.ball.y = c.y;
        game.ball.vx = c.vx;
        game.ball.vy = c.vy;
        // The factor multiplies the stored velocity, and gravity is added to vy before the move:
        // 0.2 * 2 + 0.1 = 0.5, so y goes from 150 to 150.5 and vy stays 0.5.
        game.ball.speedFactor = c.speedFactor;
        game.ball.wallRestitution = c.wallRestitution;
        game.ball.gravity = c.gravity;
        game.advance();
        EXPECT_NEAR(game.ball.x, c.expectedX, 1e-9) << c.name;
        EXPECT_NEAR(game.ball.y, c.expectedY, 1e-9) << c.name;
        EXPECT_NEAR(game.ball.vx, c.expectedVx, 1e-9) << c.name;
        EXPECT_NEAR(game.ball.vy, c.expectedVy, 1e-9) << c.name;
        // Both flags have to be true after every step here, whether or not an edge suppressed the
        // move along one axis.
        EXPECT_TRUE(game.ball.moveX && game.ball.moveY) << c.name << ": flags set again after the move";
    }
}

TEST(PongBat, AdvanceStopsAtTheFieldEdges) {
    struct Case {
        const char* name;
        double y, vy;
        double expectedY, expectedVy;
    };
    // A bat's y is its top edge and runs from 0 to 240. The top is checked after truncation, so
    // 0.2 - 0.3 = -0.1 passes, while -0.7 - 0.3 = -1 is put back to 0. The bottom has no such
    // slack: 240.1 is held at 240. Stopping at an edge also clears vy.
    const std::vector<Case> cases = {
        {"at the bottom moving down stays", 240, 0.1, 240, 0},
        {"moving freely", 100, 0.3, 100.3, 0.3},
        {"just above the top still moves (truncation)", 0.2, -0.3, -0.1, -0.3},
        {"beyond the top is put back at 0", -0.7, -0.3, 0, 0},
        {"a value of 1.2 (y -48) is clamped at the next advance", -48, 0, 0, 0},
        {"a value below 0 (y 360) is clamped to the bottom", 360, 0, 240, 0},
        {"a huge value from a damaged file is clamped too", -2.4e32, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PongMatch match;
        PongGame game(match, 30, 30);
        // The start value may lie far outside the field. -2.4e32 is what batYForValue gives for a
        // value of 1e30, and converting such a double to int is undefined in C++, so the clamp has
        // to act before any truncation.
        game.bat1.y = c.y;
        game.bat1.vy = c.vy;
        // Phases 0 and 1 together make one step: the freely moving bat ends at 100.3, not at
        // 100.6.
        game.advanceBat(game.bat1, 0);
        game.advanceBat(game.bat1, 1);
        EXPECT_NEAR(game.bat1.y, c.expectedY, 1e-9) << c.name;
        EXPECT_NEAR(game.bat1.vy, c.expectedVy, 1e-9) << c.name;
        EXPECT_EQ(game.bat1.x, 20) << c.name << ": a bat never moves along x under its own velocity";
    }
}

TEST(PongBat, DriftsUpUntilItStopsAtTheTop) {
    PongMatch match;
    PongGame game(match, 30, 30);
    game.bat2.y = 100;
    game.bat2.vy = -0.3;
    int advances = 0;
    // The bat's own stop ends the loop; the limit of 1000 keeps a bat that does not stop from
    // hanging the test.
    while (game.bat2.vy != 0 && advances < 1000) {
        game.advance();
        advances++;
    }
    EXPECT_EQ(game.bat2.y, 0);
    // 100 / 0.3 is about 333, but the truncated check at the top lets the bat overshoot: after 336
    // advances it is at about -0.8, still taken as inside, and the next one sets it to 0. The
    // bounds leave room for this.
    EXPECT_GT(advances, 330) << "0.3 pixels per advance over 100 pixels";
    EXPECT_LT(advances, 340);
}

TEST(PongBall, ReturnsByArmedBatsOnly) {
    struct Case {
        const char* name;
        bool leftBat;
        bool armed;
        bool replayMode;
        bool returned;
    };
    // A return needs an armed bat and a live game. Without either, the ball crosses the bat with
    // its velocity unchanged and no score is added, which keeps a replay from counting returns
    // through the physics.
    const std::vector<Case> cases = {
        {"left bat armed", true, true, false, true},
        {"left bat disarmed: the ball passes through", true, false, false, false},
        {"right bat armed", false, true, false, true},
        {"replay never counts", false, true, true, false},
    };
    for (const Case& c : cases) {
        PongMatch match;
        match.armed1 = match.armed2 = c.armed;
        match.replayMode = c.replayMode;
        match.drawTrajectory = true;
        PongGame game(match, 30, 30);
        int redraws = 0;
        // The game reports a new path through this callback. With drawTrajectory on, one return
        // has to ask for exactly one redraw and a ball that passes through for none.
        game.trajectoryChanged = [&] { redraws++; };
        // The ball's front is 0.5 pixel from the bat's face and reaches it with this step.
        game.ball.y = 260;
        game.ball.vy = 0;
        game.ball.vx = c.leftBat ? -0.6 : 0.6;
        // The left bat's face is at 40 and the right one's at 660. With half a ball of 15 and the
        // gap, the left case starts at 55.5; a step of -0.6 brings the ball's front to 39.9, just
        // inside the bat.
        game.ball.x = c.leftBat ? 40 + 15 + 0.5 : 660 - 15 - 0.5;
        const double before = game.ball.x;
        game.advance();
        const int score = c.leftBat ? match.score1 : match.score2;
        const bool armed = c.leftBat ? match.armed1 : match.armed2;
        if (c.returned) {
            // The return replaces the move: vx changes sign and x stays. Moving as well would
            // carry the ball into the bat or away from it within the same step.
            EXPECT_EQ(game.ball.x, before) << c.name << ": no x move in the step of the return";
            EXPECT_EQ(game.ball.vx, c.leftBat ? 0.6 : -0.6) << c.name;
            EXPECT_EQ(score, 1) << c.name;
            // The return disarms the bat that made it, so the next step can not count the same
            // contact again. The flag comes back in updateReturnFlags.
            EXPECT_FALSE(armed) << c.name;
            EXPECT_EQ(redraws, 1) << c.name;
        } else {
            EXPECT_NEAR(game.ball.x, before + game.ball.vx, 1e-9) << c.name;
            EXPECT_EQ(score, 0) << c.name;
            EXPECT_EQ(redraws, 0) << c.name;
        }
    }
}

TEST(PongBall, CollisionUsesTheRectanglesMovedByTheirVelocities) {
    struct Case {
        const char* name;
        double ballX, ballVx, batVy;
        double ballY;
        bool collides;
    };
    // Bat 1 covers x 20..40, y 240..300; the ball is 30 x 30.
    const std::vector<Case> cases = {
        {"front touches after the move", 55.5, -0.6, 0, 260, true},
        {"front stays short of the bat", 56.0, -0.5, 0, 260, false},
        {"ball above the bat", 50, -0.6, 0, 200, false},
        {"bat moving up into the ball", 50, -0.6, -1.0, 224.5, true},
    };
    for (const Case& c : cases) {
        // Ball and bat are used without a game, so their default sizes count, and the ball's vy
        // keeps its default.
        Ball ball;
        ball.x = c.ballX;
        ball.y = c.ballY;
        ball.vx = c.ballVx;
        Bat bat;
        bat.x = 20;
        bat.y = 240;
        bat.vy = c.batVy;
        EXPECT_EQ(collidesWith(ball, bat), c.collides) << c.name;
    }
}

TEST(PongRules, PauseOrServeOnTheGoFlags) {
    struct Case {
        const char* name;
        int go1, go2;
        double vx;
        PongTickAction action;
    };
    // A flag means go only above 0; -99 and 0 are alike. One go is enough, but it serves only a
    // ball at rest. Without a go the answer is Pause even for a resting ball, and pauseIfMoving
    // then decides whether there is anything to stop.
    const std::vector<Case> cases = {
        {"both 0: pause", 0, 0, 0.6, PongTickAction::Pause},
        {"both negative: pause", -99, 0, 0, PongTickAction::Pause},
        {"subject 1 goes, ball at rest: serve", 1, 0, 0, PongTickAction::Serve},
        {"subject 2 goes, ball at rest: serve", 0, 3, 0, PongTickAction::Serve},
        {"ball in play is left alone", 1, 1, -0.6, PongTickAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pauseOrServe(c.go1, c.go2, c.vx), c.action) << c.name;

    PongMatch match;
    PongGame game(match, 30, 30);
    // Starting away from the centre shows whether the call touched the ball: it must still be at
    // 500 after the refused pause.
    game.ball.x = 500;
    game.ball.vx = 0.005;
    EXPECT_FALSE(game.pauseIfMoving()) << "a ball at rest (|vx| <= 0.01) is left alone";
    EXPECT_EQ(game.ball.x, 500);
    game.ball.vx = -0.6;
    game.ball.vy = 0.2;
    // A real pause puts the ball in the middle of the 700 x 300 field and clears both velocities.
    // With vx at 0, the next go leads to a serve.
    EXPECT_TRUE(game.pauseIfMoving());
    EXPECT_EQ(game.ball.x, 350);
    EXPECT_EQ(game.ball.y, 150);
    EXPECT_EQ(game.ball.vx, 0);
    EXPECT_EQ(game.ball.vy, 0);
}

TEST(PongRules, ServeSideByParityHeightBySecondDraw) {
    struct Case {
        const char* name;
        int sideDraw, heightDraw;
        double x, y, vx;
    };
    // The two draws come in as arguments, so a serve can be repeated exactly. The side depends on
    // parity, and the height is 50 plus the second draw modulo 200: 199 gives 249 and 200 wraps to
    // 50.
    const std::vector<Case> cases = {
        {"even: from the left", 4, 0, 60, 50, 0.6},
        {"odd: from the right", 7, 199, 640, 249, -0.6},
        {"height wraps at 200", 2, 200, 60, 50, 0.6},
    };
    for (const Case& c : cases) {
        PongMatch match;
        PongGame game(match, 30, 30);
        game.serve(c.sideDraw, c.heightDraw);
        EXPECT_EQ(game.ball.x, c.x) << c.name;
        EXPECT_EQ(game.ball.y, c.y) << c.name;
        EXPECT_EQ(game.ball.vx, c.vx) << c.name;
        EXPECT_EQ(game.ball.vy, 0.2) << c.name;
    }
}

TEST(PongRules, BatHeightFromTheSubjectsValue) {
    struct Case {
        float value;
        double y;
    };
    // The height is 240 * (1 - value), so 1 is the top and 0 the bottom: 0.75 gives 60. Values
    // outside 0 to 1 are passed on unclamped, as -48 and 360 show; the limit is applied by the
    // bat's next advance.
    const std::vector<Case> cases = {{1.0f, 0}, {0.75f, 60}, {0.0f, 240}, {1.2f, -48}, {-0.5f, 360}};
    // 1.2f is not exact in binary, and its error times 240 is near 1e-5, hence the tolerance of
    // 1e-4.
    for (const Case& c : cases)
        EXPECT_NEAR(PongGame::batYForValue(c.value), c.y, 1e-4) << "value " << c.value;
}

TEST(PongRules, ReturnFlagsComeBackOneHundredPixelsAway) {
    struct Case {
        const char* name;
        double ballX;
        bool armed1Before, armed2Before;
        bool armed1, armed2;
    };
    // Between clearing and setting lies a stretch where a flag keeps its state. The left one is
    // cleared at x 34, untouched at 90 and set at 101; the right one mirrors this at 666, 600 and
    // 599. Without that stretch, a ball still close to the bat could be returned twice.
    const std::vector<Case> cases = {
        {"x 90 leaves the left flag cleared", 90, false, true, false, true},
        {"x 101 sets the left flag again", 101, false, true, true, true},
        {"behind the left bat's front clears it", 34, true, true, false, true},
        {"x 600 leaves the right flag cleared", 600, true, false, true, false},
        {"x 599 sets the right flag", 599, true, false, true, true},
        {"behind the right bat's front clears it", 666, true, true, true, false},
    };
    for (const Case& c : cases) {
        PongMatch match;
        match.armed1 = c.armed1Before;
        match.armed2 = c.armed2Before;
        PongGame game(match, 30, 30);
        game.ball.x = c.ballX;
        game.updateReturnFlags();
        EXPECT_EQ(match.armed1, c.armed1) << c.name;
        EXPECT_EQ(match.armed2, c.armed2) << c.name;
    }
}

TEST(PongRules, RoundingHalvesUp) {
    struct Case {
        double value;
        int rounded;
    };
    // The rule is to add 0.5 and round down: -2.5 becomes -2 and -2.6 becomes -3. A result beyond
    // the int range saturates, so 1e12 gives the largest int. linesIntersect rounds differently,
    // with -2.5 going to -3.
    const std::vector<Case> cases = {{2.5, 3}, {-2.5, -2}, {-2.6, -3}, {0.49, 0}, {1e12, 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(roundHalfUp(c.value), c.rounded) << c.value;
}

TEST(PongTrajectory, PredictedPathToTheBatFront) {
    struct Case {
        const char* name;
        QPoint ball;
        double dx, dy;
        std::vector<QLine> lines;
    };
    // The path ends where the ball's centre is when its side meets a bat: 660 - 15 = 645 or 40 +
    // 15 = 55. With a slope of 1/3, 295 pixels across give 98.3 down, so y is 248. From y 250 the
    // ball has 35 pixels to the bottom line at 285, reaches it at x 205, and climbs 440 / 3 to
    // 138. A dx of 0 has no slope and returns an empty list.
    const std::vector<Case> cases = {
        {"straight to the right bat", {350, 150}, 0.6, 0.2, {QLine(350, 150, 645, 248)}},
        {"straight to the left bat", {350, 150}, -0.6, 0.2, {QLine(350, 150, 55, 248)}},
        {"one bounce off the bottom", {100, 250}, 0.6, 0.2, {QLine(100, 250, 205, 285), QLine(205, 285, 645, 138)}},
        {"one bounce off the top", {100, 50}, 0.6, -0.2, {QLine(100, 50, 205, 15), QLine(205, 15, 645, 162)}},
        {"two bounces: only the first segment", {350, 150}, 0.1, 1.0, {QLine(350, 150, 364, 285)}},
        {"no horizontal motion: nothing", {350, 150}, 0.0, 0.2, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(predictTrajectory(c.ball, c.dx, c.dy, 30, 30), c.lines) << c.name;
}

TEST(PongTrajectory, ThrowVelocityFromTheLastSamples) {
    struct Case {
        const char* name;
        std::vector<QPoint> samples;
        QPoint velocity;
    };
    // In these cases the velocity is last minus first sample, divided by the number of samples and
    // truncated: (30, -15) over 4 samples gives 7.5 and -3.75, so (7, -3). An empty list has to be
    // caught before that division.
    const std::vector<Case> cases = {
        {"no samples", {}, {0, 0}},
        {"held still", std::vector<QPoint>(10, QPoint(200, 100)), {0, 0}},
        {"moved right and up", {{100, 100}, {110, 95}, {120, 90}, {130, 85}}, {7, -3}},
        {"truncated towards zero", {{100, 100}, {103, 97}}, {1, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(throwVelocity(c.samples), c.velocity) << c.name;
}

TEST(PongTrajectory, LinesIntersectMatchesExactRationalReference) {
    struct Segments {
        const char* name;
        int v[8];
    };
    // The codes are 0 for no meeting, 1 for one point and 2 for segments on one line, even when
    // they lie apart. In the last row, differences of 2000000 multiply to 4e12, beyond 32 bits, so
    // products held in an int would give wrong answers.
    const std::vector<Segments> table = {
        {"crossing", {0, 0, 10, 10, 0, 10, 10, 0}},
        {"crossing at x 2.5", {0, 0, 5, 0, 2, -1, 3, 1}},
        {"crossing at x -2.5", {0, 0, -5, 0, -2, -1, -3, 1}},
        {"crossing, point rounded down", {0, 0, 3, 1, 1, 0, 1, 5}},
        {"touching at an end point", {0, 0, 10, 0, 10, 0, 10, 10}},
        {"end point on the other segment (T)", {0, 0, 10, 0, 5, 0, 5, 7}},
        {"end point on the other line, beyond its segment", {0, 0, 10, 0, 20, 0, 20, 5}},
        {"apart", {0, 0, 10, 0, 0, 5, 10, 6}},
        {"parallel", {0, 0, 10, 0, 0, 5, 10, 5}},
        {"collinear overlapping", {0, 0, 10, 0, 5, 0, 15, 0}},
        {"collinear apart", {0, 0, 10, 0, 20, 0, 30, 0}},
        {"point-like segment on the other", {5, 0, 5, 0, 0, 0, 10, 0}},
        {"trajectory to the bat front", {350, 150, 645, 248, 645, 0, 645, 300}},
        {"bottom bounce line", {100, 250, 645, 432, 100, 285, 645, 285}},
        {"large coordinates", {-1000000, -1000000, 1000000, 999999, -1000000, 1000000, 1000000, -999997}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("intersections.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream out(&file);
    std::vector<std::vector<int>> rows;
    for (const Segments& s : table)
        rows.emplace_back(s.v, s.v + 8);
    // Small grids are dense in touching, collinear and point-like cases.
    std::mt19937 random(12345);
    // Seven possible values per coordinate make chance contacts frequent. The seed is fixed, but
    // the distribution's method is left to the standard library, so the rows repeat with one
    // library and may differ with another.
    std::uniform_int_distribution<int> coordinate(-3, 3);
    for (int i = 0; i < 3000; ++i) {
        std::vector<int> row(8);
        for (int& v : row)
            v = coordinate(random);
        rows.push_back(row);
    }
    int codes[3] = {0, 0, 0};
    for (const std::vector<int>& r : rows) {
        int x = 0, y = 0;
        const int code = linesIntersect(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], x, y);
        // This has to stop the test, because the code is the index into the array of three
        // counters below.
        ASSERT_TRUE(code >= 0 && code <= 2);
        codes[code]++;
        for (int v : r)
            out << v << ' ';
        out << code << ' ' << x << ' ' << y << '\n';
    }
    // The stream buffers its output; the text must be in the file before the script opens it.
    out.flush();
    file.close();
    // These lower limits keep the comparison from passing on a table that hardly touches one of
    // the outcomes.
    EXPECT_GT(codes[0], 100);
    EXPECT_GT(codes[1], 100);
    EXPECT_GT(codes[2], 20) << "the random table holds collinear cases";
    // The script gets the file with one row per pair of segments: eight coordinates, the code and
    // the point. Exit code 0 counts as agreement, and its output becomes the failure message.
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/dravelle/reference/check_lines_intersect.py"), {path});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST(PongTrajectory, LinesIntersectNamedCases) {
    struct Case {
        const char* name;
        int v[8];
        int code, x, y;
    };
    // The second segment from (2, -1) to (3, 1) cuts the axis at 2.5, reported as 3; its mirror
    // image gives -3. In the first row the end point (645, 248) lies on the other segment, and
    // that counts as meeting.
    const std::vector<Case> cases = {
        {"trajectory meets the bat front at its end", {350, 150, 645, 248, 645, 0, 645, 300}, 1, 645, 248},
        {"half rounds away from zero", {0, 0, 5, 0, 2, -1, 3, 1}, 1, 3, 0},
        {"negative half rounds away from zero", {0, 0, -5, 0, -2, -1, -3, 1}, 1, -3, 0},
        {"collinear", {0, 0, 10, 0, 20, 0, 30, 0}, 2, 0, 0},
        {"parallel lines do not meet", {0, 0, 10, 0, 0, 5, 10, 5}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int x = 0, y = 0;
        EXPECT_EQ(linesIntersect(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], c.v[6], c.v[7], x, y), c.code)
            << c.name;
        // The point is compared for code 1 alone, since the other two outcomes have no single
        // point to report.
        if (c.code == 1) {
            EXPECT_EQ(x, c.x) << c.name;
            EXPECT_EQ(y, c.y) << c.name;
        }
    }
}
