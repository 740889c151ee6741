#pragma once
// Small helpers of the file tests: whole-file bytes written, appended and read, binary files built
// field by field, a simulated full disk and a FIFO in place of a file.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QString>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline bool appendBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size() && file.flush();
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing file>");
    return file.readAll();
}

// A binary file's bytes written field by field, independently of the program's writers, in the layout
// of the data formats: little-endian numbers, 4-byte floats, names in Latin-1 closed by a zero byte.
class FormatBytesWriter {
public:
    FormatBytesWriter() {
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    }
    template <class T> FormatBytesWriter& operator<<(T value) {
        out << value;
        return *this;
    }
    FormatBytesWriter& text(const QString& name) {
        const QByteArray latin1 = name.toLatin1();
        out.writeRawData(latin1.constData(), static_cast<int>(latin1.size()));
        out << qint8(0);
        return *this;
    }

    QByteArray bytes;

private:
    QDataStream out{&bytes, QIODevice::WriteOnly};
};

// While alive, files of this process cannot grow beyond maxBytes: writes past it fail as on a full
// disk (EFBIG instead of the SIGXFSZ signal).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t maxBytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = maxBytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

// A FIFO as a file name: a reader that opens it the blocking way waits for a writer for good. The
// call runs on its own thread; when it has not returned within the deadline the FIFO is opened for
// writing once, which releases the stuck reader, and the result is false.
inline bool returnsBesideFifo(const QString& fifoPath, const std::function<void()>& call,
                              std::chrono::seconds deadline = std::chrono::seconds(20)) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    const bool returned = done.wait_for(deadline) == std::future_status::ready;
    if (!returned) {
        const int writer = ::open(QFile::encodeName(fifoPath).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    worker.join();
    return returned;
}

inline bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}
