/*
 * Converts runs of 16-bit samples between host and little-endian order, and writes files through a
 * QSaveFile, so that the target changes only when a commit succeeds. A writer is called in the
 * order open, write, commit. The first failure is latched in hasFailed, after which write and
 * commit return false.
 */
#include "BinaryFiles.h"

void samplesToLittleEndian(const uint16_t* samples, qint64 count, char* bytes) {
    qToLittleEndian<quint16>(samples, count, bytes);
}

void samplesFromLittleEndian(const char* bytes, qint64 count, uint16_t* samples) {
    qFromLittleEndian<quint16>(bytes, count, samples);
}

// Only the first failure sets the text. The default reason is read from the file, so this has to
// run before cancelWriting, which replaces that error text.
void CheckedFileWriter::fail(const QString& reason) {
    if (!hasFailed)
        firstError = reason.isEmpty() ? file.errorString() : reason;
    hasFailed = true;
}

bool CheckedFileWriter::open() {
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
    // A device may take fewer bytes than offered, so the rest is offered again. A result of 0
    // counts as failure, or the loop would never end.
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

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* errorText) {
    CheckedFileWriter writer(path);
    const bool ok = writer.open() && writer.write(bytes) && writer.commit();
    if (!ok && errorText)
        *errorText = writer.errorString();
    return ok;
}
