#pragma once
// Number and path text functions. Paths use '/' only; none of these touches the disk except
// getCurrentDirWithSlash and stripCurrentDirectory, which ask for the current directory.

#include <QByteArray>
#include <QString>

class QPainter;

QString intToString(int value);
// The value as printf's "%<width>.<decimals>f" writes it in the C locale, whatever the program's
// locale is: a decimal point, never a comma. At most 100 decimals.
QByteArray fixedDecimalText(double value, int width, int decimals);
// The value in fixed notation with 16 decimals, right-aligned in 20 characters ("%20.16f").
QString floatToFixedString(float value);
// Decimal text of n with '0' put in front until it is width characters long (a sign stays behind the zeros).
QString zeroPaddedNumber(int n, int width);
// Without leading blanks (' ' only) and without trailing CR and LF characters.
QString trimLine(const QString& line);
void drawRotatedText(QPainter& painter, float angleDegrees, int x, int y, const QString& text);
int randomInt(int n);
// Fills order[0..n-1] with a random order of 0..n-1.
void randomPermutation(int n, int* order);

QString getFileSuffixLower(const QString& path);
QString removeFileExtension(const QString& path);
QString removeExtensionAndNumberFields(const QString& fileName, const QString& delimiter);
int getPaddedNumberWidth(const QString& fileName, const QString& delimiter);
QString getDirectory(const QString& path);
QString getDirectoryWithSlash(const QString& path);
QString addTrailingSlash(const QString& path);
QString getFileName(const QString& path);
QString getCurrentDirWithSlash();
QString joinPath(const QString& directory, const QString& name);
void backslashesToSlashes(QString& path);
// The name names a file: it is neither empty nor "<none>", the settings' and projects' word for none.
bool namesFile(const QString& name);
// The file name alone when the path's folder is the current directory; else the path unchanged.
QString stripCurrentDirectory(const QString& path);
