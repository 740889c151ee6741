// The demo: Kestrion records a run that the scanner simulator is writing into a watch folder.
// It writes a stimulation protocol and a run settings file into the demo folder, makes the
// settings file current and presses Record; the status of every volume is printed as it is shown
// in the info pane, and the stored run is listed at the end.
//
//   kestrion-demo FOLDER [VOLUMES] [TR_MS]
//
// FOLDER/watch is where the simulator writes "run-VVVV-IIII.dcm" (32 x 32 pixels, 10 slices);
// the run is stored in FOLDER/target. Message boxes are printed instead of shown.

#include "Kestrion.h"
#include "QtMendrelDoc.h"
#include "RunSettingsWriter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextEdit>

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
    QApplication application(argc, argv);
    // The application object takes the user's locale; the program's text files keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrion-demo FOLDER [VOLUMES] [TR_MS]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const int volumes = argc > 2 ? QByteArray(argv[2]).toInt() : 48;
    const float trMs = argc > 3 ? QByteArray(argv[3]).toFloat() : 1000.0f;
    if (volumes < 1 || trMs <= 0.0f) {
        std::fprintf(stderr, "kestrion-demo: VOLUMES and TR_MS must be positive\n");
        return 2;
    }
    folder.mkpath(QStringLiteral("watch"));
    folder.mkpath(QStringLiteral("target"));
    const QString protocolPath = folder.filePath(QStringLiteral("task.prt"));
    const QString settingsPath = folder.filePath(QStringLiteral("demo-1.ksr"));
    if (!writeFile(protocolPath, stimulationProtocol(volumes))) {
        std::fprintf(stderr, "kestrion-demo: can not write %s\n", qPrintable(protocolPath));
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
    if (!formatRunSettingsFile(settings, settingsPath, text, refusal) || !writeFile(settingsPath, text.toUtf8())) {
        std::fprintf(stderr, "kestrion-demo: can not write %s: %s\n", qPrintable(settingsPath),
                     qPrintable(refusal.text));
        return 1;
    }

    Kestrion window;
    window.resize(1024, 768);
    window.show();
    window.settingsFilePath = settingsPath;
    window.settingsDirectory = folder.absolutePath() + QLatin1Char('/');
    window.settingsFileName = QStringLiteral("demo-1.ksr");
    window.recordButtonState = 1;
    // Every text the info pane shows (one per volume, then saving and saved) is printed as well.
    QObject::connect(window.infoPane, &QTextEdit::textChanged, [&window] {
        std::printf("%s\n", qPrintable(window.infoPane->toPlainText().simplified()));
        std::fflush(stdout);
    });

    std::printf("Kestrion demo: waiting for the scanner's files in %s\n", qPrintable(settings.WatchFolder));
    std::fflush(stdout);
    window.slotRealTimeAnalysis();

    std::printf("\nStored in %s:\n", qPrintable(settings.TargetFolder));
    const QStringList stored = QDir(settings.TargetFolder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : stored)
        std::printf("  %s\n", qPrintable(name));
    const bool processed = window.runProcessed;
    window.closeAnalysis();
    return processed ? 0 : 1;
}
