#pragma once
// The word grammar shared by the run settings file, the multi-run settings file and the master
// file: white-space separated words, ';' comments to the end of the line, keys ending in ':'
// left-justified in a fixed field, quoted values of at most 256 characters. The comment-free text
// is read with TextWords (quotedPrefix with maxQuotedLength).

#include "core/AtomicFile.h"
#include "core/TextWords.h"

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
// Settings texts are small; a file named in one that is larger, or no regular file at all (a device
// such as /dev/zero, a pipe), is refused rather than read without end.
inline constexpr qint64 maxSettingsFileBytes = 1 << 20;
// The whole file when it is a regular file of at most maxSettingsFileBytes; false otherwise.
bool readSettingsFileBytes(const QString& path, QByteArray& bytes);
// Reads the file and strips its comments; false when it cannot be opened or is refused as above.
bool readSettingsWords(const QString& path, QString& words);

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

// Writes the text as UTF-8 through writeFileAtomically: a failed write leaves the old file as it was.
inline FileWriteStatus writeSettingsFileAtomically(const QString& path, const QString& text) {
    return writeFileAtomicallyStatus(path, text.toUtf8());
}

// Decimal integer of the whole word, 0 when it is not one.
int settingsInt(const QString& word);
// Number of the whole word in the C locale, 0 when it is not one.
float settingsFloat(const QString& word);
// Shortest form with at most six significant digits: "2000", "80", "3.5".
QString settingsFloatText(float value);
