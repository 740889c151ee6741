#pragma once
// Transformation (.trf) and Talairach landmark (.tal) files.

#include "core/Geometry.h"

#include <QByteArray>
#include <QString>

// The TRF text of version 5 in matrix format, transformation type 2, lines ending in LF.
QByteArray formatTrfFile(const C3dMatrix& matrix, const QString& sourceFile, const QString& targetFile);

enum class TrfStatus { Read, OldVersion, Damaged };

struct TrfContent {
    C3dMatrix transform; // the identity unless the file is in matrix format
    C3dMatrix secondary; // the identity unless the file carries a second matrix
};

// Version 3 and later; older files give OldVersion and leave content unchanged.
TrfStatus parseTrfFile(const QString& text, TrfContent& content);

// The eight landmarks in slot order: points 1 to 6 in slots 1 to 6, point 7 in slot 8 and point 8
// in slot 7. False, with points unchanged, when the text ends early or a number does not parse.
bool parseTalFile(const QString& text, int points[8][3]);

extern const char* const trfDamagedMessage;     // %1: the path
extern const char* const trfWriteFailedMessage; // %1: the path
extern const char* const talOpenFailedMessage;  // %1: the path
extern const char* const talDamagedMessage;     // %1: the path
