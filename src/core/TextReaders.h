#pragma once
// Small readers for the program's text formats, and the key check of settings-like files.

#include <QChar>
#include <QString>

#include <cstdio>

class QTextStream;

// Reads up to and including the next delimiter (false when the file ends first), then stores the
// characters up to the closing delimiter, at most maxLen of them; buffer holds maxLen + 1 chars.
bool readDelimitedToken(char delimiter, char* buffer, FILE* file, int maxLen);
// Stores the characters up to the next '\n' or the end of the file (newline consumed, not stored),
// at most capacity - 1 of them, NUL-terminated; the rest of a longer line is consumed and dropped.
// Returns count plus the number of characters stored.
int readLineFromFile(FILE* file, int count, char* buffer, int capacity);
bool readQuotedString(QChar quote, QString& out, QTextStream& stream, int maxLen);
// As readQuotedString, but the opening quote must stand on the current line.
bool readQuotedStringOnLine(QChar quote, QString& out, QTextStream& stream, int maxLen);
// The file's words separated by one blank each, without comment words (and the rest of their line).
bool readFileWithoutComments(const QString& fileName, QChar commentChar, QString& out);

// mode 1: critical box and process end on a mismatch; mode 2: warning box (state timer stopped);
// any other mode: false without a message.
bool checkExpectedToken(const QString& foundToken, const QString& expectedKey, int mode);
