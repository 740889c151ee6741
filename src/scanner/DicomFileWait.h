#pragma once
// Waiting for a DICOM scanner file until it is complete. On Linux a file that the exporter is
// still writing opens fine, so existing and having enough bytes proves nothing: a file counts as
// complete only when its data set leads to its pixel data and every byte of the slice or mosaic
// is present. Until then the file is polled again, up to the time-out. A file whose image the
// readers can not copy (compressed, not one 16-bit sample per pixel, too small) is refused as soon
// as that shows, without waiting.

#include "scanner/DicomImage.h"
#include "scanner/DicomPixelData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct DicomFileRequest {
    QStringList candidates; // paths tested in this order on every pass; the first complete one is taken
    qint64 readyBytes = 0;  // size test before the file is read (at least this many bytes)
    int pollMs = 100;
    int settleMs = 10;
    int timeOutMs = 0;
    qint64 pixelBytes = 0; // bytes needed behind the data offset
};

enum class DicomFileState {
    Complete,
    Missing,     // no candidate was there before the time-out
    NoPixelData, // a candidate was there, but without a pixel-data tag
    Truncated,   // a candidate was there, but ended before its pixel data did
    Malformed,   // a candidate was there, but its elements do not lead to its pixel data
    Refused,     // a candidate holds an image the readers do not read
    OpenFailed,
    NoMemory
};

struct DicomFile {
    DicomFileState state = DicomFileState::Missing;
    QString path;
    // The whole file when complete. Read into a caller's buffer, it only views that buffer and is
    // valid until the buffer's next read.
    QByteArray bytes;
    DicomImage image;
    PixelDataLocation pixels;         // the image's samples: offset and byte order of the data set
    bool byteOrderFromSyntax = false; // the byte order is the transfer syntax's, not a guess
    qint64 pixelBytesPresent = 0;
    QString refusal; // why a Refused file is not read
};

// Reads path whole into buffer and checks it, without waiting (the file must be there). The buffer
// is reused: it grows to the largest file read and keeps that capacity, so that a run's readers
// allocate once, not once per file.
DicomFile loadDicomFile(const QString& path, qint64 pixelBytes, QByteArray& buffer);
// The same into a buffer of the file's own, for a single read.
DicomFile loadDicomFile(const QString& path, qint64 pixelBytes);
// The state of a file whose bytes are held in file.bytes, from inspectDicomImage.
void classifyDicomFile(DicomFile& file, qint64 pixelBytes);

// Polls the candidates: a ready candidate is read (after the settle wait when it was not yet ready
// at the first pass) and returned when it is complete or refused, or when it could not be opened
// or held; a candidate that is there but not yet ready is looked at too, and returned when it is
// refused (a compressed image may never reach the size of the raw one). Otherwise the polling
// goes on until the time-out has passed. The time-out is checked after each full pass over the candidates
// from the second on (so every wait includes at least one poll interval); a
// candidate that is there at the time-out but still too small is then read once, so that a
// truncated or broken file is reported as such. Every read goes into buffer (see loadDicomFile).
DicomFile waitForDicomFile(const DicomFileRequest& request, QByteArray& buffer);

// The warning for a file that is not Complete, empty for a file that simply did not arrive.
// mosaic selects the mosaic readers' texts.
QString dicomFileMessage(const DicomFile& file, qint64 pixelBytes, bool mosaic);
