#pragma once
// The words of a text held in memory, for every word-by-word text format of the program (data
// files, protocols, settings, run outputs). A word is a run of characters other than blanks
// (space, tab, CR, LF, form feed, vertical tab), so files from Windows machines read like Unix
// ones. Numbers are read in the C locale; a word that is not a number of the asked type fails the
// read instead of becoming 0. The reader knows the line it stands on, for the callers' messages;
// the messages themselves are the callers'.

#include <QByteArray>
#include <QString>
#include <QStringView>

bool isWordBlank(QChar c);
// The file's bytes as Latin-1 text (the stored names of the data formats are Latin-1). False when
// the file does not open.
bool readLatin1TextFile(const QString& path, QString& text);

class TextWords {
public:
    explicit TextWords(const QString& text = QString()) : text(text) {}

    // The next word; false, with word empty, at the end of the text.
    bool next(QString& word);
    // The next word, empty at the end of the text.
    QString next();
    // Skips count words; false when the text ends first.
    bool skip(qint64 count = 1);
    // Nothing but blanks remains; the reader moves past the blanks.
    bool atEnd();
    // At least count more words follow; checked before a count read from a file is used.
    bool hasWords(qint64 count) const;

    bool intValue(int& value);
    bool uintValue(unsigned int& value);
    bool floatValue(float& value);
    // A number that is neither infinite nor "nan".
    bool finiteFloatValue(float& value);
    bool finiteDoubleValue(double& value);
    // A key word (not compared) followed by a number.
    bool keyInt(int& value) { return skip() && intValue(value); }
    bool keyFloat(float& value) { return skip() && floatValue(value); }

    // The rest of the current line without its line end (LF, and a CR right before it); the reader
    // moves past the LF.
    QString restOfLine();

    enum class QuoteStart {
        Anywhere,     // everything before the opening quote is skipped
        NextCharacter // only blanks may stand before the opening quote
    };
    enum class LongValue {
        Cut,       // a value longer than maxLength is cut, the reader moves past its closing quote
        Refuse,    // a value longer than maxLength is not read
        LeaveRest  // the reader stops after maxLength characters (past the closing quote when it is
                   // next); a value without a closing quote runs to the end of the text
    };
    enum class Quoted { Read, NoOpeningQuote, NoClosingQuote, TooLong };
    // The characters between the next two double quotes, at most maxLength of them (a negative
    // maxLength: no limit). Without an opening quote the reader moves to the end of the text (with
    // QuoteStart::Anywhere) or past the blanks (with QuoteStart::NextCharacter). A value without a
    // closing quote (unless LongValue::LeaveRest) or too long (LongValue::Refuse) is not read: the
    // reader stands at its opening quote.
    Quoted quoted(QString& value, int maxLength, QuoteStart start = QuoteStart::Anywhere,
                  LongValue form = LongValue::Cut);

    // The data and settings files' quoted values: at most maxLength characters of the next value,
    // the rest of a longer one left unread; false without an opening quote.
    bool quotedPrefix(QString& value, int maxLength) {
        return quoted(value, maxLength, QuoteStart::Anywhere, LongValue::LeaveRest) == Quoted::Read;
    }

    // Offset of the first character after what was read, and the characters after it.
    qsizetype offset() const { return position; }
    qsizetype remaining() const { return text.size() - position; }
    // The line (1-based) of the offset: the line of the last word, value or line read, or of the
    // next word after atEnd().
    int line() const;
    // The last word read, for messages.
    QString lastWord() const { return last; }

private:
    void skipBlanks();

    QString text;
    qsizetype position = 0;
    bool afterLineEnd = false; // restOfLine() moved past the LF of the line it read
    QString last;
};

// The one writer of the fixed-width key lines of the text formats (data files, settings, run outputs),
// without the line end: the key, blanks up to column width, then the value. The column is part of
// each format. A key of width characters or more is followed by minGap blanks (0: the value follows
// it directly).
QString keyLine(const QString& key, int width, const QString& value, int minGap = 0);
// The same on the Latin-1 bytes of a format written as bytes.
QByteArray keyLine(const QByteArray& key, int width, const QByteArray& value, int minGap = 0);
