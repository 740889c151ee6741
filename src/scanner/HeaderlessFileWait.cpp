/*
 * Waits for a scanner file of known size, words the warning for one that did not become ready, and
 * reads a range of bytes from a file. The wait looks at the candidate paths in order, pauses, and
 * looks again until one is ready or the time-out has passed. Its result then goes with the same
 * request to headerlessFileMessage, which works out the missing or surplus bytes from both.
 */
#include "scanner/HeaderlessFileWait.h"

#include "core/FileWaiting.h"

#include <QFile>
#include <QFileInfo>

HeaderlessFile waitForHeaderlessFile(const HeaderlessFileRequest& request) {
    QElapsedTimer own;
    own.start();
    // With a stopwatch from the caller, time already spent counts: after 300 ms of a 1000 ms
    // time-out, 700 ms remain.
    const QElapsedTimer& stopwatch = request.stopwatch ? *request.stopwatch : own;
    const QStringList paths = request.candidates.isEmpty() ? QStringList{request.path} : request.candidates;
    // A file ready at the first look was written before the wait began: no settle wait for it.
    bool firstPass = true;
    for (;;) {
        for (const QString& path : paths) {
            // A file larger than readyBytes is accepted only without exactSize.
            if (isFileReady(path, request.readyBytes, !request.exactSize)) {
                if (request.settleMs > 0 && !firstPass)
                    waitMsec(request.settleMs);
                return {HeaderlessFileState::Ready, path, QFileInfo(path).size()};
            }
        }
        // Checked after the look at the files, so even a time-out of 0 gives each path one chance.
        if (stopwatch.elapsed() > request.timeOutMs) {
            // The first candidate that exists is reported, even if a later one holds more bytes.
            for (const QString& path : paths) {
                const QFileInfo info(path);
                if (!info.exists())
                    continue;
                const qint64 size = info.size();
                return {size > request.readyBytes ? HeaderlessFileState::Oversized : HeaderlessFileState::Truncated,
                        path, size};
            }
            return {HeaderlessFileState::Missing, paths.value(0), 0};
        }
        firstPass = false;
        waitMsec(request.pollMs);
    }
}

QString headerlessFileMessage(const HeaderlessFile& file, const HeaderlessFileRequest& request) {
    switch (file.state) {
    case HeaderlessFileState::Ready:
    case HeaderlessFileState::Missing:
        return QString();
    case HeaderlessFileState::Truncated:
        if (file.size < request.headerBytes)
            return QStringLiteral("ERROR: The file \"%1\" ends before its pixel data !").arg(file.path);
        // With a 7904-byte header and readyBytes 138976, a file of 8904 bytes is reported as
        // ending after 1000 of 131072 bytes.
        return QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 bytes !")
            .arg(file.path)
            .arg(file.size - request.headerBytes)
            .arg(request.readyBytes - request.headerBytes);
    case HeaderlessFileState::Oversized:
        return QStringLiteral("ERROR: The file \"%1\" holds %2 bytes, more than the %3 bytes of its header and pixel "
                              "data !")
            .arg(file.path)
            .arg(file.size)
            .arg(request.readyBytes);
    }
    return QString();
}

bool readFileBytes(const QString& path, qint64 offset, qint64 count, char* destination) {
    QFile file(path);
    if (offset < 0 || count < 0 || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return false;
    // A short read or an error (-1) both differ from count. The destination needs room for count
    // bytes and may be partly filled when the result is false.
    return file.read(destination, count) == count;
}
