/*
 * Pulls delimited tokens, lines and quoted values out of C files and Qt streams, drops the
 * comments of a word file and compares keys with what a format expects. The readers keep no state
 * of their own: the position of the caller's file or stream carries over from call to call, so
 * calls must follow the order of the entries. Both quoted readers share one routine and differ in
 * whether the search for the opening quote may cross a line end.
 */
#include "core/TextReaders.h"

#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"

#include <QFile>
#include <QTextStream>

bool readDelimitedToken(char delimiter, char* buffer, FILE* file, int maxLen) {
    int c;
    do {
        // fgetc() returns the byte as an unsigned value, so the delimiter is cast the same way; a
        // delimiter above 127 would otherwise not match where char is signed.
        c = std::fgetc(file);
        if (c == EOF)
            return false;
    } while (c != static_cast<unsigned char>(delimiter));

    int length = 0;
    // The end of the file closes a token too. After maxLen characters the loop stops without
    // reading on, so the closing delimiter is still in the file.
    while (length < maxLen) {
        c = std::fgetc(file);
        if (c == EOF || c == static_cast<unsigned char>(delimiter))
            break;
        buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = '\0';
    return true;
}

int readLineFromFile(FILE* file, int count, char* buffer, int capacity) {
    int stored = 0;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        // With capacity 0 nothing is stored, yet the line is still consumed.
        if (stored < capacity - 1)
            buffer[stored++] = static_cast<char>(c);
    }
    if (capacity > 0)
        buffer[stored] = '\0';
    return count + stored;
}

namespace {

bool readQuoted(QChar quote, QString& out, QTextStream& stream, int maxLen, bool stopAtLineEnd) {
    out.clear();
    for (;;) {
        if (stream.atEnd())
            return false;
        const QString c = stream.read(1);
        if (c.isEmpty())
            return false;
        if (stopAtLineEnd && (c[0] == QLatin1Char('\r') || c[0] == QLatin1Char('\n')))
            return false;
        // Tested before the quote is compared, so an opening quote that is the last character
        // counts as not found.
        if (stream.atEnd())
            return false;
        if (c[0] == quote)
            break;
    }
    while (out.length() < maxLen && !stream.atEnd()) {
        const QString c = stream.read(1);
        if (c.isEmpty() || c[0] == quote)
            break;
        out += c;
    }
    return true;
}

} // namespace

bool readQuotedString(QChar quote, QString& out, QTextStream& stream, int maxLen) {
    return readQuoted(quote, out, stream, maxLen, false);
}

bool readQuotedStringOnLine(QChar quote, QString& out, QTextStream& stream, int maxLen) {
    return readQuoted(quote, out, stream, maxLen, true);
}

bool readFileWithoutComments(const QString& fileName, QChar commentChar, QString& out) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Latin1);
    QString word;
    for (;;) {
        stream >> word;
        if (word.isEmpty())
            break;
        // Only the start of a word counts: with '#' as commentChar, "a#b" is kept whole.
        if (word.startsWith(commentChar)) {
            stream.readLine();
            continue;
        }
        out += word;
        out += QLatin1Char(' ');
    }
    return true;
}

bool checkExpectedToken(const QString& foundToken, const QString& expectedKey, int mode) {
    QString found = foundToken.toUpper();
    const QString expected = expectedKey.toUpper();
    // An expected "Width:" accepts "width", but an expected "Width" does not accept "Width:".
    if (expected.endsWith(QLatin1Char(':')) && !found.endsWith(QLatin1Char(':')))
        found += QLatin1Char(':');
    if (found == expected)
        return true;

    MainWindowServices* services = getMainWindowServices();
    const QString settingsPath = services ? services->currentSettingsFilePath() : QString();
    const QString message =
        QStringLiteral("ERROR: Expected \"%1\" token but found \"%2\".\n\nCheck entry name and order "
                       "of entries in settings file: \"%3\" !\n")
            .arg(expectedKey, foundToken, settingsPath);
    if (mode == 1) {
        criticalMessageBox(message);
        fatalExit();
    }
    if (mode == 2) {
        if (services)
            services->stopStateTimerIfActive();
        warningMessageBox(message);
    }
    return false;
}
