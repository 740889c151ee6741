/*
 * Formats numbers, trims text, draws random orders and takes paths apart, mostly as plain string
 * work that does not consult the disk. The functions that split off directories recognise only
 * '/', so a path with backslashes has to go through backslashesToSlashes first. The random helpers
 * draw on the shared std::rand sequence, so they affect each other's results.
 */
#include "core/TextHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

QString intToString(int value) {
    return QString::number(value, 10);
}

QByteArray fixedDecimalText(double value, int width, int decimals) {
    // Room for the 309 integer digits of the largest double, the sign, the point and the decimals.
    char digits[512];
    // The clamp keeps the longest text at 411 characters, so the buffer cannot run out.
    // std::to_chars ignores the locale, and the point stays a point.
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value,
                                                       std::chars_format::fixed, std::clamp(decimals, 0, 100));
    // Pads but does not cut: 2.5 with width 8 and 2 decimals gets four leading spaces, while a
    // longer text exceeds the width.
    return QByteArray(digits, written.ptr - digits).rightJustified(width, ' ');
}

QString floatToFixedString(float value) {
    return QString::fromLatin1(fixedDecimalText(static_cast<double>(value), 20, 16));
}

QString zeroPaddedNumber(int n, int width) {
    QString digits = QString::number(n);
    if (digits.length() >= width)
        return digits;
    const QString zeros(width - digits.length(), QLatin1Char('0'));
    // The width includes the sign, and the zeros go after it: -5 with width 4 becomes -005.
    if (n < 0)
        return QStringLiteral("-") + zeros + digits.mid(1);
    return zeros + digits;
}

QString trimLine(const QString& line) {
    qsizetype begin = 0;
    while (begin < line.length() && line[begin] == QLatin1Char(' '))
        begin++;
    qsizetype end = line.length();
    // Only line ends are removed here, so trailing spaces survive; the bound at begin covers a
    // line of nothing but spaces.
    while (end > begin && (line[end - 1] == QLatin1Char('\r') || line[end - 1] == QLatin1Char('\n')))
        end--;
    return line.mid(begin, end - begin);
}

void drawRotatedText(QPainter& painter, float angleDegrees, int x, int y, const QString& text) {
    painter.save();
    // Moving the origin before rotating makes (x, y) the pivot and the start of the text baseline.
    painter.translate(x, y);
    painter.rotate(angleDegrees);
    painter.drawText(0, 0, text);
    painter.restore();
}

int randomInt(int n) {
    return std::rand() % n;
}

void randomPermutation(int n, int* order) {
    std::vector<int> pool(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; i++)
        pool[static_cast<size_t>(i)] = i;
    for (int i = 0; i < n; i++) {
        // Each pick leaves the pool, so no value repeats. For n = 3, remainders 1, 1, 0 give the
        // order 1, 2, 0.
        const auto pick = static_cast<size_t>(std::rand() % static_cast<int>(pool.size()));
        order[i] = pool[pick];
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
    }
}

QString getFileSuffixLower(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

QString removeFileExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path : path.left(dot);
}

QString removeExtensionAndNumberFields(const QString& fileName, const QString& delimiter) {
    QString name = removeFileExtension(fileName);
    // Drops up to two trailing fields: run_003_0012.tif with delimiter _ becomes run_003, then
    // run.
    for (int field = 0; field < 2; field++) {
        const qsizetype at = name.lastIndexOf(delimiter);
        if (at >= 0)
            name.truncate(at);
    }
    return name;
}

int getPaddedNumberWidth(const QString& fileName, const QString& delimiter) {
    const QString name = removeFileExtension(fileName);
    const qsizetype at = delimiter.isEmpty() ? -1 : name.lastIndexOf(delimiter);
    const QString field = at < 0 ? name : name.mid(at + delimiter.length());
    // A leading zero proves padding, so 012 gives 3. A field of four or more characters counts as
    // its own width, so 1234 gives 4, but 12 gives -1.
    if (field.startsWith(QLatin1Char('0')) || field.length() >= 4)
        return static_cast<int>(field.length());
    return -1;
}

QString getDirectory(const QString& path) {
    const qsizetype slashes = path.count(QLatin1Char('/'));
    if (slashes == 0)
        return QString();
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    // A sole slash is kept, so /a gives the root / rather than an empty text, and dir/a gives
    // dir/; a/b/c gives a/b. joinPath accepts both forms.
    return slashes == 1 ? path.left(last + 1) : path.left(last);
}

QString getDirectoryWithSlash(const QString& path) {
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    return last < 0 ? QString() : path.left(last + 1);
}

QString addTrailingSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString getFileName(const QString& path) {
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    return last < 0 ? path : path.mid(last + 1);
}

QString getCurrentDirWithSlash() {
    return addTrailingSlash(QDir::currentPath());
}

QString joinPath(const QString& directory, const QString& name) {
    if (directory.isEmpty())
        return name;
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

void backslashesToSlashes(QString& path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool namesFile(const QString& name) {
    return !name.isEmpty() && name != QLatin1String("<none>");
}

QString stripCurrentDirectory(const QString& path) {
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    if (last < 0)
        return path;
    QString directory = path.left(last);
    const QString current = QDir::currentPath();
    // Only a root directory ends in a slash here. For /a the part before the slash is empty and
    // needs it back to match.
    if (current.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    return directory == current ? path.mid(last + 1) : path;
}
