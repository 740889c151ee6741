// Whole real-time runs. The scanner simulator writes a run with a task response into a watch
// folder at TR pace while the main window's Record prepares the run from a settings file written
// here, processes it volume by volume, stores it and fits the standard GLM. A plug-in records the
// incremental model after every volume; check_end_to_end.py refits it on the stored data with
// numpy and statsmodels, rebuilds the task predictor, and parses the stored files on its own.
// The conditions come from a stimulation protocol, an event file or a real-time protocol that the
// test appends to while the scanner writes. Runs that are stopped or whose scanner stops early
// keep and store what they processed.
#include "app/document/QtMendrelDoc.h"
#include "app/document/model/QtMendrelDocModelWorkspace.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "core/TextHelpers.h"
#include "core/formats/FmrFile.h"
#include "core/formats/VmrFile.h"
#include "realtime/outputs/RoiFile.h"
#include "settings/RunSettingsWriter.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"
#include "support/ScannerSimulator.h"
#include "support/SimulatedRunSettings.h"
#include "support/TestPlugin.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int runColumns = 8, runRows = 8, runSlices = 5, runVolumes = 40;
constexpr int voxels = runColumns * runRows * runSlices;
// A short TR keeps the runs short; the test of pacing uses a longer one.
constexpr int shortTrMs = 250, pacingTrMs = 1000;
constexpr int taskOnset = 20, taskLength = 10; // 0-based volumes of the one task block

// ---- The model as the plug-in sees it after each volume ------------------------------------------

struct ModelStep {
    int volume = 0;
    bool fitted = false; // a fit exists: the model's refit volume has passed
    int modelSize = 0;   // currentNrOfPredictors
    QVector<int> modelColumns;
    QVector<int> usable;
    int usableCount = 0;
    std::vector<double> betas; // every slot of betaMaps
    std::vector<float> design; // every predictor, every volume of the run
    std::vector<float> maps;   // NrOfContrasts maps of mapValues
};

class ModelRecorder : public TestPlugin {
public:
    explicit ModelRecorder(Kestrion& mainWindow) : window(mainWindow) { clock.start(); }

    void before() override {
        const int n = window.currentTimePoint;
        events.append(QStringLiteral("B%1").arg(n));
        beforeTimes.push_back(clock.elapsed());
        if (n == 0 && onFirstVolume)
            onFirstVolume();
        if (onBefore)
            onBefore(n);
    }
    void after() override {
        const int n = window.currentTimePoint;
        const QtMendrelDoc& doc = *window.functionalDoc;
        events.append(QStringLiteral("A%1").arg(n));
        afterTimes.push_back(clock.elapsed());
        if (n == 0 && doc.intensityMask)
            mask.assign(doc.intensityMask, doc.intensityMask + voxels);
        loopVolumes = doc.NrOfVolumes;
        steps.push_back(capture(n));
    }
    void finished() override {
        events.append(QStringLiteral("R"));
        paneAtAfterRun = window.infoPane->toPlainText();
        // Record replaces the maps with the standard GLM's after the run.
        const QtMendrelDoc& doc = *window.functionalDoc;
        finalMapCount = doc.mapValues ? doc.NrOfMaps : 0;
        finalMaps.assign(doc.mapValues, doc.mapValues + static_cast<std::size_t>(finalMapCount) * voxels);
        if (onAfterRun)
            onAfterRun();
    }

    Kestrion& window;
    QElapsedTimer clock;
    QStringList events;
    std::vector<qint64> beforeTimes, afterTimes;
    std::vector<ModelStep> steps;
    int loopVolumes = 0; // the volumes of the run while the loop processed it
    std::vector<unsigned char> mask;
    QString paneAtAfterRun; // the status of the last processed volume
    int finalMapCount = 0;  // the maps the loop held at its end
    std::vector<float> finalMaps;
    std::function<void()> onFirstVolume;
    std::function<void(int)> onBefore;
    std::function<void()> onAfterRun;

private:
    ModelStep capture(int n) {
        QtMendrelDoc& doc = *window.functionalDoc;
        ModelStep step;
        step.volume = n;
        const IncrementalGlm& glm = doc.model().glm;
        step.fitted = glm.lastRefitVolume() <= n;
        step.modelSize = doc.currentNrOfPredictors;
        if (step.fitted)
            for (int j = 0; j < step.modelSize; j++)
                step.modelColumns.append(glm.modelColumn(j));
        step.usable = doc.contrastUsable;
        step.usableCount = doc.nrOfUsableContrasts;
        const int slotCount = doc.fullNrOfPredictors + 1;
        if (doc.betaMaps)
            step.betas.assign(doc.betaMaps, doc.betaMaps + static_cast<std::size_t>(slotCount) * voxels);
        for (int p = 0; p < doc.fullNrOfPredictors; p++)
            step.design.insert(step.design.end(), doc.predictorTimeCourse[p],
                               doc.predictorTimeCourse[p] + doc.NrOfVolumes);
        if (doc.mapValues)
            step.maps.assign(doc.mapValues, doc.mapValues + static_cast<std::size_t>(doc.NrOfContrasts) * voxels);
        return step;
    }
};

// ---- The order in which files are finished in a folder -----------------------------------------

// The files that appear in a folder from start() on, in the kernel's order: created, linked in
// (QSaveFile's unnamed temporary file), renamed in, or closed after writing. Names that no longer
// exist when asked for (temporary files) are left out.
class WriteOrder {
public:
    ~WriteOrder() {
        if (fd >= 0)
            ::close(fd);
    }
    bool start(const QString& folder) {
        watched = QDir(folder);
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return fd >= 0 && inotify_add_watch(fd, QFile::encodeName(folder).constData(),
                                            IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    }
    QStringList filesInOrder() {
        QStringList names;
        alignas(inotify_event) char buffer[16384];
        ssize_t length = 0;
        while ((length = ::read(fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                inotify_event event{};
                std::memcpy(&event, buffer + at, sizeof event);
                if (event.len > 0) {
                    const QString name = QFile::decodeName(buffer + at + sizeof event);
                    if (!names.contains(name) && watched.exists(name))
                        names.append(name);
                }
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
        return names;
    }

private:
    int fd = -1;
    QDir watched;
};

// ---- Files of the run --------------------------------------------------------------------------

// Rest, the task block of volumes 21-30 (1-based), rest again.
const QByteArray taskProtocol = "FileVersion:        2\n\n"
                                "ResolutionOfTime:   Volumes\n\n"
                                "Experiment:         Task run\n\n"
                                "BackgroundColor:    0 0 0\nTextColor:          255 255 255\n\n"
                                "TimeCourseColor:    255 255 255\nTimeCourseThick:    3\n"
                                "ReferenceFuncColor: 0 0 80\nReferenceFuncThick: 3\n\n"
                                "NrOfConditions:  2\n\n"
                                "Rest\n2\n   1   20\n  31   40\nColor: 160 160 160\n\n"
                                "Task\n1\n  21   30\nColor: 255 80 40\n";

QByteArray eventFileHeader(int trMs) {
    return "HEADER TDATFILEVERSION 5\n"
           "HEADER SCANNERVOLUMEDURATION " +
           QByteArray::number(trMs) +
           "\n"
           "HEADER RUNCONDITION TaskRun\n"
           "HEADER FMRIANALYSISOPTIONS Rest:10,10,10;\n"
           "HEADER MOTIONCORRECTION 0\n"
           "HEADER RESPONSEWINDOWFORMAT 0\n"
           "HEADER FMRIANALYSISTESTS glm:Stim\n"
           "HEADER CONDITIONTABLEBEGIN 1\n"
           "Nr Name Colour Model\n"
           "HEADER CONDITIONTABLE CONDITION 1 Rest x 160,160,160 YES\n"
           "HEADER CONDITIONTABLE CONDITION 2 Task x 255,80,40 YES\n"
           "HEADER CONDITIONTABLE CONDITIONTABLEEND\n"
           "0 SCAN RUNSTART\n";
}

const QByteArray realTimeProtocolHeader = "FileVersion: 1\n"
                                          "ResolutionOfTime: Volumes\n"
                                          "DesignFile: none\n"
                                          "NrOfConditions: 2\n"
                                          "\"Rest\" 160 160 160 no\n"
                                          "\"Task\" 255 80 40 yes\n"
                                          "Contrasts: auto1\n"
                                          "BackgroundColor: 0 0 0\n"
                                          "TextColor: 255 255 255\n"
                                          "TimeCourseColor: 255 255 255\n"
                                          "TimeCourseThick: 2\n"
                                          "SCAN BEGIN\n";
// The stream's value of the task while it is on: the height of its boxcar.
constexpr float streamTaskHeight = 2.0f;

// One line of a condition stream, due at its time on the stimulus computer's clock.
struct StreamLine {
    int dueMs;
    QByteArray text;
};

// The event file's lines: a scanner pulse every volume, the conditions as they begin.
std::vector<StreamLine> eventFileLines(int trMs) {
    std::vector<StreamLine> lines;
    for (int v = 0; v < runVolumes; v++) {
        const int t = v * trMs;
        QByteArray line = QByteArray::number(t) + " SCAN";
        if (v == 0)
            line += " STIMBEGINEND Rest " + QByteArray::number(taskOnset * trMs);
        else if (v == taskOnset)
            line += " STIMBEGINEND Task " + QByteArray::number(taskLength * trMs);
        else if (v == taskOnset + taskLength)
            line += " STIMBEGINEND Rest " + QByteArray::number((runVolumes - taskOnset - taskLength) * trMs);
        lines.push_back({t, line + '\n'});
    }
    lines.push_back({runVolumes * trMs, QByteArray::number(runVolumes * trMs) + " SCAN RUNEND\n"});
    return lines;
}

// The real-time protocol's condition state lists, one per volume (1-based), then the end.
std::vector<StreamLine> realTimeProtocolLines(int trMs) {
    std::vector<StreamLine> lines;
    for (int v = 0; v < runVolumes; v++) {
        const bool task = v >= taskOnset && v < taskOnset + taskLength;
        lines.push_back(
            {v * trMs, QByteArray::number(v + 1) + ' ' + (task ? QByteArray::number(streamTaskHeight) : "0") + '\n'});
    }
    lines.push_back({runVolumes * trMs, "SCAN END\n"});
    return lines;
}

// The stimulus program: appends each line of a condition stream a while before it is due, on a
// clock that starts with the scanner.
class StimulusProgram : public QObject {
public:
    StimulusProgram(const QString& path, std::vector<StreamLine> lines, int leadMs)
        : path(path), lines(std::move(lines)), leadMs(leadMs) {
        connect(&timer, &QTimer::timeout, this, &StimulusProgram::appendDueLines);
    }
    void start() {
        clock.start();
        timer.start(100);
        appendDueLines();
    }
    bool failed = false;

private:
    void appendDueLines() {
        QByteArray due;
        while (next < lines.size() && lines[next].dueMs <= clock.elapsed() + leadMs)
            due += lines[next++].text;
        if (!due.isEmpty() && !appendBytes(path, due))
            failed = true;
        if (next == lines.size())
            timer.stop();
    }

    QString path;
    std::vector<StreamLine> lines;
    int leadMs;
    std::size_t next = 0;
    QTimer timer;
    QElapsedTimer clock;
};

// ---- Dump for the reference script -------------------------------------------------------------

template <typename T> bool writeArray(const QString& path, const T* values, std::size_t count) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(sizeof(T) == 8 ? QDataStream::DoublePrecision : QDataStream::SinglePrecision);
    for (std::size_t i = 0; i < count; i++)
        out << values[i];
    return out.status() == QDataStream::Ok;
}

QJsonArray jsonInts(const QVector<int>& values) {
    QJsonArray array;
    for (int v : values)
        array.append(v);
    return array;
}

// How the task was presented: what the reference builds the task predictor from.
struct TaskPresentation {
    QString unit; // "volumes" (0-based volumes) or "ms"
    int from, to; // the task is on from .. to - 1
    float height;
};

class EndToEndRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* folder : {"watch", "target", "protocols", "dump"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        savedFolder = QDir::currentPath();
        stopRequest = false;

        window.settingsDirectory = dir.path() + '/';
        window.settingsFileName = "run-1.ksr";
        window.settingsFilePath = window.settingsDirectory + window.settingsFileName;
        window.recordButtonState = 1;
        window.plugins.insert(pluginPath, &recorder);
        window.currentPluginPath = pluginPath;
        recorder.onFirstVolume = [this] { defineRoi(); };

        settings = simulatedDicomRun(dir.filePath("watch/"), targetFolder(), runColumns, runRows, runSlices, runVolumes,
                                     shortTrMs);
        settings.timeOutMs = 10000;
        settings.MotionCorrection = false;
    }

    void TearDown() override {
        if (scanner.state() != QProcess::NotRunning) {
            scanner.kill();
            scanner.waitForFinished(5000);
        }
        QDir::setCurrent(savedFolder);
        window.plugins.clear();
        window.currentPluginPath.clear();
        window.closeAnalysis();
        stopRequest = false;
    }

    QString targetFolder() const { return dir.filePath("target/"); }
    QString dumpFolder() const { return dir.filePath("dump/"); }
    QString manifestPath() const { return dir.filePath("manifest.json"); }
    // The run's document, made by Record.
    QtMendrelDoc& doc() const { return *window.functionalDoc; }

    // The test of pacing runs at a longer TR than the others.
    void useTr(int tr) {
        trMs = tr;
        settings.TR = static_cast<float>(tr);
    }

    void useStimulationProtocol() {
        const QString protocol = dir.filePath("protocols/task.prt");
        ASSERT_TRUE(writeBytes(protocol, taskProtocol));
        settings.StimulationProtocol = protocol;
        task = {"volumes", taskOnset, taskOnset + taskLength, 1.0f};
    }

    // The stimulus program writes the event file's lines three volumes before they are due.
    void useEventFile() {
        const QString path = dir.filePath("protocols/run.tdat");
        ASSERT_TRUE(writeBytes(path, eventFileHeader(trMs)));
        settings.TDatFile = path;
        stimulus = std::make_unique<StimulusProgram>(path, eventFileLines(trMs), 3 * trMs);
        task = {"ms", taskOnset * trMs, (taskOnset + taskLength) * trMs, 1.0f};
    }

    // The same with the real-time protocol's state lists.
    void useRealTimeProtocol() {
        const QString path = dir.filePath("protocols/run.rtp");
        ASSERT_TRUE(writeBytes(path, realTimeProtocolHeader));
        settings.RealTimeProtocol = path;
        stimulus = std::make_unique<StimulusProgram>(path, realTimeProtocolLines(trMs), 3 * trMs);
        task = {"volumes", taskOnset, taskOnset + taskLength, streamTaskHeight};
    }

    // The scanner starts writing the run's volumes (its phantom has the task block) in the background:
    // single DICOM slices into the watch folder, or files of the kind given into scannerFolder.
    void startScanner(int acquiredVolumes, const QStringList& kindArguments = {"--kind", "slices"}) {
        const QString options = QStringLiteral("run --phantom task --seed 7 --task-onsets %1 --columns %2 "
                                               "--rows %3 --slices %4 --volumes %5 --tr-ms %6")
                                    .arg(scannerTaskOnset)
                                    .arg(runColumns)
                                    .arg(runRows)
                                    .arg(runSlices)
                                    .arg(acquiredVolumes)
                                    .arg(trMs);
        const QString out = scannerFolder.isEmpty() ? dir.filePath("watch") : scannerFolder;
        const QStringList arguments =
            options.split(' ') + kindArguments + QStringList{"--out", out, "--manifest", manifestPath()};
        startScannerSimulator(scanner, arguments);
        ASSERT_TRUE(scanner.waitForStarted(10000)) << scanner.errorString().toStdString();
        if (stimulus)
            stimulus->start();
    }

    // The settings file, the run from Record to its stored files, and the scanner's end: it has
    // written the whole run, or after a stop it is switched off.
    enum class Scanner { RunsToItsEnd, SwitchedOffAfterTheRun };
    void run(Scanner scannerEnd = Scanner::RunsToItsEnd) {
        QString text;
        SettingsMessage refusal;
        ASSERT_TRUE(formatRunSettingsFile(settings, window.settingsFilePath, text, refusal))
            << refusal.text.toStdString();
        ASSERT_TRUE(writeBytes(window.settingsFilePath, text.toUtf8()));
        window.slotRealTimeAnalysis();
        ASSERT_TRUE(window.runProcessed) << dialogs.texts().join('\n').toStdString();
        if (scannerEnd == Scanner::SwitchedOffAfterTheRun) {
            scanner.kill();
            scanner.waitForFinished(5000);
            return;
        }
        ASSERT_TRUE(scanner.state() == QProcess::NotRunning || scanner.waitForFinished(60000));
        EXPECT_EQ(scanner.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(scanner.exitCode(), 0) << scanner.readAll().toStdString();
        EXPECT_FALSE(stimulus && stimulus->failed) << "the stimulus program could not append to its file";
    }

    // The user draws a ROI over the task block of the middle slice while the first volume is shown.
    void defineRoi() {
        QtMendrelDoc& doc = this->doc();
        QtMendrelView& view = *window.functionalView;
        std::vector<float> sum(static_cast<std::size_t>(doc.NrOfVolumes), 0.0f);
        QVector<int> xs, ys, zs;
        const int n = view.collectROIVoxels(&doc, sum.data(), 2, 2, 6, 2, 6, xs, ys, zs);
        ASSERT_EQ(n, 16);
        view.createROITimeCoursePlot(n, sum.data(), xs, ys, zs, 2, 2, 6, 2, 6);
        ASSERT_EQ(doc.roiPlots.size(), 1);
    }

    int processedVolumes() const { return static_cast<int>(recorder.steps.size()); }

    // The recorded model, the stored volumes, the final maps and the ROI for the reference script.
    void dump(const QStringList& storedFiles) {
        const QtMendrelDoc& doc = this->doc();
        // A run that ended early holds only its stored volumes afterwards; the loop saw them all.
        const int runVolumeCount = recorder.steps.empty() ? doc.NrOfVolumes : recorder.loopVolumes;
        QJsonArray steps;
        std::vector<double> betas;
        std::vector<float> design, maps;
        for (const ModelStep& s : recorder.steps) {
            QJsonObject step;
            step["volume"] = s.volume;
            step["fitted"] = s.fitted;
            step["modelSize"] = s.modelSize;
            step["modelColumns"] = jsonInts(s.modelColumns);
            step["usable"] = jsonInts(s.usable);
            step["usableCount"] = s.usableCount;
            steps.append(step);
            ASSERT_EQ(s.betas.size(), static_cast<std::size_t>(doc.fullNrOfPredictors + 1) * voxels);
            ASSERT_EQ(s.maps.size(), static_cast<std::size_t>(doc.NrOfContrasts) * voxels);
            betas.insert(betas.end(), s.betas.begin(), s.betas.end());
            design.insert(design.end(), s.design.begin(), s.design.end());
            maps.insert(maps.end(), s.maps.begin(), s.maps.end());
        }
        ASSERT_TRUE(writeArray(dumpFolder() + "betas.f64", betas.data(), betas.size()));
        ASSERT_TRUE(writeArray(dumpFolder() + "design.f32", design.data(), design.size()));
        ASSERT_TRUE(writeArray(dumpFolder() + "maps.f32", maps.data(), maps.size()));
        ASSERT_EQ(recorder.mask.size(), std::size_t(voxels));
        ASSERT_TRUE(writeArray(dumpFolder() + "mask.u8", recorder.mask.data(), recorder.mask.size()));
        std::vector<unsigned short> volumes;
        for (int v = 0; v < runVolumeCount; v++)
            volumes.insert(volumes.end(), doc.volumeData[v], doc.volumeData[v] + voxels);
        ASSERT_TRUE(writeArray(dumpFolder() + "volumes.u16", volumes.data(), volumes.size()));
        ASSERT_NE(doc.firstVolume, nullptr);
        ASSERT_TRUE(writeArray(dumpFolder() + "firstvolume.u16", doc.firstVolume, voxels));
        const int finalMaps = recorder.finalMapCount;
        ASSERT_TRUE(writeArray(dumpFolder() + "finalmaps.f32", recorder.finalMaps.data(), recorder.finalMaps.size()));

        QJsonObject roi;
        ASSERT_EQ(doc.roiPlots.size(), 1);
        const TimeCoursePlotDlg* plot = doc.roiPlots.first();
        roi["columns"] = jsonInts(plot->voxelX.mid(0, plot->nrOfVoxels[0]));
        roi["rows"] = jsonInts(plot->voxelY.mid(0, plot->nrOfVoxels[0]));
        roi["slices"] = jsonInts(plot->voxelZ.mid(0, plot->nrOfVoxels[0]));
        QJsonArray curve;
        for (int t = 0; t < runVolumeCount; t++)
            curve.append(plot->getValue(0, t));
        roi["curve"] = curve;

        QJsonObject taskObject{{"unit", task.unit}, {"from", task.from}, {"to", task.to}, {"height", task.height}};
        QJsonArray names;
        for (const QString& name : doc.ContrastNames)
            names.append(name);
        QJsonObject capture{{"columns", runColumns},
                            {"rows", runRows},
                            {"slices", runSlices},
                            {"volumes", runVolumeCount},
                            {"processed", processedVolumes()},
                            {"tr", static_cast<double>(doc.TR)},
                            {"taskPredictors", doc.NrOfPredictors},
                            {"confoundPredictors", doc.NrOfConfoundPredictors},
                            {"contrastNames", names},
                            {"contrastWeights", jsonInts(doc.contrastWeights)},
                            {"contrastSelected", jsonInts(doc.contrastSelected)},
                            {"contrastValues", jsonInts(doc.contrastValues)},
                            {"task", taskObject},
                            {"motionCorrection", doc.MotionCorrection},
                            {"manifest", QJsonArray::fromStringList(manifestVolumes(manifestPath()))},
                            {"finalMaps", finalMaps},
                            {"mapThresholds", QJsonArray{doc.Threshold, doc.upperThreshold}},
                            {"clusterSize", doc.ClusterSizePixels},
                            {"mapName", doc.mapName},
                            {"fmrFile", doc.fmrFilePath},
                            {"roi", roi},
                            {"steps", steps},
                            {"storedFiles", QJsonArray::fromStringList(storedFiles)}};
        ASSERT_TRUE(writeBytes(dumpFolder() + "capture.json", QJsonDocument(capture).toJson()));
    }

    // The reference script's verdict on the dump and the stored files.
    void checkWithReference(const QStringList& storedFiles) {
        dump(storedFiles);
        const ReferenceResult result =
            runReferenceScript("tests/app/window/reference/check_end_to_end.py", {dumpFolder(), targetFolder()});
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    }

    // The volumes the loop processed, in order, and the call after the run.
    static QStringList callsOfVolumes(int volumes) {
        QStringList calls;
        for (int n = 0; n < volumes; n++)
            calls << QStringLiteral("B%1").arg(n) << QStringLiteral("A%1").arg(n);
        return calls << QStringLiteral("R");
    }

    int storedVolumeCount() const {
        ReferenceFMRInfo fmr;
        if (parseFmrHeader(QString::fromLatin1(readBytes(doc().fmrFilePath)), fmr).status != FmrHeaderStatus::Read)
            return -1;
        return fmr.NrOfVolumes;
    }

    // The run's lines of the status pane.
    static QStringList paneLines(const QString& plainText) {
        return plainText.split(QRegularExpression(QStringLiteral("[\\n\\x{2028}]")));
    }

    const QString pluginPath = QStringLiteral("/plugins/model-recorder.so");
    QString savedFolder;
    QTemporaryDir dir;
    RecordingDialogHandler dialogs;
    Kestrion window;
    ModelRecorder recorder{window};
    QProcess scanner;
    std::unique_ptr<StimulusProgram> stimulus;
    RunSettings settings;
    TaskPresentation task{"volumes", taskOnset, taskOnset + taskLength, 1.0f};
    int scannerTaskOnset = taskOnset;
    QString scannerFolder;
    int trMs = shortTrMs;
};

const QStringList completeRunFiles = {"run1.amr", "run1.stc", "run1.fmr",     "run1.mps",
                                      "run1.ctr", "run1.roi", "run1_EPI.vmr", "run1-firstvol.img"};

// The settings name no contrast file ("<none>"): the automatic contrasts of the settings' level.
TEST_F(EndToEndRun, StimulationProtocolRunIsFittedAtEveryVolumeAndEndsReady) {
    useStimulationProtocol();
    settings.ContrastFile = "<none>";
    startScanner(runVolumes);
    run();
    const QtMendrelDoc& doc = this->doc();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(recorder.events, callsOfVolumes(runVolumes));
    EXPECT_EQ(doc.ContrastNames, QStringList{"Task vs. Rest"});
    EXPECT_EQ(doc.contrastWeights, (QVector<int>{1, 0, 0})); // Task, Constant, Linear Trend
    EXPECT_EQ(storedVolumeCount(), runVolumes);
    EXPECT_EQ(window.stopTimePoint, -1);
    EXPECT_FALSE(window.runActive);

    // The last volume's status ends with " Ready." after its overlay line; after the saving the
    // pane names the stored project.
    const QStringList last = paneLines(recorder.paneAtAfterRun);
    ASSERT_GE(last.size(), 4) << recorder.paneAtAfterRun.toStdString();
    EXPECT_TRUE(last[0].startsWith("volume 40 (40), elapsed time:")) << last[0].toStdString();
    EXPECT_EQ(last.mid(last.size() - 4), (QStringList{"StartOffset: 0 sec", "OverlayOnVolume: First", "Ready.", ""}))
        << recorder.paneAtAfterRun.toStdString();
    const QStringList saved = paneLines(window.infoPane->toPlainText());
    ASSERT_GE(saved.size(), 4);
    EXPECT_TRUE(saved[0].startsWith("volume 40, elapsed time:")) << saved[0].toStdString();
    EXPECT_EQ(saved.mid(saved.size() - 4), (QStringList{"Recorded data saved as \"run1.fmr\".", "", "Ready.", ""}));

    checkWithReference(completeRunFiles + QStringList{"task.prt"});
}

// The conditions arrive while the run goes on: the task enters the model once its interval has
// arrived and its response shows, and the model is the same refit as with the whole protocol known.
TEST_F(EndToEndRun, EventFileWrittenDuringTheRunDrivesTheModel) {
    useEventFile();
    startScanner(runVolumes);
    run();
    const QtMendrelDoc& doc = this->doc();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(recorder.events, callsOfVolumes(runVolumes));
    EXPECT_EQ(doc.ResolutionOfTime, 2);
    EXPECT_EQ(doc.ContrastNames, QStringList{"Task vs. Rest"});
    EXPECT_EQ(doc.contrastWeights, (QVector<int>{1, 0, 0}));
    EXPECT_EQ(storedVolumeCount(), runVolumes);
    checkWithReference(completeRunFiles + QStringList{"run1.prt"});
}

TEST_F(EndToEndRun, RealTimeProtocolWrittenDuringTheRunDrivesTheModel) {
    useRealTimeProtocol();
    startScanner(runVolumes);
    run();
    const QtMendrelDoc& doc = this->doc();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(recorder.events, callsOfVolumes(runVolumes));
    EXPECT_EQ(doc.ResolutionOfTime, 1);
    EXPECT_EQ(doc.ContrastNames, QStringList{"Task vs. Rest"});
    EXPECT_EQ(doc.contrastWeights, (QVector<int>{1, 0, 0}));
    EXPECT_EQ(storedVolumeCount(), runVolumes);
    checkWithReference(completeRunFiles + QStringList{"run1.prt"});
}

// Record pressed while volume 25 waits in the pacing step (the user held every volume back by
// three seconds, and volume 25 by a minute more): the wait ends, volume 25 is finished, volume 26 is
// read but not processed, and the run is stored with 26 volumes, file after file in the order of the
// end-of-run save, before the standard GLM of what was stored.
TEST_F(EndToEndRun, StopDuringThePacingWaitStoresTheProcessedVolumesInOrder) {
    constexpr int stopVolume = 25, holdBackSeconds = 3, stopVolumeHoldBackSeconds = 60;
    useTr(pacingTrMs);
    useStimulationProtocol();
    settings.MotionCorrection = true;
    settings.forceTRDelay = true;
    window.pacingShift = -holdBackSeconds;
    qint64 stopPressed = -1;
    recorder.onBefore = [&](int n) {
        if (n != stopVolume)
            return;
        window.pacingShift = -(holdBackSeconds + stopVolumeHoldBackSeconds);
        // The loop's first look at its events after the volume has started is in that wait: the
        // volume's preprocessing handles none.
        QTimer::singleShot(0, &window, [&] {
            stopPressed = recorder.clock.elapsed();
            window.slotRealTimeAnalysis();
        });
    };
    WriteOrder writes;
    recorder.onAfterRun = [&] { ASSERT_TRUE(writes.start(targetFolder())); };
    startScanner(runVolumes);
    run(Scanner::SwitchedOffAfterTheRun);
    const QtMendrelDoc& doc = this->doc();

    EXPECT_EQ(dialogs.texts(), QStringList{"RECORDING INTERRUPTED BY USER"});
    EXPECT_EQ(recorder.events, callsOfVolumes(stopVolume + 1));
    EXPECT_EQ(window.stopTimePoint, stopVolume);
    EXPECT_EQ(window.currentTimePoint, stopVolume);
    EXPECT_FALSE(stopRequest);
    ASSERT_EQ(recorder.afterTimes.size(), std::size_t(stopVolume + 1));
    // The stop came while volume 25 waited, and the volume went on at once, long before its time
    // (the run clock starts before volume 0 is read). The wait would have lasted more than a minute:
    // the bounds leave a loaded machine half of it.
    const qint64 before = recorder.beforeTimes[stopVolume], after = recorder.afterTimes[stopVolume];
    constexpr qint64 stopVolumeHoldBackMs = stopVolumeHoldBackSeconds * 1000;
    const qint64 scheduled =
        recorder.beforeTimes[0] + stopVolume * trMs + holdBackSeconds * 1000 + stopVolumeHoldBackMs;
    // The clock counts whole milliseconds: the stop may come in the millisecond the volume started.
    EXPECT_GE(stopPressed, before);
    EXPECT_LT(stopPressed, after);
    EXPECT_LT(after - stopPressed, stopVolumeHoldBackMs / 2);
    EXPECT_LT(after, scheduled - stopVolumeHoldBackMs / 2);
    const QStringList acquired = manifestVolumes(manifestPath());
    ASSERT_EQ(acquired.size(), runVolumes);
    EXPECT_EQ(volumeMd5(doc.volumeData[stopVolume + 1], voxels), acquired[stopVolume + 1]); // read, not corrected
    EXPECT_TRUE(std::all_of(doc.volumeData[stopVolume + 2], doc.volumeData[stopVolume + 2] + voxels,
                            [](unsigned short sample) { return sample == 0; }));
    EXPECT_FALSE(paneLines(recorder.paneAtAfterRun).contains("Ready.")) << recorder.paneAtAfterRun.toStdString();

    const QStringList stored = {"task.prt", "run1.amr", "run1.stc",      "run1.fmr",     "run1.mps",
                                "run1.ctr", "run1.roi", "run1_3DMC.rtc", "run1_EPI.vmr", "run1-firstvol.img"};
    // Record fits the standard GLM of the stored run after the loop and writes its design matrix.
    EXPECT_EQ(writes.filesInOrder(), stored + QStringList({"run1.glm", "run1_WithConfounds_run-1.rtc"}));

    // This system's readers take every file back.
    ReferenceFMRInfo fmr;
    ASSERT_EQ(parseFmrHeader(QString::fromLatin1(readBytes(targetFolder() + "run1.fmr")), fmr).status,
              FmrHeaderStatus::Read);
    EXPECT_EQ(fmr.NrOfVolumes, stopVolume + 1);
    EXPECT_EQ(fmr.LoadAMRFile, "run1.amr");
    EXPECT_EQ(fmr.ProtocolFile, targetFolder() + "task.prt");

    QtMendrelDoc reader;
    reader.projectType = ".fmr";
    reader.ResolutionX = runColumns;
    reader.ResolutionY = runRows;
    reader.NrOfSlices = runSlices;
    reader.NrOfVolumes = fmr.NrOfVolumes;
    reader.TargetFolder = targetFolder();
    reader.Prefix = fmr.Prefix;
    reader.fmrFilePath = targetFolder() + "run1.fmr";
    reader.allocateVolumes();
    ASSERT_TRUE(reader.readSTCFile());
    for (int v = 0; v <= stopVolume; v++)
        EXPECT_TRUE(std::equal(reader.volumeData[v], reader.volumeData[v] + voxels, doc.volumeData[v])) << v;
    reader.allocFirstVolumeBuffer(runSlices, runRows, runColumns);
    reader.readFirstVolumeFile(targetFolder() + "run1-firstvol.img", runSlices, runRows, runColumns);
    ASSERT_NE(reader.firstVolume, nullptr);
    EXPECT_EQ(volumeMd5(reader.firstVolume, voxels), acquired[0]);
    reader.ProtocolFile = fmr.ProtocolFile;
    ASSERT_TRUE(reader.readPRTFile());
    ASSERT_EQ(reader.NrOfConditions, 2);
    EXPECT_EQ(reader.conditions[1].name, "Task");
    reader.setContrastConditionNames();
    reader.setupConfoundPredictors(1);
    reader.loadContrasts(targetFolder() + "run1.ctr");
    EXPECT_EQ(reader.ContrastNames, doc.ContrastNames);
    EXPECT_EQ(reader.contrastValues, doc.contrastValues);
    // The motion parameters cover the stored volumes, as the project does.
    ASSERT_TRUE(reader.loadMotionCorrectionParameters());
    for (float* QtMendrelDoc::*parameter :
         {&QtMendrelDoc::motionTranslationX, &QtMendrelDoc::motionTranslationY, &QtMendrelDoc::motionTranslationZ,
          &QtMendrelDoc::motionRotationX, &QtMendrelDoc::motionRotationY, &QtMendrelDoc::motionRotationZ})
        for (int v = 0; v < fmr.NrOfVolumes; v++)
            // Six decimals in the file, read into a float.
            EXPECT_NEAR((reader.*parameter)[v], (doc.*parameter)[v], 5e-7 * (1.0 + std::abs((doc.*parameter)[v]))) << v;
    reader.readAMRFile(targetFolder() + "run1.amr", false);
    EXPECT_EQ(reader.slicePixmaps.size(), runSlices);

    RoiFileContent rois;
    ASSERT_EQ(parseRoiFile(QString::fromLatin1(readBytes(targetFolder() + "run1.roi")),
                           VolumeGrid{runColumns, runRows, runSlices}, rois)
                  .status,
              RoiFileStatus::Read);
    ASSERT_EQ(rois.plots.size(), 1);
    ASSERT_EQ(rois.plots[0].timeCourses.size(), 1);
    EXPECT_EQ(rois.plots[0].timeCourses[0].columns, doc.roiPlots[0]->voxelX.mid(0, 16));
    EXPECT_EQ(rois.plots[0].timeCourses[0].slices, QVector<int>(16, 2));

    VmrHeader epi;
    ASSERT_EQ(readVmrHeader(targetFolder() + "run1_EPI.vmr", epi), VmrStatus::Ok);
    EXPECT_EQ(epi.voxelCount(), 256 * 256 * 256);

    // ... and so do the reference's own parsers; the model is refitted on the corrected volumes.
    checkWithReference(stored);
}

TEST_F(EndToEndRun, ScannerThatStopsEarlyTimesOutAndTheVolumesReadAreStored) {
    useStimulationProtocol();
    settings.timeOutMs = 5000;
    startScanner(7);
    // The scanner has stopped before Record is pressed: the time-out can only come after the
    // seventh volume, however slowly a loaded machine starts the scanner or writes its files.
    ASSERT_TRUE(scanner.waitForFinished(120000));
    run();

    // The run ended before the task entered the model: there are no maps to store.
    EXPECT_EQ(dialogs.texts(),
              (QStringList{"TIME OUT ERROR: expected file did not arrive!", "ERROR: No maps to save available!"}));
    EXPECT_EQ(recorder.events, callsOfVolumes(7));
    EXPECT_EQ(window.stopTimePoint, -1);
    EXPECT_EQ(window.currentTimePoint, 6);
    EXPECT_EQ(storedVolumeCount(), 7);
    const QStringList last = paneLines(recorder.paneAtAfterRun);
    EXPECT_TRUE(last[0].startsWith("volume 7 (7), elapsed time:")) << last[0].toStdString();
    EXPECT_FALSE(last.contains("Ready.")) << recorder.paneAtAfterRun.toStdString();
    EXPECT_FALSE(QFile::exists(targetFolder() + "run1.mps"));

    QStringList stored = completeRunFiles + QStringList{"task.prt"};
    stored.removeOne("run1.mps");
    checkWithReference(stored);
}

// ---- Every scanner data type -----------------------------------------------------------------------

// One row per data type: what the scanner writes and what the settings name. To add a type, add a
// row: the simulator's arguments for its kind, the folder it writes into (below the watch folder),
// the settings that name its files, and how the header geometry stored in the project is checked
// (the mode and files of check_header_geometry.py, the files relative to the scanner's folder).
struct ScannerTypeRun {
    const char* name; // the test's name
    QStringList simulatorArguments;
    QString scannerFolder; // below the watch folder; empty: the watch folder itself
    QString watchFolder;   // the WatchFolder setting below the watch folder; empty: the watch folder itself
    void (*configure)(RunSettings&);
    QStringList geometry;
};

const std::vector<ScannerTypeRun>& scannerTypeRuns() {
    static const std::vector<ScannerTypeRun> runs = {
        {"DICOM", {"--kind", "slices"}, "", "", [](RunSettings&) {}, {"none"}},
        {"SiemensDicomMosaic",
         {"--kind", "mosaic", "--mosaic-columns", "24", "--mosaic-rows", "24"},
         "",
         "",
         [](RunSettings& s) {
             s.DataType = "SIEMENS_DICOM_MOSAIC";
             s.firstFileNames[ScannerDataType::SiemensDicomMosaic] = "run-0001-0001.dcm";
             s.nameDelimiters[ScannerDataType::SiemensDicomMosaic] = "-";
             s.MosaicResolutionX = s.MosaicResolutionY = 24;
         },
         {"mosaic", "run-0001-0001.dcm"}},
        {"AnalyzeNW",
         {"--kind", "analyze", "--big-endian"},
         "",
         "",
         [](RunSettings& s) {
             s.DataType = "ANALYZE_NW";
             s.firstFileNames[ScannerDataType::AnalyzeNw] = "run00001.img";
             s.dataByteOrder = 2;
         },
         {"none"}},
        {"PhilipsAnalyzeDrin",
         {"--kind", "analyze", "--drin-turn", "1"},
         "",
         "",
         [](RunSettings& s) {
             s.DataType = "PHILIPS_ANALYZE_DRIN";
             s.firstFileNames[ScannerDataType::PhilipsAnalyzeDrin] = "run00001.img";
             s.ImageTransformation = 1;
         },
         {"none"}},
        {"PhilipsRec",
         {"--kind", "rec", "--file-name", "run.rec"},
         "",
         "",
         [](RunSettings& s) {
             s.DataType = "PHILIPS_REC";
             s.firstFileNames[ScannerDataType::PhilipsRec] = "run.rec";
         },
         {"none"}},
        {"Bruker2dseq",
         {"--kind", "2dseq", "--file-name", "2dseq"},
         "",
         "",
         [](RunSettings& s) {
             s.DataType = "2DSEQ_MPI";
             s.firstFileNames[ScannerDataType::Seq2dseqMpi] = "2dseq";
         },
         {"none"}},
        {"GEXDicom",
         {"--kind", "ge-x", "--series", "3000"},
         "",
         "",
         [](RunSettings& s) {
             s.DataType = "GE_X_DICOM";
             s.GESeriesNr = 3000;
             s.firstImageNr = 1;
         },
         {"voxels", "i3001.MRDC.1"}},
        // The watch folder names the exam; the scanner writes into its series 21, beside series 4.
        {"GEHDxtDicom",
         {"--kind", "hdxt", "--series", "21"},
         "e77/s21",
         "e77",
         [](RunSettings& s) { s.DataType = "GE_HDXT_DICOM"; },
         {"positions", "i22.MRDC.1", "i24.MRDC.5"}},
    };
    return runs;
}

class ScannerTypeEndToEnd : public EndToEndRun, public ::testing::WithParamInterface<ScannerTypeRun> {};

// A task run of each data type, written at TR pace and recorded: the stored slice time courses
// hold the scanner's volumes, the project's geometry is the header's, and the incremental model
// is the reference's refit after every volume. 24 volumes: the model is first fitted at volume 11
// or later, when the task's response has shown.
TEST_P(ScannerTypeEndToEnd, RunIsReadFittedAndStored) {
    const ScannerTypeRun& t = GetParam();
    constexpr int volumes = 24, onset = 6;
    const QString protocol = dir.filePath("protocols/task.prt");
    ASSERT_TRUE(writeBytes(protocol, QByteArray(taskProtocol)
                                         .replace("Rest\n2\n   1   20\n  31   40\n", "Rest\n2\n   1   6\n  17   24\n")
                                         .replace("Task\n1\n  21   30\n", "Task\n1\n   7   16\n")));
    settings.StimulationProtocol = protocol;
    settings.NrOfVolumes = volumes;
    task = {"volumes", onset, onset + taskLength, 1.0f};
    scannerTaskOnset = onset;
    const QString watch = dir.filePath("watch/");
    scannerFolder = joinPath(watch, t.scannerFolder);
    ASSERT_TRUE(QDir().mkpath(scannerFolder));
    settings.WatchFolder = t.watchFolder.isEmpty() ? watch : joinPath(watch, t.watchFolder);
    // A watch folder that names an exam holds an earlier series of a lower number beside the run's.
    if (!t.watchFolder.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(joinPath(settings.WatchFolder, "s4")));
    }
    t.configure(settings);
    startScanner(volumes, t.simulatorArguments);
    run();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(recorder.events, callsOfVolumes(volumes));
    EXPECT_EQ(storedVolumeCount(), volumes);
    ASSERT_EQ(processedVolumes(), volumes);
    EXPECT_TRUE(recorder.steps.back().fitted);
    checkWithReference(completeRunFiles + QStringList{"task.prt"});

    QStringList geometry = t.geometry;
    for (int i = 1; i < geometry.size(); i++)
        geometry[i] = joinPath(scannerFolder, geometry[i]);
    const ReferenceResult result =
        runReferenceScript("tests/app/window/reference/check_header_geometry.py",
                           QStringList{doc().fmrFilePath, QString::number(runSlices)} + geometry);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryDataType, ScannerTypeEndToEnd, ::testing::ValuesIn(scannerTypeRuns()),
                         [](const ::testing::TestParamInfo<ScannerTypeRun>& info) {
                             return std::string(info.param.name);
                         });

// ---- The other scanner data types ----------------------------------------------------------------

// A run of each data type: the settings that name its files, the simulator's files, and the
// calibration its header gives (the simulator's: 3.5 mm a column, 3.25 mm a row, 3 mm slices).
struct ScannerDataTypeRow {
    const char* name;
    QStringList simulatorArguments;
    void (*configure)(RunSettings&);
    float pixelX, pixelY, thickness, gap;
};

// Test names and failure messages show the row's name.
void PrintTo(const ScannerDataTypeRow& row, std::ostream* os) {
    *os << row.name;
}

class ScannerDataTypeRun : public EndToEndRun, public ::testing::WithParamInterface<ScannerDataTypeRow> {};

// The task run of the data type is read, fitted after every volume (checked against statsmodels)
// and stored with its volumes, and its functional project holds the header's calibration.
TEST_P(ScannerDataTypeRun, TaskRunIsFittedAtEveryVolumeAndStoresTheHeadersGeometry) {
    const ScannerDataTypeRow& row = GetParam();
    useStimulationProtocol();
    settings.ContrastFile = "<none>";
    row.configure(settings);
    startScanner(runVolumes, row.simulatorArguments);
    run();
    if (HasFatalFailure())
        return;

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(recorder.events, callsOfVolumes(runVolumes));
    EXPECT_EQ(storedVolumeCount(), runVolumes);
    FmrFileEntries fmr;
    FmrReadOptions options;
    options.wholeFile = true;
    ASSERT_EQ(readFmrEntries(QString::fromLatin1(readBytes(targetFolder() + "run1.fmr")), options, fmr),
              FmrReadStatus::Read);
    ASSERT_TRUE(fmr.voxelSize.has_value());
    EXPECT_FLOAT_EQ(fmr.voxelSize->inplaneResolutionX, row.pixelX);
    EXPECT_FLOAT_EQ(fmr.voxelSize->inplaneResolutionY, row.pixelY);
    EXPECT_FLOAT_EQ(fmr.voxelSize->sliceThickness, row.thickness);
    EXPECT_FLOAT_EQ(fmr.voxelSize->sliceGap, row.gap);
    checkWithReference(completeRunFiles + QStringList{"task.prt"});
}

const ScannerDataTypeRow scannerDataTypeRows[] = {
    {"SiemensImaSlices",
     {"--kind", "ima", "--patient", "4", "--study", "9", "--first-image", "11"},
     [](RunSettings& s) {
         s.DataType = "SIEMENS_IMA";
         s.SiemensPatientID = 4;
         s.SiemensFirstStudyNr = 9;
         s.firstImageNr = 11;
     },
     3.5f,
     3.25f,
     3.0f,
     0.75f},
    // Four tiles to a mosaic: a volume's five slices take two files.
    {"SiemensImaMosaicsInTwoFiles",
     {"--kind", "ima", "--ima-mosaic", "16", "--fixed-run", "--big-endian", "--distance-factor", "0.5"},
     [](RunSettings& s) {
         useSimulatedSiemensImaFiles(s, 16, true);
         s.dataByteOrder = 2;
     },
     3.5f,
     3.25f,
     3.0f,
     1.5f},
    // The run's 200 images cross from series folder 005 to 025.
    {"GeIFiles",
     {"--kind", "gei", "--first-image", "900", "--slice-gap", "1"},
     [](RunSettings& s) {
         s.DataType = "GE_I";
         s.GESeriesNr = 5;
         s.firstImageNr = 900;
     },
     3.5f,
     3.25f,
     3.0f,
     1.0f},
    // The P header text gives one pixel size for rows and columns.
    {"GeStanford",
     {"--kind", "gestanford", "--p-header", "P01234", "--slice-thickness", "4"},
     [](RunSettings& s) {
         s.DataType = "GE_STANFORD";
         s.PFileHeader = "P01234";
     },
     3.5f,
     3.5f,
     4.0f,
     0.5f},
};

INSTANTIATE_TEST_SUITE_P(SiemensAndGe, ScannerDataTypeRun, ::testing::ValuesIn(scannerDataTypeRows),
                         [](const ::testing::TestParamInfo<ScannerDataTypeRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
