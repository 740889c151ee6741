#include "DicomFileWait.h"

#include "FileWaiting.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <new>
#include <utility>

DicomFile loadDicomFile(const QString& path, PixelSearch search, qint64 pixelBytes, QByteArray& buffer) {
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
    file.pixels = locatePixelData(file.bytes.constData(), file.bytes.size(), search);
    if (!file.pixels.found) {
        file.state = DicomFileState::NoPixelData;
        return file;
    }
    file.pixelBytesPresent = file.bytes.size() - file.pixels.offset;
    file.state = file.pixelBytesPresent >= pixelBytes ? DicomFileState::Complete : DicomFileState::Truncated;
    return file;
}

DicomFile loadDicomFile(const QString& path, PixelSearch search, qint64 pixelBytes) {
    QByteArray own;
    DicomFile file = loadDicomFile(path, search, pixelBytes, own);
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
                if (present.isEmpty() && QFileInfo::exists(path))
                    present = path;
                continue;
            }
            if (request.settleMs > 0 && !firstPass)
                waitMsec(request.settleMs);
            DicomFile file = loadDicomFile(path, request.search, request.pixelBytes, buffer);
            if (file.state != DicomFileState::NoPixelData && file.state != DicomFileState::Truncated)
                return file;
            file.bytes.clear();
            seen = file;
        }
        if (stopwatch.elapsed() > request.timeOutMs) {
            // A file that stayed too small is reported for what it holds, not as one that never came.
            if (seen.state == DicomFileState::Missing && !present.isEmpty()) {
                seen = loadDicomFile(present, request.search, request.pixelBytes, buffer);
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
        return QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 bytes !")
            .arg(file.path)
            .arg(file.pixelBytesPresent)
            .arg(pixelBytes);
    }
    return QString();
}
