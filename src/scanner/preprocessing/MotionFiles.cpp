#include "scanner/preprocessing/MotionFiles.h"

#include "core/AtomicFile.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"

#include <QFile>

#include <cmath>

namespace {

const char* const predictorNames = "\"X translation [mm]\" \"Y translation [mm]\" \"Z translation [mm]\" "
                                   "\"X rotation [deg]\" \"Y rotation [deg]\" \"Z rotation [deg]\"";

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
            text += fixedDecimalText(static_cast<double>(series[p][v]), 8, 6);
        }
        text += '\n';
    }
    return text;
}

bool writeMotionParameterFile(const QString& path, const float* const series[MotionParameterCount], int volumeCount) {
    return writeFileAtomically(path, formatMotionParameterFile(series, volumeCount));
}

MotionFileStatus readMotionParameterFile(const QString& path, int expectedVolumeCount, MotionParameterSeries& series) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MotionFileStatus::CannotOpen;
    TextWords reader(QString::fromLatin1(file.readAll()));
    file.close();

    QString word;
    int number = 0;
    if (!reader.skip() || !reader.intValue(number) || number != 2)
        return MotionFileStatus::UnsupportedVersion;
    if (!reader.skip() || !reader.next(word) || word != QLatin1String("DesignMatrix"))
        return MotionFileStatus::NotDesignMatrix;
    if (!reader.skip() || !reader.intValue(number) || number != MotionParameterCount)
        return MotionFileStatus::WrongPredictorCount;
    if (!reader.skip() || !reader.intValue(number) || number != expectedVolumeCount || number < 0)
        return MotionFileStatus::WrongVolumeCount;
    for (int name = 0; name < MotionParameterCount; name++)
        if (reader.quoted(word, -1) != TextWords::Quoted::Read)
            return MotionFileStatus::Incomplete;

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
