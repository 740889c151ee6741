// Run navigation of the main window: the previous and next run buttons over settings files in a
// folder, and Reload of a run that the scanner simulator wrote and Record processed, with its
// stored GLM and without it, and with each stored file damaged in turn.
#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "core/formats/FmrFile.h"
#include "realtime/outputs/RoiFile.h"
#include "realtime/stored/StandardGlm.h"
#include "settings/RunSettingsWriter.h"
#include "support/FileTestSupport.h"
#include "support/MainWindowFixture.h"
#include "support/RecordedRunSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/SimulatedRunSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace recordedrun;

const QString noExtension = QStringLiteral("ERROR: No \"ksr\" extension found in settings file name");
const QString noDash = QStringLiteral(
    "ERROR: No \"-\" character found separating the run number (name should be \"<basename>-<nr>.ksr\".");

// The colour in the middle of a button's icon.
QColor iconCentre(const QIcon& icon) {
    return icon.pixmap(85, 40).toImage().pixelColor(42, 20);
}

// The voxels of one ROI window as (column, row, slice) triples.
std::vector<std::vector<int>> voxelsOf(const TimeCoursePlotDlg& plot) {
    std::vector<std::vector<int>> voxels;
    for (int i = 0; i < plot.nrOfVoxels[0]; i++)
        voxels.push_back({plot.voxelX.value(i), plot.voxelY.value(i), plot.voxelZ.value(i)});
    return voxels;
}

class RunNavigation : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // Single voxels above the threshold are shown: the short run gives no larger clusters.
        settings.ClusterSizePixels = 1;
    }

    QString target(const QString& name) const { return dir.filePath("target/" + name); }

    // run-1.ksr written by the simulator (its first volumesWritten volumes) and processed by Record,
    // with two ROIs pre-loaded for its first volume, so that the run stores them in its .roi file.
    // Record's messages are the given ones.
    void recordRun(int volumesWritten = runVolumes, const QStringList& messages = {}) {
        writeSettingsFile("run-1.ksr");
        writeRun({volumesWritten});
        RoiFileContent rois;
        RoiFileTimeCourse first, second;
        first.fromSlice = 3;
        first.left = 2;
        first.right = 4;
        first.top = 3;
        first.bottom = 3;
        first.columns = {1, 2, 3};
        first.rows = {2, 2, 2};
        first.slices = {2, 2, 2};
        second.fromSlice = 2;
        second.left = second.right = 6;
        second.top = second.bottom = 5;
        second.columns = {5};
        second.rows = {4};
        second.slices = {1};
        rois.plots = {RoiFilePlot{{first}}, RoiFilePlot{{second}}};
        ASSERT_TRUE(writeBytes(dir.filePath("localizer.roi"), formatRoiFile(rois)));
        window->preLoadedROIFile = dir.filePath("localizer.roi");
        makeCurrent("run-1.ksr");
        window->timerCheckState();
        ASSERT_EQ(window->recordButtonState, 1);

        window->RecordBtn->click();

        ASSERT_EQ(dialogs.texts(), messages);
        ASSERT_TRUE(window->runProcessed);
        const QtMendrelDoc& run = *window->functionalDoc;
        ASSERT_NE(run.glmValues, nullptr);
        ASSERT_EQ(run.roiPlots.size(), 2);
        for (const TimeCoursePlotDlg* plot : run.roiPlots)
            runRois.push_back(voxelsOf(*plot));
        runGlm.assign(run.glmValues, run.glmValues + glmValueCount(run));
        runPredictors = run.glmNrOfPredictors;
        runContrasts = run.ContrastNames;
        window->functionalView->slotDocumentChanged();
        runPicture = window->functionalView->renderedImage.copy();
        const QtMendrelDoc& anatomy = *window->anatomicalDoc;
        ASSERT_NE(anatomy.vmrVolume, nullptr);
        runEpiVolume.assign(anatomy.vmrVolume,
                            anatomy.vmrVolume + qint64(anatomy.ResolutionX) * anatomy.ResolutionY * anatomy.DimZ);
        window->stateTimer->stop();
        // The tick offers Reload for the processed run.
        window->timerCheckState();
        ASSERT_EQ(window->recordButtonState, 2);
        ASSERT_TRUE(window->ReloadDataBtn->isEnabled());
    }

    // Reload, with the threshold line forgotten first: the reload shows it again.
    void pressReload() {
        window->thresholdLine.clear();
        window->ReloadDataBtn->click();
    }

    // The next tick offers Reload of the loaded run; pressed after the GLM file was removed, it
    // loads the stored run and fits its GLM again, without writing it.
    void reloadWithoutGlmFile() {
        window->timerCheckState();
        ASSERT_EQ(window->recordButtonState, 2);
        ASSERT_TRUE(window->ReloadDataBtn->isEnabled());
        ASSERT_TRUE(QFile::remove(target("run1.glm")));
        dialogs.clear();

        pressReload();

        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
        expectLoadedRun();
        ASSERT_EQ(dialogs.progresses.size(), 1);
        EXPECT_EQ(dialogs.progresses[0].title, " Computing Standard GLM... ");
        const QtMendrelDoc& refitted = *window->functionalDoc;
        EXPECT_EQ(refitted.glmFileName, target("run1.glm"));
        EXPECT_FALSE(QFile::exists(target("run1.glm"))) << "the reload writes no GLM file";
        expectRunGlm(refitted);
    }

    static qint64 glmValueCount(const QtMendrelDoc& doc) {
        return qint64(glmLayerCount(doc.glmNrOfPredictors, doc.serialCorrelationCorrected)) * columns * rows * slices;
    }

    // A GLM fitted again over the stored run equals the one the run ended with.
    void expectRunGlm(const QtMendrelDoc& refitted) const {
        ASSERT_EQ(glmValueCount(refitted), qint64(runGlm.size()));
        int differing = 0;
        for (std::size_t i = 0; i < runGlm.size(); i++) {
            const float a = runGlm[i], b = refitted.glmValues[i];
            if (std::abs(a - b) > 1e-5f * std::max(std::abs(a), std::abs(b)))
                differing++;
        }
        EXPECT_EQ(differing, 0) << "of " << runGlm.size() << " GLM values";
    }

    // The stored files of the run, to show that a reload changes none of them.
    QList<QByteArray> storedFiles() const {
        QList<QByteArray> bytes;
        for (const char* name : {"run1.fmr", "run1.stc", "run1.prt", "run1.ctr", "run1.roi", "run1-firstvol.img"}) {
            bytes.append(readBytes(target(name)));
            EXPECT_FALSE(bytes.last().isEmpty()) << name;
        }
        return bytes;
    }

    // The state of the window after a reload that found every stored file.
    void expectLoadedRun() {
        EXPECT_FALSE(window->runActive);
        EXPECT_TRUE(window->runProcessed);
        EXPECT_TRUE(window->prepareAlignment);
        EXPECT_EQ(window->recordButtonState, 0);
        EXPECT_TRUE(window->stateTimer->isActive());
        window->stateTimer->stop();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor is taken back";
        EXPECT_EQ(paneText(), "Current settings file: \"run-1.ksr\".\n\nProject \"run1.fmr\" loaded from disk.\n\n"
                              "Ready\n");
        EXPECT_TRUE(window->infoPane->toHtml().contains("font-size:13pt")) << window->infoPane->toHtml().toStdString();
        EXPECT_EQ(window->mergeFiles, QStringList{dir.filePath("run-1")});
        EXPECT_EQ(window->nrOfMergeFiles, 1);
        EXPECT_TRUE(window->mapsChanged);

        ASSERT_NE(window->functionalDoc, nullptr);
        ASSERT_NE(window->functionalView, nullptr);
        ASSERT_NE(window->anatomicalDoc, nullptr);
        const QtMendrelDoc& doc = *window->functionalDoc;
        EXPECT_EQ(doc.NrOfVolumes, storedVolumes);
        EXPECT_EQ(window->currentTimePoint, storedVolumes);
        EXPECT_FALSE(window->functionalView->isHidden());
        EXPECT_EQ(window->functionalView->geometry(), window->viewRect);

        // The first volume read back is the run's volume 0 (no motion correction): its slice images
        // are there.
        const qint64 voxels = qint64(columns) * rows * slices;
        ASSERT_NE(doc.firstVolume, nullptr);
        EXPECT_TRUE(std::equal(doc.firstVolume, doc.firstVolume + voxels, doc.volumeData[0]));
        ASSERT_EQ(doc.slicePixmaps.size(), slices);
        for (const QImage& image : doc.slicePixmaps)
            EXPECT_EQ(image.size(), QSize(columns, rows));

        // The anatomical document shows the run's stored EPI volume.
        const QtMendrelDoc& anatomy = *window->anatomicalDoc;
        ASSERT_NE(anatomy.vmrVolume, nullptr);
        ASSERT_EQ(qint64(anatomy.ResolutionX) * anatomy.ResolutionY * anatomy.DimZ, qint64(runEpiVolume.size()));
        EXPECT_TRUE(std::equal(runEpiVolume.begin(), runEpiVolume.end(), anatomy.vmrVolume));

        // The contrast list shows the run's contrasts.
        EXPECT_EQ(doc.ContrastNames, runContrasts);
        ASSERT_EQ(window->ContrastList->topLevelItemCount(), runContrasts.size());
        EXPECT_EQ(window->ContrastList->topLevelItem(0)->text(0), " " + runContrasts[0]);
        EXPECT_FALSE(window->ContrastList->isHidden());
        EXPECT_TRUE(window->thresholdLine.startsWith(" Threshold: <b>t</b>")) << window->thresholdLine.toStdString();
        EXPECT_EQ(window->ClusterSizeSpBx->value(), 1);

        // The ROIs of the run's .roi file, with their mean time courses from the stored volumes.
        ASSERT_EQ(doc.roiPlots.size(), qsizetype(runRois.size()));
        for (int r = 0; r < doc.roiPlots.size(); r++) {
            SCOPED_TRACE("ROI " + std::to_string(r + 1));
            const TimeCoursePlotDlg& plot = *doc.roiPlots[r];
            EXPECT_EQ(voxelsOf(plot), runRois[r]);
            for (int t = 0; t < storedVolumes; t++) {
                double sum = 0;
                for (const std::vector<int>& v : runRois[r])
                    sum += doc.volumeData[t][(v[2] * rows + v[1]) * columns + v[0]];
                EXPECT_FLOAT_EQ(plot.getValue(0, t), float(sum / double(runRois[r].size()))) << "volume " << t;
            }
            ASSERT_NE(window->timeCourseAreas[r], nullptr);
            EXPECT_FALSE(window->timeCourseAreas[r]->isHidden());
        }

        // The t maps of the selected contrast are made from the GLM.
        ASSERT_NE(doc.glmValues, nullptr);
        ASSERT_NE(doc.mapValues, nullptr);
        EXPECT_EQ(doc.glmNrOfPredictors, runPredictors);
        EXPECT_TRUE(std::any_of(doc.mapValues, doc.mapValues + voxels, [](float t) { return std::abs(t) > 3.0f; }));
    }

    int storedVolumes = runVolumes; // the volumes the run stored
    std::vector<std::vector<std::vector<int>>> runRois;
    std::vector<float> runGlm;
    int runPredictors = 0;
    QStringList runContrasts;
    QImage runPicture;                       // the functional view's picture at the end of the run
    std::vector<unsigned char> runEpiVolume; // the anatomical document's volume made of the first volume
};

struct StepRow {
    std::string name;
    QString current;
    QStringList others;
    QPushButton* Kestrion::*button;
    QString becomesCurrent;
    QString message; // "%1" stands for the settings folder
};

// Previous and next over the run numbers: a present neighbour becomes current with the analysis
// closed; a missing one or a name without run number is reported and changes nothing.
TEST_F(RunNavigation, PreviousAndNextStepToTheNeighbouringRun) {
    const std::vector<StepRow> rows = {
        {"next on run-09 is run-10",
         "run-09.ksr",
         {"run-10.ksr", "run-010.ksr"},
         &Kestrion::ToEndBtn,
         "run-10.ksr",
         ""},
        {"previous on run-09 is run-8", "run-09.ksr", {"run-8.ksr"}, &Kestrion::ToBeginBtn, "run-8.ksr", ""},
        {"previous on run-09 is not run-08",
         "run-09.ksr",
         {"run-08.ksr"},
         &Kestrion::ToBeginBtn,
         "run-09.ksr",
         "INFO: The requested settings file \"%1run-8.ksr\" is not available !"},
        {"previous on run-1 is run-0", "run-1.ksr", {"run-0.ksr"}, &Kestrion::ToBeginBtn, "run-0.ksr", ""},
        {"missing next",
         "run-3.ksr",
         {"run-2.ksr"},
         &Kestrion::ToEndBtn,
         "run-3.ksr",
         "INFO: The requested settings file \"%1run-4.ksr\" is not available !"},
        {"name without extension", "run-3", {"run-4.ksr"}, &Kestrion::ToEndBtn, "run-3", noExtension},
        {"name without run number", "run.ksr", {"run-1.ksr"}, &Kestrion::ToBeginBtn, "run.ksr", noDash},
    };
    for (const StepRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(settingsFolderHolding(row.others, row.current));
        window->runProcessed = true;
        window->highestRunNumber = 7;
        // An open analysis.
        window->createRunDocumentsAndViews();
        const QPointer<QtMendrelDoc> analysis = window->functionalDoc;
        dialogs.messages.clear();

        (window->*row.button)->click();

        EXPECT_EQ(window->settingsFileName, row.becomesCurrent);
        EXPECT_EQ(window->settingsFilePath, window->settingsDirectory + row.becomesCurrent);
        const bool stepped = row.message.isEmpty();
        EXPECT_EQ(analysis.isNull(), stepped) << "the analysis is closed only by a step";
        EXPECT_EQ(window->functionalDoc == nullptr, stepped);
        EXPECT_EQ(window->runProcessed, !stepped);
        EXPECT_EQ(window->highestRunNumber, stepped ? -1 : 7);
        if (stepped) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
            // The next tick shows the state of the new settings file.
            window->timerCheckState();
            EXPECT_EQ(window->windowTitle(), "Kestrion [" + row.becomesCurrent + "]");
            EXPECT_EQ(window->windowTitle(), window->skinTitle()) << "the title bar and the skin name the window alike";
            EXPECT_EQ(paneText(), "Current settings file: \"" + row.becomesCurrent +
                                      "\".\n\nClick the \"Record\" button to start processing.\n");
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
            EXPECT_EQ(dialogs.messages[0].text, QString(row.message).replace("%1", window->settingsDirectory));
            EXPECT_TRUE(dialogs.messages[0].informative.isEmpty());
        }
        window->closeAnalysis();
    }
}

struct RefusalRow {
    std::string name;
    std::function<void(Kestrion&)> action;
    bool runActive;
    int recordButtonState;
    bool analysisClosed;
};

// During a run nothing is stepped, reloaded or closed; Reload needs a settings file.
TEST_F(RunNavigation, ActionsRefusedDuringARunOrWithoutSettingsFile) {
    writeSettingsFile("run-1.ksr");
    writeSettingsFile("run-2.ksr");
    writeSettingsFile("run-3.ksr");
    const std::vector<RefusalRow> rows = {
        {"next during a run", [](Kestrion& w) { w.ToEndBtn->click(); }, true, 1, false},
        {"previous during a run", [](Kestrion& w) { w.ToBeginBtn->click(); }, true, 1, false},
        {"reload during a run", [](Kestrion& w) { w.slotReloadData(); }, true, 2, false},
        {"close during a run", [](Kestrion& w) { w.slotClose(); }, true, 1, false},
        {"reload without settings file", [](Kestrion& w) { w.slotReloadData(); }, false, 0, false},
        {"close without a run", [](Kestrion& w) { w.slotClose(); }, false, 1, true},
    };
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        makeCurrent("run-2.ksr");
        window->createRunDocumentsAndViews();
        const QPointer<QtMendrelDoc> analysis = window->functionalDoc;
        window->runActive = row.runActive;
        window->recordButtonState = row.recordButtonState;
        window->currentTimePoint = 5;
        dialogs.messages.clear();

        row.action(*window);

        EXPECT_EQ(window->settingsFileName, "run-2.ksr");
        EXPECT_EQ(analysis.isNull(), row.analysisClosed);
        EXPECT_EQ(window->currentTimePoint, row.analysisClosed ? -1 : 5);
        EXPECT_EQ(window->runActive, row.runActive);
        EXPECT_FALSE(window->stateTimer->isActive());
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
        window->runActive = false;
        window->closeAnalysis();
    }
}

// Reload of the processed run: the stored GLM is read as it was written at the end of the run;
// without it the GLM is fitted anew from the stored volumes and the protocol and gives the same
// layers. The stored files stay as they were.
TEST_F(RunNavigation, ReloadShowsTheStoredRunWithOrWithoutItsGlmFile) {
    ASSERT_NO_FATAL_FAILURE(recordRun());
    const QList<QByteArray> stored = storedFiles();
    const QPointer<QtMendrelDoc> recorded = window->functionalDoc;
    const QPointer<QtMendrelView> recordedView = window->functionalView;
    dialogs.progresses.clear();
    window->show();
    window->slotUpdateWindowSize();
    QCoreApplication::processEvents();

    pressReload();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(recorded.isNull()) << "the run's documents and views are replaced";
    EXPECT_TRUE(recordedView.isNull());
    expectLoadedRun();
    EXPECT_TRUE(dialogs.progresses.isEmpty()) << "the stored GLM is not fitted again";
    const QtMendrelDoc& loaded = *window->functionalDoc;
    EXPECT_EQ(loaded.loadedGLMFile, target("run1.glm"));
    ASSERT_EQ(glmValueCount(loaded), qint64(runGlm.size()));
    EXPECT_TRUE(std::equal(runGlm.begin(), runGlm.end(), loaded.glmValues)) << "the run-end GLM as written";
    const qint64 voxels = qint64(columns) * rows * slices;
    const std::vector<float> loadedMaps(loaded.mapValues, loaded.mapValues + voxels);
    // The view shows the run as it was shown at its end, with its t map over the slices.
    ASSERT_FALSE(runPicture.isNull());
    EXPECT_EQ(window->functionalView->renderedImage, runPicture);
    int mapPixels = 0;
    for (int y = 0; y < runPicture.height(); y++)
        for (int x = 0; x < runPicture.width(); x++) {
            const QRgb pixel = runPicture.pixel(x, y);
            mapPixels += qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel) ? 1 : 0;
        }
    EXPECT_GE(mapPixels, 1);
    EXPECT_EQ(storedFiles(), stored);

    ASSERT_NO_FATAL_FAILURE(reloadWithoutGlmFile());
    const QtMendrelDoc& refitted = *window->functionalDoc;
    for (qint64 v = 0; v < voxels; v++)
        EXPECT_NEAR(refitted.mapValues[v], loadedMaps[v], 1e-4f * std::max(1.0f, std::abs(loadedMaps[v])))
            << "voxel " << v;
    EXPECT_EQ(storedFiles(), stored);
}

struct EndingRow {
    std::string name;
    bool pressRecord; // Record pressed during the run; otherwise the scanner stops delivering
    QString message;
};

void PrintTo(const EndingRow& row, std::ostream* out) {
    *out << row.name;
}

class RunEndedEarly : public RunNavigation, public ::testing::WithParamInterface<EndingRow> {};

// A run that ends early stores volumes 0 to 11 of its 16: its standard GLM, its design and its motion
// parameters hold those 12 time points like its project, the threshold line counts their degrees of
// freedom, and Reload reads the stored GLM as written (statsmodels finds the same fit over the stored
// volumes); without the GLM file the reload fits the same GLM again.
TEST_P(RunEndedEarly, StoredGlmAgreesWithTheStoredVolumesAndReloads) {
    const EndingRow& ending = GetParam();
    constexpr int stored = 12;
    settings.MotionCorrection = true;
    settings.timeOutMs = 1000;
    int volumes = 0;
    VolumeHook pressRecord([&] {
        if (++volumes == stored)
            window->RecordBtn->click();
    });
    if (ending.pressRecord) {
        window->plugins.insert("/plugins/press-record.so", &pressRecord);
        window->currentPluginPath = "/plugins/press-record.so";
    }
    ASSERT_NO_FATAL_FAILURE(recordRun(ending.pressRecord ? runVolumes : stored, {ending.message}));
    window->plugins.clear();
    window->currentPluginPath.clear();

    const QtMendrelDoc& run = *window->functionalDoc;
    EXPECT_EQ(window->stopTimePoint, ending.pressRecord ? stored - 1 : -1);
    EXPECT_EQ(window->interruptedRunVolumeCount, stored);
    EXPECT_EQ(run.NrOfVolumes, stored);
    EXPECT_EQ(run.glmNrOfTimePoints, stored);
    const QString thresholdHead = QString::asprintf(" Threshold: <b>t</b>(%i) = ", stored - run.glmNrOfPredictors);
    EXPECT_TRUE(window->thresholdLine.startsWith(thresholdHead)) << window->thresholdLine.toStdString();
    const QRegularExpression projectCount(QStringLiteral("\\nNrOfVolumes: +%1\\n").arg(stored));
    EXPECT_TRUE(QString::fromLatin1(readBytes(target("run1.fmr"))).contains(projectCount));
    const QByteArray glmBytes = readBytes(target("run1.glm"));
    ASSERT_GE(glmBytes.size(), 8);
    EXPECT_EQ(qFromLittleEndian<qint32>(glmBytes.constData() + 4), stored) << "the GLM file's time points";
    for (const char* design : {"run1_WithConfounds_run-1.rtc", "run1_3DMC.rtc"})
        EXPECT_TRUE(readBytes(target(design)).contains("\nNrOfDataPoints:  12\n")) << design;
    // For a look at the window after the early end.
    if (qEnvironmentVariableIsSet("KESTRION_SNAPSHOT_DIR")) {
        window->show();
        window->slotUpdateWindowSize();
        window->updateROITimeCoursePlots();
        QCoreApplication::processEvents();
        window->grab().save(qEnvironmentVariable("KESTRION_SNAPSHOT_DIR") + "/run-ended-early-" +
                            QString::fromStdString(ending.name) + ".png");
    }

    storedVolumes = stored;
    dialogs.clear();
    pressReload();

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    expectLoadedRun();
    EXPECT_TRUE(dialogs.progresses.isEmpty()) << "the stored GLM is not fitted again";
    const QtMendrelDoc& loaded = *window->functionalDoc;
    EXPECT_EQ(window->stopTimePoint, stored);
    EXPECT_EQ(window->interruptedRunVolumeCount, stored);
    EXPECT_TRUE(loaded.MotionCorrection) << "the stored motion parameters are read back";
    // The motion plot's pane spans its frame, where the ROI panes leave room for their betas.
    ASSERT_NE(loaded.motionParametersPlot, nullptr);
    ASSERT_EQ(window->betaPlotMode, 3);
    const int frameWidth = window->windowSizeMode == 1 ? 315 : 414;
    EXPECT_EQ(window->timeCourseAreas[2]->width(), frameWidth);
    EXPECT_EQ(window->timeCourseAreas[0]->width(), frameWidth - window->betaPlotWidths[window->windowSizeMode - 1]);
    EXPECT_EQ(loaded.loadedGLMFile, target("run1.glm"));
    ASSERT_EQ(glmValueCount(loaded), qint64(runGlm.size()));
    EXPECT_TRUE(std::equal(runGlm.begin(), runGlm.end(), loaded.glmValues)) << "the run-end GLM as written";
    EXPECT_TRUE(window->thresholdLine.startsWith(thresholdHead)) << window->thresholdLine.toStdString();
    checkStandardGlmWithReference(loaded, dir.filePath("glm.bin"));

    ASSERT_NO_FATAL_FAILURE(reloadWithoutGlmFile());
}

INSTANTIATE_TEST_SUITE_P(Endings, RunEndedEarly,
                         ::testing::Values(EndingRow{"RecordPressed", true, "RECORDING INTERRUPTED BY USER"},
                                           EndingRow{"ScannerTimeOut", false,
                                                     "TIME OUT ERROR: expected file did not arrive!"}),
                         [](const ::testing::TestParamInfo<EndingRow>& info) { return info.param.name; });

// Without the stored anatomy images the project loader makes the slice images of the first volume
// it has not yet got; they are made once the first volume is read, and the view shows the run as
// at its end.
TEST_F(RunNavigation, MissingAnatomyImagesAreMadeOfTheFirstVolume) {
    ASSERT_NO_FATAL_FAILURE(recordRun());
    ASSERT_TRUE(QFile::remove(target("run1.amr")));
    dialogs.messages.clear();

    pressReload();

    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, "Error loading .FMR project:\n -> Can not find referenced file  > run1.amr <");
    expectLoadedRun();
    window->functionalView->slotDocumentChanged();
    EXPECT_EQ(window->functionalView->renderedImage, runPicture);
}

struct DamageRow {
    std::string name;
    QString file;
    std::function<QByteArray(const QByteArray&)> damage; // the bytes the file is left with; null: removed
    MessageKind kind;
    QString message; // "%1" stands for the target folder
};

// A stored file its reader refuses ends the reload with the reader's message: the previous analysis
// is closed, nothing half-loaded stays, and the window follows the settings files again; with the
// file restored the next reload succeeds.
TEST_F(RunNavigation, DamagedStoredFileEndsTheReloadCleanly) {
    ASSERT_NO_FATAL_FAILURE(recordRun());
    const auto cutTo = [](double share) {
        return [share](const QByteArray& bytes) { return bytes.left(qsizetype(double(bytes.size()) * share)); };
    };
    const std::vector<DamageRow> rows = {
        {"project missing", "run1.fmr", nullptr, MessageKind::Warning,
         "ERROR - Can not open FMR file: \"%1run1.fmr\" !"},
        {"project with a foreign key", "run1.fmr",
         [](const QByteArray& bytes) { return QByteArray(bytes).replace("ResolutionX:", "ResolutionQ:"); },
         MessageKind::Warning, QString::fromLatin1(fmrUnexpectedTokensMessage)},
        {"slice time courses missing", "run1.stc", nullptr, MessageKind::Critical,
         "ERROR: Can not open .stc file: %1run1.stc !"},
        {"slice time courses cut short", "run1.stc", cutTo(0.5), MessageKind::Critical,
         "ERROR: The .stc file %1run1.stc does not hold the volumes its project states !"},
        {"first volume cut short", "run1-firstvol.img", cutTo(0.5), MessageKind::Critical,
         "ERROR: The file %1run1-firstvol.img is shorter than one volume of the run !"},
        {"GLM cut short", "run1.glm", cutTo(0.9), MessageKind::Warning,
         "ERROR: The GLM file is incomplete or damaged!"},
    };
    const QColor recordingLook = iconCentre(QIcon(":/images/buttons/Recording.png"));
    const QColor processedLook = iconCentre(QIcon(":/images/buttons/Record2.png"));
    ASSERT_NE(recordingLook, processedLook);
    for (const DamageRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = target(row.file);
        const QByteArray intact = readBytes(path);
        ASSERT_FALSE(intact.isEmpty());
        if (row.damage)
            ASSERT_TRUE(writeBytes(path, row.damage(intact)));
        else
            ASSERT_TRUE(QFile::remove(path));
        const QPointer<QtMendrelDoc> previous = window->functionalDoc;
        ASSERT_FALSE(previous.isNull());
        dialogs.messages.clear();

        window->slotReloadData();

        ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(dialogs.messages[0].kind, row.kind);
        EXPECT_EQ(dialogs.messages[0].text, QString(row.message).replace("%1", target("")));
        EXPECT_TRUE(previous.isNull());
        EXPECT_EQ(window->functionalDoc, nullptr);
        EXPECT_EQ(window->functionalView, nullptr);
        EXPECT_EQ(window->anatomicalDoc, nullptr);
        EXPECT_EQ(window->anatomicalView, nullptr);
        EXPECT_EQ(window->ContrastList->topLevelItemCount(), 0);
        for (RenderArea* area : window->timeCourseAreas)
            EXPECT_TRUE(area == nullptr || area->isHidden());
        EXPECT_FALSE(window->runActive);
        EXPECT_TRUE(window->prepareAlignment);
        EXPECT_EQ(window->currentTimePoint, -1);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(window->stateTimer->isActive());
        window->stateTimer->stop();
        EXPECT_EQ(iconCentre(window->RecordBtn->icon()), processedLook);

        ASSERT_TRUE(writeBytes(path, intact));
        dialogs.messages.clear();
        pressReload();
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
        expectLoadedRun();
        window->setRecordButtonState(2);
    }
}

// A refused preparation (here an emptied settings file) leaves empty documents, the recording look
// and the state timer stopped, until Record or Reload makes a new attempt.
TEST_F(RunNavigation, FailedReloadPreparationKeepsTheRecordingLook) {
    ASSERT_NO_FATAL_FAILURE(recordRun());
    const QByteArray settingsBytes = readBytes(window->settingsFilePath);
    ASSERT_TRUE(writeBytes(window->settingsFilePath, QByteArray(" \n")));
    dialogs.messages.clear();

    window->slotReloadData();

    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR - No content in file \"" + window->settingsFilePath + "\" found!"});
    EXPECT_FALSE(window->runActive);
    EXPECT_TRUE(window->prepareAlignment);
    EXPECT_FALSE(window->stateTimer->isActive());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(iconCentre(window->RecordBtn->icon()), iconCentre(QIcon(":/images/buttons/Recording.png")));
    EXPECT_EQ(window->previousButtonState, 0);
    EXPECT_EQ(window->nextButtonState, 0);
    ASSERT_NE(window->functionalDoc, nullptr);
    EXPECT_EQ(window->functionalDoc->volumeData, nullptr) << "no run is held";
    EXPECT_EQ(window->functionalDoc->glmValues, nullptr);

    ASSERT_TRUE(writeBytes(window->settingsFilePath, settingsBytes));
    dialogs.messages.clear();
    pressReload();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('\n').toStdString();
    expectLoadedRun();
}

} // namespace
