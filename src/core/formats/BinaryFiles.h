#pragma once
// Little-endian load and store helpers and the checked file writer of the data files.

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QtEndian>

#include <cstdint>

inline void appendInt16(QByteArray& bytes, int value) {
    char raw[2];
    qToLittleEndian<qint16>(static_cast<qint16>(value), raw);
    bytes.append(raw, 2);
}

inline void appendFloat32(QByteArray& bytes, float value) {
    char raw[4];
    qToLittleEndian<float>(value, raw);
    bytes.append(raw, 4);
}

inline qint16 loadInt16(const char* raw) {
    return qFromLittleEndian<qint16>(raw);
}

// Converts count 16-bit samples between the host order and little-endian bytes.
void samplesToLittleEndian(const uint16_t* samples, qint64 count, char* bytes);
void samplesFromLittleEndian(const char* bytes, qint64 count, uint16_t* samples);

// Writes a file under a temporary name and renames it over the target only when every byte was
// written, so that an existing file is never truncated by a failed save. Every write is checked.
class CheckedFileWriter {
public:
    explicit CheckedFileWriter(const QString& path) : file(path) {}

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
};

// Opens, writes the bytes and commits; errorText receives the system's reason on failure.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);
