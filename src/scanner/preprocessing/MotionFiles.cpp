#include "MotionFiles.h"

#include "TextHelpers.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace {

const char* const predictorNames = "\"X translation [mm]\" \"Y translation [mm]\" \"Z translation [mm]\" "
                                   "\"X rotation [deg]\" \"Y rotation [deg]\" \"Z rotation [deg]\"";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The file as a sequence of whitespace-separated words, plus the quoted names of the header.
class WordReader {
public:
    explicit WordReader(const QByteArray& text) : text(text) {}

    bool nextWord(QByteArray& word) {
        while (at < text.size() && isBlank(text[at]))
            at++;
        const qsizetype start = at;
        while (at < text.size() && !isBlank(text[at]))
            at++;
        word = text.mid(start, at - start);
        return at > start;
    }

    bool nextInt(int& value) {
        QByteArray word;
        bool ok = false;
        value = nextWord(word) ? word.toInt(&ok) : 0;
        return ok;
    }

    bool nextFiniteFloat(float& value) {
        QByteArray word;
        bool ok = false;
        value = nextWord(word) ? word.toFloat(&ok) : 0.0f;
        return ok && std::isfinite(value);
    }

    // Moves past the text between the next two double quotes, however long it is.
    bool skipQuoted() {
        const qsizetype open = text.indexOf('"', at);
        const qsizetype close = open < 0 ? -1 : text.indexOf('"', open + 1);
        if (close < 0)
            return false;
        at = close + 1;
        return true;
    }

private:
    const QByteArray& text;
    qsizetype at = 0;
};

QByteArray fixed(float value) {
    return QString::asprintf("%8.6f", static_cast<double>(value)).toLatin1();
}

} // namespace

QString motionLogFilePath(const QString& targetFolder, const QString& fmrFileName) {
    if (!fmrFileName.contains(QLatin1Char('.')))
        return targetFolder + QStringLiteral("REALTIME_3DMC.log");
    return targetFolder + removeFileExtension(fmrFileName) + QStringLiteral("_3DMC.log");
}

QString motionParameterFilePath(const QString& fmrFilePath) {
    if (!fmrFilePath.contains(QLatin1Char('.')))
        return QStringLiteral("3DMC.rtc");
    return removeFileExtension(fmrFilePath) + QStringLiteral("_3DMC.rtc");
}

QByteArray motionLogHeader(const MotionSampling& sampling, int maxIterations) {
    QByteArray header("InterpolationMethod: Trilinear\n");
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
    return QString::asprintf(
               "-> volume: %4i   n_its: %4i   dx: %6.4f mm  dy: %6.4f mm  dz: %6.4f mm    rx: %6.4f degs   "
               "ry: %6.4f degs  rz: %6.4f degs\n",
               volumeNumber, iterations, static_cast<double>(params[TranslationX]),
               static_cast<double>(params[TranslationY]), static_cast<double>(params[TranslationZ]),
               static_cast<double>(params[RotationX]), static_cast<double>(params[RotationY]),
               static_cast<double>(params[RotationZ]))
        .toLatin1();
}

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
            text += fixed(series[p][v]);
        }
        text += '\n';
    }
    return text;
}

bool writeMotionParameterFile(const QString& path, const float* const series[MotionParameterCount], int volumeCount) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = formatMotionParameterFile(series, volumeCount);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

MotionFileStatus readMotionParameterFile(const QString& path, int expectedVolumeCount, MotionParameterSeries& series) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MotionFileStatus::CannotOpen;
    const QByteArray text = file.readAll();
    file.close();

    WordReader reader(text);
    QByteArray word;
    int number = 0;
    if (!reader.nextWord(word) || !reader.nextInt(number) || number != 2)
        return MotionFileStatus::UnsupportedVersion;
    if (!reader.nextWord(word) || !reader.nextWord(word) || word != "DesignMatrix")
        return MotionFileStatus::NotDesignMatrix;
    if (!reader.nextWord(word) || !reader.nextInt(number) || number != MotionParameterCount)
        return MotionFileStatus::WrongPredictorCount;
    if (!reader.nextWord(word) || !reader.nextInt(number) || number != expectedVolumeCount || number < 0)
        return MotionFileStatus::WrongVolumeCount;
    for (int name = 0; name < MotionParameterCount; name++)
        if (!reader.skipQuoted())
            return MotionFileStatus::Incomplete;

    MotionParameterSeries values;
    for (std::vector<float>& parameter : values)
        parameter.resize(static_cast<std::size_t>(expectedVolumeCount));
    for (int v = 0; v < expectedVolumeCount; v++)
        for (int p = 0; p < MotionParameterCount; p++)
            if (!reader.nextFiniteFloat(values[p][v]))
                return MotionFileStatus::Incomplete;
    series = std::move(values);
    return MotionFileStatus::Ok;
}
