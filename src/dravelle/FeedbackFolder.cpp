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
        const int next = stream.index + 1;
        return isReady(next) ? std::optional<int>(next) : std::nullopt;
    }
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
    values.value = reader.readFloat();
    values.go = reader.readInt();
    return values;
}

} // namespace dravelle
