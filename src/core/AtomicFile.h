#pragma once
// Writing a file so that it is either complete or not replaced at all: the bytes go to a temporary
// name in the target's folder (QSaveFile), every write is checked, and only a complete file is
// renamed over the target. A reader polling the target never sees half a file, and a full disk
// never truncates an existing one.

#include <QByteArray>
#include <QSaveFile>
#include <QString>

enum class FileWriteStatus { Written, OpenFailed, WriteFailed };

// The whole file at once. error receives the system's reason on failure; an existing file is left
// as it was and no temporary file stays behind.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// The same, telling a file that could not be created from one that could not be written.
FileWriteStatus writeFileAtomicallyStatus(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The same for a file written piece by piece (large data files).
class CheckedFileWriter {
public:
    // errorText, when given, receives the system's reason of the first failure.
    explicit CheckedFileWriter(const QString& path, QString* errorText = nullptr) : file(path), errorOut(errorText) {}

    bool open();
    // False (and the writer failed) when not all bytes were written.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes and renames; false when anything failed since open(). Without commit the target
    // file is left as it was.
    bool commit();
    bool failed() const { return hasFailed; }
    // The system's reason for the first failure.
    QString errorString() const { return firstError; }

private:
    void fail(const QString& reason = QString());

    QSaveFile file;
    qint64 bytesWritten = 0;
    bool hasFailed = false;
    QString firstError;
    QString* errorOut;
};
