/*
 * Probes files by opening them and waits between probes. The checks keep no state between calls,
 * so an answer describes the moment of the call and may be outdated by the next one.
 * openRegularFile leaves its file open for the caller, while the other probes close theirs before
 * returning.
 */
#include "core/FileWaiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool openRegularFile(QFile& file, const QString& fileName) {
    if (fileName.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(fileName);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // Checking the open descriptor instead of the name ensures that the object tested is the one
    // that will be read, even if the path is replaced meanwhile.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return false;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    file.setFileName(fileName);
    // AutoCloseHandle passes ownership of the descriptor to file; on failure it still belongs to
    // this function and is closed here.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

bool isFileReadable(const QString& fileName) {
    QFile file;
    return openRegularFile(file, fileName);
}

bool isFileReady(const QString& fileName, qint64 expectedSize, bool atLeast) {
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    file.close();
    // With expectedSize 100, a file of 120 bytes is ready when atLeast is set and not ready
    // otherwise.
    return atLeast ? size >= expectedSize : size == expectedSize;
}

bool isFileWritable(const QString& fileName) {
    if (fileName.isEmpty())
        return false;
    // This must be read before the open, which creates a missing file.
    const bool existed = QFileInfo::exists(fileName);
    QFile file(fileName);
    // Append never truncates; a probe file that we created is removed again.
    const bool writable = file.open(QIODevice::WriteOnly | QIODevice::Append);
    file.close();
    if (writable && !existed)
        file.remove();
    return writable;
}

bool createDirectoryIfMissing(const QString& directory) {
    if (QDir(directory).exists())
        return true;
    return QDir().mkpath(directory);
}

int waitMsec(int ms) {
    QElapsedTimer timer;
    timer.start();
    if (timer.elapsed() >= ms)
        return static_cast<int>(timer.elapsed());
    // Slots may run inside this wait, so the caller's state can change before it returns. Without
    // an application object the sleep loop below does the whole wait.
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Timers may fire a little early; make up the rest without spinning.
    while (timer.elapsed() < ms)
        QThread::msleep(static_cast<unsigned long>(ms - timer.elapsed()));
    return static_cast<int>(timer.elapsed());
}
