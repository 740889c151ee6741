#include "DicomFileWait.h"

#include "FileWaiting.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <new>
#include <utility>

DicomFile loadDicomFile(const QString& path, qint64 pixelBytes, QByteArray& buffer) {
    DicomFile file;
    file.path = path;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        file.state = DicomFileState::OpenFailed;
        return file;
    }
    const qint64 size = input.size();
    try {
        // Only a larger file reallocates; resizing within the capacity keeps the block. The files of
        // a run differ by a few header bytes (numbers grow in length), so growth leaves room for that.
        if (size > buffer.capacity())
            buffer.reserve(static_cast<qsizetype>(size + size / 8));
        buffer.resize(static_cast<qsizetype>(size));
    } catch (const std::bad_alloc&) {
        file.state = DicomFileState::NoMemory;
        return file;
    }
    const qint64 got = buffer.isEmpty() ? 0 : input.read(buffer.data(), buffer.size());
    buffer.resize(got < 0 ? 0 : static_cast<qsizetype>(got));
    file.bytes = QByteArray::fromRawData(buffer.constData(), buffer.size());
    classifyDicomFile(file, pixelBytes);
    return file;
}

void classifyDicomFile(DicomFile& file, qint64 pixelBytes) {
    const char* data = file.bytes.constData();
    const qint64 size = file.bytes.size();
    file.image = inspectDicomImage(data, size);
    file.byteOrderFromSyntax = file.image.byteOrderFromSyntax;
    file.pixels = PixelDataLocation();
    file.pixelBytesPresent = 0;
    PixelTagMatch match;
    const bool tagInFile = nextPixelDataTag(data, size, 0, match) >= 0;
    switch (file.image.walk) {
    case DicomImageWalk::Refused:
        file.state = DicomFileState::Refused;
        file.refusal = file.image.refusal.arg(file.path);
        return;
    case DicomImageWalk::EndOfData:
        file.state = tagInFile ? DicomFileState::Truncated : DicomFileState::NoPixelData;
        return;
    case DicomImageWalk::Malformed:
        file.state = tagInFile ? DicomFileState::Malformed : DicomFileState::NoPixelData;
        return;
    case DicomImageWalk::PixelData:
        break;
    }
    file.pixels.found = true;
    file.pixels.offset = file.image.pixelOffset;
    file.pixels.byteOrder = file.image.byteOrder;
    // An image smaller than the run's slice or mosaic is complete as it is: reading on would take
    // the bytes of whatever follows it.
    if (qint64(file.image.pixelLength) < pixelBytes) {
        file.state = DicomFileState::Refused;
        file.refusal = QStringLiteral("ERROR: The pixel data of file \"%1\" hold %2 bytes, fewer than the %3 bytes "
                                      "that the run's image size needs!")
                           .arg(file.path, QString::number(file.image.pixelLength), QString::number(pixelBytes));
        return;
    }
    file.pixelBytesPresent = size - file.pixels.offset;
    file.state = file.pixelBytesPresent >= pixelBytes ? DicomFileState::Complete : DicomFileState::Truncated;
}

DicomFile loadDicomFile(const QString& path, qint64 pixelBytes) {
    QByteArray own;
    DicomFile file = loadDicomFile(path, pixelBytes, own);
    file.bytes = std::move(own);
    return file;
}

DicomFile waitForDicomFile(const DicomFileRequest& request, QByteArray& buffer) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    // A file that is complete at the first look was written before the wait began; the settle wait
    // is for files that appear while the reader waits. Skipping it there keeps a backlog of slice
    // files (a reader that is behind the scanner) from costing the settle time once per file.
    bool firstPass = true;
    for (;;) {
        DicomFile seen;
        QString present; // a candidate that exists, though too small to be read yet
        for (const QString& path : request.candidates) {
            if (!isFileReady(path, request.readyBytes, true)) {
                if (QFileInfo::exists(path)) {
                    if (present.isEmpty())
                        present = path;
                    DicomFile early = loadDicomFile(path, request.pixelBytes, buffer);
                    if (early.state == DicomFileState::Refused)
                        return early;
                }
                continue;
            }
            if (request.settleMs > 0 && !firstPass)
                waitMsec(request.settleMs);
            DicomFile file = loadDicomFile(path, request.pixelBytes, buffer);
            if (file.state != DicomFileState::NoPixelData && file.state != DicomFileState::Truncated &&
                file.state != DicomFileState::Malformed)
                return file;
            file.bytes.clear();
            seen = file;
        }
        if (stopwatch.elapsed() > request.timeOutMs) {
            // A file that stayed too small is reported for what it holds, not as one that never came.
            if (seen.state == DicomFileState::Missing && !present.isEmpty()) {
                seen = loadDicomFile(present, request.pixelBytes, buffer);
                seen.bytes.clear();
            }
            return seen;
        }
        firstPass = false;
        waitMsec(request.pollMs);
    }
}

QString dicomFileMessage(const DicomFile& file, qint64 pixelBytes, bool mosaic) {
    switch (file.state) {
    case DicomFileState::Complete:
    case DicomFileState::Missing:
        return QString();
    case DicomFileState::OpenFailed:
        return QStringLiteral("ERROR: Can not open file !");
    case DicomFileState::NoMemory:
        return (mosaic ? QStringLiteral("ERROR: Could not allocate memory to read DICOM MOSAIC file:")
                       : QStringLiteral("ERROR: Could not allocate memory to read DICOM file:")) +
               file.path + QStringLiteral(" !");
    case DicomFileState::NoPixelData:
        if (mosaic)
            return QStringLiteral("ERROR: This file (\"%1\") is not a DICOM or ACR-NEMA file: Header does not "
                                  "contain \"begin-of-data\" key (7FE0,0010) !")
                .arg(file.path);
        return QStringLiteral("ERROR: This file is not a DICOM or ACR-NEMA file: Header does not contain "
                              "\"begin-of-data\" key (7FE0,0010) !");
    case DicomFileState::Truncated:
        if (!file.pixels.found)
            return QStringLiteral("ERROR: The file \"%1\" ends before its pixel data !").arg(file.path);
        return QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 bytes !")
            .arg(file.path)
            .arg(file.pixelBytesPresent)
            .arg(pixelBytes);
    case DicomFileState::Malformed:
        return QStringLiteral("ERROR: The elements of file \"%1\" do not lead to its pixel data (7FE0,0010): it can "
                              "not be read as DICOM !")
            .arg(file.path);
    case DicomFileState::Refused:
        return file.refusal;
    }
    return QString();
}
