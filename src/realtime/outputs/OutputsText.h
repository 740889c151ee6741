#pragma once
// Text helpers shared by the run-output formats: the fixed-width key lines of the ROI and contrast
// files and the checked appending of per-volume blocks. Their files are read with TextWords and
// written whole with writeFileAtomically.

#include "core/AtomicFile.h"
#include "core/TextWords.h"

#include <QByteArray>
#include <QString>

// The key column of the ROI and contrast files, and one of their key lines with its line end:
// "NrOfValues:            3".
constexpr int outputKeyWidth = 23;
inline QByteArray outputKeyLine(const char* key, int value) {
    return keyLine(QByteArray(key), outputKeyWidth, QByteArray::number(value)) + '\n';
}

// Reads the words of a run-output file (ROI, contrast) into Parse, a result with a status and
// the offending entry: a read that fails sets status to EndsEarly when the file ended, or to
// InvalidEntry (and entry to the word) when a word is not what was expected (a number that is
// not finite included).
template <typename Parse> class OutputFileWords {
public:
    using Status = decltype(Parse::status);

    OutputFileWords(const QString& text, Parse& result) : cursor(text), result(result) {}

    bool integer(int& out) {
        if (!cursor.hasWords(1))
            return fail(Status::EndsEarly);
        if (!cursor.intValue(out)) {
            result.entry = cursor.lastWord();
            return fail(Status::InvalidEntry);
        }
        return true;
    }
    bool real(float& out) {
        if (!cursor.hasWords(1))
            return fail(Status::EndsEarly);
        // Infinite or "nan" values are no values: they would poison every sum they enter.
        if (!cursor.finiteFloatValue(out)) {
            result.entry = cursor.lastWord();
            return fail(Status::InvalidEntry);
        }
        return true;
    }
    bool keyInt(int& out) { return skip() && integer(out); }
    bool keyFloat(float& out) { return skip() && real(out); }
    // A key and a count, which may not be negative.
    bool count(int& out) {
        if (!keyInt(out))
            return false;
        if (out < 0) {
            result.entry = cursor.lastWord();
            return fail(Status::InvalidEntry);
        }
        return true;
    }
    bool skip() { return cursor.skip() || fail(Status::EndsEarly); }
    // Before allocating for a count read from the file.
    bool expectWords(qint64 words) { return cursor.hasWords(words) || fail(Status::EndsEarly); }
    bool fail(Status status) {
        result.status = status;
        return false;
    }

    TextWords cursor;
    Parse& result;
};

// Appends the bytes with one checked write; the file is created when missing.
FileWriteStatus appendToFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
