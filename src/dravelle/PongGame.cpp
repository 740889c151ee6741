#include "dravelle/PongGame.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace dravelle {

int truncateToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int roundHalfUp(double value) {
    return truncateToInt(std::floor(value + 0.5));
}

namespace {

// A coordinate truncated towards zero lies in [0, limit): the comparisons are made on the double,
// so that far-away values cannot overflow the conversion.
bool insideTruncated(double value, int limit) {
    return value > -1.0 && value < static_cast<double>(limit);
}

// An item reaching past the far or near edge of [0, limit) with its next step is put against that
// edge (half its extent away) and its velocity reversed; true when it bounced, and then it does not
// move along that axis in this period.
bool reflectAtEdges(double& position, double& velocity, int half, int limit, double restitution) {
    if (!insideTruncated(position + half + velocity, limit))
        position = limit - half;
    else if (!insideTruncated(position - half + velocity, limit))
        position = half;
    else
        return false;
    velocity = -velocity * restitution;
    return true;
}

} // namespace

bool collidesWith(const Ball& ball, const Bat& bat) {
    const double ballLeft = ball.x - ball.w / 2 + ball.vx;
    const double ballTop = ball.y - ball.h / 2 + ball.vy;
    const double batLeft = bat.x + bat.vx;
    const double batTop = bat.y + bat.vy;
    return ballLeft < batLeft + batWidth && batLeft < ballLeft + ball.w && ballTop < batTop + batHeight &&
           batTop < ballTop + ball.h;
}

PongGame::PongGame(PongMatch& gameMatch, int ballWidth, int ballHeight) : match(gameMatch) {
    ball.w = ballWidth;
    ball.h = ballHeight;
    ball.x = gameWidth / 2;
    ball.y = gameHeight / 2;
    if (!match.replayMode) {
        ball.vx = 0.6;
        ball.vy = 0.2;
    }
    bat1.x = 20;
    bat1.y = gameHeight - batHeight;
    bat2.x = gameWidth - 40;
    bat2.y = gameHeight - batHeight;
}

void PongGame::advance() {
    advanceBall(0);
    advanceBat(bat1, 0);
    advanceBat(bat2, 0);
    advanceBall(1);
    advanceBat(bat1, 1);
    advanceBat(bat2, 1);
}

void PongGame::advanceBall(int stage) {
    Ball& b = ball;
    if (stage == 1) {
        if (b.moveX)
            b.x += b.vx;
        if (b.moveY)
            b.y += b.vy;
        b.moveX = true;
        b.moveY = true;
        return;
    }
    b.vx *= b.speedFactor;
    b.vy *= b.speedFactor;
    b.vy += b.gravity;

    const auto batReturn = [&](const Bat& bat, bool& armed, int& score) {
        if (collidesWith(b, bat) && armed && !match.replayMode) {
            b.moveX = false;
            b.vx = -b.vx;
            score++;
            armed = false;
            if (match.drawTrajectory && trajectoryChanged)
                trajectoryChanged();
        }
    };
    batReturn(bat1, match.armed1, match.score1);
    batReturn(bat2, match.armed2, match.score2);

    if (reflectAtEdges(b.x, b.vx, b.w / 2, gameWidth, b.wallRestitution)) {
        b.moveX = false;
        if (match.drawTrajectory && trajectoryChanged)
            trajectoryChanged();
    }
    // A bounce off the top or bottom leaves the predicted path as it is.
    if (reflectAtEdges(b.y, b.vy, b.h / 2, gameHeight, b.wallRestitution))
        b.moveY = false;
}

void PongGame::advanceBat(Bat& bat, int stage) {
    if (stage == 1) {
        // A bat is moved only along y; it is thrown along x only by the edge placement.
        if (bat.moveY)
            bat.y += bat.vy;
        bat.moveX = false;
        bat.moveY = true;
        return;
    }
    if (reflectAtEdges(bat.x, bat.vx, batWidth / 2, gameWidth, bat.edgeRestitution))
        bat.moveX = false;
    if (!(bat.y + batHeight + bat.vy < gameHeight)) {
        bat.moveY = false;
        bat.y = gameHeight - batHeight;
        bat.vy = 0;
    } else if (!(bat.y + bat.vy > -1.0)) {
        bat.moveY = false;
        bat.y = 0;
        bat.vy = 0;
    }
}

bool PongGame::pauseIfMoving() {
    if (!(std::fabs(ball.vx) > 0.01))
        return false;
    ball.x = gameWidth / 2;
    ball.y = gameHeight / 2;
    ball.vx = 0;
    ball.vy = 0;
    return true;
}

void PongGame::serve(int sideDraw, int heightDraw) {
    if (sideDraw % 2 == 0) {
        ball.x = 60;
        ball.vx = 0.6;
    } else {
        ball.x = gameWidth - 60;
        ball.vx = -0.6;
    }
    ball.y = gameHeight / 2 - 100 + std::abs(heightDraw % 200);
    ball.vy = 0.2;
}

double PongGame::batYForValue(float value) {
    return (gameHeight - batHeight) * (1.0f - value);
}

void PongGame::updateReturnFlags() {
    const double x = ball.x;
    if (x > 100)
        match.armed1 = true;
    if (x < gameWidth - 100)
        match.armed2 = true;
    if (x < ball.w / 2 + 20)
        match.armed1 = false;
    if (x > gameWidth - ball.w / 2 - 20)
        match.armed2 = false;
}

PongTickAction pauseOrServe(int go1, int go2, double ballVx) {
    if (go1 <= 0 && go2 <= 0)
        return PongTickAction::Pause;
    if (ballVx == 0.0)
        return PongTickAction::Serve;
    return PongTickAction::None;
}

namespace {

int signOf(std::int64_t v) {
    return (v > 0) - (v < 0);
}

// Both values non-zero and of one sign: the two points lie strictly on one side of a line.
bool sameSide(std::int64_t a, std::int64_t b) {
    return a != 0 && b != 0 && signOf(a) == signOf(b);
}

// Rounds num / denom to the nearest integer: half the denominator's magnitude is added to or
// subtracted from the numerator, by the numerator's sign, before the truncating division.
int roundedQuotient(std::int64_t num, std::int64_t denom) {
    const std::int64_t offset = (denom < 0 ? -denom : denom) / 2;
    return static_cast<int>((num < 0 ? num - offset : num + offset) / denom);
}

} // namespace

int linesIntersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int& x, int& y) {
    // Line 1 as a1 x + b1 y + c1 = 0; the signs of (x3, y3) and (x4, y4) in it tell on which side
    // each end of segment 2 lies. 64-bit products keep large coordinates exact.
    const std::int64_t a1 = std::int64_t(y2) - y1;
    const std::int64_t b1 = std::int64_t(x1) - x2;
    const std::int64_t c1 = std::int64_t(x2) * y1 - std::int64_t(x1) * y2;
    const std::int64_t r3 = a1 * x3 + b1 * y3 + c1;
    const std::int64_t r4 = a1 * x4 + b1 * y4 + c1;
    if (sameSide(r3, r4))
        return 0;

    const std::int64_t a2 = std::int64_t(y4) - y3;
    const std::int64_t b2 = std::int64_t(x3) - x4;
    const std::int64_t c2 = std::int64_t(x4) * y3 - std::int64_t(x3) * y4;
    const std::int64_t r1 = a2 * x1 + b2 * y1 + c2;
    const std::int64_t r2 = a2 * x2 + b2 * y2 + c2;
    if (sameSide(r1, r2))
        return 0;

    const std::int64_t denom = a1 * b2 - a2 * b1;
    if (denom == 0)
        return 2;
    x = roundedQuotient(b1 * c2 - b2 * c1, denom);
    y = roundedQuotient(a2 * c1 - a1 * c2, denom);
    return 1;
}

std::vector<QLine> predictTrajectory(QPoint ballPos, double dx, double dy, int ballWidth, int ballHeight) {
    std::vector<QLine> lines;
    if (dx == 0.0)
        return lines;
    const int bx = ballPos.x();
    const int by = ballPos.y();
    const int hh = ballHeight / 2;
    const int targetX = dx > 0 ? gameWidth - ballWidth / 2 - batWidth - 20 : batWidth + ballWidth / 2 + 20;

    const auto endPoint = [&](int fromX, int fromY, double dirY) {
        const double s = std::fabs((targetX - fromX) / dx);
        return QPoint(fromX + roundHalfUp(s * dx), fromY + roundHalfUp(s * dirY));
    };
    const auto meetsTarget = [&](QPoint from, QPoint to, QPoint& at) {
        int ix = 0, iy = 0;
        if (linesIntersect(from.x(), from.y(), to.x(), to.y(), targetX, 0, targetX, gameHeight, ix, iy) != 1)
            return false;
        at = QPoint(ix, iy);
        return true;
    };

    const QPoint start(bx, by);
    const QPoint end = endPoint(bx, by, dy);
    QPoint meeting;
    if (meetsTarget(start, end, meeting)) {
        lines.emplace_back(start, meeting);
        return lines;
    }
    for (const int bounceY : {hh, gameHeight - hh}) {
        int ix = 0, iy = 0;
        if (linesIntersect(bx, by, end.x(), end.y(), bx, bounceY, targetX, bounceY, ix, iy) != 1)
            continue;
        const QPoint bounce(ix, iy);
        lines.emplace_back(start, bounce);
        const QPoint secondEnd = endPoint(ix, iy, -dy);
        if (meetsTarget(bounce, secondEnd, meeting))
            lines.emplace_back(bounce, meeting);
        return lines;
    }
    return lines;
}

QPoint throwVelocity(const std::vector<QPoint>& samples) {
    if (samples.empty())
        return QPoint(0, 0);
    const int n = static_cast<int>(samples.size());
    const QPoint span = samples.back() - samples.front();
    return QPoint(span.x() / n, span.y() / n);
}

} // namespace dravelle
