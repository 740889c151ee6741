// The demo's set-up: a stimulation protocol and a run settings file in the demo folder, and a master
// file "MasterKSR" that makes that settings file current and starts its run as soon as Kestrion
// starts. The master file goes where Kestrion looks for it, in the application-data folder of the
// user this program runs as; the demo runs both with a home folder of their own.
//
//   kestrion-demo-setup FOLDER [VOLUMES] [TR_MS]
//
// FOLDER/watch is where the scanner simulator writes "run-VVVV-IIII.dcm" (32 x 32 pixels, 10
// slices); the run is stored in FOLDER/target; the settings file is FOLDER/settings/demo-1.ksr.

#include "settings/MasterFile.h"
#include "settings/RunSettingsWriter.h"
#include "core/TextHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <clocale>
#include <cstdio>

namespace {

// Rest, a task block of 8 volumes every 16 volumes from volume 9 (1-based), rest in between.
QByteArray stimulationProtocol(int volumes) {
    QByteArray rest, task;
    int restIntervals = 0, taskIntervals = 0;
    int from = 1;
    while (from <= volumes) {
        const int restEnd = std::min(from + 7, volumes);
        rest += QByteArray::number(from).rightJustified(4) + QByteArray::number(restEnd).rightJustified(5) + "\n";
        restIntervals++;
        from = restEnd + 1;
        if (from > volumes)
            break;
        const int taskEnd = std::min(from + 7, volumes);
        task += QByteArray::number(from).rightJustified(4) + QByteArray::number(taskEnd).rightJustified(5) + "\n";
        taskIntervals++;
        from = taskEnd + 1;
    }
    return "FileVersion:        2\n\nResolutionOfTime:   Volumes\n\nExperiment:         Kestrion demo\n\n"
           "BackgroundColor:    0 0 0\nTextColor:          255 255 255\n\n"
           "TimeCourseColor:    255 255 255\nTimeCourseThick:    3\n"
           "ReferenceFuncColor: 0 0 80\nReferenceFuncThick: 3\n\n"
           "NrOfConditions:  2\n\n"
           "Rest\n" +
           QByteArray::number(restIntervals) + "\n" + rest + "Color: 160 160 160\n\nTask\n" +
           QByteArray::number(taskIntervals) + "\n" + task + "Color: 255 80 40\n";
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // The same folder names as the program's.
    QCoreApplication::setApplicationName(QStringLiteral("Kestrion"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrion-demo-setup FOLDER [VOLUMES] [TR_MS]\n");
        return 2;
    }
    const QDir folder(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    const int volumes = argc > 2 ? QByteArray(argv[2]).toInt() : 48;
    const float trMs = argc > 3 ? QByteArray(argv[3]).toFloat() : 1000.0f;
    if (volumes < 1 || trMs <= 0.0f) {
        std::fprintf(stderr, "kestrion-demo-setup: VOLUMES and TR_MS must be positive\n");
        return 2;
    }
    for (const char* sub : {"watch", "target", "settings"})
        folder.mkpath(QString::fromLatin1(sub));
    const QString protocolPath = folder.filePath(QStringLiteral("task.prt"));
    const QString settingsFolder = folder.filePath(QStringLiteral("settings/"));
    const QString settingsName = QStringLiteral("demo-1.ksr");
    if (!writeFile(protocolPath, stimulationProtocol(volumes))) {
        std::fprintf(stderr, "kestrion-demo-setup: can not write %s\n", qPrintable(protocolPath));
        return 1;
    }

    RunSettings settings;
    settings.DataType = QStringLiteral("DICOM");
    settings.WatchFolder = folder.filePath(QStringLiteral("watch/"));
    settings.TargetFolder = folder.filePath(QStringLiteral("target/"));
    settings.dicomFirstFileName = QStringLiteral("run-0001-0001.dcm");
    settings.DicomNameDelimiter = QStringLiteral("-");
    settings.DicomNameExtension = QStringLiteral("dcm");
    settings.DicomFirstVolumeNr = 1;
    settings.DicomFirstImageNr = 1;
    settings.timeOutMs = 20000;
    settings.MatrixSizeX = 32;
    settings.MatrixSizeY = 32;
    settings.NrOfSlices = 10;
    settings.NrOfVolumes = volumes;
    settings.NrOfVolumesToSkip = 0;
    settings.TR = trMs;
    settings.ProjectName = QStringLiteral("demo");
    settings.SlicePrefix = QStringLiteral("demo-");
    settings.StimulationProtocol = protocolPath;
    settings.AutoContrastGenerationLevel = 1;
    settings.DriftConfoundPredictors = 1;
    settings.MotionCorrection = true;
    settings.SpatialGaussianSmoothing = true;
    QString text;
    SettingsMessage refusal;
    const QString settingsPath = settingsFolder + settingsName;
    if (!formatRunSettingsFile(settings, settingsPath, text, refusal) || !writeFile(settingsPath, text.toUtf8())) {
        std::fprintf(stderr, "kestrion-demo-setup: can not write %s: %s\n", qPrintable(settingsPath),
                     qPrintable(refusal.text));
        return 1;
    }

    // The window at the top left corner of the screen, in the large size, starting the run at once.
    MasterSettings master;
    master.settingsDirectory = settingsFolder;
    master.settingsFileName = settingsName;
    master.autoStartRun = true;
    master.windowSizeMode = 2;
    master.centerHorizontally = false;
    master.centerVertically = false;
    const QString masterFolder = masterFileFolderPath();
    const QString masterPath = joinPath(masterFolder, QLatin1String(masterFileName));
    QString problem;
    if (!QDir().mkpath(masterFolder) || !formatMasterFile(master, text, problem) ||
        !writeFile(masterPath, text.toUtf8())) {
        std::fprintf(stderr, "kestrion-demo-setup: can not write %s %s\n", qPrintable(masterPath), qPrintable(problem));
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(settingsPath), qPrintable(masterPath));
    return 0;
}
