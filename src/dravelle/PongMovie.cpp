/*
 * Recorded frames are written as lines of text and read back, and a replay is then worked out from
 * neighbouring frames. Both file versions share one line writer, and the parser tells them apart
 * by the first word. The replay functions compare the previous, current and next ball positions to
 * find where the ball turned, since the turns themselves are not stored. Return counting keeps its
 * state in the PongMatch passed in, so frames must be given in order.
 */
#include "dravelle/PongMovie.h"

#include "dravelle/TokenReader.h"

#include <algorithm>
#include <limits>

namespace dravelle {

namespace {

// The field order must stay in step with parsePongMovie: 14 fields with the go flags, 12 without.
QByteArray frameLine(int number, const PongFrame& f, bool withGoFlags) {
    QByteArray line = QByteArray::number(number);
    for (int v : {f.bat1X, f.bat1Y, f.bat2X, f.bat2Y, f.ballX, f.ballY, f.index1, f.index2})
        line += ' ' + QByteArray::number(v);
    if (withGoFlags)
        line += ' ' + QByteArray::number(f.go1) + ' ' + QByteArray::number(f.go2);
    // %g keeps six significant digits, so a value read back can differ slightly from the recorded
    // one.
    line += QString::asprintf(" %g %g %d\n", static_cast<double>(f.value1), static_cast<double>(f.value2), f.time)
                .toLatin1();
    return line;
}

} // namespace

QByteArray formatPongMovie(const std::vector<PongFrame>& frames) {
    QByteArray text = "fileversion: 2\n";
    for (std::size_t i = 0; i < frames.size(); ++i)
        text += frameLine(static_cast<int>(i) + 1, frames[i], true);
    return text;
}

QByteArray formatPongMovieVersion1(const std::vector<PongFrame>& frames) {
    QByteArray text;
    for (std::size_t i = 0; i < frames.size(); ++i)
        text += frameLine(static_cast<int>(i) + 1, frames[i], false);
    return text;
}

std::vector<PongFrame> parsePongMovie(const QByteArray& text, int capacity) {
    std::vector<PongFrame> frames;
    TokenReader reader(text);
    int version = 1;
    QByteArray first = reader.word();
    // Without the header, the word just read is already the first record's frame number, so
    // nothing has to be put back.
    if (first == "fileversion:") {
        version = reader.readInt();
        first = reader.word();
    }
    bool haveNumber = !first.isEmpty();
    while (haveNumber && static_cast<int>(frames.size()) < capacity) {
        // A record cut short at the end of the file is dropped; the frame number itself is not
        // kept, the records are numbered by their order.
        bool complete = true;
        // The end is tested before each read, because a missing field would otherwise pass as a
        // genuine 0.
        const auto nextInt = [&] {
            complete = complete && !reader.atEnd();
            return reader.readInt();
        };
        const auto nextFloat = [&] {
            complete = complete && !reader.atEnd();
            return reader.readFloat();
        };
        PongFrame f;
        for (int* v : {&f.bat1X, &f.bat1Y, &f.bat2X, &f.bat2Y, &f.ballX, &f.ballY, &f.index1, &f.index2})
            *v = nextInt();
        // Any version number other than 2 is read in the layout without go flags.
        if (version == 2) {
            f.go1 = nextInt();
            f.go2 = nextInt();
        }
        f.value1 = nextFloat();
        f.value2 = nextFloat();
        f.time = nextInt();
        if (!complete)
            break;
        frames.push_back(f);
        // This consumes the next record's frame number; an empty word means the text has ended.
        haveNumber = !reader.word().isEmpty();
    }
    if (!frames.empty()) {
        // Far-apart times from a damaged file saturate rather than overflow.
        const qint64 t0 = frames.front().time;
        // The first time is copied beforehand because this loop sets it to 0: times 500 and 520
        // become 0 and 20.
        for (PongFrame& f : frames)
            f.time = static_cast<int>(
                std::clamp<qint64>(f.time - t0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    return frames;
}

// With x 200 at time 100 and x 300 at time 200, clock 150 gives f = 0.5 and x 250. Equal times
// keep f at 1, which avoids a division by zero and yields the current position. f is not clamped,
// so a clock outside the two times extrapolates.
QPoint interpolatedBall(const PongFrame& previous, const PongFrame& current, int clock) {
    float f = 1.0f;
    if (current.time != previous.time)
        f = static_cast<float>(static_cast<double>(clock) - previous.time) /
            static_cast<float>(static_cast<double>(current.time) - previous.time);
    return QPoint(roundHalfUp(f * current.ballX + (1 - f) * previous.ballX),
                  roundHalfUp(f * current.ballY + (1 - f) * previous.ballY));
}

namespace {

bool rightReversal(const PongFrame& current, const PongFrame& next) {
    return next.ballX < current.ballX && current.ballX > gameWidth - 100 && next.ballX > gameWidth - 100;
}

// The >= makes a ball that stays at the same x near the left side count as a reversal too, unlike
// on the right.
bool leftReversal(const PongFrame& current, const PongFrame& next) {
    return next.ballX >= current.ballX && current.ballX < 150 && next.ballX < 150;
}

} // namespace

// For x 640, 670, 655 with armed2 set, the ball turns beyond 600 but short of 685, so score2 rises
// and armed2 is cleared. A turn at 690 is too close to the edge and is not counted. A previous x
// of exactly 350, the centre where a paused ball is put, is never counted.
void countReplayReturn(const PongFrame& previous, const PongFrame& current, const PongFrame& next, PongMatch& count) {
    if (previous.ballX != gameWidth / 2) {
        if (current.ballX > previous.ballX) {
            if (rightReversal(current, next) && current.ballX < gameWidth - 15 && count.armed2) {
                count.score2++;
                count.armed2 = false;
            }
        } else if (leftReversal(current, next) && current.ballX > 15 && count.armed1) {
            count.score1++;
            count.armed1 = false;
        }
    }
    // Re-arming comes after the count and looks at the previous frame, so it takes effect from the
    // next call. In the example above 640 is not below 600, so armed2 stays cleared and the same
    // turn cannot score twice.
    if (previous.ballX > 150)
        count.armed1 = true;
    if (previous.ballX < gameWidth - 100)
        count.armed2 = true;
}

ReplayDirection replayDirection(const PongFrame& previous, const PongFrame& current, const PongFrame& next) {
    ReplayDirection direction;
    if (previous.ballX == gameWidth / 2 && previous.ballY == gameHeight / 2) {
        direction.path = ReplayPath::Hide;
        return direction;
    }
    // Unlike the return count, this applies no edge margin and no armed flag, so a turn at the
    // side wall redraws the path too.
    const bool movingRight = current.ballX > previous.ballX;
    const bool reversal = movingRight ? rightReversal(current, next) : leftReversal(current, next);
    if (!reversal)
        return direction;
    direction.path = ReplayPath::Redraw;
    // The direction is the one after the turn: x is reversed, while y keeps its sign.
    direction.vx = movingRight ? -0.6f : 0.6f;
    direction.vy = current.ballY > previous.ballY ? 0.2f : -0.2f;
    return direction;
}

QString replayStatusText(const PongFrame& frame) {
    return QStringLiteral("Replay: %1x TP: %2").arg(replaySpeed).arg(std::max(frame.index1, frame.index2));
}

} // namespace dravelle
