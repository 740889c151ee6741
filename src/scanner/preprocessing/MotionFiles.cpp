/*
 * Turns head-motion estimates into text and back: a running log with one line per volume, and a
 * design-matrix file with one row per volume. Log lines are built in a fixed buffer by a small
 * bounded writer, while values it cannot take go through the general formatter, so both routes
 * must produce the same layout. The parameter file is composed whole in memory before being
 * written, and the reader expects its header fields in exactly the order the formatter emits them.
 * The reader hands over its values only once every one has been parsed.
 */
#include "scanner/preprocessing/MotionFiles.h"

#include "core/AtomicFile.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The quotes keep names containing spaces together, and the reader expects one quoted string per
// parameter. Columns are written by parameter index, so the names must stay in MotionParameter
// order.
const char* const predictorNames = "\"X translation [mm]\" \"Y translation [mm]\" \"Z translation [mm]\" "
                                   "\"X rotation [deg]\" \"Y rotation [deg]\" \"Z rotation [deg]\"";

// The log line through the general formatter (allocates).
QByteArray formattedMotionLogLine(int volumeNumber, int iterations, const float params[MotionParameterCount]) {
    // Labels, spacing and field widths here must stay in step with the pieces formatMotionLogLine
    // assembles, or the layout would change with the size of the values.
    return QString::asprintf(
               "-> volume: %4i   n_its: %4i   dx: %6.4f mm  dy: %6.4f mm  dz: %6.4f mm    rx: %6.4f degs   "
               "ry: %6.4f degs  rz: %6.4f degs\n",
               volumeNumber, iterations, static_cast<double>(params[TranslationX]),
               static_cast<double>(params[TranslationY]), static_cast<double>(params[TranslationZ]),
               static_cast<double>(params[RotationX]), static_cast<double>(params[RotationY]),
               static_cast<double>(params[RotationZ]))
        .toLatin1();
}

// Appends text to a line of capacity characters (the last kept for '\0').
class LineWriter {
public:
    // end points at the last character of the buffer, not past it, and at never exceeds end. That
    // leaves finish() room for the terminator even after text was cut off; capacity must be at
    // least 1.
    LineWriter(char* line, int capacity) : line(line), end(line + capacity - 1), at(line) {}
    void text(const char* s) {
        const std::size_t n = std::min(std::strlen(s), static_cast<std::size_t>(end - at));
        std::memcpy(at, s, n);
        at += n;
    }
    // value right-aligned in width characters, as %<width>i.
    void integer(long long value, int width) {
        // Enough for the 20 characters of the longest 64-bit integer, sign included.
        char digits[24];
        const char* last = std::to_chars(digits, digits + sizeof digits, value).ptr;
        pad(width - static_cast<int>(last - digits));
        append(digits, last);
    }
    // A float parameter as %6.4f of the general formatter: the value times 10^4 is exact in double,
    // rounded half away from zero; a negative value keeps its sign when it rounds to zero, -0 does not.
    void fixed4(float value) {
        // Works on the magnitude and adds the sign separately: 3.14159 becomes 31416 units and
        // prints as "3.1416"; -0.00004 becomes 0 units but still prints as "-0.0000". The caller
        // must keep the magnitude below 1e11, so that the units stay below 1e15 and fit a long
        // long.
        const double scaled = std::round(std::fabs(static_cast<double>(value)) * 10000.0);
        const long long units = static_cast<long long>(scaled);
        char digits[32];
        char* next = digits;
        if (value < 0.0f)
            *next++ = '-';
        next = std::to_chars(next, digits + sizeof digits, units / 10000).ptr;
        *next++ = '.';
        const long long fraction = units % 10000;
        // Emits exactly four digits, so leading zeros of the fraction survive: 500 units of 1.05
        // give 0, 5, 0, 0.
        for (long long unit = 1000; unit > 0; unit /= 10)
            *next++ = static_cast<char>('0' + fraction / unit % 10);
        pad(6 - static_cast<int>(next - digits));
        append(digits, next);
    }
    int finish() {
        *at = '\0';
        return static_cast<int>(at - line);
    }

private:
    // A zero or negative count adds nothing, so text wider than its field is written in full, as
    // printf does.
    void pad(int spaces) {
        for (; spaces > 0 && at < end; spaces--)
            *at++ = ' ';
    }
    void append(const char* first, const char* last) {
        const std::size_t n = std::min(static_cast<std::size_t>(last - first), static_cast<std::size_t>(end - at));
        std::memcpy(at, first, n);
        at += n;
    }
    char* line;
    char* end;
    char* at;
};

} // namespace

// No separator is inserted after targetFolder, so it has to end with one for the log to land
// inside that folder.
QString motionLogFilePath(const QString& targetFolder, const QString& fmrFileName) {
    if (!fmrFileName.contains(QLatin1Char('.')))
        return targetFolder + QStringLiteral("REALTIME_3DMC.log");
    return targetFolder + removeFileExtension(fmrFileName) + QStringLiteral("_3DMC.log");
}

// Without a dot in the path, the whole path is dropped and the result is a bare file name,
// relative to the current directory.
QString motionParameterFilePath(const QString& fmrFilePath) {
    if (!fmrFilePath.contains(QLatin1Char('.')))
        return QStringLiteral("3DMC.rtc");
    return removeFileExtension(fmrFilePath) + QStringLiteral("_3DMC.rtc");
}

QByteArray motionLogHeader(const MotionSampling& sampling, int maxIterations) {
    QByteArray header("InterpolationMethod: Trilinear\n");
    // Only a step of 1 along all three axes counts as the full data set; steps of 2, 2, 1 give
    // "No" followed by "(sampling: 2 2 1)".
    if (sampling.step[0] == 1 && sampling.step[1] == 1 && sampling.step[2] == 1)
        header += "FullDataSet: Yes\n";
    else
        header += QString::asprintf("FullDataSet: No   (sampling: %i %i %i)\n", sampling.step[0], sampling.step[1],
                                    sampling.step[2])
                      .toLatin1();
    header += QString::asprintf("MaxNrOfLevMarqIterations: %i\n\n", maxIterations).toLatin1();
    return header;
}

QByteArray motionLogLine(int volumeNumber, int iterations, const float params[MotionParameterCount]) {
    char line[motionLogLineCapacity];
    const int length = formatMotionLogLine(line, volumeNumber, iterations, params);
    return QByteArray(line, length);
}

// Returns the length without the terminator. A line that does not fit is cut at
// motionLogLineCapacity - 1 characters.
int formatMotionLogLine(char (&line)[motionLogLineCapacity], int volumeNumber, int iterations,
                        const float params[MotionParameterCount]) {
    for (int p = 0; p < MotionParameterCount; p++) {
        // The negated comparison is also true for NaN, which "fabs >= 1e11f" would let through to
        // the integer conversion in fixed4. All parameters are checked before anything is written,
        // so a line comes entirely from one formatter.
        if (!(std::fabs(params[p]) < 1e11f)) {
            const QByteArray text = formattedMotionLogLine(volumeNumber, iterations, params);
            const int length = static_cast<int>(std::min<qsizetype>(text.size(), motionLogLineCapacity - 1));
            std::memcpy(line, text.constData(), static_cast<std::size_t>(length));
            line[length] = '\0';
            return length;
        }
    }
    LineWriter writer(line, motionLogLineCapacity);
    const struct {
        const char* label;
        MotionParameter parameter;
        const char* unit;
    } fields[MotionParameterCount] = {
        {"   dx: ", TranslationX, " mm"}, {"  dy: ", TranslationY, " mm"}, {"  dz: ", TranslationZ, " mm"},
        {"    rx: ", RotationX, " degs"}, {"   ry: ", RotationY, " degs"}, {"  rz: ", RotationZ, " degs"},
    };
    writer.text("-> volume: ");
    writer.integer(volumeNumber, 4);
    writer.text("   n_its: ");
    writer.integer(iterations, 4);
    for (const auto& field : fields) {
        writer.text(field.label);
        writer.fixed4(params[field.parameter]);
        writer.text(field.unit);
    }
    writer.text("\n");
    return writer.finish();
}

// Each of the series arrays must hold at least volumeCount values. They are stored per parameter
// but written per volume, so the loops transpose them; a count of 0 yields the header alone.
QByteArray formatMotionParameterFile(const float* const series[MotionParameterCount], int volumeCount) {
    QByteArray text("FileVersion:     2\n"
                    "Type:            DesignMatrix\n");
    text += QString::asprintf("NrOfPredictors:  %i\n", static_cast<int>(MotionParameterCount)).toLatin1();
    text += QString::asprintf("NrOfDataPoints:  %i\n", volumeCount).toLatin1();
    text += "\n";
    text += predictorNames;
    text += "\n";
    for (int v = 0; v < volumeCount; v++) {
        for (int p = 0; p < MotionParameterCount; p++) {
            if (p > 0)
                text += ' ';
            text += fixedDecimalText(static_cast<double>(series[p][v]), 8, 6);
        }
        text += '\n';
    }
    return text;
}

bool writeMotionParameterFile(const QString& path, const float* const series[MotionParameterCount], int volumeCount) {
    return writeFileAtomically(path, formatMotionParameterFile(series, volumeCount));
}

// On any status other than Ok, series keeps its previous contents. The checks run in file order,
// so the status names the first mismatch found.
MotionFileStatus readMotionParameterFile(const QString& path, int expectedVolumeCount, MotionParameterSeries& series) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MotionFileStatus::CannotOpen;
    TextWords reader(QString::fromLatin1(file.readAll()));
    file.close();

    QString word;
    int number = 0;
    // Labels are skipped without being compared; only the position of a value identifies it.
    if (!reader.skip() || !reader.intValue(number) || number != 2)
        return MotionFileStatus::UnsupportedVersion;
    if (!reader.skip() || !reader.next(word) || word != QLatin1String("DesignMatrix"))
        return MotionFileStatus::NotDesignMatrix;
    if (!reader.skip() || !reader.intValue(number) || number != MotionParameterCount)
        return MotionFileStatus::WrongPredictorCount;
    // The sign check matters when expectedVolumeCount is itself negative: an equal number in the
    // file would otherwise pass, and the cast in resize would turn it into an enormous size.
    if (!reader.skip() || !reader.intValue(number) || number != expectedVolumeCount || number < 0)
        return MotionFileStatus::WrongVolumeCount;
    // The names only have to be present as quoted strings; their text is not compared, and columns
    // are assigned by position.
    for (int name = 0; name < MotionParameterCount; name++)
        if (reader.quoted(word, -1) != TextWords::Quoted::Read)
            return MotionFileStatus::Incomplete;

    // Filled separately and moved into series at the end, so a file that breaks off midway leaves
    // no half-read values with the caller.
    MotionParameterSeries values;
    for (std::vector<float>& parameter : values)
        parameter.resize(static_cast<std::size_t>(expectedVolumeCount));
    for (int v = 0; v < expectedVolumeCount; v++)
        for (int p = 0; p < MotionParameterCount; p++)
            if (!reader.finiteFloatValue(values[p][v]))
                return MotionFileStatus::Incomplete;
    series = std::move(values);
    return MotionFileStatus::Ok;
}
