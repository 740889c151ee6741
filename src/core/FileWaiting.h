#pragma once
// File-state checks and the wait with which every scanner-file reader polls the watch folder.

#include <QString>
#include <QtGlobal>

class QFile;

// Opens fileName read-only when it is a regular file; false for anything else (a missing file, a
// folder, a device or a FIFO). The open never waits for a writer, so a FIFO given as a file name
// cannot stop the program.
bool openRegularFile(QFile& file, const QString& fileName);
// A regular file that opens for reading.
bool isFileReadable(const QString& fileName);
// The file exists, opens for reading and has exactly (or with atLeast: at least) expectedSize bytes.
bool isFileReady(const QString& fileName, qint64 expectedSize, bool atLeast);
// Whether the file can be opened for writing; an existing file is never emptied and a file that
// did not exist is not left behind.
bool isFileWritable(const QString& fileName);
bool createDirectoryIfMissing(const QString& directory);
// Waits ms milliseconds while the event loop runs (timers, button slots and the stop request are
// handled inside) without spinning a core; returns the elapsed milliseconds (at least ms).
int waitMsec(int ms);
