/*
 * Loads Latin-1 text and splits it into words, numbers, lines and quoted strings. The reader
 * methods share one text and one position that only moves forward, so calls must follow the order
 * of the values in the file. A word that is not a valid number is still consumed, while the output
 * keeps its old value.
 */
#include "WordReader.h"

#include "TextHelpers.h"

#include <QFile>
#include <QLocale>

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

} // namespace

bool readLatin1TextFile(const QString& path, QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromLatin1(file.readAll());
    return true;
}

void formats::WordReader::skipBlanks() {
    while (position < text.size() && isBlank(text[position]))
        position++;
}

bool formats::WordReader::word(QString& out) {
    skipBlanks();
    const qsizetype begin = position;
    while (position < text.size() && !isBlank(text[position]))
        position++;
    // After skipping blanks, an empty word can only mean the end of the text.
    if (position == begin)
        return false;
    out = text.mid(begin, position - begin);
    return true;
}

bool formats::WordReader::skipWord() {
    QString ignored;
    return word(ignored);
}

bool formats::WordReader::intValue(int& out) {
    QString w;
    if (!word(w))
        return false;
    bool ok = false;
    const int value = QLocale::c().toInt(w, &ok);
    if (ok)
        out = value;
    return ok;
}

bool formats::WordReader::uintValue(unsigned int& out) {
    QString w;
    if (!word(w))
        return false;
    bool ok = false;
    const unsigned int value = QLocale::c().toUInt(w, &ok);
    if (ok)
        out = value;
    return ok;
}

bool formats::WordReader::floatValue(float& out) {
    QString w;
    if (!word(w))
        return false;
    bool ok = false;
    // The C locale expects a decimal point whatever the system settings are.
    const float value = QLocale::c().toFloat(w, &ok);
    if (ok)
        out = value;
    return ok;
}

// Starts right at the current position, so after the last word of a line it returns an empty
// string.
QString formats::WordReader::restOfLine(int maxLength) {
    const qsizetype begin = position;
    while (position < text.size() && text[position] != QLatin1Char('\n'))
        position++;
    QString line = text.mid(begin, position - begin);
    // Steps over the line feed so that the next read begins on the following line. The whole line
    // is consumed even when maxLength cuts the result.
    if (position < text.size())
        position++;
    line.truncate(maxLength);
    return trimLine(line);
}

bool formats::WordReader::quoted(QString& out, int maxLength) {
    out.clear();
    // Everything before the opening quote is passed over, line breaks included.
    while (position < text.size() && text[position] != QLatin1Char('"'))
        position++;
    if (position >= text.size())
        return false;
    position++;
    // The closing quote, maxLength and the end of the text all end the string with success. After
    // a cut at maxLength the remaining characters stay unread.
    while (position < text.size() && text[position] != QLatin1Char('"') && out.size() < maxLength)
        out += text[position++];
    if (position < text.size() && text[position] == QLatin1Char('"'))
        position++;
    return true;
}
