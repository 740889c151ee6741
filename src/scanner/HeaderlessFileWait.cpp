#include "HeaderlessFileWait.h"

#include "FileWaiting.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

HeaderlessFile waitForHeaderlessFile(const HeaderlessFileRequest& request) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    // A file ready at the first look was written before the wait began: no settle wait for it.
    bool firstPass = true;
    for (;;) {
        const QFileInfo info(request.path);
        if (info.exists() && info.size() >= request.readyBytes) {
            if (request.settleMs > 0 && !firstPass)
                waitMsec(request.settleMs);
            return {HeaderlessFileState::Ready, QFileInfo(request.path).size()};
        }
        if (stopwatch.elapsed() > request.timeOutMs) {
            if (info.exists())
                return {HeaderlessFileState::Truncated, info.size()};
            return {HeaderlessFileState::Missing, 0};
        }
        firstPass = false;
        waitMsec(request.pollMs);
    }
}

QString headerlessFileMessage(const HeaderlessFile& file, const HeaderlessFileRequest& request) {
    if (file.state != HeaderlessFileState::Truncated)
        return QString();
    return QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 bytes !")
        .arg(request.path)
        .arg(file.size)
        .arg(request.readyBytes);
}

bool readFileBytes(const QString& path, qint64 offset, qint64 count, char* destination) {
    QFile file(path);
    if (offset < 0 || count < 0 || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return false;
    return file.read(destination, count) == count;
}
