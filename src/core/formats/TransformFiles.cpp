/*
 * Writes and reads transformation texts (TRF) and reads the eight points of a TAL text. Both
 * parsers go through the words in a fixed order, with the file's version deciding which entries
 * are expected, so a value of no interest must still be read to reach the next one. Results are
 * gathered in locals and handed to the caller only once everything needed has been read.
 */
#include "core/formats/TransformFiles.h"

#include "core/TextHelpers.h"
#include "core/TextWords.h"

const char* const trfDamagedMessage = "ERROR: Can not read TRF file \"%1\" - unexpected end or tokens!";
const char* const trfWriteFailedMessage = "ERROR: Can not write TRF file \"%1\" !";
const char* const talOpenFailedMessage = "ERROR: Can not open TAL file \"%1\" !";
const char* const talDamagedMessage = "ERROR: Can not read TAL file \"%1\" - unexpected end or tokens!";

namespace {

bool readMatrix(TextWords& in, C3dMatrix& matrix) {
    // Filled in storage order, row by row as formatTrfFile writes it. The local copy keeps matrix
    // unchanged when a number is missing.
    C3dMatrix m;
    // A transformation with "nan" or "inf" in it would carry it into every voxel it maps.
    for (float& value : m.m)
        if (!in.finiteFloatValue(value))
            return false;
    matrix = m;
    return true;
}

} // namespace

QByteArray formatTrfFile(const C3dMatrix& matrix, const QString& sourceFile, const QString& targetFile) {
    // The entries and their order must agree with parseTrfFile, which takes the version 5 matrix
    // branch for this text.
    QString text = QStringLiteral("\nFileVersion:        5\n\nDataFormat:         Matrix\n\n");
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            if (col > 0)
                text += QLatin1Char(' ');
            text += floatToFixedString(matrix.m[4 * row + col]);
        }
        text += QLatin1Char('\n');
    }
    // Type 2 lets parseTrfFile stop after the coordinate system, so the two file names below are
    // not read back by it.
    text += QStringLiteral("\nTransformationType: 2\nCoordinateSystem:   0\n\n");
    text += QStringLiteral("SourceFile:         \"") + sourceFile + QStringLiteral("\"\n");
    text += QStringLiteral("TargetFile:         \"") + targetFile + QStringLiteral("\"\n");
    // Characters outside Latin-1 in the file names do not survive this conversion.
    return text.toLatin1();
}

TrfStatus parseTrfFile(const QString& text, TrfContent& content) {
    TextWords in(text);
    QString word;
    int version = 1;
    int type = 0;
    int k = 0;
    int ignoredInt = 0;
    float ignoredFloat = 0;
    bool matrixFormat = false;
    if (!in.next(word))
        return TrfStatus::Damaged;
    if (word.toUpper() == QLatin1String("FILEVERSION:")) {
        if (!in.intValue(version))
            return TrfStatus::Damaged;
        if (version >= 4) {
            // Skips the DataFormat key and takes its value; from version 4 on that word tells
            // whether a matrix follows.
            if (!in.skip() || !in.next(word))
                return TrfStatus::Damaged;
            matrixFormat = word.toUpper() == QLatin1String("MATRIX");
        }
        // Without a matrix, a key with a single number stands here. It is read only to check it
        // and move on.
        if (!matrixFormat && !in.keyFloat(ignoredFloat))
            return TrfStatus::Damaged;
    } else if (!in.floatValue(ignoredFloat)) {
        return TrfStatus::Damaged;
    }
    // A file without a version line still has version 1 here, so it also ends as OldVersion,
    // provided its first value was a number.
    if (version < 3)
        return TrfStatus::OldVersion;

    TrfContent result;
    if (matrixFormat && !readMatrix(in, result.transform))
        return TrfStatus::Damaged;
    if (!in.keyInt(type) || !in.keyInt(ignoredInt))
        return TrfStatus::Damaged;
    // Other types carry further entries before a possible second matrix. Their values are dropped,
    // but skipping one of these reads would make the later ones take the wrong words.
    if (type != 2) {
        if (!in.keyInt(ignoredInt) || !in.keyFloat(ignoredFloat) || !in.keyFloat(ignoredFloat) ||
            !in.keyInt(ignoredInt))
            return TrfStatus::Damaged;
        if (version >= 4 && !in.keyInt(k))
            return TrfStatus::Damaged;
        if (version >= 5) {
            int second = 0;
            if (!in.keyInt(second))
                return TrfStatus::Damaged;
            // The count announces the second matrix; with 0, secondary keeps its initial value.
            if (second > 0 && !readMatrix(in, result.secondary))
                return TrfStatus::Damaged;
        }
    }
    // The rest of the file (further type-1 values, the framing cube of AC-PC files) is not used, so
    // a file cut short after the matrices is still read.
    content = result;
    return TrfStatus::Read;
}

bool parseTalFile(const QString& text, int points[8][3]) {
    TextWords in(text);
    QString word;
    int version = 1;
    if (!in.next(word))
        return false;
    bool keyRead = false;
    if (word.toUpper() == QLatin1String("FILEVERSION:")) {
        if (!in.intValue(version))
            return false;
    } else {
        // Without a version line the first word has already used up the name's key, and skipping
        // another word would lose the start of the name.
        keyRead = true; // the word was the key of the VMR name
    }
    QString vmrName;
    if (version >= 2) {
        if (!in.skip() || !in.quotedPrefix(vmrName, 256))
            return false;
    } else {
        if (!keyRead && !in.skip())
            return false;
        // The old form has the name unquoted, so the rest of the line is taken, spaces included.
        // The name itself is not returned; reading it brings the parser to the first point.
        vmrName = trimLine(in.restOfLine().left(1024));
    }
    // All 24 numbers are read before points is written, so a damaged file leaves it unchanged.
    int read[8][3];
    for (auto& point : read)
        if (!in.skip() || !in.intValue(point[0]) || !in.intValue(point[1]) || !in.intValue(point[2]))
            return false;
    // The last two points change places: the file's seventh point goes to slot 7 and its eighth to
    // slot 6, while the first six keep their positions.
    static const int slotOfPoint[8] = {0, 1, 2, 3, 4, 5, 7, 6};
    for (int p = 0; p < 8; p++)
        for (int c = 0; c < 3; c++)
            points[slotOfPoint[p]][c] = read[p][c];
    return true;
}
