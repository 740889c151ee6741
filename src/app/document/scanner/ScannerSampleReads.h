#pragma once
// What the readers of sample files at fixed places share (ANALYZE, REC, 2dseq, Siemens IMA, GE
// I-files, GE MR and Stanford files): the wait with its warning, and the read of one slice into
// the destination volume, swapped and turned as the run asks.
#include "scanner/HeaderlessFileWait.h"

#include <QString>

#include <functional>
#include <vector>

// The volume a slice goes to, looked up only after the wait: the waits run the event loop, and
// the document may have changed meanwhile. Null: there is no such volume any more.
using SampleDestination = std::function<unsigned short*()>;

// The run's data byte order differs from the machine's.
bool dataSwapsSamples();

// Waits for the file; true when it is ready, false after the warning for a file that is there but
// not ready at the time-out, or quietly when it never came. The ready candidate's path goes to
// readyPath when given.
bool waitForSamples(const HeaderlessFileRequest& request, QString* readyPath = nullptr);

// One slice of samples at headerBytes + fileSlice x slice bytes of the file into slice target of
// the destination, turned (DRIN) and swapped as the run asks.
struct SliceRead {
    QString path;
    qint64 headerBytes = 0;
    qint64 sliceSamples = 0;
    qint64 fileSlice = 0;
    int target = 0;
    bool swap = false;
    int transformation = 0; // DRIN turn, 0 for none
    int columns = 0;
    int rows = 0;
    QString openFailure = QStringLiteral("ERROR: Can not open file !");
};
// False after the open failure's warning, or quietly when the destination is gone.
bool readSlice(const SliceRead& read, std::vector<char>& bytes, const SampleDestination& destination);

// One slice a file: slice s of the destination from paths[s], once that file is ready (its header
// of headerBytes, then the slice; exactly that long with exactSize), swapped as swap says.
struct SliceFiles {
    QStringList paths;
    qint64 headerBytes = 0;
    qint64 sliceSamples = 0;
    bool exactSize = false;
    bool swap = false;
    int pollMs = 100;
    int settleMs = 10;
    int timeOutMs = 0;
};
// True when every slice was read; false at a time-out or after a warning.
bool readSliceFiles(const SliceFiles& files, const SampleDestination& destination);
