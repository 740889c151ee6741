#pragma once
// Text helpers shared by the run-output formats: the fixed-width key lines of the ROI and contrast
// files, a word cursor that reads files from Windows and Unix machines alike, and the checked
// writers (whole files through a temporary name, per-volume blocks appended).

#include <QByteArray>
#include <QString>
#include <QStringView>

// The key left-justified in a field of width characters, then the value: "NrOfValues:            3".
QByteArray keyLine(const char* key, int width, const QByteArray& value);
QByteArray keyLine(const char* key, int width, int value);
// The key column of the ROI and contrast files, and one of their key lines with its line end.
constexpr int outputKeyWidth = 23;
inline QByteArray outputKeyLine(const char* key, int value) {
    return keyLine(key, outputKeyWidth, value) + '\n';
}

// Reads a text word by word; blanks, tabs, CR and LF separate words. Numbers are read in the C
// locale, and a word that is not a number of the asked type fails the read (it is not taken as 0).
class WordCursor {
public:
    explicit WordCursor(const QString& text) : text(text) {}

    bool word(QStringView& out);
    bool skipWord();
    bool intValue(int& out);
    bool floatValue(float& out);
    // A key word (not compared) followed by an integer.
    bool keyInt(int& out) { return skipWord() && intValue(out); }
    bool keyFloat(float& out) { return skipWord() && floatValue(out); }
    // The text between the next two double quotes. A value longer than maxLength is cut to its first
    // maxLength characters but read to its closing quote, so the words after it stay aligned.
    // False when the text ends before the closing quote.
    bool quoted(QString& out, int maxLength);
    // At least count more words follow; checked before a count from the file is used to allocate.
    bool hasWords(qint64 count) const;
    // The last word read, for messages.
    QString lastWord() const { return last.toString(); }

private:
    void skipBlanks();

    const QString text;
    qsizetype position = 0;
    QStringView last;
};

enum class FileWriteResult { Written, OpenFailed, WriteFailed };

// Writes the bytes under a temporary name beside the target and renames it over the target only
// when all of them were written; a failed write leaves an existing file as it was. reason receives
// the system's text of a failure.
FileWriteResult writeFileReplacing(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
// Appends the bytes with one checked write; the file is created when missing.
FileWriteResult appendToFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
