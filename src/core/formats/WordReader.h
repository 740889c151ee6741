#pragma once
// Reading of the word-by-word text formats (FMR, POS, TRF, TAL, VOI). A word is a run of
// non-blank characters; blanks, tabs, CR and LF separate words, so Windows line ends read like
// Unix ones. Numbers are parsed in the C locale; a word that is not a number of the asked type
// fails the read instead of silently becoming 0.

#include <QString>

// The file's bytes as Latin-1 text. False when the file does not open.
bool readLatin1TextFile(const QString& path, QString& text);

// In a namespace of its own: the protocol folder has a reader class of the same name.
namespace formats {

class WordReader {
public:
    explicit WordReader(const QString& text) : text(text) {}

    bool word(QString& out);
    // Skips one word; false at the end of the text.
    bool skipWord();
    bool intValue(int& out);
    bool uintValue(unsigned int& out);
    bool floatValue(float& out);
    // A key word followed by a number: the key is not compared.
    bool keyInt(int& out) { return skipWord() && intValue(out); }
    bool keyFloat(float& out) { return skipWord() && floatValue(out); }
    // The rest of the current line (at most maxLength characters, the rest of a longer line is
    // dropped), without leading blanks and without trailing CR and LF.
    QString restOfLine(int maxLength);
    // Skips everything up to the next quote character, then returns the characters up to the
    // closing quote (at most maxLength; the rest of a longer value stays unread). False when the
    // text ends before the opening quote.
    bool quoted(QString& out, int maxLength);

private:
    void skipBlanks();

    const QString text;
    qsizetype position = 0;
};

} // namespace formats
