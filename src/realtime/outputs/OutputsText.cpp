/*
 * Appends bytes to a file, creating it if needed, and tells a failed open from a failed write.
 */
#include "realtime/outputs/OutputsText.h"

#include <QFile>

FileWriteStatus appendToFile(const QString& path, const QByteArray& bytes, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (reason)
            *reason = file.errorString();
        return FileWriteStatus::OpenFailed;
    }
    // Flushing here brings errors of buffered data to light before the status is decided.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (!written && reason)
        *reason = file.errorString();
    file.close();
    return written ? FileWriteStatus::Written : FileWriteStatus::WriteFailed;
}
