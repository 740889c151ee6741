// The real-time loop of a run: every volume is awaited, read, preprocessed, matched with the
// condition stream, turned into ROI values, per-volume files and feedback, fitted by the
// incremental GLM and shown; at the end the run is stored. The loop blocks the GUI thread and
// keeps the interface alive at fixed points, where the main window may change what it does next.
#include "app/document/QtMendrelDoc.h"
#include "scanner/ScannerDataTypes.h"

#include "app/plots/Plot2DDlg.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/plots/TimeCoursesContainer.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "classify/RealTimeClassifierControl.h"
#include "core/FileWaiting.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/formats/FmrFile.h"
#include "feedback/FeedbackDisplays.h"
#include "feedback/FeedbackFiles.h"
#include "pluginapi/KestrionPluginApi.h"
#include "realtime/run/RunLoopText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Slices of the waits: short enough that a stop or a ForceTRDelay switch acts at once, long
// enough that waiting costs no processor time worth measuring.
constexpr int pacingSliceMs = 10;
constexpr int conditionPollMs = 10;
// The pacing wait ends this close to its target.
constexpr qint64 pacingToleranceMs = 10;

void processEvents() {
    QCoreApplication::processEvents();
}

enum class VolumeOutcome { Processed, Stopped, TimedOut };

// One run of the loop: its clocks, timing values, work buffers and feedback files.
class RealTimeRun {
public:
    RealTimeRun(QtMendrelDoc& document, Kestrion& mainWindow) : d(document), window(mainWindow) {}

    bool start();
    VolumeOutcome processVolume(int n);
    void stop();
    void finish();

private:
    bool readVolume(int n);
    void refreshSliceImages(int n);
    void preprocess(int n);
    bool followConditionStream(int n);
    bool waitForConditions(void (QtMendrelDoc::*readBlock)(), int volumeBound, const QString& timeOutText);
    void paceVolume(int n);
    void takeOverPreloadedROIs();
    void updateROIValues(int n);
    void updateSpecialPlots(int n);
    void writeROIFiles();
    void serveClassifier();
    void serveNeurofeedback(int n);
    void serveLetterDecoder(int n);
    void reportFeedbackFailure();
    void showVolumeStatus(int n);
    void releaseWorkMemory();

    QtMendrelDoc& d;
    Kestrion& window;

    QElapsedTimer runClock;
    QElapsedTimer readClock;
    QElapsedTimer feedbackClock;
    QElapsedTimer volumeClock;
    int readVolTime = 0;
    int feedbackTime = -1;
    int fullVolTime = 0;
    int volWaitTime = 0;

    RealTimePlugin* plugin = nullptr; // of the volume being processed
    std::vector<float> roiSums;       // NrOfVolumes floats, reused by every ROI and volume
    FeedbackFileWriter feedbackFiles;
    int volumesProcessed = 0;
};

bool RealTimeRun::start() {
    d.intensityThreshold = 100;
    // The ROI log files of this run start anew, whenever their option is switched on.
    d.ertFileStarted = false;
    d.btcFileStarted = false;
    if (d.NrOfConditions == 0) {
        warningMessageBox(QStringLiteral("ERROR: No conditions specified!"));
        fatalExit();
    }

    // The predictors are rebuilt for this run's volume count.
    for (float*& predictor : d.predictorTimeCourse) {
        std::free(predictor);
        predictor = nullptr;
    }
    d.createPredictorsFromProtocol();
    d.createConfoundPredictors();
    d.setupInclusionVolumes();

    std::free(d.glmValues);
    d.glmValues = nullptr;
    if (!d.allocateIncrementalGLM()) {
        restoreCursor();
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating GLM file!"));
        return false;
    }
    if (!d.allocateContrastMaps()) {
        d.endIncrementalGLM();
        restoreCursor();
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory for creating contrast maps!"));
        return false;
    }
    try {
        roiSums.assign(static_cast<std::size_t>(std::max(d.NrOfVolumes, 1)), 0.0f);
    } catch (const std::bad_alloc&) {
        d.endIncrementalGLM();
        criticalMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
        return false;
    }

    const QString feedbackFolder = window.FeedbackTargetFolder.isEmpty() ? d.TargetFolder : window.FeedbackTargetFolder;
    feedbackFiles.startRun(feedbackFolder, window.projectBaseName);

    d.runClock = QTime::currentTime();
    runClock.start();
    volumeClock.start();
    volWaitTime = 0;
    feedbackTime = -1;
    return true;
}

bool RealTimeRun::readVolume(int n) {
    const int fileNr = n + d.NrOfSkippedVolumes;
    const ScannerDataTypeRow* row = scannerDataTypeNamed(d.DataType, true);
    if (!row)
        return false; // the preparation has refused the type already
    switch (row->read) {
    case ScannerVolumeRead::Dicom:
        return d.readNextDicomVolume(n, fileNr);
    case ScannerVolumeRead::DicomMosaic:
        return d.readNextDicomMosaicVolume(n, fileNr);
    case ScannerVolumeRead::Analyze:
        return d.readNextAnalyzeVolume(n, fileNr);
    case ScannerVolumeRead::PhilipsRec:
        return d.readNextPhilipsRECVolume(n, fileNr);
    case ScannerVolumeRead::TwoDSeq:
        return d.readNext2dseqVolume(n, fileNr);
    case ScannerVolumeRead::GeXDicom:
        return d.readNextGEXDicomVolume(n, fileNr, d.GESeriesNr);
    case ScannerVolumeRead::GeHdxtDicom:
        return d.readNextGEHDxtVolume(n, fileNr);
    case ScannerVolumeRead::SiemensIma:
        if (d.SiemensMosaicSequence)
            return d.readNextSiemensMosaicVolume(n, d.filePatientNr,
                                                 d.SiemensFixedRunNumber ? d.fileRunNr : d.fileRunNr + n,
                                                 n + d.GEFirstImageNr, d.SiemensMosaicResolution);
        return d.readNextSiemensIMAVolume(n, d.filePatientNr, d.fileRunNr + n, d.NrOfSlices * n + d.GEFirstImageNr);
    case ScannerVolumeRead::GeI:
        return d.readNextGEIVolume(n, d.NrOfSlices * n + d.GEFirstImageNr);
    case ScannerVolumeRead::GeStanford:
        return d.readNextGEStanfordVolume(n, fileNr);
    }
    return false;
}

// The slice images the maps are drawn on: the current volume's, or the first volume's again
// when they were replaced meanwhile.
void RealTimeRun::refreshSliceImages(int n) {
    if (window.functionalBackground != 0) {
        d.createVolumeSlicePixmaps(n);
    } else if (window.backToFirstVolume) {
        d.createSlicePixmaps();
        window.backToFirstVolume = false;
    }
}

void RealTimeRun::preprocess(int n) {
    if (!window.overlayAfterPreprocessing)
        refreshSliceImages(n);
    if (d.MotionCorrection) {
        if (n > 0) {
            d.motionCorrectVolume(n);
        } else if (!window.intraSessionMotionCorrection && d.motionCorrectionTarget && d.volumeData &&
                   d.volumeData[0]) {
            // Volume 0 is the target of every later correction.
            const std::size_t samples = static_cast<std::size_t>(d.ResolutionX) *
                                        static_cast<std::size_t>(d.ResolutionY) *
                                        static_cast<std::size_t>(d.NrOfSlices);
            std::memcpy(d.motionCorrectionTarget, d.volumeData[0], samples * sizeof(unsigned short));
        }
    }
    if (d.SpatialGaussianSmoothing)
        d.spatialGaussianSmoothing(n);
    if (window.overlayAfterPreprocessing)
        refreshSliceImages(n);
}

// Waits until the stream has delivered the protocol time of volumeBound; false after the
// time-out message.
bool RealTimeRun::waitForConditions(void (QtMendrelDoc::*readBlock)(), int volumeBound, const QString& timeOutText) {
    QElapsedTimer clock;
    clock.start();
    (d.*readBlock)();
    processEvents();
    while ((static_cast<float>(d.timeOfLastScan + 50) / d.TR) <= static_cast<float>(volumeBound)) {
        if (clock.elapsed() > d.timeOutMs) {
            warningMessageBox(timeOutText);
            return false;
        }
        waitMsec(conditionPollMs);
        (d.*readBlock)();
        processEvents();
    }
    return true;
}

// The conditions up to volume n from the real-time protocol or the event file; a stimulation
// protocol is known whole from the start. The source is the one the preparation opened: the
// event file when it names one, else the real-time protocol.
bool RealTimeRun::followConditionStream(int n) {
    const bool eventFile = namesFile(d.TDatFile);
    if (!eventFile && namesFile(d.RealTimeProtocol)) {
        if (d.rtpComplete)
            return true;
        if (!waitForConditions(&QtMendrelDoc::readRTPScanBlock, n + 1,
                               QStringLiteral("TIME OUT ERROR: expected real time protocol condition info not "
                                              "available!")))
            return false;
    } else if (eventFile) {
        if (!waitForConditions(&QtMendrelDoc::readNewTDATEvents, n,
                               QStringLiteral("TIME OUT ERROR: expected tdat condition info not available!")))
            return false;
    } else {
        return true;
    }
    d.createPredictorsFromProtocol();
    d.updateInclusionVolumesFromStream();
    return true;
}

// ForceTRDelay: volume n is let through at its scheduled time on the run clock. The target is
// recomputed at every check, since the start offset may change while the loop waits.
void RealTimeRun::paceVolume(int n) {
    if (!window.forceTRDelay || n < 1)
        return;
    volWaitTime = plannedVolumeWaitMs(n, d.TR, window.pacingShift, runClock.elapsed());
    for (;;) {
        const qint64 remaining = pacingTargetMs(n, d.NrOfSkippedVolumes, d.TR, window.pacingShift) - runClock.elapsed();
        if (remaining < pacingToleranceMs)
            return;
        waitMsec(static_cast<int>(std::min<qint64>(remaining - pacingToleranceMs + 1, pacingSliceMs)));
        if (!window.forceTRDelay)
            return;
    }
}

void RealTimeRun::takeOverPreloadedROIs() {
    if (!window.preLoadedROIFile.isEmpty()) {
        d.loadROIs(window.preLoadedROIFile);
        if (window.functionalView) {
            window.functionalView->drawROIsOnPixmap();
            window.functionalView->update();
        }
    }
    if (window.voisPending && window.anatomicalDoc) {
        window.anatomicalDoc->createROIsFromVOIs();
        window.functionalVolumeOutdated = true;
        window.updateViews();
    }
}

void RealTimeRun::updateROIValues(int n) {
    for (TimeCoursePlotDlg* roi : std::as_const(d.roiPlots)) {
        if (!roi)
            continue;
        d.setROIMeanTimeCourse(roi, n, roiSums.data(), window.bestVoxelSelection);
        roi->setCurrentTimePoint(n);
        roi->copyProtocol();
        roi->redrawWithBetas();
    }
    if (d.roiPlots.isEmpty())
        return;
    if (window.timeCoursesContainer)
        window.timeCoursesContainer->update();
    if (TimeCoursePlotDlg* first = d.roiPlots.first()) {
        first->averagingRecompute = true;
        first->updateEventRelatedAveragingPlot();
        if (first->averagingPlot && first->averagingPlot->isVisible())
            first->averagingPlot->drawPlot();
    }
}

void RealTimeRun::updateSpecialPlots(int n) {
    if (TimeCoursePlotDlg* responses = d.responsePlot) {
        responses->setCurrentTimePoint(n);
        responses->copyProtocol();
        responses->drawTimeCourse(false);
        if (responses->externalTimeCourseArea)
            responses->externalTimeCourseArea->update();
    }
    if (TimeCoursePlotDlg* motion = d.motionParametersPlot; motion && d.MotionCorrection) {
        motion->setCurrentTimePoint(n);
        motion->drawTimeCourse(false);
        if (motion->externalTimeCourseArea)
            motion->externalTimeCourseArea->update();
    }
}

void RealTimeRun::writeROIFiles() {
    if (window.logROITimePointFiles)
        d.writeROITimePointFile();
    if (window.logROIVoxelTimeCourses)
        d.writeERTTimePoint();
    if (window.logROIBetas)
        d.writeBTCTimePoint();
}

void RealTimeRun::serveClassifier() {
    RealTimeClassifierControl* classifier = window.realTimeSVMDlg;
    if (!classifier || !classifier->incrementalPredictionRunning())
        return;
    switch (classifier->estimationMode()) {
    case RealTimeClassifierControl::EstimationMode::PredictionAtEndOfTrial:
        classifier->predictTrial();
        break;
    case RealTimeClassifierControl::EstimationMode::PredictionWithinCondition:
        classifier->predictPointInCondition();
        break;
    }
}

void RealTimeRun::serveNeurofeedback(int n) {
    NeurofeedbackDisplay* display = window.neurofeedbackDlg;
    if (!display)
        return;
    feedbackClock.restart();
    display->repaintDisplay();
    display->updateSVMOutputOption();
    feedbackFiles.writeNeurofeedbackOutputs(*display, n);
    feedbackTime = static_cast<int>(feedbackClock.elapsed());
}

void RealTimeRun::serveLetterDecoder(int n) {
    LetterDecoderDisplay* decoder = window.boldDecoder;
    if (!decoder)
        return;
    feedbackClock.restart();
    decoder->processRealTimeTR();
    feedbackFiles.writeLetterDisplay(*decoder, n);
}

// A feedback file that cannot be written is shown once per run; the run goes on either way.
void RealTimeRun::reportFeedbackFailure() {
    const QString failure = feedbackFiles.takeFailureToReport();
    if (!failure.isEmpty())
        warningMessageBox(failure);
}

void RealTimeRun::showVolumeStatus(int n) {
    if (!window.infoPane)
        return;
    VolumeStatus status;
    status.fontSize = window.infoFontSize;
    status.volume = n;
    status.skippedVolumes = d.NrOfSkippedVolumes;
    status.elapsedMs = runClock.elapsed();
    status.mapType = d.mapType;
    status.threshold = d.Threshold;
    status.readVolTime = readVolTime;
    status.feedbackTime = feedbackTime;
    status.fullVolTime = fullVolTime;
    status.volWaitTime = volWaitTime;
    status.startOffsetSeconds = window.pacingShift;
    status.overlayOnCurrentVolume = window.functionalBackground != 0;
    status.overlayAfterPreprocessing = window.overlayAfterPreprocessing;
    status.lastVolume = n == d.NrOfVolumes - 1;
    // The grids motion correction and smoothing work on.
    status.motionCorrection = d.MotionCorrection;
    status.motionGrid = {d.ResolutionX,        d.ResolutionY,        d.NrOfSlices,
                         d.InplaneResolutionX, d.InplaneResolutionY, d.sliceDistance};
    status.smoothing = d.SpatialGaussianSmoothing;
    status.smoothingGrid = {d.ResolutionX,        d.ResolutionY,        d.NrOfSlices,
                            d.InplaneResolutionX, d.InplaneResolutionY, d.SliceThickness + d.SliceGap};
    window.infoPane->setHtml(volumeStatusText(status));
}

VolumeOutcome RealTimeRun::processVolume(int n) {
    readClock.restart();
    if (!readVolume(n)) {
        warningMessageBox(QStringLiteral("TIME OUT ERROR: expected file did not arrive!"));
        return VolumeOutcome::TimedOut;
    }
    readVolTime = static_cast<int>(readClock.elapsed());
    if (stopRequest)
        return VolumeOutcome::Stopped;

    window.currentTimePoint = n;
    plugin = window.currentPlugin();
    if (!window.callPlugin(plugin, Kestrion::PluginCall::BeforeVolumeProcessing))
        plugin = nullptr;

    preprocess(n);
    if (!followConditionStream(n))
        return VolumeOutcome::TimedOut;
    paceVolume(n);
    if (n == 0)
        takeOverPreloadedROIs();

    updateROIValues(n);
    updateSpecialPlots(n);
    d.buildVolumeConditionVector();
    writeROIFiles();
    serveClassifier();
    serveNeurofeedback(n);
    serveLetterDecoder(n);
    reportFeedbackFailure();
    processEvents();

    if (n == 0)
        d.createIntensityMask();
    const QtMendrelDoc::IncrementalGLMStep glm = d.updateIncrementalGLM(n);
    if (glm.contrastsSetUp)
        d.selectContrastMaps();
    // Closing the plug-in's log window while events were processed deletes the object: only the one
    // still registered is called.
    window.callPlugin(plugin, Kestrion::PluginCall::AfterVolumeProcessing);
    processEvents();
    window.updateViewSwitchActions();
    if (window.bestVoxelSelection)
        d.rankROIVoxels(d.betaMaps, d.currentNrOfPredictors);

    fullVolTime = static_cast<int>(volumeClock.elapsed());
    showVolumeStatus(n);
    processEvents();
    volumeClock.restart();

    if (glm.mapsComputed) {
        d.updateMapOverlays();
        window.mapsChanged = true;
    }
    // Every volume, maps or not: the slice images follow the run from its first volume on.
    window.updateViews();
    volumesProcessed = n + 1;
    return VolumeOutcome::Processed;
}

void RealTimeRun::stop() {
    window.runActive = false;
    stopRequest = false;
    warningMessageBox(QStringLiteral("RECORDING INTERRUPTED BY USER"));
    window.stopTimePoint = window.currentTimePoint;
}

void RealTimeRun::releaseWorkMemory() {
    d.endIncrementalGLM();
    if (d.MotionCorrection) {
        std::free(d.motionCorrectionTarget);
        d.motionCorrectionTarget = nullptr;
    }
    roiSums.clear();
    roiSums.shrink_to_fit();
    d.freeMotionCorrectionBuffers();
    d.tdatFile.close();
    d.tdatFile.setFileName(QString());
}

void RealTimeRun::finish() {
    window.setRecordButtonState(2);
    window.runActive = false;
    window.callPlugin(window.currentPlugin(), Kestrion::PluginCall::AfterRun);
    if (RealTimeClassifierControl* classifier = window.realTimeSVMDlg;
        classifier && classifier->incrementalPredictionRunning())
        classifier->toggleIncrementalPrediction();
    releaseWorkMemory();
    // After a stop or a time-out the document holds the volumes that are stored, so that the files
    // of the run and its standard GLM agree with the project read back later.
    const int storedVolumes = volumesAcquired(d.NrOfVolumes, window.currentTimePoint);
    if (storedVolumes < d.NrOfVolumes) {
        window.interruptedRunVolumeCount = storedVolumes;
        d.limitRunToVolumes(storedVolumes);
    }

    if (window.infoPane)
        window.infoPane->setHtml(
            savingStatusText(window.infoFontSize, volumesProcessed, runClock.elapsed(), d.mapType, d.Threshold));
    d.saveAnalyzedData();
    if (window.infoPane)
        window.infoPane->setHtml(savedStatusText(window.infoFontSize, volumesProcessed, runClock.elapsed(), d.mapType,
                                                 d.Threshold, d.fmrFileName));
    // A request made while the last volume was awaited must not stop the next run.
    stopRequest = false;
}

} // namespace

void QtMendrelDoc::runRealTimeLoop() {
    Kestrion* window = getMainWindow();
    if (!window)
        return;
    // A request left over from an earlier run (one that ended by a time-out) does not stop this one.
    stopRequest = false;

    RealTimeRun run(*this, *window);
    if (!run.start()) {
        window->runActive = false;
        return;
    }
    for (int n = 0; n < NrOfVolumes; n++) {
        const VolumeOutcome outcome = run.processVolume(n);
        if (outcome == VolumeOutcome::Stopped)
            run.stop();
        if (outcome != VolumeOutcome::Processed)
            break;
    }
    run.finish();
}
