#include "ProtocolText.h"

#include <QIODevice>

namespace {

constexpr qint64 chunkSize = 1024;

bool endsLine(char c, bool carriageReturnEndsLine) {
    return c == '\n' || (carriageReturnEndsLine && c == '\r');
}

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
        if (carriageReturnEndsLine) {
            char next = 0;
            if (end + 1 < chunk.size())
                next = chunk[end + 1];
            else if (device.seek(start + consumed) && device.read(&next, 1) != 1)
                next = 0;
            if (next == '\r' || next == '\n')
                consumed++;
        }
        device.seek(start + consumed);

        qint64 textLength = length;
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

bool isProtocolWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QByteArray asciiUpper(const QByteArray& text) {
    QByteArray upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

QList<QByteArray> splitWords(const QByteArray& line) {
    QList<QByteArray> words;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isProtocolWhiteSpace(line[i]))
            i++;
        const qsizetype begin = i;
        while (i < line.size() && !isProtocolWhiteSpace(line[i]))
            i++;
        if (i > begin)
            words.append(line.mid(begin, i - begin));
    }
    return words;
}

bool parseInteger(const QByteArray& word, int min, int max, int& value) {
    bool ok = false;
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

void WordReader::skipWhiteSpace() {
    while (position < text.size() && isProtocolWhiteSpace(text[position])) {
        if (text[position] == '\n')
            line++;
        position++;
    }
}

bool WordReader::atEnd() {
    skipWhiteSpace();
    return position >= text.size();
}

void WordReader::fail(const QString& problemText) {
    lastProblem = QStringLiteral("Line %1: %2").arg(line).arg(problemText);
}

bool WordReader::word(const QString& what, QByteArray& word) {
    skipWhiteSpace();
    if (position >= text.size()) {
        lastProblem = QStringLiteral("The file ends before %1.").arg(what);
        return false;
    }
    const qint64 begin = position;
    while (position < text.size() && !isProtocolWhiteSpace(text[position]))
        position++;
    word = text.mid(begin, position - begin);
    return true;
}

bool WordReader::integer(const QString& what, int min, int max, int& value) {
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

bool WordReader::skip(int count, const QString& what) {
    QByteArray ignored;
    for (int i = 0; i < count; i++) {
        if (!word(what, ignored))
            return false;
    }
    return true;
}

QByteArray WordReader::restOfLine() {
    const qint64 begin = position;
    while (position < text.size() && text[position] != '\n')
        position++;
    qint64 end = position;
    if (end > begin && text[end - 1] == '\r')
        end--;
    return text.mid(begin, end - begin);
}

bool WordReader::quoted(const QString& what, int maxLength, QByteArray& quotedText) {
    skipWhiteSpace();
    if (position >= text.size()) {
        lastProblem = QStringLiteral("The file ends before %1.").arg(what);
        return false;
    }
    if (text[position] != '"') {
        fail(QStringLiteral("expected %1 between double quotes.").arg(what));
        return false;
    }
    const qint64 close = text.indexOf('"', position + 1);
    if (close < 0) {
        fail(QStringLiteral("%1 has no closing double quote.").arg(what));
        return false;
    }
    if (close - position - 1 > maxLength) {
        fail(QStringLiteral("%1 has more than %2 characters.").arg(what).arg(maxLength));
        return false;
    }
    quotedText = text.mid(position + 1, close - position - 1);
    line += static_cast<int>(quotedText.count('\n'));
    position = close + 1;
    return true;
}

LineRead readLineEndedByLineFeed(QIODevice& device, int maxLength, QByteArray& line) {
    return readLine(device, maxLength, false, line);
}

LineRead readLineEndedByCrOrLf(QIODevice& device, int maxLength, QByteArray& line) {
    return readLine(device, maxLength, true, line);
}

bool readColour(WordReader& words, const QString& what, std::array<int, 3>& colour) {
    if (!words.skip(1, QStringLiteral("the key of %1").arg(what)))
        return false;
    for (size_t i = 0; i < 3; i++) {
        if (!words.integer(QStringLiteral("a value of %1").arg(what), 0, 255, colour[i]))
            return false;
    }
    return true;
}
