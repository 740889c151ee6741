#pragma once
// Waiting for a scanner file whose samples lie at a fixed place: files without a header (ANALYZE
// volumes, Philips REC and 2dseq runs, GE Stanford volumes) and files whose header has a fixed
// length that the readers skip (Siemens IMA, GE I-files, GE MR in-plane files). The file counts
// as ready only when it holds every byte the reader needs (or exactly the bytes of header and
// samples, for the formats that the scanner writes at one known size); one that is still too
// small, or too large, at the time-out is reported with what it holds.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

struct HeaderlessFileRequest {
    QString path;
    // When not empty: the paths tested in this order on every pass (a watch-folder list); the first
    // ready one is taken, and the time-out is checked after a full pass.
    QStringList candidates;
    qint64 readyBytes = 0;  // the file must hold at least (exactly, with exactSize) this many bytes
    qint64 headerBytes = 0; // of readyBytes, the bytes before the samples
    bool exactSize = false;
    int pollMs = 100;
    int settleMs = 10;
    int timeOutMs = 0;
    // A running stopwatch that the wait continues (the second mosaic file of a volume); when
    // null, the wait starts its own.
    const QElapsedTimer* stopwatch = nullptr;
};

enum class HeaderlessFileState { Ready, Missing, Truncated, Oversized };

struct HeaderlessFile {
    HeaderlessFileState state = HeaderlessFileState::Missing;
    QString path;    // the candidate that was ready, or that is reported
    qint64 size = 0; // bytes present at the last look
};

// Polls the file until it is ready (after the settle wait when it was not ready at the first
// look) or until the time-out has passed.
HeaderlessFile waitForHeaderlessFile(const HeaderlessFileRequest& request);

// The warning for a file that is there but not ready at the time-out (the DICOM readers' texts
// for a file that ends before or within its pixel data), empty for a ready or missing one.
QString headerlessFileMessage(const HeaderlessFile& file, const HeaderlessFileRequest& request);

// Reads count bytes at offset of an open-and-close read of path into destination; false when the
// file does not open or holds fewer bytes there.
bool readFileBytes(const QString& path, qint64 offset, qint64 count, char* destination);
