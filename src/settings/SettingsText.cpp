/*
 * Reads settings files into one flat string of words and formats values for writing them back.
 * readSettingsWords chains the reading steps: the size-limited file read, the decoding and the
 * removal of comments. The output parameters are assigned after a step has succeeded, so a
 * caller's value survives a failure. quotedValueProblem repeats the comment rule of
 * stripSettingsComments from the writer's side, so a change to one needs the same change in the
 * other.
 */
#include "settings/SettingsText.h"

#include "core/TextReaders.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

QString decodeSettingsBytes(const QByteArray& bytes) {
    // Stateless makes a multi-byte sequence cut off at the end count as an error; otherwise the
    // decoder would hold it back, waiting for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Latin-1 gives each byte a character of its own, so this fallback cannot fail.
    return QString::fromLatin1(bytes);
}

QString stripSettingsComments(const QString& text) {
    QString words;
    const qsizetype length = text.length();
    qsizetype i = 0;
    while (i < length) {
        while (i < length && text[i].isSpace())
            i++;
        if (i >= length)
            break;
        const qsizetype begin = i;
        while (i < length && !text[i].isSpace())
            i++;
        // A ';' inside a word is ordinary text: "a;b ;c d", newline, "e" becomes "a;b e ". The
        // skip stops at the newline itself, so a lone ';' at the end of a line does not swallow
        // the next line.
        if (text[begin] == QLatin1Char(';')) {
            while (i < length && text[i] != QLatin1Char('\n'))
                i++;
            continue;
        }
        words += QStringView(text).mid(begin, i - begin);
        words += QLatin1Char(' ');
    }
    return words;
}

bool readSettingsFileBytes(const QString& path, QByteArray& bytes) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The size is read, not trusted: the file may grow while it is read.
    const QByteArray read = file.read(maxSettingsFileBytes + 1);
    // The read asks for one byte more than the limit, so a file of exactly 1048576 bytes passes
    // and a longer one shows up as 1048577.
    if (read.size() > maxSettingsFileBytes)
        return false;
    bytes = read;
    return true;
}

bool readSettingsWords(const QString& path, QString& words) {
    QByteArray bytes;
    if (!readSettingsFileBytes(path, bytes))
        return false;
    words = stripSettingsComments(decodeSettingsBytes(bytes));
    return true;
}

bool settingsKeyMatches(const QString& word, const QString& expectedKey) {
    return checkExpectedToken(word, expectedKey, 0);
}

QString expectedTokenMessage(const QString& expectedKey, const QString& foundWord, const QString& settingsFilePath) {
    return QStringLiteral("ERROR: Expected \"%1\" token but found \"%2\".\n\nCheck entry name and order of entries in "
                          "settings file: \"%3\" !\n")
        .arg(expectedKey, foundWord, settingsFilePath);
}

QString settingsLine(const QString& key, const QString& value, int keyWidth) {
    return keyLine(key, keyWidth, value, 1) + QLatin1Char('\n');
}

QString quotedValue(const QString& value) {
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString quotedValueProblem(const QString& value) {
    if (value.contains(QLatin1Char('"')))
        return QStringLiteral("it contains a double quote");
    if (value.length() > maxQuotedLength)
        return QStringLiteral("it is longer than %1 characters").arg(maxQuotedLength);
    for (qsizetype i = 0; i < value.length(); i++) {
        if (value[i] == QLatin1Char(';') && (i == 0 || value[i - 1].isSpace()))
            return QStringLiteral("a word of it begins with ';'");
    }
    return QString();
}

int settingsInt(const QString& word) {
    bool ok = false;
    // The fixed base 10 reads "010" as 10 and refuses "0x10". A caller cannot tell a refused word
    // from a real 0.
    const int value = word.toInt(&ok, 10);
    return ok ? value : 0;
}

float settingsFloat(const QString& word) {
    bool ok = false;
    const float value = word.toFloat(&ok);
    return ok ? value : 0.0f;
}

QString settingsFloatText(float value) {
    return QString::number(static_cast<double>(value), 'g', 6);
}
