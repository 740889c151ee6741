#pragma once
// The word grammar shared by the run settings file, the multi-run settings file and the master
// file: white-space separated words, ';' comments to the end of the line, keys ending in ':'
// left-justified in a fixed field, quoted values of at most 256 characters.

#include <QByteArray>
#include <QString>

// Longest quoted value the readers take.
inline constexpr int maxQuotedLength = 256;
// Key field widths of the written files.
inline constexpr int runSettingsKeyWidth = 34;
inline constexpr int masterFileKeyWidth = 27;

// UTF-8 when the bytes are valid UTF-8, else Latin-1 (files from Windows machines).
QString decodeSettingsBytes(const QByteArray& bytes);
// The words of the text joined by single blanks (each followed by one), without comment words:
// a word that begins with ';' is dropped together with the rest of its line.
QString stripSettingsComments(const QString& text);
// Reads the file and strips its comments; false when it cannot be opened.
bool readSettingsWords(const QString& path, QString& words);

// Reads words and quoted values from the comment-free text.
class SettingsWordReader {
public:
    explicit SettingsWordReader(const QString& text) : text(text) {}

    // True when nothing but blanks remains.
    bool atEnd() const;
    // The next word; empty at the end.
    QString nextWord();
    // Skips everything up to the next double quote, then takes the characters up to the closing
    // quote, at most maxLength of them (a longer value leaves its rest unread). False, with an
    // empty value, when no opening quote follows.
    bool readQuoted(QString& value, int maxLength = maxQuotedLength);

private:
    QString text;
    qsizetype position = 0;
};

// A key compared without regard to case, with an optional trailing ':'.
bool settingsKeyMatches(const QString& word, const QString& expectedKey);
// "ERROR: Expected ... token but found ..." naming the settings file.
QString expectedTokenMessage(const QString& expectedKey, const QString& foundWord, const QString& settingsFilePath);

// One written line: the key left-justified in its field, then the value, then '\n'.
QString settingsLine(const QString& key, const QString& value, int keyWidth);
QString quotedValue(const QString& value);

// Why a quoted value cannot be written so that it reads back as it is, or empty when it can.
// The reasons: a double quote, more than maxQuotedLength characters, or a word beginning with
// ';' (read as a comment).
QString quotedValueProblem(const QString& value);

// A message that a settings reader or writer asks to be shown. Value errors are the checks of
// single values; the check mode of the run settings reader shows them once per change of the file.
struct SettingsMessage {
    bool critical = false; // critical box, else warning box
    bool valueError = false;
    QString text;
};

enum class SettingsFileWriteStatus { Written, OpenFailed, WriteFailed };
// Writes the text (UTF-8, LF line ends) under a temporary name and renames it over the file, so
// that a failed write leaves the old file as it was.
SettingsFileWriteStatus writeSettingsFileAtomically(const QString& path, const QString& text);

// Decimal integer of the whole word, 0 when it is not one.
int settingsInt(const QString& word);
// Number of the whole word in the C locale, 0 when it is not one.
float settingsFloat(const QString& word);
// Shortest form with at most six significant digits: "2000", "80", "3.5".
QString settingsFloatText(float value);
