#pragma once
// File-state checks and the wait with which every scanner-file reader polls the watch folder.

#include <QString>
#include <QtGlobal>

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
