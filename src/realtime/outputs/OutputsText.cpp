#include "OutputsText.h"

#include "BinaryFiles.h"

#include <QFile>

#include <algorithm>

QByteArray keyLine(const char* key, int width, const QByteArray& value) {
    return QByteArray(key).leftJustified(width, ' ') + value;
}

QByteArray keyLine(const char* key, int width, int value) {
    return keyLine(key, width, QByteArray::number(value));
}

namespace {

bool isSeparator(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

} // namespace

void WordCursor::skipBlanks() {
    while (position < text.size() && isSeparator(text.at(position)))
        position++;
}

bool WordCursor::word(QStringView& out) {
    skipBlanks();
    if (position >= text.size())
        return false;
    const qsizetype start = position;
    while (position < text.size() && !isSeparator(text.at(position)))
        position++;
    out = QStringView(text).mid(start, position - start);
    last = out;
    return true;
}

bool WordCursor::skipWord() {
    QStringView ignored;
    return word(ignored);
}

bool WordCursor::intValue(int& out) {
    QStringView w;
    if (!word(w))
        return false;
    bool ok = false;
    const int value = w.toInt(&ok);
    if (ok)
        out = value;
    return ok;
}

bool WordCursor::floatValue(float& out) {
    QStringView w;
    if (!word(w))
        return false;
    bool ok = false;
    const float value = w.toFloat(&ok);
    if (ok)
        out = value;
    return ok;
}

bool WordCursor::quoted(QString& out, int maxLength) {
    const qsizetype open = text.indexOf(QLatin1Char('"'), position);
    if (open < 0)
        return false;
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return false;
    out = text.mid(open + 1, std::min<qsizetype>(close - open - 1, maxLength));
    position = close + 1;
    last = QStringView(text).mid(open, close - open + 1);
    return true;
}

bool WordCursor::hasWords(qint64 count) const {
    qsizetype p = position;
    for (qint64 found = 0; found < count; found++) {
        while (p < text.size() && isSeparator(text.at(p)))
            p++;
        if (p >= text.size())
            return false;
        while (p < text.size() && !isSeparator(text.at(p)))
            p++;
    }
    return true;
}

FileWriteResult writeFileReplacing(const QString& path, const QByteArray& bytes, QString* reason) {
    CheckedFileWriter writer(path);
    FileWriteResult result = FileWriteResult::Written;
    if (!writer.open())
        result = FileWriteResult::OpenFailed;
    else if (!writer.write(bytes) || !writer.commit())
        result = FileWriteResult::WriteFailed;
    if (result != FileWriteResult::Written && reason)
        *reason = writer.errorString();
    return result;
}

FileWriteResult appendToFile(const QString& path, const QByteArray& bytes, QString* reason) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (reason)
            *reason = file.errorString();
        return FileWriteResult::OpenFailed;
    }
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (!written && reason)
        *reason = file.errorString();
    file.close();
    return written ? FileWriteResult::Written : FileWriteResult::WriteFailed;
}
