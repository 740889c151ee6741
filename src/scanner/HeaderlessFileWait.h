#pragma once
// Waiting for a scanner file without a header (ANALYZE volumes, Philips REC and 2dseq runs): the
// file holds nothing but samples, so it counts as ready only when it holds every byte the reader
// needs; one that is still too small at the time-out is reported with what it holds.

#include <QString>

struct HeaderlessFileRequest {
    QString path;
    qint64 readyBytes = 0; // the file must hold at least this many bytes
    int pollMs = 100;
    int settleMs = 10;
    int timeOutMs = 0;
};

enum class HeaderlessFileState { Ready, Missing, Truncated };

struct HeaderlessFile {
    HeaderlessFileState state = HeaderlessFileState::Missing;
    qint64 size = 0; // bytes present at the last look
};

// Polls the file until it holds readyBytes (after the settle wait when it was not ready at the
// first look) or until the time-out has passed.
HeaderlessFile waitForHeaderlessFile(const HeaderlessFileRequest& request);

// The warning for a truncated file (the DICOM readers' text for pixel data that end early: these
// files are all pixel data), empty for a ready or missing one.
QString headerlessFileMessage(const HeaderlessFile& file, const HeaderlessFileRequest& request);

// Reads count bytes at offset of an open-and-close read of path into destination; false when the
// file does not open or holds fewer bytes there.
bool readFileBytes(const QString& path, qint64 offset, qint64 count, char* destination);
