#include "core/AtomicFile.h"

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    return writeFileAtomicallyStatus(path, bytes, error) == FileWriteStatus::Written;
}

FileWriteStatus writeFileAtomicallyStatus(const QString& path, const QByteArray& bytes, QString* error) {
    CheckedFileWriter writer(path, error);
    if (!writer.open())
        return FileWriteStatus::OpenFailed;
    if (!writer.write(bytes) || !writer.commit())
        return FileWriteStatus::WriteFailed;
    return FileWriteStatus::Written;
}

void CheckedFileWriter::fail(const QString& reason) {
    if (!hasFailed) {
        firstError = reason.isEmpty() ? file.errorString() : reason;
        if (errorOut)
            *errorOut = firstError;
    }
    hasFailed = true;
}

bool CheckedFileWriter::open() {
    // QSaveFile opens a temporary file even without a target name; the commit would fail later.
    if (file.fileName().isEmpty()) {
        fail(QStringLiteral("No file name given"));
        return false;
    }
    // Unbuffered: a buffered flush can lose the error of a short write on a full disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail();
        return false;
    }
    return true;
}

bool CheckedFileWriter::write(const char* data, qint64 size) {
    if (hasFailed)
        return false;
    qint64 done = 0;
    while (done < size) {
        const qint64 written = file.write(data + done, size - done);
        if (written <= 0) {
            fail();
            file.cancelWriting();
            return false;
        }
        done += written;
    }
    bytesWritten += size;
    return true;
}

bool CheckedFileWriter::commit() {
    if (hasFailed) {
        file.cancelWriting();
        return false;
    }
    // What reached the disk must be all that was written before the file replaces the old one.
    if (!file.flush() || file.size() != bytesWritten) {
        fail(QStringLiteral("only %1 of %2 bytes reached the disk").arg(file.size()).arg(bytesWritten));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        fail();
        return false;
    }
    return true;
}
