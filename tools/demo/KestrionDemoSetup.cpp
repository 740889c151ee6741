// The demo's set-up: a stimulation protocol and a run settings file in the demo folder, and a master
// file "MasterKSR" that makes that settings file current and starts its run as soon as Kestrion
// starts. The master file goes where Kestrion looks for it, in the application-data folder of the
// user this program runs as; the demo runs both with a home folder of their own.
//
//   kestrion-demo-setup [--force] FOLDER [VOLUMES] [TR_MS] [BLOCK_VOLUMES] [ROI_X,ROI_Y,ROI_SLICE]
//                       [COLUMNSxROWSxSLICES]
//   kestrion-demo-setup --help
//
// FOLDER/watch is where the scanner simulator writes "run-VVVV-IIII.dcm" (64 x 64 pixels, 25 slices by
// default: a common EPI protocol, whose slices fill the view's 5 x 5 mosaic); the run is stored in
// FOLDER/target, its feedback files go to FOLDER/feedback; the settings file is
// FOLDER/settings/demo-1.ksr. The protocol alternates rest and task blocks of BLOCK_VOLUMES volumes (8
// by default), rest first. With a ROI centre (0-based voxel), FOLDER/blob.roi holds one ROI of the
// 3 x 3 voxels around it, for File > Load ROIs.
//
// The set-up writes only into a new or empty FOLDER, or one it set up before (it leaves a note
// there), and replaces a master file only when it made that master file for the same FOLDER. Any
// other folder or master file is the user's: it is left alone unless --force is given.

#include "core/TextHelpers.h"
#include "realtime/outputs/RoiFile.h"
#include "settings/MasterFile.h"
#include "settings/RunSettingsWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <clocale>
#include <cstdio>

namespace {

struct Grid {
    int columns = 64, rows = 64, slices = 25;
};

// "COLUMNSxROWSxSLICES", each at least 3 (a ROI square needs a voxel on each side of its centre).
bool parseGrid(const QByteArray& text, Grid& grid) {
    const QList<QByteArray> parts = text.split('x');
    if (parts.size() != 3)
        return false;
    int values[3] = {};
    for (int i = 0; i < 3; i++) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok || values[i] < 3)
            return false;
    }
    grid = Grid{values[0], values[1], values[2]};
    return true;
}

// Rest and task blocks of blockVolumes volumes each, rest first (1-based volumes).
QByteArray stimulationProtocol(int volumes, int blockVolumes) {
    QByteArray rest, task;
    int restIntervals = 0, taskIntervals = 0;
    int from = 1;
    while (from <= volumes) {
        const int restEnd = std::min(from + blockVolumes - 1, volumes);
        rest += QByteArray::number(from).rightJustified(4) + QByteArray::number(restEnd).rightJustified(5) + "\n";
        restIntervals++;
        from = restEnd + 1;
        if (from > volumes)
            break;
        const int taskEnd = std::min(from + blockVolumes - 1, volumes);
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

constexpr const char* usage =
    "usage: kestrion-demo-setup [--force] FOLDER [VOLUMES] [TR_MS] [BLOCK_VOLUMES] [ROI_X,ROI_Y,ROI_SLICE]\n"
    "                           [COLUMNSxROWSxSLICES]\n"
    "       kestrion-demo-setup --help\n"
    "\n"
    "Sets up a demo run in FOLDER: FOLDER/watch for the scanner simulator's files, FOLDER/target for the\n"
    "stored run, FOLDER/feedback, the protocol FOLDER/task.prt, the settings file\n"
    "FOLDER/settings/demo-1.ksr and, with a ROI centre, FOLDER/blob.roi; and a master file \"MasterKSR\"\n"
    "that makes the settings file current and starts its run when Kestrion starts.\n"
    "VOLUMES (48), TR_MS (1000) and BLOCK_VOLUMES (8) are positive numbers; the grid is 64x64x25 by\n"
    "default, each of its three sizes at least 3.\n"
    "\n"
    "FOLDER must be new, empty or set up by kestrion-demo-setup before; an existing master file is\n"
    "replaced only when it was made for FOLDER. --force writes over the user's folder and master file.\n";

// The note that marks a folder as the set-up's own.
constexpr const char* ownFolderNote = "kestrion-demo-setup.txt";

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One ROI of the 3 x 3 voxels around (x, y) in slice z, with a maximum signal change of 3 % for the
// neurofeedback thermometer. False when the square does not fit the grid.
bool roiFileText(const QByteArray& centre, const Grid& grid, QByteArray& text) {
    const QList<QByteArray> parts = centre.split(',');
    bool ok[3] = {false, false, false};
    const int x = parts.value(0).toInt(&ok[0]), y = parts.value(1).toInt(&ok[1]), z = parts.value(2).toInt(&ok[2]);
    if (parts.size() != 3 || !ok[0] || !ok[1] || !ok[2] || x < 1 || x > grid.columns - 2 || y < 1 ||
        y > grid.rows - 2 || z < 0 || z >= grid.slices)
        return false;
    RoiFileTimeCourse roi;
    roi.fromSlice = z + 1;
    roi.left = x;
    roi.right = x + 2;
    roi.top = y;
    roi.bottom = y + 2;
    for (int row = y - 1; row <= y + 1; row++)
        for (int column = x - 1; column <= x + 1; column++) {
            roi.columns << column;
            roi.rows << row;
            roi.slices << z;
        }
    roi.maxPSC = 3.0f;
    RoiFileContent content;
    content.maxPSCSaved = true;
    content.plots << RoiFilePlot{{roi}};
    text = formatRoiFile(content);
    return true;
}

// A folder the set-up may write into: new, empty, or holding its note.
bool isOwnFolder(const QDir& folder) {
    if (!folder.exists())
        return true;
    return folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ||
           QFileInfo(folder.filePath(QLatin1String(ownFolderNote))).isFile();
}

// A master file the set-up may replace: none, or one it wrote for this settings folder.
bool isOwnMasterFile(const QString& masterPath, const QString& settingsFolder) {
    if (!QFileInfo::exists(masterPath))
        return true;
    QString words, problem;
    MasterSettings existing;
    return readSettingsWords(masterPath, words) && parseMasterFile(words, masterPath, existing, problem) &&
           existing.settingsDirectory == settingsFolder;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // The same folder names as the program's.
    QCoreApplication::setApplicationName(QStringLiteral("Kestrion"));
    QStringList arguments;
    bool force = false;
    for (int i = 1; i < argc; i++) {
        const QByteArray argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument == "--force") {
            force = true;
        } else if (argument.startsWith('-') && arguments.isEmpty()) {
            std::fprintf(stderr, "kestrion-demo-setup: unknown option %s\n%s", argument.constData(), usage);
            return 2;
        } else {
            arguments << QString::fromLocal8Bit(argument);
        }
    }
    if (arguments.isEmpty() || arguments.size() > 6) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QDir folder(QDir(arguments[0]).absolutePath());
    const int volumes = arguments.size() > 1 ? arguments[1].toInt() : 48;
    const float trMs = arguments.size() > 2 ? arguments[2].toFloat() : 1000.0f;
    const int blockVolumes = arguments.size() > 3 ? arguments[3].toInt() : 8;
    if (volumes < 1 || trMs <= 0.0f || blockVolumes < 1) {
        std::fprintf(stderr, "kestrion-demo-setup: VOLUMES, TR_MS and BLOCK_VOLUMES must be positive\n");
        return 2;
    }
    Grid grid;
    if (arguments.size() > 5 && !parseGrid(arguments[5].toLocal8Bit(), grid)) {
        std::fprintf(stderr, "kestrion-demo-setup: the grid must be COLUMNSxROWSxSLICES, each at least 3\n");
        return 2;
    }
    QByteArray roiText;
    if (arguments.size() > 4 && !roiFileText(arguments[4].toLocal8Bit(), grid, roiText)) {
        std::fprintf(stderr, "kestrion-demo-setup: the ROI centre must be X,Y,SLICE inside the grid but its border\n");
        return 2;
    }
    const QString settingsFolder = folder.filePath(QStringLiteral("settings/"));
    const QString settingsName = QStringLiteral("demo-1.ksr");
    const QString masterFolder = masterFileFolderPath();
    const QString masterPath = joinPath(masterFolder, QLatin1String(masterFileName));
    // Nothing is written before both checks have passed.
    if (!force && !isOwnFolder(folder)) {
        std::fprintf(stderr,
                     "kestrion-demo-setup: %s holds files that kestrion-demo-setup did not make; choose a new "
                     "folder, or add --force to write over them\n",
                     qPrintable(folder.path()));
        return 1;
    }
    if (!force && !isOwnMasterFile(masterPath, settingsFolder)) {
        std::fprintf(stderr,
                     "kestrion-demo-setup: %s is a master file that kestrion-demo-setup did not make for %s; run "
                     "with HOME set to a folder of the demo's own (as scripts/demo does), or add --force to replace "
                     "it\n",
                     qPrintable(masterPath), qPrintable(folder.path()));
        return 1;
    }
    for (const char* sub : {"watch", "target", "settings"}) {
        if (!folder.mkpath(QString::fromLatin1(sub))) {
            std::fprintf(stderr, "kestrion-demo-setup: can not make %s\n", qPrintable(folder.filePath(sub)));
            return 1;
        }
    }
    const QString notePath = folder.filePath(QLatin1String(ownFolderNote));
    if (!writeFile(notePath, "This folder was set up by kestrion-demo-setup, which may write into it again.\n")) {
        std::fprintf(stderr, "kestrion-demo-setup: can not write %s\n", qPrintable(notePath));
        return 1;
    }
    const QString protocolPath = folder.filePath(QStringLiteral("task.prt"));
    if (!writeFile(protocolPath, stimulationProtocol(volumes, blockVolumes))) {
        std::fprintf(stderr, "kestrion-demo-setup: can not write %s\n", qPrintable(protocolPath));
        return 1;
    }
    const QString roiPath = folder.filePath(QStringLiteral("blob.roi"));
    if (!roiText.isEmpty() && !writeFile(roiPath, roiText)) {
        std::fprintf(stderr, "kestrion-demo-setup: can not write %s\n", qPrintable(roiPath));
        return 1;
    }

    RunSettings settings;
    settings.DataType = QStringLiteral("DICOM");
    settings.WatchFolder = folder.filePath(QStringLiteral("watch/"));
    settings.TargetFolder = folder.filePath(QStringLiteral("target/"));
    settings.firstFileNames[ScannerDataType::Dicom] = QStringLiteral("run-0001-0001.dcm");
    settings.nameDelimiters[ScannerDataType::Dicom] = QStringLiteral("-");
    settings.DicomNameExtension = QStringLiteral("dcm");
    settings.DicomFirstVolumeNr = 1;
    settings.DicomFirstImageNr = 1;
    settings.timeOutMs = 20000;
    settings.FeedbackTargetFolder = folder.filePath(QStringLiteral("feedback/"));
    settings.MatrixSizeX = grid.columns;
    settings.MatrixSizeY = grid.rows;
    settings.NrOfSlices = grid.slices;
    // The simulator's voxels: 3 x 3 mm in the slice, slices 3 mm thick and 3.5 mm apart.
    settings.InplaneFoVX = 3 * grid.columns;
    settings.InplaneFoVY = 3 * grid.rows;
    settings.SliceThickness = 3.0f;
    settings.GapThickness = 0.5f;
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
    QString problem;
    if (!QDir().mkpath(masterFolder) || !formatMasterFile(master, text, problem) ||
        !writeFile(masterPath, text.toUtf8())) {
        std::fprintf(stderr, "kestrion-demo-setup: can not write %s %s\n", qPrintable(masterPath), qPrintable(problem));
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(settingsPath), qPrintable(masterPath));
    if (!roiText.isEmpty())
        std::printf("%s\n", qPrintable(roiPath));
    return 0;
}
