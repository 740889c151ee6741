/*
 * Checks the functions that the program offers to its plug-ins. The first tests call them
 * directly, with a bare main window, a dialog recorder or a reference script as the counterpart.
 * The PluginRun tests then play a whole simulated scan through the real-time analysis with a test
 * plug-in loaded, and compare what it logged and read with the document. Hooks that run inside the
 * plug-in's call after each volume let a test look at the program, or act on it, in mid-run. The
 * hooks and their records live at file scope, so each test has to clear or replace them.
 */
#include "support/ClusterTestSupport.h"
#include "app/window/ContrastList.h"
#include "support/FileTestSupport.h"
#include "pluginapi/KestrionPluginApi.h"
#include "app/plugins/PluginTestSupport.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"
#include "settings/RunSettingsWriter.h"
#include "support/SimulatedRunSettings.h"

#include "app/classify/RealTimeSVMClassificationDlg.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/plugins/PluginDlg.h"
#include "classify/ClassificationFiles.h"
#include "support/ScannerSimulator.h"
#include "support/TwoClassModel.h"

#include <QCheckBox>
#include <QDataStream>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int columns = 8, rows = 8, slices = 5, volumes = 16;
// Voxels are stored x fastest, then y, then z: (2 * 8 + 4) * 8 + 4 = 164. The same index is used
// for volumes, beta maps and contrast maps below.
constexpr qint64 probedVoxel = (2 * rows + 4) * columns + 4; // (4, 4, 2), as the test plug-in reads it

// The document's own first beta of the probed voxel at each volume, read beside the plug-in.
std::vector<double> documentBetas;
// Adds one entry per call, with -1.0 where there is no document or no beta map, so the list stays
// aligned with the plug-in's own list, volume by volume.
void recordDocumentBeta() {
    const QtMendrelDoc* d = getMainWindow()->functionalDoc;
    documentBetas.push_back(d && d->betaMaps ? d->betaMaps[probedVoxel] : -1.0);
}

TEST(PluginExports, BeforeAnyRunOnlyTheProgramAnswers) {
    ScopedMainWindow main;
    main.window.ProjectName = "run1";
    main.window.TargetFolder = "/data/target/";
    EXPECT_EQ(tGetCurrentTimePoint(), -1);
    EXPECT_EQ(tGetExpectedNrOfTimePoints(), 0);
    EXPECT_EQ(tGetNrOfVoxelsOfROI(0), -1);
    // All three start at 7, so a sum of 21 shows that the call leaves its outputs alone when there
    // is no functional data.
    int x = 7, y = 7, z = 7;
    tGetDimsOfFunctionalData(&x, &y, &z);
    EXPECT_EQ(x + y + z, 21);
    EXPECT_FALSE(tGetCoordsOfVoxelOfROI(0, 0, &x, &y, &z));
    EXPECT_EQ(tGetTimeCourseData(), nullptr);
    EXPECT_EQ(tGetBetaMaps(), nullptr);
    EXPECT_EQ(tGetCurrentProtocolCondition(), -1);
    // The answer is -3 while no classification window exists. documentAnswers below expects -2 for
    // a window that is open but not predicting.
    EXPECT_EQ(tGetNumberOfClasses(), -3);
    float outputs[4] = {};
    EXPECT_EQ(tGetCurrentClassifierOutput(outputs), -3);
    int major = 0, minor = 0, sub = 0;
    tGetVersionOfKSR(&major, &minor, &sub);
    EXPECT_EQ(QString("%1.%2.%3").arg(major).arg(minor).arg(sub), "3.2.5");

    char text[KESTRION_PLUGIN_STRING_MAX];
    tGetProjectName(text);
    EXPECT_STREQ(text, "run1");
    // While FeedbackTargetFolder is empty the target folder is given instead. Once it is set, it
    // takes precedence.
    tGetFeedbackFolder(text);
    EXPECT_STREQ(text, "/data/target/");
    main.window.FeedbackTargetFolder = "/data/feedback/";
    tGetFeedbackFolder(text);
    EXPECT_STREQ(text, "/data/feedback/");
    // A text longer than the buffer is cut at a character boundary: 600 two-byte characters.
    main.window.ProjectName = QString(600, QChar(0x00E9));
    // The buffer is filled with 'x' so that a missing terminator would show in strlen. Each
    // character takes two bytes in UTF-8, so the 600 need 1200 bytes, and the 1022 that are kept
    // hold 511 whole ones.
    std::memset(text, 'x', sizeof text);
    tGetProjectName(text);
    EXPECT_EQ(std::strlen(text), 1022u);
    EXPECT_EQ(QString::fromUtf8(text), QString(511, QChar(0x00E9)));
}

TEST(PluginExports, PluginMapsAreRegisteredNamedAndShown) {
    ScopedMainWindow main;
    // The test makes the checkbox itself. Its parent and object name are all that links it to the
    // main window here.
    auto* toggle = new QCheckBox(QStringLiteral("Show plugin maps"), &main.window);
    toggle->setObjectName(QStringLiteral("TogglePluginMapsOp"));
    toggle->hide();

    // A registration of no maps is refused and changes nothing: the count stays 0 and the checkbox
    // stays hidden.
    EXPECT_FALSE(tRegisterMaps(0));
    EXPECT_EQ(main.window.pluginMapCount, 0);
    EXPECT_TRUE(toggle->isHidden());
    EXPECT_TRUE(tRegisterMaps(3));
    EXPECT_EQ(main.window.pluginMapNames, (QStringList{"no name", "no name", "no name"}));
    // The first map starts with status 3 and the others with 0, so a new registration has one map
    // ready to be shown.
    EXPECT_EQ(main.window.pluginMapDisplayStatus, (QVector<int>{3, 0, 0}));
    EXPECT_FALSE(toggle->isHidden());
    tSetPluginMapName(1, "Faces");
    // Valid indices are 0 to 2 for three maps. The calls with 3 and -1 have to be ignored, as the
    // two lists checked below show.
    tSetPluginMapName(3, "beyond");
    tSetDisplayStatusOfMap(2, 1);
    tSetDisplayStatusOfMap(-1, 1);
    EXPECT_EQ(main.window.pluginMapNames, (QStringList{"no name", "Faces", "no name"}));
    EXPECT_EQ(main.window.pluginMapDisplayStatus, (QVector<int>{3, 0, 1}));
    tShowPluginMaps(true);
    EXPECT_TRUE(main.window.showPluginMaps);
    EXPECT_TRUE(toggle->isChecked());
    tSetPluginMapsThreshold(4.0f);
    EXPECT_EQ(main.window.pluginMapsThreshold, 4.0f);

    // No plug-in was launched here, yet unloading still has to clear the map state that the
    // exports set and put the threshold back to 2.5.
    main.window.unloadPlugin();
    EXPECT_EQ(main.window.pluginMapCount, 0);
    EXPECT_TRUE(main.window.pluginMapNames.isEmpty());
    EXPECT_FALSE(main.window.showPluginMaps);
    EXPECT_EQ(main.window.pluginMapsThreshold, 2.5f);
    EXPECT_TRUE(toggle->isHidden());
    EXPECT_FALSE(toggle->isChecked());
}

TEST(PluginExports, DialogsGoThroughTheDialogHandler) {
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;
    // The start value 50 is brought into the range 0 to 10 before the prompt opens, hence the
    // recorded 10. With no answer queued the prompt counts as cancelled.
    EXPECT_EQ(tGetIntegerInput("Runs", 50, 0, 10), -1);
    EXPECT_EQ(dialogs.numberPrompts, QStringList{"Runs|10|0|10"});
    dialogs.numberAnswers << 7;
    EXPECT_EQ(tGetIntegerInput("Runs", 5, 0, 10), 7);
    // A cancelled prompt returns a number one below the minimum, so it cannot be mistaken for an
    // entry: 0 - 1 = -1 above and 0.5 - 1 = -0.5 here.
    EXPECT_FLOAT_EQ(tGetFloatInput("Gain", 1.0f, 0.5f, 2.0f), -0.5f);
    dialogs.numberAnswers << 1.25;
    EXPECT_FLOAT_EQ(tGetFloatInput("Gain", 1.0f, 0.5f, 2.0f), 1.25f);

    char text[KESTRION_PLUGIN_STRING_MAX] = "old";
    // An empty text that was confirmed and a cancelled prompt both leave the buffer empty. Only
    // the return value tells them apart, so the buffer is refilled with "old" between the two
    // calls.
    dialogs.textAnswers << "";
    EXPECT_TRUE(tGetTextInput("Name", "default", text));
    EXPECT_STREQ(text, "");
    std::strcpy(text, "old");
    EXPECT_FALSE(tGetTextInput("Name", "default", text));
    EXPECT_STREQ(text, "");

    dialogs.yesNoAnswers << true;
    EXPECT_TRUE(tYesNoMessageBox("Go on?"));
    EXPECT_FALSE(tYesNoMessageBox("Go on?"));
    tMessageBox("Hello");
    // The two yes/no questions are recorded as messages too, which puts the plain message at index
    // 2.
    ASSERT_EQ(dialogs.messages.size(), 3);
    EXPECT_EQ(dialogs.messages[2].title, "Kestrion Plugin");
    EXPECT_EQ(dialogs.messages[2].text, "Hello");

    QTemporaryDir dir;
    // Choosing a file makes its folder the current directory. The old one is put back at the end,
    // before the temporary folder is removed, so that later tests do not start in a folder that is
    // gone.
    const QString keep = QDir::currentPath();
    dialogs.fileAnswers << dir.filePath("maps.txt");
    EXPECT_TRUE(tGetOpenFileName("Open", "", "*.txt", text));
    EXPECT_EQ(QString::fromUtf8(text), dir.filePath("maps.txt"));
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
    // The buffer still holds the path from the call before, and cancelling has to clear it.
    EXPECT_FALSE(tGetSaveFileName("Save", "", "*.txt", text));
    EXPECT_STREQ(text, "");
    QDir::setCurrent(keep);
}

// The numerical kit the plug-ins borrow, against numpy.
TEST(PluginExports, FftAndMatrixProductsForwardToTheNumericalKit) {
    const int n0 = 3, n1 = 4, n2 = 6;
    auto* in = static_cast<float*>(t_fftwf_malloc(sizeof(float) * n0 * n1 * n2));
    // A real-to-complex transform stores only n2 / 2 + 1 values along the last dimension, because
    // the rest are complex conjugates: 3 * 4 * 4 = 48 complex values for 72 real ones.
    auto* out = static_cast<KestrionFftwComplex*>(t_fftwf_malloc(sizeof(KestrionFftwComplex) * n0 * n1 * (n2 / 2 + 1)));
    ASSERT_TRUE(in && out);
    // The plan is made before the input is filled, since planning may overwrite the arrays in
    // FFTW's other modes.
    KestrionFftwPlanHandle plan = t_fftwf_plan_dft_r2c_3d(n0, n1, n2, in, out, 64 /* FFTW_ESTIMATE */);
    ASSERT_NE(plan, nullptr);
    for (int i = 0; i < n0 * n1 * n2; i++)
        in[i] = static_cast<float>((i * 7) % 11) - 3.5f;
    // Copied before the transform runs, so the script gets the values that went in, whatever the
    // transform does to its input array.
    std::vector<float> input(in, in + n0 * n1 * n2);
    t_fftwf_execute(plan);

    // A is m x k = 3 x 4, B is k x n = 4 x 2 and the product is m x n = 3 x 2. Three different
    // sizes make a mix-up of the arguments visible.
    const int m = 3, k = 4, n = 2;
    const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<float> b = {0.5f, -1, 2, 0, 1, 1, -2, 3};
    std::vector<float> c(m * n, 0.0f), ct(m * n, 0.0f);
    t_intel_matrix_matrix_mult_f(a.data(), b.data(), c.data(), m, n, k, false, false);
    std::vector<float> at(k * m); // A stored transposed
    // A is stored row by row, so element (1, 2), which is a[1 * 4 + 2] = 7, moves to at[2 * 3 +
    // 1].
    for (int r = 0; r < m; r++)
        for (int q = 0; q < k; q++)
            at[q * m + r] = a[r * k + q];
    // With the transpose flag set for the first factor this has to give the same product as the
    // call above. Both results go to the script.
    t_intel_matrix_matrix_mult_f(at.data(), b.data(), ct.data(), m, n, k, true, false);

    QTemporaryDir dir;
    const QString path = dir.filePath("kit.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream stream(&file);
    // QDataStream writes big-endian numbers by default, and floats in double precision. Both
    // settings are needed for plain little-endian 32-bit floats.
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
    // The file has no header, so the order of these blocks and the sizes passed to the script are
    // its whole format: 72 input values, 96 for the spectrum, 12, 8, 6 and 6, together 200 floats
    // or 800 bytes.
    for (float v : input)
        stream << v;
    for (int i = 0; i < n0 * n1 * (n2 / 2 + 1); i++)
        stream << out[i][0] << out[i][1];
    for (float v : a)
        stream << v;
    for (float v : b)
        stream << v;
    for (float v : c)
        stream << v;
    for (float v : ct)
        stream << v;
    // Closing flushes the data to disk, which has to happen before the script opens the file.
    file.close();
    t_fftwf_destroy_plan(plan);
    t_fftwf_free(in);
    t_fftwf_free(out);

    const ReferenceResult check = runReferenceScript(QStringLiteral("tests/app/plugins/reference/check_numerical_kit.py"),
                                                     {path, QString::number(n0), QString::number(n1),
                                                      QString::number(n2), QString::number(m), QString::number(k),
                                                      QString::number(n)});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

// Prepares a complete run on disk, with settings, protocol and images, and puts a test plug-in in
// place without launching it. Each test first sets the switches in control, then calls
// launchPlugin and slotRealTimeAnalysis.
class PluginRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"watch", "target"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(sub));
        // Saved before anything can change the current directory and put back in TearDown.
        keep = QDir::currentPath();
        pluginFolder = folder.path();
        main.window.settingsDirectory = dir.path() + '/';
        main.window.settingsFileName = "run-1.ksr";
        main.window.settingsFilePath = main.window.settingsDirectory + main.window.settingsFileName;
        RunSettings settings =
            simulatedDicomRun(dir.filePath("watch/"), dir.filePath("target/"), columns, rows, slices, volumes, 1000);
        settings.timeOutMs = 5000;
        settings.MotionCorrection = false;
        settings.StimulationProtocol = dir.filePath("task.prt");
        // The conditions count volumes from 1 and cover all 16 without a gap: Rest 1 to 6, Task 7
        // to 11, Rest 12 to 16.
        ASSERT_TRUE(writeBytes(settings.StimulationProtocol, "FileVersion:        2\n\nResolutionOfTime:   Volumes\n\n"
                                                             "Experiment:         Plug-in run\n\n"
                                                             "BackgroundColor:    0 0 0\nTextColor:          255 255 255\n\n"
                                                             "TimeCourseColor:    255 255 255\nTimeCourseThick:    3\n"
                                                             "ReferenceFuncColor: 0 0 80\nReferenceFuncThick: 3\n\n"
                                                             "NrOfConditions:  2\n\n"
                                                             "Rest\n2\n   1    6\n  12   16\nColor: 160 160 160\n\n"
                                                             "Task\n1\n   7   11\nColor: 255 80 40\n"));
        QString text;
        SettingsMessage refusal;
        ASSERT_TRUE(formatRunSettingsFile(settings, main.window.settingsFilePath, text, refusal));
        ASSERT_TRUE(writeBytes(main.window.settingsFilePath, text.toUtf8()));
        // The simulator writes the whole run into the watch folder before any analysis starts, so
        // a test does not depend on the timing of a scanner. The fixed seed keeps the data the
        // same from run to run.
        QString output;
        ASSERT_TRUE(runScannerSimulator({"run", "--kind", "slices", "--phantom", "task", "--seed", "5", "--task-onsets",
                                         "6", "--columns", QString::number(columns), "--rows", QString::number(rows),
                                         "--slices", QString::number(slices), "--volumes", QString::number(volumes),
                                         "--out", dir.filePath("watch")},
                                        &output))
            << output.toStdString();
        path = folder.add("test_plugin", "test");
        // Fetched before the launch, because switches such as registerMaps and throwAfterVolume
        // have to be set by the time the plug-in uses them.
        control = controlOf(path);
        ASSERT_NE(control, nullptr);
        main.window.onPluginsMenuAboutToShow(); // as a user opens the menu before launching
        // The list is at file scope and would otherwise still hold the values of the test before.
        // Tests that need their own hook replace the one set here.
        documentBetas.clear();
        control->afterVolumeHook = recordDocumentBeta;
    }
    void TearDown() override {
        // Two of the tests end with the plug-in already gone, so it is unloaded only if a path is
        // still set. This happens before the analysis is closed.
        pluginFolder.clear();
        if (!main.window.currentPluginPath.isEmpty())
            main.window.unloadPlugin();
        main.window.closeAnalysis();
        QDir::setCurrent(keep);
    }

    // Members are destroyed in reverse order, so the main window goes before the plug-in folder
    // and the run's folder that it works with.
    QTemporaryDir dir;
    QString keep;
    PluginFolder folder;
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;
    QString path;
    // The test's side of the plug-in: switches and hook go in, the call log and the values it read
    // come out.
    TestPluginControl* control = nullptr;
};

TEST_F(PluginRun, ThePluginIsCalledAroundEveryVolumeAndReadsTheDocument) {
    main.window.launchPlugin(path);
    ASSERT_EQ(main.window.currentPluginPath, path);
    // Drops whatever the launch logged, so the log can be compared as a whole with the calls of
    // the run.
    control->log.clear();
    EXPECT_EQ(tGetCurrentTimePoint(), -1);

    // Returns only when the run is over, so everything below looks at the finished state.
    main.window.slotRealTimeAnalysis();

    // The plug-in is told volume numbers from 1 to 16, while volumeData and tGetValueOfVoxelAtTime
    // count from 0.
    std::vector<std::string> expected;
    for (int t = 1; t <= volumes; t++) {
        expected.push_back("beforeVolumeProcessing " + std::to_string(t));
        expected.push_back("afterVolumeProcessing " + std::to_string(t));
    }
    expected.push_back("afterRun " + std::to_string(volumes));
    EXPECT_EQ(control->log, expected);
    EXPECT_EQ(tGetCurrentTimePoint(), volumes);

    // What the plug-in read equals the stored run.
    const QtMendrelDoc* d = main.window.functionalDoc;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(control->voxelValues.size(), static_cast<size_t>(volumes));
    for (int t = 0; t < volumes; t++)
        EXPECT_EQ(control->voxelValues[t], static_cast<float>(d->volumeData[t][probedVoxel])) << t;
    EXPECT_EQ(tGetValueOfVoxelAtTime(4, 4, 2, volumes - 1),
              static_cast<float>(d->volumeData[volumes - 1][probedVoxel]));
    // Volume 16 and column 8 are each one past the last valid index. Both are answered with 0,
    // which the caller cannot tell from a real sample of 0.
    EXPECT_EQ(tGetValueOfVoxelAtTime(4, 4, 2, volumes), 0.0f);
    EXPECT_EQ(tGetValueOfVoxelAtTime(columns, 2, 1, 0), 0.0f);
    // An exact comparison works because both sides copied the same stored number at the same
    // volume, the plug-in through the export and the hook straight from the document.
    EXPECT_EQ(control->betaValues, documentBetas);
    EXPECT_NE(documentBetas.back(), 0.0); // the model was fitted by the end of the run
    EXPECT_EQ(tGetBetaMaps(), nullptr); // the run is over
    EXPECT_FALSE(QDir(dir.filePath("target")).entryList({"*.fmr"}).isEmpty());
}

// Test code run from inside the plug-in's afterVolumeProcessing.
std::function<void()> volumeHook;
// A plain function that passes the call on to volumeHook and does nothing while that is empty. The
// lambdas stored there capture a test's locals by reference, so a test has to reset volumeHook
// after the run, before those locals disappear.
void callVolumeHook() {
    if (volumeHook)
        volumeHook();
}

// Column 3 holds the colour swatch, which is wider than the other icons. The fixed pixel format
// lets two images be compared with ==.
QImage iconImage(const QTreeWidgetItem* item, int column) {
    const QSize size = column == 3 ? QSize(20, 16) : QSize(16, 16);
    return item->icon(column).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The voxels of one column of the functional mosaic, read at their centres in the rendered picture:
// how many of them show the given colour.
int voxelsOfColumnIn(const QtMendrelView& view, const QtMendrelDoc& d, int column, QRgb colour) {
    const QImage& picture = view.renderedImage;
    // Here NrOfColumns is the number of slices side by side in the mosaic, not the voxel columns
    // of a slice, which are ResolutionX. The result is the width of one voxel in pixels.
    const int s = picture.width() / (d.NrOfColumns * d.ResolutionX);
    int count = 0;
    for (int z = 0; z < d.NrOfSlices; z++)
        for (int y = 0; y < d.ResolutionY; y++) {
            // Slice z sits in tile (z % NrOfColumns, z / NrOfColumns). With 3 tiles per row, 8 x 8
            // voxels and s = 10, slice 4 is in tile (1, 1), and its voxel (1, 0) is read at px =
            // (8 + 1) * 10 + 5 = 95 and py = 8 * 10 + 5 = 85.
            const int px = ((z % d.NrOfColumns) * d.ResolutionX + column) * s + s / 2;
            const int py = ((z / d.NrOfColumns) * d.ResolutionY + y) * s + s / 2;
            count += picture.pixel(px, py) == colour ? 1 : 0;
        }
    return count;
}

// A plug-in that registered three maps before the run: once the run is prepared, checking "Show
// plugin maps" puts the plug-in's maps into the contrast list and the mosaic; closing the plug-in's
// log window during the run takes them away again, and the run goes on without the plug-in.
TEST_F(PluginRun, PluginMapsReplaceTheContrastsUntilTheLogWindowCloses) {
    constexpr int checkAt = 4, closeAt = 6;
    constexpr int mapColumn = 1; // beside the task block (columns 2 to 5)
    constexpr QRgb colourMaximum = qRgb(255, 255, 0); // the ramp's colour at or above the colour maximum
    main.window.initVars();
    main.window.stateTimer->stop();
    main.window.show(); // the views render while they are shown
    // Set before the launch, because the checkbox is expected to be visible as soon as
    // launchPlugin returns.
    control->registerMaps = 3;
    control->pluginMapColumn = mapColumn;
    // High enough to reach the colour maximum, so every voxel of the map shows the one colour that
    // is counted.
    control->pluginMapValue = 20.0f;
    main.window.launchPlugin(path);
    ASSERT_EQ(main.window.currentPluginPath, path);
    QCheckBox* toggle = main.window.TogglePluginMapsOp;
    EXPECT_FALSE(toggle->isHidden());
    EXPECT_FALSE(toggle->isChecked());
    control->log.clear();

    QTreeWidget* list = main.window.ContrastList;
    const auto rowTexts = [list] {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); i++)
            texts << list->topLevelItem(i)->text(0);
        return texts;
    };
    const ContrastListControl& listControl = *main.window.contrastListControl;
    // The reference icons get the same pixel format as those from iconImage, otherwise equal
    // pictures could compare as different.
    const QImage plus = listControl.plusBoxIcon.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage empty = listControl.emptyBoxIcon.toImage().convertToFormat(QImage::Format_ARGB32);
    // The hook only collects these values. Most checks follow after the run, when the list and the
    // picture have changed again.
    QStringList rowsBeforeChecking, rowsShown, rowsAfterClosing;
    std::vector<QRgb> swatches;
    std::vector<bool> plusIcons;
    // They start at -1 because 0 is a valid count: if the hook never reached volume 4, the checks
    // below would fail.
    int mapVoxelsShown = -1, otherVoxelsShown = -1;
    volumeHook = [&] {
        const int t = tGetCurrentTimePoint();
        const QtMendrelDoc& d = *main.window.functionalDoc;
        if (t == checkAt) {
            rowsBeforeChecking = rowTexts();
            // The click takes effect before it returns, so the rows and the picture can be read in
            // the same call.
            toggle->click();
            rowsShown = rowTexts();
            for (int i = 0; i < list->topLevelItemCount(); i++) {
                const QTreeWidgetItem* item = list->topLevelItem(i);
                swatches.push_back(iconImage(item, 3).pixel(3, 7));
                for (int column : {1, 2}) {
                    const QImage icon = iconImage(item, column);
                    plusIcons.push_back(icon == plus);
                    EXPECT_TRUE(icon == plus || icon == empty) << i << ' ' << column;
                }
            }
            // The plug-in's map 0 in its column, and nothing of it in another column outside the block.
            mapVoxelsShown = voxelsOfColumnIn(*main.window.functionalView, d, mapColumn, colourMaximum);
            // Column 6 lies outside the task block as well as the map's column 1, so the maximum
            // colour there could only come from a misplaced map.
            otherVoxelsShown = voxelsOfColumnIn(*main.window.functionalView, d, columns - 2, colourMaximum);
        } else if (t == closeAt) {
            // The user closes the log window while the loop lets events run after this volume.
            QTimer::singleShot(0, main.window.pluginDlg.data(), &QWidget::close);
        }
    };
    control->afterVolumeHook = callVolumeHook;

    main.window.slotRealTimeAnalysis();
    // The lambda refers to locals of this test and must not outlive them.
    volumeHook = nullptr;

    EXPECT_EQ(rowsBeforeChecking, QStringList{" Task vs. Rest"}) << rowsBeforeChecking.join('|').toStdString();
    EXPECT_EQ(rowsShown, (QStringList{" no name", " no name", " no name"})) << rowsShown.join('|').toStdString();
    EXPECT_EQ(swatches, (std::vector<QRgb>(3, qRgb(255, 255, 100))));
    // The first map is registered shown in both signs, the others not shown.
    EXPECT_EQ(plusIcons, (std::vector<bool>{true, true, false, false, false, false}));
    const QtMendrelDoc& d = *main.window.functionalDoc;
    // The map fills its column in every slice: 8 rows * 5 slices = 40 voxels.
    EXPECT_EQ(mapVoxelsShown, rows * slices);
    EXPECT_EQ(otherVoxelsShown, 0);

    // Closed at volume 6: no call after that volume's, the object is gone, the maps with it.
    ASSERT_FALSE(control->log.empty());
    // The last entry is the call for volume 6, so not even afterRun reaches a plug-in that was
    // closed.
    EXPECT_EQ(control->log.back(), "afterVolumeProcessing " + std::to_string(closeAt));
    EXPECT_EQ(control->objectsAlive, 0);
    EXPECT_TRUE(main.window.currentPluginPath.isEmpty());
    EXPECT_TRUE(toggle->isHidden());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(main.window.showPluginMaps);
    EXPECT_EQ(rowTexts(), QStringList{" Task vs. Rest"}) << rowTexts().join('|').toStdString();
    EXPECT_EQ(voxelsOfColumnIn(*main.window.functionalView, d, mapColumn, colourMaximum), 0);
    // The run went on to its end and was stored.
    EXPECT_EQ(tGetCurrentTimePoint(), volumes);
    EXPECT_EQ(d.NrOfVolumes, volumes);
    EXPECT_FALSE(QDir(dir.filePath("target")).entryList({"*.fmr"}).isEmpty());
    // Closing the log window is an ordinary way to end a plug-in, so no warning may appear, unlike
    // in the next test.
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('|').toStdString();
}

TEST_F(PluginRun, APluginThatThrowsIsUnloadedAndTheRunGoesOn) {
    control->throwAfterVolume = 3;
    main.window.launchPlugin(path);
    control->log.clear();

    main.window.slotRealTimeAnalysis();

    // The plug-in logs its call before it throws. Nothing comes after that entry, so neither
    // volume 4 nor the end of the run reached it.
    EXPECT_EQ(control->log.back(), "afterVolumeProcessing 3");
    EXPECT_EQ(control->objectsAlive, 0);
    EXPECT_TRUE(main.window.currentPluginPath.isEmpty());
    // The text in brackets is the plug-in's own failure text, which has to make its way into the
    // warning.
    EXPECT_TRUE(dialogs.texts().contains(
        "WARNING: The plugin \"Test Plugin\" failed and was unloaded (test plug-in failure)."))
        << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(main.window.functionalDoc->NrOfVolumes, volumes);
    EXPECT_FALSE(QDir(dir.filePath("target")).entryList({"*.fmr"}).isEmpty());
}

// Each export's answer as the document, the main window and the classification window hold it, at
// the 1-based time point t, in the order the test plug-in asks.
std::vector<ExportAnswer> documentAnswers(const Kestrion& w, int t) {
    // Needs a document, at least one ROI plot and an open classification window; none of them is
    // checked for null here. It is therefore called only from the hook of the test that sets all
    // of them up.
    const QtMendrelDoc& d = *w.functionalDoc;
    const int v = t - 1;
    // The distance between two maps in betaMaps: 8 * 8 * 5 = 320 values, so the second beta of the
    // probed voxel is at 320 + 164 = 484.
    const qint64 volumeSize = qint64(d.ResolutionX) * d.ResolutionY * d.NrOfSlices;
    const auto sample = [&](int volume) { return double(d.volumeData[volume][probedVoxel]); };
    const auto text = [](const QString& value) { return value.toStdString(); };
    // The local name hides the constant rows. The order matters, since differences pairs the
    // answers by position. A value of -99999 stands for a map that does not exist yet.
    std::vector<ExportAnswer> rows = {
        {"tGetVersionOfKSR", 0.0, "3.2.5"},
        {"tGetKSRPath", 0.0, text(applicationFolder)},
        {"tGetPluginsPath", 0.0, text(pluginFolder)},
        {"tGetProjectName", 0.0, text(w.ProjectName)},
        {"tGetWatchFolder", 0.0, text(w.WatchFolder)},
        {"tGetTargetFolder", 0.0, text(w.TargetFolder)},
        {"tGetFeedbackFolder", 0.0, text(w.FeedbackTargetFolder.isEmpty() ? w.TargetFolder : w.FeedbackTargetFolder)},
        {"tGetExpectedNrOfTimePoints", double(d.NrOfVolumes), {}},
        {"tGetDimsOfFunctionalData x", double(d.ResolutionX), {}},
        {"tGetDimsOfFunctionalData y", double(d.ResolutionY), {}},
        {"tGetDimsOfFunctionalData z", double(d.NrOfSlices), {}},
        {"tGetCurrentTimePoint", double(w.currentTimePoint + 1), {}},
        {"tGetValueOfVoxelAtTime(4, 4, 2, t - 1)", sample(v), {}},
        // The raw store, read as the signed samples the interface declares.
        {"tGetTimeCourseData()[t - 1] at (4, 4, 2)", double(static_cast<short>(d.volumeData[v][probedVoxel])), {}},
        {"tGetFullNrOfPredictors", double(d.fullNrOfPredictors), {}},
        {"tGetCurrentNrOfPredictors", double(d.currentNrOfPredictors), {}},
        {"tGetNrOfConfoundPredictors", double(d.NrOfConfoundPredictors), {}},
        {"tGetValueOfDesignMatrix(0, t - 1)", double(d.predictorTimeCourse[0][v]), {}},
        {"tGetValueOfDesignMatrix(last, t - 1)", double(d.predictorTimeCourse[d.fullNrOfPredictors - 1][v]), {}},
        {"tGetBetaOfVoxel(0, 4, 4, 2)", d.currentNrOfPredictors > 0 ? d.betaMaps[probedVoxel] : 0.0, {}},
        {"tGetBetaMaps()[1] at (4, 4, 2)", d.betaMaps ? d.betaMaps[volumeSize + probedVoxel] : -99999.0, {}},
        {"tGetNrOfContrasts", double(d.NrOfContrasts), {}},
        {"tGetContrastMaps() at (4, 4, 2)", d.mapValues ? double(d.mapValues[probedVoxel]) : -99999.0, {}},
        {"tGetMapValueOfVoxel(0, 4, 4, 2)", d.mapValues ? double(d.mapValues[probedVoxel]) : 0.0, {}},
    };
    const TimeCoursePlotDlg& roi = *d.roiPlots.at(0);
    // The ROI window keeps the task betas in percent of the constant, which follows them.
    const bool roiBetas = roi.betas.size() > d.NrOfPredictors;
    // A task beta of 1.5 percent with a constant of 1000 becomes 1.5 * 1000 / 100 = 15. The
    // coordinates are packed into one number, so voxel (4, 3, 2) reads as 40302.
    const std::vector<ExportAnswer> roiRows = {
        {"tGetNrOfROIs", double(d.roiPlots.size()), {}},
        {"tGetMeanOfROI(0)", double(roi.getValue(0, v)), {}},
        {"tGetNrOfVoxelsOfROI(0)", double(roi.nrOfVoxels[0]), {}},
        {"tGetCoordsOfVoxelOfROI(0, 1)", double((roi.voxelX[1] * 100 + roi.voxelY[1]) * 100 + roi.voxelZ[1]), {}},
        {"tGetBetaOfROI(0, 0)", roiBetas ? double(roi.betas[0]) * roi.betas[d.NrOfPredictors] / 100.0 : 0.0, {}},
        {"tGetBetaOfROI(0, constant)", roiBetas ? double(roi.betas[d.NrOfPredictors]) : 0.0, {}},
        {"tGetCurrentProtocolCondition", double(d.volumeCondition.value(v, -1)), {}},
    };
    rows.insert(rows.end(), roiRows.begin(), roiRows.end());

    const auto* classifier = dynamic_cast<const RealTimeSVMClassificationDlg*>(w.realTimeSVMDlg);
    const RealTimePredictor& state = classifier->predictor;
    // -2 means that the window is open but no prediction is running.
    const int classes = state.predictionRunning() ? state.nrOfClasses : -2;
    int output = 0; // a volume without a prediction
    // Without classes the output is an error code: -1 if a prediction runs with 0 classes,
    // otherwise the negative class count itself. A positive output is a predicted class, and only
    // then is outputs[0] compared with a real value.
    if (classes <= 0)
        output = classes == 0 ? -1 : classes;
    else if (state.newOutputAvailable)
        output = state.predictedClass;
    rows.push_back({"tGetNumberOfClasses", double(classes), {}});
    rows.push_back({"tGetCurrentClassifierOutput", double(output), {}});
    rows.push_back(
        {"tGetCurrentClassifierOutput outputs[0]", output > 0 ? double(state.outputValues.at(0)) : -99999.0, {}});

    const QStringList logLines = w.pluginDlg ? w.pluginDlg->textView->toPlainText().split('\n') : QStringList();
    // The sum of the probed voxel over all volumes so far. Four rows expect it from products with
    // ones, and the DC term of a Fourier transform is the same sum: samples 1000, 1010 and 1005
    // give 3015 at t = 3.
    double course = 0.0;
    for (int k = 0; k <= v; k++)
        course += sample(k);
    const std::vector<ExportAnswer> pluginRows = {
        {"tSetPluginMapName(0)", 0.0, text(w.pluginMapNames.value(0))},
        {"tSetDisplayStatusOfMap(0)", double(w.pluginMapDisplayStatus.value(0, -1)), {}},
        {"tSetPluginMapsThreshold", double(w.pluginMapsThreshold), {}},
        {"tShowPluginMaps", w.showPluginMaps ? 1.0 : 0.0, {}},
        {"tGetPluginMaps() is the document's", d.pluginMaps ? 1.0 : 0.0, {}},
        {"tLogText", 0.0, text(logLines.value(logLines.size() - 1))},
        {"t_fftwf r2c DC term of the probe's course", course, {}},
        {"t_fftwf c2r of it, first sample / n", sample(0), {}},
        {"t_intel_matrix_vector_mult_f ones x course", course, {}},
        {"t_intel_matrix_matrix_mult_f ones x course", course, {}},
        {"t_intel_matrix_vector_mult_d ones' x course", course, {}},
        {"t_intel_matrix_matrix_mult_d course' x ones'", course, {}},
    };
    rows.insert(rows.end(), pluginRows.begin(), pluginRows.end());
    // The plug-in opens its dialogs after the first volume only. These rows come last, so all
    // others keep their position at every volume.
    if (t == 1) {
        // The recorder cancels every prompt and answers No: the interface's answers for that.
        const std::vector<ExportAnswer> dialogRows = {
            {"tYesNoMessageBox", 0.0, {}}, {"tGetIntegerInput", -1.0, {}}, {"tGetFloatInput", -0.5, {}},
            {"tGetTextInput", 0.0, {}},    {"tGetOpenFileName", 0.0, {}},  {"tGetSaveFileName", 0.0, {}},
        };
        rows.insert(rows.end(), dialogRows.begin(), dialogRows.end());
    }
    return rows;
}

// One line per answer that differs from the document's, or that is missing or extra.
std::vector<std::string> differences(const std::vector<ExportAnswer>& plugin, const std::vector<ExportAnswer>& own,
                                     int t) {
    std::vector<std::string> lines;
    const std::string at = " at t = " + std::to_string(t);
    for (size_t i = 0; i < std::max(plugin.size(), own.size()); i++) {
        // One missing or extra row shifts all that follow, so the comparison stops at the first
        // name that does not match and does not report the rest as false differences.
        if (i >= plugin.size() || i >= own.size() || plugin[i].name != own[i].name) {
            lines.push_back("row " + std::to_string(i) + " named differently" + at);
            break;
        }
        const ExportAnswer& got = plugin[i];
        const ExportAnswer& expected = own[i];
        // Relative for large numbers and absolute for small ones: 0.03 for an expected 3000, but
        // 0.00001 for an expected 0.2.
        const double tolerance = 1e-5 * std::max(1.0, std::abs(expected.number));
        // Written as a negated <= so that NaN counts as a difference; a plain > would let it pass.
        if (got.text != expected.text || !(std::abs(got.number - expected.number) <= tolerance))
            lines.push_back(got.name + at + ": plug-in " + std::to_string(got.number) + " \"" + got.text +
                            "\", document " + std::to_string(expected.number) + " \"" + expected.text + "\"");
    }
    return lines;
}

// One ROI over a 3 x 2 rectangle of the first slice, around the task phantom's centre column.
const QByteArray oneRoiFile = "FileVersion: 4\nSaveVoxelsInROIs: 0\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\n"
                              "FromSlice: 3\nLeft: 3\nRight: 5\nTop: 4\nBottom: 5\n\n";

// The plug-in asks every export after every volume of a run with an ROI and a classifier predicting
// TR by TR; each answer equals what the document, the main window and the classification window hold.
TEST_F(PluginRun, EveryExportAnswersWhatTheDocumentHoldsDuringTheRun) {
    ASSERT_TRUE(writeBytes(dir.filePath("one.roi"), oneRoiFile));
    main.window.preLoadedROIFile = dir.filePath("one.roi");
    // The three lists run in parallel, one voxel per position, and the first is the probed voxel
    // (4, 4, 2). The model below is written for the same number of voxels.
    TrainingVoxels voxels;
    voxels.x = {4, 3, 5, 2};
    voxels.y = {4, 4, 3, 6};
    voxels.z = {2, 2, 1, 3};
    ASSERT_TRUE(writeTrainingVoxels(dir.filePath("target/" + trainingVoxelsFileName), voxels).ok());
    const QString model = writeTwoClassModel(dir.filePath("target/Model_Task-Rest.svm"), voxels.size());
    ASSERT_FALSE(model.isEmpty());
    main.window.onRealTimeSVMClassification();
    auto* classifier = dynamic_cast<RealTimeSVMClassificationDlg*>(main.window.realTimeSVMDlg);
    ASSERT_NE(classifier, nullptr);
    // The answer has to be queued before the click that opens the file prompt. That prompt uses it
    // up, so the plug-in's own file prompts find none and count as cancelled, as documentAnswers
    // expects.
    dialogs.fileAnswers = {model};
    classifier->SelectTrainedClassfierFileBtn->click();
    classifier->PredictBtn->click();
    // The prediction has to be waiting before the run starts, or the classifier rows would compare
    // nothing but error codes.
    ASSERT_TRUE(classifier->incrementalPredictionRunning());

    // One map is registered at launch so that the rows on map name, status and threshold have
    // something to describe.
    control->registerMaps = 1;
    control->askEveryExport = true;
    main.window.launchPlugin(path);
    ASSERT_EQ(main.window.currentPluginPath, path);
    std::vector<std::string> mismatches;
    int volumesCompared = 0, predictionsSeen = 0;
    volumeHook = [&] {
        // Taken from the main window and not from tGetCurrentTimePoint, because that export is
        // itself among the answers under test.
        const int t = main.window.currentTimePoint + 1;
        // Compared inside the hook, since the document moves on with the next volume and the
        // answers would then no longer belong to it.
        const std::vector<std::string> lines = differences(control->answers, documentAnswers(main.window, t), t);
        mismatches.insert(mismatches.end(), lines.begin(), lines.end());
        volumesCompared++;
        predictionsSeen += classifier->predictor.newOutputAvailable ? 1 : 0;
    };
    control->afterVolumeHook = callVolumeHook;

    main.window.slotRealTimeAnalysis();
    volumeHook = nullptr;

    // An empty list of mismatches means something only if the hook ran at all 16 volumes.
    EXPECT_EQ(volumesCompared, volumes);
    EXPECT_EQ(mismatches, std::vector<std::string>()) << mismatches.size() << " answers differ";
    // The trial over volumes 7-11 is predicted at t = 8..12 (0-based): the classifier rows were live.
    EXPECT_EQ(predictionsSeen, 5);
    EXPECT_EQ(main.window.functionalDoc->roiPlots.size(), 1);
    // The dialogs of the first volume went through the dialog seam.
    EXPECT_TRUE(dialogs.texts().contains("first volume")) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.texts().contains("Go on?"));
}

} // namespace
