#pragma once
// What every fuzz target shares: a dialog handler that answers like a user who cancels and shows
// nothing (the readers report through message boxes, and printing each would slow the runs down),
// Qt's own messages silenced, and the input as the bytes of a file.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Once per process, from LLVMFuzzerInitialize.
void startFuzzing();

// A copy of the input, as a reader gets a file's bytes from QFile::readAll.
QByteArray inputBytes(const uint8_t* data, size_t size);

// Writes the bytes to the file of this name in the process's own temporary folder, for the readers
// that take a path, and returns its path.
QString inputFile(const QByteArray& bytes, const QString& name);

// A path in that folder that is not written, for readers that resolve names against a file's folder.
QString scratchPath(const QString& name);
