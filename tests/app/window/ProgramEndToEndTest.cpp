// The real program, kestrion, as a person starts it. On a fresh account it makes its folders and a
// default master file. Under Xvfb, with a master file that starts a run at once, it records a run the
// scanner simulator writes at a 250 ms TR, shows it, and ends through File > Exit with status 0
// (tools/demo/kestrion_session.py drives the session, as the demo does: it loads the demo's ROI file
// through the Analysis menu, opens the neurofeedback window and starts Dravelle on the feedback
// folder). The run's phantom responds to the task in a block of voxels; the functional view shows the
// map there during and after the run.
#include "support/ScannerSimulator.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

constexpr int volumes = 48;
// The simulated run: 32 x 32 pixels of 3 x 3 mm, 10 slices 3.5 mm apart, shown by the run
// settings' mosaic of 5 x 5 tiles in the 792 x 792 view of the 1280 x 1024 window at (24, 114).
constexpr int columns = 32, rows = 32, slices = 10, mosaicTiles = 5;
const QRect viewArea(24, 114, 792, 792);

// The program's environment: a home folder of its own, nothing that would redirect its folders.
QProcessEnvironment programEnvironment(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("OPENBLAS_NUM_THREADS", "1");
    environment.insert("LSAN_OPTIONS",
                       "suppressions=" KESTRION_SOURCE_DIR "/tests/app/window/lsan-system-libraries.supp");
    return environment;
}

bool waitForFile(const QString& path, int seconds) {
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
        if (QFile::exists(path))
            return true;
        QThread::msleep(100);
    }
    return false;
}

TEST(Program, FreshHomeGetsItsFoldersAndADefaultMasterFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    QProcess program;
    QProcessEnvironment environment = programEnvironment(home);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(KESTRION_EXECUTABLE, {});
    ASSERT_TRUE(program.waitForStarted(30000));

    const QString master = home + "/.local/share/Kestrion/KSR/MasterKSR";
    const bool written = waitForFile(master, 120);
    // The sample folder the default master file names does not exist on a fresh account: the
    // program now asks about it, so it is ended here.
    program.kill();
    program.waitForFinished(30000);
    ASSERT_TRUE(written) << program.readAll().toStdString();
    for (const char* folder : {"Documents/KSRExtensions", "Documents/KSRExtensions/Plugins_64", "Documents/KSRData",
                               ".local/share/Kestrion/KSR"})
        EXPECT_TRUE(QFileInfo(home + '/' + folder).isDir()) << folder;
    QFile file(master);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("KSRSettingsDirectory:      \"" + home + "/Documents/KSRData/SampleRun/\""))
        << text.toStdString();
    EXPECT_TRUE(text.contains("WindowSize:                2\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("HorizontalWindowPosition:  Centered\n")) << text.toStdString();
}

int distinctColours(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y++)
        for (int x = area.left(); x <= area.right(); x++)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

bool differsFrom(const QImage& image, const QRect& area, QRgb background) {
    for (int y = area.top(); y <= area.bottom(); y++)
        for (int x = area.left(); x <= area.right(); x++)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

// How far a voxel lies outside the planted block of the phantom (the middle half of the columns and
// rows, every slice but the first and the last), in voxels along the farthest axis; 0 inside.
int stepsOutsideTaskBlock(int x, int y, int z) {
    const auto outside = [](int v, int first, int last) { return std::max({first - v, 0, v - last}); };
    return std::max({outside(x, columns / 4, columns - columns / 4 - 1), outside(y, rows / 4, rows - rows / 4 - 1),
                     outside(z, 1, slices - 2)});
}

// The map colours of the functional view in a screenshot, read at the centre of every voxel of the
// mosaic: how many voxels of the block show them, and which voxels beyond `reach` of it do.
struct MapColouredVoxels {
    int inBlock = 0;
    QStringList beyondReach;
};

MapColouredVoxels mapColouredVoxels(const QImage& screen, int reach) {
    MapColouredVoxels found;
    const double voxelPixels = double(viewArea.width()) / (mosaicTiles * columns);
    for (int z = 0; z < slices; z++)
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < columns; x++) {
                const int column = (z % mosaicTiles) * columns + x, row = (z / mosaicTiles) * rows + y;
                const QRgb pixel = screen.pixel(viewArea.left() + int((column + 0.5) * voxelPixels),
                                                viewArea.top() + int((row + 0.5) * voxelPixels));
                // A grey slice pixel has equal channels; every map colour has not.
                if (qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel))
                    continue;
                const int steps = stepsOutsideTaskBlock(x, y, z);
                if (steps == 0)
                    found.inBlock++;
                else if (steps > reach)
                    found.beyondReach << QStringLiteral("(%1, %2, %3)").arg(x).arg(y).arg(z);
            }
    return found;
}

TEST(Program, RecordsAnAutoStartedRunUnderXvfbAndExitsWithStatusZero) {
    for (const char* tool : {"Xvfb", "xdotool"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " (scripts/install-deps)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home"), run = dir.filePath("run"), shots = dir.filePath("shots");
    ASSERT_TRUE(QDir().mkpath(home));

    QProcess setup;
    setup.setProcessEnvironment(programEnvironment(home));
    // The demo's 8-volume blocks and a ROI in the middle of the task block, on a grid smaller than
    // the demo's (the size of the run is not what this test is about; a small one keeps it fast).
    setup.start(KESTRION_DEMO_SETUP, {run, QString::number(volumes), "250", "8", "16,16,5",
                                      QStringLiteral("%1x%2x%3").arg(columns).arg(rows).arg(slices)});
    ASSERT_TRUE(setup.waitForFinished(60000));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAll().toStdString();

    QProcess scanner;
    // The demo's protocol: task blocks from volumes 9, 25 and 41. The scanner holds after the third
    // volume until the session has opened its windows (it creates the resume file then), so that a
    // loaded machine does not let the run go by before the neurofeedback window is there.
    const QString resumeFile = dir.filePath("windows-open");
    startScannerSimulator(scanner,
                          taskPhantomArguments({columns, rows, slices, volumes, 3, "8,24,40", 250}, run + "/watch") +
                              QStringList{"--prefix", "run", "--hold-after", "3", "--resume-file", resumeFile});

    QProcess session;
    session.setProcessEnvironment(programEnvironment(home));
    session.setProcessChannelMode(QProcess::MergedChannels);
    // An X server of the session's own: several of these tests (or the other Xvfb tests) may start at once.
    session.start(KESTRION_SOURCE_DIR "/tools/xvfb-exec", {"1940x1400x24",
                                                           "/usr/bin/python3",
                                                           KESTRION_SOURCE_DIR "/tools/demo/kestrion_session.py",
                                                           "--kestrion",
                                                           KESTRION_EXECUTABLE,
                                                           "--watch",
                                                           run + "/watch",
                                                           "--target",
                                                           run + "/target",
                                                           "--project",
                                                           "demo",
                                                           "--volumes",
                                                           QString::number(volumes),
                                                           "--shots",
                                                           shots,
                                                           "--at-volumes",
                                                           "8,32",
                                                           "--timeout",
                                                           "200",
                                                           "--roi",
                                                           run + "/blob.roi",
                                                           "--neurofeedback",
                                                           "--dravelle",
                                                           DRAVELLE_EXECUTABLE,
                                                           "--feedback",
                                                           run + "/feedback",
                                                           "--prefix",
                                                           "demo",
                                                           "--resume-file",
                                                           resumeFile});
    const bool sessionEnded = session.waitForFinished(280000);
    if (!sessionEnded) {
        session.terminate();
        session.waitForFinished(10000);
    }
    const QString output = QString::fromUtf8(session.readAll());
    ASSERT_TRUE(sessionEnded) << output.toStdString();
    scanner.waitForFinished(60000);
    EXPECT_EQ(session.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("kestrion exit status 0")) << output.toStdString();
    EXPECT_TRUE(output.contains("dravelle exit status 0")) << output.toStdString();

    // The stored run.
    for (const char* name : {"demo.fmr", "demo.stc", "task.prt", "demo.glm"})
        EXPECT_TRUE(QFile::exists(run + "/target/" + name)) << name;

    // The neurofeedback window wrote its picture for Dravelle every volume from its opening on to the
    // last. The session opens it through the menus once volume 2 is in, while the scanner holds; the
    // hold ends after 15 s at most, so on a very loaded machine only the last task block must be covered.
    int firstPicture = 0;
    for (int n = volumes; n >= 1 && QFile::exists(QString("%1/feedback/demo-%2.png").arg(run).arg(n)); n--)
        firstPicture = n;
    EXPECT_GE(firstPicture, 1) << "no picture of the last volume";
    EXPECT_LE(firstPicture, volumes - 8);

    // The screen: Kestrion's window at the top left; right of it the neurofeedback window above
    // Dravelle's display. Outside the main window's outline the empty screen, inside the skin, the
    // info pane's text and the functional view area.
    const QImage end(shots + "/end.png");
    ASSERT_EQ(end.size(), QSize(1940, 1400)) << output.toStdString();
    const QRect neurofeedbackThermometer(1300, 20, 100, 300), dravelleDisplay(1300, 700, 600, 300);
    const QRgb background = end.pixel(0, 0);
    EXPECT_EQ(end.pixel(1279, 1023), background);
    const QColor skin = end.pixelColor(700, 50);
    EXPECT_NE(skin.rgb(), background);
    EXPECT_NEAR(skin.red(), 168, 20);
    EXPECT_EQ(skin.red(), skin.blue());
    const QRect infoPane(843, 773, 414, 134);
    EXPECT_GE(distinctColours(end, infoPane), 3); // pane grey and the text's shades
    EXPECT_TRUE(differsFrom(end, viewArea, background));
    EXPECT_GE(distinctColours(end, neurofeedbackThermometer), 2); // the canvas's outlines on black
    EXPECT_TRUE(differsFrom(end, dravelleDisplay, background));
    // The window was drawn while the run went on: the info pane changed from volume to volume (the
    // session takes those shots once the program's feedback picture of the volume is there).
    const QImage early(shots + "/volume-08.png"), later(shots + "/volume-32.png");
    ASSERT_FALSE(early.isNull());
    ASSERT_FALSE(later.isNull());
    EXPECT_NE(early.copy(infoPane), later.copy(infoPane));
    EXPECT_NE(later.copy(infoPane), end.copy(infoPane));

    // The activation in the mosaic, during the run (the incremental model's map as volume 33 arrives)
    // and after it (the standard model's map): the map colours cover the planted block and appear
    // nowhere else but near it, as far as the run's processing carries the response:
    // - motion correction resamples every volume trilinearly by its estimated motion (hundredths of
    //   a voxel for this still phantom), which mixes each voxel with its neighbours: one voxel;
    // - the smoothing with a Gaussian of 4 mm FWHM (the run settings' default) has three taps along
    //   each axis over 3 mm pixels and 3.5 mm slices, so it reaches the voxels one step away along
    //   any axis and, through the passes along the other axes, diagonally: one voxel more.
    // A voxel above the threshold by chance within that reach survives the cluster test when it
    // touches the activation; beyond it nothing of the block can arrive. (The phantom that moved
    // under motion correction coloured voxels up to eight steps from the block.)
    constexpr int processingReach = 2;
    const int blockVoxels = (columns / 2) * (rows / 2) * (slices - 2);
    // The shot during the run is taken once the program has processed volume 33: the incremental
    // map of a run in its third task block has a weaker response than the stored run's, so that shot
    // only has to show part of the block. The stored run's map covers it.
    const struct {
        const char* name;
        const QImage& screen;
        int leastInBlock;
    } shotCases[] = {{"volume-32.png", later, 1}, {"end.png", end, blockVoxels * 3 / 4}};
    for (const auto& c : shotCases) {
        const MapColouredVoxels found = mapColouredVoxels(c.screen, processingReach);
        EXPECT_GE(found.inBlock, c.leastInBlock) << c.name << ": of " << blockVoxels << " block voxels";
        EXPECT_TRUE(found.beyondReach.isEmpty()) << c.name << ": " << found.beyondReach.join(' ').toStdString();
    }
}

} // namespace
