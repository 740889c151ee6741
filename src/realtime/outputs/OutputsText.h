#pragma once
// Text helpers shared by the run-output formats: the fixed-width key lines of the ROI and contrast
// files and the checked appending of per-volume blocks. Their files are read with TextWords and
// written whole with writeFileAtomically.

#include "AtomicFile.h"
#include "TextWords.h"

#include <QByteArray>
#include <QString>

// The key left-justified in a field of width characters, then the value: "NrOfValues:            3".
QByteArray keyLine(const char* key, int width, const QByteArray& value);
QByteArray keyLine(const char* key, int width, int value);
// The key column of the ROI and contrast files, and one of their key lines with its line end.
constexpr int outputKeyWidth = 23;
inline QByteArray outputKeyLine(const char* key, int value) {
    return keyLine(key, outputKeyWidth, value) + '\n';
}

// Appends the bytes with one checked write; the file is created when missing.
FileWriteStatus appendToFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
