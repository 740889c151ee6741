#pragma once
// Reading the protocol text formats: words separated by white space (CR included, so that files
// from Windows machines read like Unix ones), names to the end of their line, quoted names, and
// complete lines of a file that another program is still appending to.

#include "core/TextWords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

class QIODevice;

// The words of a protocol text with the protocol readers' problem texts, which name the item
// that failed and its line.
class ProtocolWords {
public:
    explicit ProtocolWords(const QByteArray& text) : words(QString::fromLatin1(text)) {}

    // The next word; false (and a problem naming `what`) at the end of the text.
    bool word(const QString& what, QByteArray& word);
    // The next word as a whole number from min to max.
    bool integer(const QString& what, int min, int max, int& value);
    // Skips count words.
    bool skip(int count, const QString& what);
    // The rest of the current line after the last word read, without its line end (LF, and a CR
    // right before it).
    QByteArray restOfLine() { return words.restOfLine().toLatin1(); }
    // The characters between the next two double quotes, at most maxLength of them. The opening
    // quote must be the next character that is not white space.
    bool quoted(const QString& what, int maxLength, QByteArray& text);

    bool atEnd() { return words.atEnd(); }
    // Offset of the first byte after what was read.
    qint64 offset() const { return words.offset(); }
    // Why the last read failed.
    const QString& problem() const { return lastProblem; }
    // Sets the problem text for an item that was read but does not fit, naming its line.
    void fail(const QString& text);

private:
    TextWords words;
    QString lastProblem;
};

// Widest time-course and reference curve of a protocol, in pixels.
constexpr int maxProtocolLineWidth = 100;
// A key word, then three colour values from 0 to 255.
bool readColour(ProtocolWords& words, const QString& what, std::array<int, 3>& colour);

// ASCII letters to upper case; every other byte unchanged.
QByteArray asciiUpper(const QByteArray& text);
// The words of a line.
QList<QByteArray> splitWords(const QByteArray& line);
// A whole number from min to max, and nothing else.
bool parseInteger(const QByteArray& word, int min, int max, int& value);
// A line shortened for a message.
QString lineForMessage(const QByteArray& line);

enum class LineRead {
    Complete,   // a line was consumed
    Incomplete, // no line end yet: nothing was consumed, the device is where it was
    TooLong,    // a line longer than the maximum was consumed; line holds its beginning
};
// A line ended by LF. A CR before the LF stays in the line (it is white space to the readers) and
// does not count against maxLength.
LineRead readLineEndedByLineFeed(QIODevice& device, int maxLength, QByteArray& line);
// A line ended by CR, LF or CR LF; one more CR or LF right after the line end is consumed too.
LineRead readLineEndedByCrOrLf(QIODevice& device, int maxLength, QByteArray& line);
