/*
 * Walks through a text in memory with one offset that the reads move forward, and pads the key
 * lines of the written formats. Word reads skip blanks, cut out one word and remember it; number
 * reads take their word the same way and then convert it. Line and quoted reads move the same
 * offset, so the kinds of read can be mixed in the order a format needs.
 */
#include "core/TextWords.h"

#include <QFile>

#include <algorithm>
#include <cmath>

bool isWordBlank(QChar c) {
    // QChar::isSpace() would also split at the no-break space (0xA0), which Latin-1 text can hold.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

bool readLatin1TextFile(const QString& path, QString& text) {
    QFile file(path);
    // Opened without QIODevice::Text, so CR characters stay and offsets in the text equal byte
    // offsets in the file.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromLatin1(file.readAll());
    return true;
}

void TextWords::skipBlanks() {
    // Once blanks are skipped the offset may be on a later line, so line() must count all line
    // ends again.
    afterLineEnd = false;
    while (position < text.size() && isWordBlank(text[position]))
        position++;
}

bool TextWords::next(QString& word) {
    skipBlanks();
    const qsizetype begin = position;
    while (position < text.size() && !isWordBlank(text[position]))
        position++;
    word = text.mid(begin, position - begin);
    if (position == begin)
        return false;
    // Set only when a word was found, so at the end of the text lastWord() still gives the last
    // real word.
    last = word;
    return true;
}

QString TextWords::next() {
    QString word;
    next(word);
    return word;
}

bool TextWords::skip(qint64 count) {
    QString ignored;
    for (qint64 i = 0; i < count; i++) {
        if (!next(ignored))
            return false;
    }
    return true;
}

bool TextWords::atEnd() {
    skipBlanks();
    return position >= text.size();
}

bool TextWords::hasWords(qint64 count) const {
    // Works on a copy of the offset, so the reader does not move, and stops as soon as count words
    // are found.
    qsizetype p = position;
    for (qint64 found = 0; found < count; found++) {
        while (p < text.size() && isWordBlank(text[p]))
            p++;
        if (p >= text.size())
            return false;
        while (p < text.size() && !isWordBlank(text[p]))
            p++;
    }
    return true;
}

namespace {

// QString's conversions are those of the C locale and take no group separators ("1,000").
template <typename T, typename Convert> bool convertWord(TextWords& words, T& value, Convert convert) {
    QString word;
    if (!words.next(word))
        return false;
    bool ok = false;
    const T parsed = convert(word, &ok);
    // A word that fails to convert leaves value unchanged but has been consumed, so lastWord() can
    // name it in a message.
    if (ok)
        value = parsed;
    return ok;
}

} // namespace

bool TextWords::intValue(int& value) {
    return convertWord(*this, value, [](const QString& word, bool* ok) { return word.toInt(ok, 10); });
}

bool TextWords::uintValue(unsigned int& value) {
    return convertWord(*this, value, [](const QString& word, bool* ok) { return word.toUInt(ok, 10); });
}

bool TextWords::floatValue(float& value) {
    return convertWord(*this, value, [](const QString& word, bool* ok) { return word.toFloat(ok); });
}

bool TextWords::finiteFloatValue(float& value) {
    float parsed = 0.0f;
    // toFloat() accepts "nan" and "inf" as numbers, hence the extra test; the local variable keeps
    // them out of value.
    if (!floatValue(parsed) || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

bool TextWords::finiteDoubleValue(double& value) {
    double parsed = 0.0;
    if (!convertWord(*this, parsed, [](const QString& word, bool* ok) { return word.toDouble(ok); }) ||
        !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

QString TextWords::restOfLine() {
    const qsizetype begin = position;
    while (position < text.size() && text[position] != QLatin1Char('\n'))
        position++;
    qsizetype end = position;
    // Comparing with begin keeps an empty rest from looking at a character in front of it.
    if (end > begin && text[end - 1] == QLatin1Char('\r'))
        end--;
    // In "a\nb" the offset is 2 after the first line, with one LF before it; the flag makes line()
    // give 1 + 1 - 1 = 1, the line just read. A last line without LF needs no such correction.
    afterLineEnd = position < text.size();
    if (afterLineEnd)
        position++;
    return text.mid(begin, end - begin);
}

TextWords::Quoted TextWords::quoted(QString& value, int maxLength, QuoteStart start, LongValue form) {
    value.clear();
    afterLineEnd = false;
    if (start == QuoteStart::NextCharacter) {
        skipBlanks();
        if (position >= text.size() || text[position] != QLatin1Char('"'))
            return Quoted::NoOpeningQuote;
    }
    const qsizetype open = text.indexOf(QLatin1Char('"'), position);
    if (open < 0) {
        position = text.size();
        return Quoted::NoOpeningQuote;
    }
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    const qsizetype end = close < 0 ? text.size() : close;
    const qsizetype whole = end - open - 1;
    // For "abcdef" in quotes at offset 0 and maxLength 4, close is 7, whole is 6 and length is 4.
    // LeaveRest then stops at offset 5, Cut moves to 8, and Refuse stays at 0 with TooLong.
    const qsizetype length = maxLength < 0 ? whole : std::min<qsizetype>(whole, maxLength);
    if (form == LongValue::LeaveRest) {
        value = text.mid(open + 1, length);
        position = open + 1 + length;
        if (position == close)
            position++;
        return Quoted::Read;
    }
    // Set before the two refusals, so that line() gives the line of the opening quote and the
    // value can be read again.
    position = open;
    if (close < 0)
        return Quoted::NoClosingQuote;
    if (form == LongValue::Refuse && length < whole)
        return Quoted::TooLong;
    value = text.mid(open + 1, length);
    position = close + 1;
    return Quoted::Read;
}

int TextWords::line() const {
    // Counts from the start of the text at every call, so the cost grows with the offset.
    const int lineEnds = static_cast<int>(QStringView(text).left(position).count(QLatin1Char('\n')));
    return 1 + lineEnds - (afterLineEnd ? 1 : 0);
}

QString keyLine(const QString& key, int width, const QString& value, int minGap) {
    // For a key of 5 characters, width 20 gives 15 blanks; with width 6 and minGap 2 the gap wins
    // and gives 2.
    const qsizetype blanks = std::max<qsizetype>(width - key.size(), minGap);
    return key + QString(std::max<qsizetype>(blanks, 0), QLatin1Char(' ')) + value;
}

QByteArray keyLine(const QByteArray& key, int width, const QByteArray& value, int minGap) {
    // Latin-1 maps every byte to one character and back, so the bytes pass unchanged.
    return keyLine(QString::fromLatin1(key), width, QString::fromLatin1(value), minGap).toLatin1();
}
