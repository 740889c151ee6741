/*
 * Reads protocol text in two ways: as whole lines straight from a device, and as words, numbers
 * and quoted texts with a message for the user. Both line readers share one routine that holds
 * only a bounded part of a line in memory and leaves the device behind the line end, or back at
 * the start when no end was found. In ProtocolWords, integer and skip build on word, and a failing
 * call leaves its message in lastProblem. readColour stops at the first failure, so the message is
 * the one that belongs to it.
 */
#include "protocol/ProtocolText.h"

#include <QIODevice>

namespace {

constexpr qint64 chunkSize = 1024;

bool endsLine(char c, bool carriageReturnEndsLine) {
    return c == '\n' || (carriageReturnEndsLine && c == '\r');
}

// The device must support seeking, because chunks are read past the line end and the position is
// corrected afterwards.
LineRead readLine(QIODevice& device, int maxLength, bool carriageReturnEndsLine, QByteArray& line) {
    line.clear();
    const qint64 start = device.pos();
    // Only the beginning of the line is kept: enough to hold a line of maxLength characters plus
    // its line end, and the beginning of a longer one for the message.
    const qint64 keep = static_cast<qint64>(maxLength) + 2;
    QByteArray kept;
    qint64 length = 0; // bytes of the line before its line end
    for (;;) {
        const QByteArray chunk = device.read(chunkSize);
        // No more data before a line end: the position goes back to the start of the line, so the
        // same bytes can be read again. A last line without a line end therefore counts as
        // Incomplete.
        if (chunk.isEmpty()) {
            device.seek(start);
            return LineRead::Incomplete;
        }
        qsizetype end = -1;
        for (qsizetype i = 0; i < chunk.size(); i++) {
            if (endsLine(chunk[i], carriageReturnEndsLine)) {
                end = i;
                break;
            }
        }
        const qsizetype used = end < 0 ? chunk.size() : end;
        if (kept.size() < keep)
            kept += chunk.left(qMin<qint64>(used, keep - kept.size()));
        length += used;
        if (end < 0)
            continue;

        qint64 consumed = length + 1;
        // CR LF has to count as one line end. If the end is the last byte of the chunk, the byte
        // after it is read separately from the device.
        if (carriageReturnEndsLine) {
            char next = 0;
            if (end + 1 < chunk.size())
                next = chunk[end + 1];
            else if (device.seek(start + consumed) && device.read(&next, 1) != 1)
                next = 0;
            if (next == '\r' || next == '\n')
                consumed++;
        }
        // Done before the length check, so that after TooLong the next call starts at the
        // following line.
        device.seek(start + consumed);

        qint64 textLength = length;
        // A CR before the LF does not count towards the limit but stays in the returned line. With
        // maxLength 80, 80 characters plus CR are Complete with 81 bytes, while 81 other
        // characters are TooLong and cut to 80.
        if (!carriageReturnEndsLine && length > 0 && length <= keep && kept[length - 1] == '\r')
            textLength--;
        if (textLength > maxLength) {
            line = kept.left(maxLength);
            return LineRead::TooLong;
        }
        line = kept.left(length);
        return LineRead::Complete;
    }
}

} // namespace

QByteArray asciiUpper(const QByteArray& text) {
    QByteArray upper = text;
    for (char& c : upper) {
        // Only the letters a to z change, whatever the locale; bytes above 127 stay as they are.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

QList<QByteArray> splitWords(const QByteArray& line) {
    QList<QByteArray> words;
    // Latin-1 maps each byte to one character and back, so the words keep their original bytes.
    TextWords reader(QString::fromLatin1(line));
    QString word;
    while (reader.next(word))
        words.append(word.toLatin1());
    return words;
}

bool parseInteger(const QByteArray& word, int min, int max, int& value) {
    bool ok = false;
    // Parsed with 64 bits so that a number too large for int meets the range check instead of
    // wrapping: 3000000000 is refused for any max an int can hold. value is unchanged on failure.
    const qlonglong parsed = word.toLongLong(&ok, 10);
    if (!ok || parsed < min || parsed > max)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

QString lineForMessage(const QByteArray& line) {
    constexpr qsizetype shown = 80;
    QString text = QString::fromLatin1(line.left(shown)).trimmed();
    if (line.size() > shown)
        text += QStringLiteral("...");
    return text;
}

void ProtocolWords::fail(const QString& problemText) {
    // The problem text is inserted last, so a percent sign that came from the file is not taken
    // for a placeholder.
    lastProblem = QStringLiteral("Line %1: %2").arg(words.line()).arg(problemText);
}

bool ProtocolWords::word(const QString& what, QByteArray& word) {
    QString next;
    if (!words.next(next)) {
        lastProblem = QStringLiteral("The file ends before %1.").arg(what);
        return false;
    }
    word = next.toLatin1();
    return true;
}

bool ProtocolWords::integer(const QString& what, int min, int max, int& value) {
    QByteArray found;
    if (!word(what, found))
        return false;
    if (!parseInteger(found, min, max, value)) {
        fail(QStringLiteral("expected %1 (a whole number from %2 to %3), found \"%4\".")
                 .arg(what)
                 .arg(min)
                 .arg(max)
                 .arg(QString::fromLatin1(found.left(40))));
        return false;
    }
    return true;
}

bool ProtocolWords::skip(int count, const QString& what) {
    QByteArray ignored;
    for (int i = 0; i < count; i++) {
        if (!word(what, ignored))
            return false;
    }
    return true;
}

bool ProtocolWords::quoted(const QString& what, int maxLength, QByteArray& quotedText) {
    QString value;
    switch (words.quoted(value, maxLength, TextWords::QuoteStart::NextCharacter, TextWords::LongValue::Refuse)) {
    case TextWords::Quoted::Read:
        quotedText = value.toLatin1();
        return true;
    case TextWords::Quoted::NoOpeningQuote:
        // A missing quote at the end of the data is reported as a file that ends too early,
        // without a line number.
        if (words.atEnd())
            lastProblem = QStringLiteral("The file ends before %1.").arg(what);
        else
            fail(QStringLiteral("expected %1 between double quotes.").arg(what));
        return false;
    case TextWords::Quoted::NoClosingQuote:
        fail(QStringLiteral("%1 has no closing double quote.").arg(what));
        return false;
    case TextWords::Quoted::TooLong:
        fail(QStringLiteral("%1 has more than %2 characters.").arg(what).arg(maxLength));
        return false;
    }
    // Reached only if the result is none of the four cases above.
    return false;
}

LineRead readLineEndedByLineFeed(QIODevice& device, int maxLength, QByteArray& line) {
    return readLine(device, maxLength, false, line);
}

LineRead readLineEndedByCrOrLf(QIODevice& device, int maxLength, QByteArray& line) {
    return readLine(device, maxLength, true, line);
}

bool readColour(ProtocolWords& words, const QString& what, std::array<int, 3>& colour) {
    // The key word itself is read and dropped without being compared with anything.
    if (!words.skip(1, QStringLiteral("the key of %1").arg(what)))
        return false;
    for (size_t i = 0; i < 3; i++) {
        // Written straight into colour: if the second value fails, the first has already been
        // replaced.
        if (!words.integer(QStringLiteral("a value of %1").arg(what), 0, 255, colour[i]))
            return false;
    }
    return true;
}
