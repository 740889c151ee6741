/*
 * File names are built from a base path and a time point, and a PollStream decides which number is
 * tried next. nextTimePoint only asks, through the isReady callback; markRead then moves the
 * stream on and switches it from searching to counting. The Pong helpers parse a data file's two
 * numbers and word the message for a game that has no go.
 */
#include "dravelle/FeedbackFolder.h"

#include "dravelle/TokenReader.h"

#include <QFile>

namespace dravelle {

QString backslashesToSlashes(const QString& path) {
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

bool isFileReady(const QString& name) {
    if (name.isEmpty())
        return false;
    QFile file(name);
    // The handle is closed again when the local QFile goes out of scope.
    return file.open(QIODevice::ReadOnly);
}

QString feedbackImageName(const QString& basePath, int timePoint) {
    return basePath + QLatin1Char('-') + QString::number(timePoint) + QStringLiteral(".png");
}

QString pongDataName(const QString& basePath, Subject subject, int timePoint) {
    const QString tag = subject == Subject::S1 ? QStringLiteral("-s1-") : QStringLiteral("-s2-");
    return basePath + tag + QString::number(timePoint) + QStringLiteral(".bpg");
}

std::optional<int> nextTimePoint(const PollStream& stream, const std::function<bool(int)>& isReady) {
    if (stream.synced) {
        // After time point 5 only 6 is tested; while 6 is not ready the stream waits, even if 7
        // already is.
        const int next = stream.index + 1;
        return isReady(next) ? std::optional<int>(next) : std::nullopt;
    }
    // With 4 and 7 ready the result is 4. The stream itself is left unchanged, so without markRead
    // the next call searches from 1 again.
    for (int n = 1; n <= firstSearchLimit; ++n)
        if (isReady(n))
            return n;
    return std::nullopt;
}

void markRead(PollStream& stream, int timePoint) {
    stream.index = timePoint;
    stream.synced = true;
}

PongValues parsePongData(const QByteArray& text) {
    TokenReader reader(text);
    PongValues values;
    // The reads must follow the file's order: "0.75 1" gives value 0.75 and go 1, while "0.75"
    // alone leaves go at 0.
    values.value = reader.readFloat();
    values.go = reader.readInt();
    return values;
}

QString pongWaitingText(const PollStream& stream1, const PollStream& stream2, int go1, int go2, bool manualPausing,
                        const QString& prefix) {
    if (go1 > 0 || go2 > 0)
        return QString();
    if (manualPausing)
        return QStringLiteral("Paused: G starts the game");
    // Once either stream has found a file, the per-subject text is used instead, for example "S1:
    // level 0, S2: no file".
    if (!stream1.synced && !stream2.synced)
        return QStringLiteral("Waiting for %1-s1-*.bpg or %1-s2-*.bpg").arg(prefix);
    auto state = [](const PollStream& stream) {
        return stream.synced ? QStringLiteral("level 0") : QStringLiteral("no file");
    };
    return QStringLiteral("Waiting for a go - S1: %1, S2: %2 (names like Task_1)")
        .arg(state(stream1), state(stream2));
}

} // namespace dravelle
