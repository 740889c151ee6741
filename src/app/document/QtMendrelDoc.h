#pragma once
// The document of one data set: the functional run (projectType ".fmr") or the anatomy (".vmr").
// It has no accessors: every part of the program reads and writes its members directly, and the
// names of the members that plug-ins read are part of the plug-in contract. Its operations are
// thin: they call the logic of the lower folders with these members as arguments. The
// implementation is split by concern into QtMendrelDoc*.cpp files, each in the folder of its
// concern; each section below names it. What the run settings give the document (project files,
// scanner input, preprocessing switches, protocol and overlay sources, the starting threshold) is
// its DocumentRunSettings base, which the run preparation fills in one call.

#include "core/Geometry.h"
#include "core/PagePreparer.h"
#include "core/SlicePositionInfo.h"
#include "core/SvdLeastSquares.h"
#include "core/formats/FmrFile.h"
#include "protocol/ProtocolCondition.h"
#include "realtime/model/ContrastModel.h"
#include "realtime/model/TaskPredictors.h"
#include "realtime/stored/MultiRunDesign.h"
#include "settings/DocumentRunSettings.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTime>
#include <QVector>

#include <cstdio>

class QtMendrelView;
class TimeCoursePlotDlg;
struct ProtocolCondition;

// The run's header (NrOfVolumes, NrOfSlices, ResolutionX, TR, Prefix, the voxel size, the protocol
// and anatomy names, ...) is the base FmrRunHeader: one record shared with the project file. The
// values the run settings give it (scanner input, folders, switches) are the base DocumentRunSettings,
// and its contrasts (names, values, predictor weights, colours, selection) the base ContrastSet.
class QtMendrelDoc : public QObject,
                     public FmrRunHeader,
                     public ReducedDesignMatrices,
                     public DocumentRunSettings,
                     public ContrastSet {
    Q_OBJECT

public:
    QtMendrelDoc();
    ~QtMendrelDoc() override;
    QtMendrelDoc(const QtMendrelDoc&) = delete;
    QtMendrelDoc& operator=(const QtMendrelDoc&) = delete;

    static constexpr int maxPredictors = 50;
    static constexpr int maxClusterSizeSlices = 256;

    // ---- Project, dimensions, timing and geometry (QtMendrelDoc.cpp) --------------------------------
    // The header values of a fresh document.
    static FmrRunHeader freshRunHeader();
    // fmrFilePath, fmrFileName and TargetFolder: DocumentRunSettings.
    QString projectType; // ".fmr" or ".vmr"
    int fmrFileVersion = 0;
    QString glmFileName = QStringLiteral("ksr.glm");
    bool reloadingStoredRun = false;

    // Dimensions and timing.
    int nrOfSliceImages = 0;
    int currentVolume = 0;
    int volumeStepForward = 1;
    int volumeStepBackward = 1;
    QTime runClock;

    // Geometry.
    float defaultFoVRows = 64.0f;
    float defaultFoVCols = 64.0f;
    float slice1Center[3] = {0, 0, 0};
    float sliceNCenter[3] = {0, 0, 0};
    float rowDirection[3] = {0, 0, 0};
    float columnDirection[3] = {0, 0, 0};
    // Where the run's slices lie: the FMR position block, filled by the header readers, the POS
    // reader and the project loader, written by the FMR writer.
    SlicePositionInfo slicePositions;
    int positionsFromHeader = 0;
    // The path's file name alone when its folder is the current directory.
    static QString stripCurrentDirectory(const QString& path);

    // ---- Volume store, intensity mask, plug-in maps, GLM reset (QtMendrelDoc.cpp) -------------------
    // Each sample (x, y, z) of a volume at (z * ResolutionY + y) * ResolutionX + x.
    unsigned short** volumeData = nullptr; // NrOfVolumes volumes
    short** sliceTimeCourse = nullptr;
    unsigned char* intensityMask = nullptr;
    unsigned short intensityThreshold = 100;
    float* pluginMaps = nullptr;
    int nrOfPluginMaps = 0;
    // The volume store: NrOfVolumes volumes of NrOfSlices x ResolutionY x ResolutionX samples, all
    // 0; a store that is already there is freed first. No memory ends the process. The volumes lie in
    // one mapping of the system's, each from a page start; its pages come zeroed at their first
    // write, so that the store costs nothing at a run's start and its memory grows with the volumes
    // written, however the program's heap was used before.
    void allocateVolumes();
    int allocatedVolumeCount = 0;     // volumes in volumeData, freed by the next allocation and the destructor
    std::size_t volumeStoreBytes = 0; // of the mapping at volumeData[0]
    void freeVolumeStore();
    // The store's pages of the next volumes of a run are made present in the time between volumes,
    // so that a volume's read does not fault on each page it writes first. After volume n:
    // volumes n + 1 .. n + volumesPreparedAhead. Before a volume is written (and before the whole
    // store is read at a run's end) its pages are claimed: no longer touched by the preparation.
    static constexpr int volumesPreparedAhead = 4;
    void prepareVolumesAfter(int volume);
    void claimVolumesThrough(int volume);
    PagePreparer volumePages;
    void freeMotionCorrectionBuffers();
    // predictorTimeCourse[p][t] = designMatrix[t][p] for the fullNrOfPredictors predictors.
    void setPredictorsFromDesignMatrix();
    // 1 where the first volume exceeds intensityThreshold, never in the first and last slice.
    void createIntensityMask();
    // Voxels of functionalVolume3D with the label (low 8 bits), or below 255 for label -1.
    int countFunctionalVolumeVoxels(int label);
    // Threshold := the main window's pluginMapsThreshold, shown in its threshold spin boxes
    // without their signals.
    void applyPluginMapsThreshold();
    // Frees the design copies (and with the flag glmValues) and empties the GLM members.
    void resetGLM(bool freeGLMValues);

    // ---- Scanner input: run settings, first volumes, readers, header geometry (document/scanner) ----
    // The settings of the scanner input and the overlay sources: DocumentRunSettings.
    int mosaicFilesPerVolume = 1;
    int mosaicImagesPerFile = 16;
    int filePatientNr = 0;
    int fileRunNr = 0;
    int hdxtSeriesNr = 0;
    QString hdxtFirstSliceFile;
    QString hdxtLastSliceFile;
    QStringList expectedGEIFiles;
    unsigned short* firstVolume = nullptr;
    unsigned short* secondVolume = nullptr;
    unsigned short volumeMin = 0;
    unsigned short volumeMax = 0;
    float volumeMean = 0.0f;
    int intensityMin = 0;
    int intensityMax = 0;
    // Intensity statistics of the last calcIntensityRange(OfRunVolume): volumeMin and volumeMax
    // (smallest and largest sample), volumeMean (mean of the samples of at least 100) and the
    // display window in intensityMin and intensityMax (displayRangeLow and displayRangeHigh:
    // mean -/+ 2 SD), all above, and the spread:
    float intensitySD = 0.0f;
    int centralBlockMin = 0;
    int centralBlockMax = 0;
    int centralBlockMedian = 0;
    // Buffers: freed and allocated anew, zeroed; no memory ends the process after a critical box.
    void allocFirstVolumeBuffer(int slices, int rows, int columns);
    void allocSecondVolumeBuffer();
    void allocMotionCorrectionTargetVolume(int slices, int rows, int columns);
    void calcIntensityRange(int slices, int rows, int columns, int& low, int& high);
    void calcIntensityRangeOfRunVolume(int volume, int slices, int rows, int columns, int& low, int& high);
    void calcCentralBlockIntensityStats(const unsigned short* volume, int columns, int rows, int slices);
    // The image of one slice through the grey table (greyLUT); widgets make pixmaps of it.
    void sliceToPixmap(const unsigned short* slice, QImage& image, int low, int high, int height, int width);
    // DICOM readers: true when every slice of the volume was read; false at the time-out or after
    // their own warning. The first-volume readers ignore NrOfSkippedVolumes.
    bool readFirstDicomVolume();
    bool readNextDicomVolume(int volume, int fileNr);
    bool readFirstDicomMosaicVolume();
    bool readNextDicomMosaicVolume(int volume, int fileNr);
    bool readDicomInplanes();
    // Readers of headerless sample files (ANALYZE volumes, Philips REC and 2dseq runs), the same
    // way: true when every slice was read.
    bool readFirstAnalyzeVolume();
    bool readNextAnalyzeVolume(int volume, int fileNr);
    bool readAnalyzeInplanes();
    bool readFirstPhilipsRECVolume();
    bool readNextPhilipsRECVolume(int volume, int fileNr);
    bool readFirst2dseqVolume();
    bool readNext2dseqVolume(int volume, int fileNr);
    // GE MRDC readers (one DICOM file per slice named by running and image number), the same way.
    // The GE Signa HDxt first-volume reader sets hdxtFirstSliceFile and hdxtLastSliceFile to the
    // files of the volume's first and last slice.
    bool readFirstGEXDicomVolume(int seriesNr, int firstImageNr);
    bool readNextGEXDicomVolume(int volume, int fileNr, int seriesNr);
    bool readGEExciteInplanes();
    bool readFirstGEHDxtVolume();
    bool readNextGEHDxtVolume(int volume, int fileNr);
    // Siemens IMA readers, single slices or mosaics, the files named by patient, study and image
    // number; GE readers of I-files (named by expectedGEIFiles, which writeExpectedGEIFileList
    // builds and writes to the target folder before the first volume), Stanford volume files and
    // the GE in-plane images. The same way: true when every slice was read.
    bool readFirstSiemensIMAVolume(int patientId, int studyNr, int imageNr);
    bool readNextSiemensIMAVolume(int volume, int patientId, int studyNr, int imageNr);
    bool readFirstSiemensMosaicVolume(int patientId, int studyNr, int imageNr, int mosaicResolution);
    bool readNextSiemensMosaicVolume(int volume, int patientId, int studyNr, int imageNr, int mosaicResolution);
    void writeExpectedGEIFileList(int count);
    bool readFirstGEIVolume(int listIndex);
    bool readNextGEIVolume(int volume, int listIndex);
    bool readGEIInplanes();
    bool readGEMRInplanes();
    bool readFirstGEStanfordVolume();
    bool readNextGEStanfordVolume(int volume, int fileNr);
    // The bytes of the scanner file last read by these readers: one buffer for the whole run, grown
    // to the largest file and reused for every slice or mosaic file after it.
    QByteArray dicomFileBuffer;
    // The run's high-resolution in-plane images by OverlayInplaneDataType into firstVolume (allocated
    // by the caller with the in-plane matrix size), then their slice images.
    bool readHighResInplanes();
    // Header geometry into slice1Center, sliceNCenter, rowDirection and columnDirection.
    bool setSliceCenterFromDicomPosition(const QString& position, int which);
    bool setSliceDirectionsFromDicomOrientation(const QString& orientation);
    bool calcSiemensMosaicSliceCenters(const QString& fileName);
    bool readSiemensAsciiProtocol(const QString& fileName);

    // ---- Motion correction and smoothing (document/preprocessing) -----------------------------------
    // The switches and the smoothing width: DocumentRunSettings.
    unsigned short* motionCorrectionTarget = nullptr;
    float* motionTranslationX = nullptr; // one value per volume
    float* motionTranslationY = nullptr;
    float* motionTranslationZ = nullptr;
    float* motionRotationX = nullptr;
    float* motionRotationY = nullptr;
    float* motionRotationZ = nullptr;
    float* mcDerivativeVolumes[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    short* mcWorkVolume1 = nullptr;
    short* mcWorkVolume2 = nullptr;
    int mcMaxIterations = 100;
    TimeCoursePlotDlg* motionParametersPlot = nullptr;
    bool showMotionCorrectionPlots = false;
    // The run's scratch volumes of the motion fit and the smoothing and its open motion log; made
    // at their first use and released with the document.
    struct PreprocessingWorkspace;
    struct PreprocessingWorkspaceRelease {
        static void cleanup(PreprocessingWorkspace* workspace);
    };
    QScopedPointer<PreprocessingWorkspace, PreprocessingWorkspaceRelease> preprocessingWorkspace;
    int motionSamplingStep[3] = {1, 1, 1}; // voxels between the fitted ones along x, y, z
    int motionIntensityThreshold = 100;
    int motionUsedVoxels = 0; // of the latest fit evaluation
    // Aligns run volume volumeIndex (from 1) to motionCorrectionTarget in place, stores its six
    // parameters and logs them; volume 0 is never corrected.
    void motionCorrectVolume(int volumeIndex);
    // The six motion parameter arrays (NrOfVolumes floats each), freed, allocated anew and zeroed;
    // all null when memory runs out.
    void allocMotionCorrectionParameters();
    void resampleVolumeRigidBody(const unsigned short* source, unsigned short* destination, float tx, float ty,
                                 float tz, float rx, float ry, float rz);
    // Smooths run volume volumeIndex in place with SpatialSmoothingFWHM; false, the volume
    // unchanged, when a kernel would exceed 101 taps or a voxel size is not positive.
    bool spatialGaussianSmoothing(int volumeIndex);
    void saveMotionCorrectionParameters();
    // False, with MotionCorrection switched off and the held parameters kept, on any failure.
    bool loadMotionCorrectionParameters();

    // ---- Slice scan-time correction and temporal filtering (settings of the stored analysis) --------
    bool ascendingSliceSampling = false;
    bool interleavedSliceSampling = true;
    bool descendingSliceSampling = false;
    bool interleavedFromSecondSlice = false;
    bool sincInterpolation = false;
    bool cubicSplineInterpolation = false;
    int highPassCycles = 2;
    float highPassCyclesValue = 0.0f;
    // Resample every voxel's time course to the first slice's acquisition time; false without a run.
    bool sliceScanTimeCorrection();
    // Remove slow drifts (highPassCycles sine and cosine pairs and a linear trend), keeping each
    // voxel's mean; writes the design to "DM-Fourier.txt" in the current folder. False without a run
    // of at least two volumes.
    bool fourierHighPassFilter();
    // Fits ROI roiIndex's mean curve on designMatrix and shows its plot and HTML report; does nothing
    // without a fitted design of the curve's length and at least 30 time points.
    void showROIGLMReport(int roiIndex);

    // ---- Protocols: PRT, TDAT and real-time protocol streams (document/protocol) --------------------
    // ProtocolFile and NrOfLinkedProtocols: FmrRunHeader; TDatFile and RealTimeProtocol: DocumentRunSettings.
    int NrOfConditions = 0;
    int ResolutionOfTime = 1;                  // 1 volumes, else milliseconds
    std::vector<ProtocolCondition> conditions; // NrOfConditions records
    int NrOfResponseConditions = 0;
    std::vector<ProtocolCondition> responseConditions; // NrOfResponseConditions records
    bool hasResponseConditions = false;
    int analysisNrOfConditions = 0;
    std::vector<ProtocolCondition> analysisConditions; // analysisNrOfConditions records
    QString Experiment = QStringLiteral("<untitled>");
    int TimeCourseThick = 3;
    int TimeCourseColor[3] = {255, 255, 255};
    int ReferenceFuncThick = 3;
    int ReferenceFuncColor[3] = {0, 0, 80};
    int BackgroundColor[3] = {0, 0, 0};
    int TextColor[3] = {255, 255, 255};
    QFile tdatFile; // open from the TDAT header to the end of the document
    int prtFileVersion = 2;
    QFile rtpFile;
    QTextStream rtpStream;
    int conditionTimeMs = 0;
    QVector<float> rtpPredictorAmplitudes;
    bool rtpComplete = false;
    bool contrastsPending = false;
    QVector<int> volumeCondition; // condition index per volume
    int nrOfMsecEvents = 0;
    QStringList msecEventNames;
    QVector<int> msecEventStarts;
    QVector<int> msecEventEnds;
    QVector<int> msecEventPredictors;
    QVector<float> msecEventValues;
    QVector<int> volumeLevels1;
    QVector<int> volumeLevels2;
    int nrOfVolumeLevelLists = 2;
    bool volumeLevelsSet = false;
    int timeOfLastScan = 0; // ms reached by the condition stream; raised, never lowered
    bool acceptNewConditions = false;
    // Working state of the event-file reader.
    bool tdatFirstEvent = true;
    int tdatTimeOrigin = 0;
    int tdatOpenCondition = -1;

    // The analysis protocol's version and time unit (its conditions: analysisConditions).
    int analysisFileVersion = 2;
    int analysisResolutionOfTime = 1;
    // TDAT reader state carried across lines and calls (with tdatFirstEvent, tdatTimeOrigin and
    // tdatOpenCondition above); the words are upper case.
    QString tdatCurrentWord;
    QString tdatPreviousWord;
    QString tdatEventPrefix;
    QString tdatEventConditionName;
    bool tdatHeaderScanPending = false; // the rest of the line of the header's closing SCAN is its event
    // The TDAT header's contrast table, for the contrast set: per contrast its name, colour and one
    // weight per contrast value (NrOfValues weights, contrast after contrast).
    QStringList tdatContrastNames;
    QVector<int> tdatContrastColorR, tdatContrastColorG, tdatContrastColorB;
    QVector<int> tdatContrastValues;
    // Real-time protocol stream state (with rtpPredictorAmplitudes, rtpComplete and contrastsPending).
    QStringList rtpConditionNames;
    int rtpBaselineOffset = 0; // 1: condition 0 is a baseline that the state lists leave out
    bool rtpFirstStateList = true;
    bool rtpBaselineNow = true;
    bool rtpBaselineWas = true;
    QVector<float> rtpCurrentValues; // one per condition after the baseline
    QVector<float> rtpPreviousValues;
    // Contrasts that the real-time protocol header asks for: "ksr" (the ContrastFile contrasts) or
    // the automatic ones of level 1 or 2 over the header's NrOfConditions condition values.
    bool rtpContrastFileRequested = false;
    int rtpAutomaticContrastLevel = 0;
    // Reported once: the full condition and the shortened buttons text once per stream, the
    // unusable TR once per document.
    bool intervalLimitReported = false;
    bool buttonsLimitReported = false;
    bool invalidTRReported = false;

    // Empties the run protocol's conditions and response conditions; the time unit, file version,
    // display values and file names stay.
    void resetProtocol();
    int findOrAddCondition(const QString& name);
    int findOrAddResponseCondition(const QString& name);
    // A condition that already has 300 intervals gets no more (false).
    bool addConditionInterval(int condition, int from, int to);
    bool addResponseInterval(int responseCondition, int from, int to);
    void setLastResponseEvent(int responseCondition, int timeOfResponse, int rt, int accuracy, int omission,
                              const QString& buttons);
    void parseConditionColors(const QString& text);
    void buildVolumeConditionVector();
    bool readPRTFile();
    bool readAnalysisProtocol(const QString& fileName);
    void writePRTFile();
    void saveProtocolOfRun();
    bool readTDATHeader(const QString& fileName);
    void readNewTDATEvents();
    bool readRTPFile(const QString& fileName);
    void readRTPScanBlock();

    // ---- Predictors, confounds, contrasts, incremental GLM, ROI values (document/model) -------------
    float* predictorTimeCourse[maxPredictors] = {};
    int NrOfPredictors = 0; // task predictors
    int NrOfConfoundPredictors = 0;
    int fullNrOfPredictors = 0;
    int currentNrOfPredictors = 0;
    float** designMatrix = nullptr;
    QStringList predictorNames;
    QStringList predictorGenericNames;
    QVector<int> predictorColorR, predictorColorG, predictorColorB;
    QVector<int> firstOnsetVolume;
    QVector<int> inclusionVolumes;
    int nrOfInclusionVolumes = 0;
    float hrfResponsePeak = 6.0f;
    float hrfUndershootPeak = 16.0f;
    float hrfResponseDispersion = 1.0f;
    float hrfUndershootDispersion = 1.0f;
    float hrfResponseUndershootRatio = 6.0f;
    float hrfOnset = 0.0f;
    float hrfTimeWindow = 32.0f;
    int hrfFineSampling = 1;

    // The contrasts themselves are the ContrastSet base.
    int nrOfUsableContrasts = 0;
    bool conjunctionAnalysis = false;
    bool contrastsChangedDuringRun = false;
    int currentContrast = -1;
    QVector<int> contrastMapSlot;

    // The main window's BaselinePosInProtocol is read as: above 0, the first condition is the
    // baseline and gets no predictor; otherwise value 0 of the contrasts is "Baseline+".
    // Task predictors 0 .. NrOfPredictors - 1 from the whole protocol (slots made once, reused).
    void createPredictorsFromProtocol();
    // The boxcar of one condition into predictor (volume protocol) or the millisecond event list;
    // with streamHeights the real-time protocol's heights instead of 1.0.
    void createBoxcarPredictor(int condition, float* predictor, bool streamHeights);
    // In place; nrOfSamples 0 or less means NrOfVolumes. A millisecond protocol convolves the
    // event list and only writes the result.
    void convolveWithHRF(float* timeCourse, int nrOfSamples);
    // The run's two-gamma response on the volume grid (a trial window is counted in volumes).
    HrfKernel volumeHrfKernel() const;
    // Confound names and colours behind the task predictors'; driftConfoundPredictors is the run
    // setting DriftConfoundPredictors (limited to what fits in the 50 predictor slots).
    void setupConfoundPredictors(int driftConfoundPredictors);
    // The confound time courses, and the design dump "Realtime_DesignMatrix.txt" in the current folder.
    void createConfoundPredictors();
    // A run that ended early (a stop or a time-out) is held as the count volumes it stores, as its
    // stored project will be read back: the predictors, drift confounds included, span those
    // volumes only. Nothing changes when count is not below NrOfVolumes.
    void limitRunToVolumes(int count);
    // Contrast values and task predictor labels from the protocol; sets NrOfPredictors.
    void setContrastConditionNames();
    void expandContrastsToPredictors();
    // The values are rebuilt from the protocol first when a failed contrast load emptied them.
    void createAutomaticContrasts(int level);
    void clearContrasts();
    // A contrast of zero weights, not selected, grey; nothing before the design has predictors.
    void addContrast(const QString& name);
    // Ignores an index outside the contrasts.
    void setContrastColor(int contrast, int red, int green, int blue);

    // Incremental GLM of the real-time loop, in this order: at the start setupInclusionVolumes,
    // allocateIncrementalGLM (false: no memory, nothing held) and allocateContrastMaps (false: no
    // memory); per volume, after a condition-stream update, updateInclusionVolumesFromStream; after
    // the intensity mask of volume 0, updateIncrementalGLM; at the end endIncrementalGLM.
    void findFirstOnsets(int nrOfTaskPredictors, int nrOfVolumesSearched, QVector<int>& firstOnsets,
                         QVector<int>& onsetOrder);
    void setupInclusionVolumes();
    bool allocateIncrementalGLM();
    // mapValues for NrOfContrasts maps, zeroed; grown by updateIncrementalGLM when contrasts are added.
    bool allocateContrastMaps();
    // Room for `maps` zeroed maps in mapValues, the buffer kept when it holds them; false (the old
    // buffer kept) when memory is short.
    bool zeroedContrastMaps(long long maps);
    void updateInclusionVolumesFromStream();
    struct IncrementalGLMStep {
        bool contrastsSetUp = false; // call selectContrastMaps
        bool mapsComputed = false;   // from the first fit on: the overlays can be updated
    };
    IncrementalGLMStep updateIncrementalGLM(int volume);
    void endIncrementalGLM();

    // ROI values: sums of the chosen voxels (the best ones when bestVoxelSelection is on and a
    // ranking exists) of the volumes 0 .. min(NrOfVolumes - 1, lastTimePoint) added to sums;
    // returns the voxel count. setROIMeanTimeCourse sets curve 0 for the volumes 0 .. volume from
    // sums (NrOfVolumes floats of scratch).
    int sumROITimeCourse(TimeCoursePlotDlg* roi, float* sums, int lastTimePoint, bool bestVoxelSelection);
    void setROIMeanTimeCourse(TimeCoursePlotDlg* roi, int volume, float* sums, bool bestVoxelSelection);
    void rankROIVoxels(const double* betas, int modelSize);

    // Work state of the predictors and the incremental GLM, made at first use.
    struct ModelWorkspace;
    struct ModelWorkspaceRelease {
        static void cleanup(ModelWorkspace* workspace);
    };
    QScopedPointer<ModelWorkspace, ModelWorkspaceRelease> modelWorkspace;
    ModelWorkspace& model();

    // ---- Standard GLM, GLM and design-matrix files, t-maps, project loading (document/stored) -------
    double* betaMaps = nullptr;
    float* glmValues = nullptr;
    float** inverseDesign = nullptr;
    int glmNrOfPredictors = 0;
    int glmNrOfTimePoints = 0;
    int glmNrOfStudies = 0;
    bool glmHeaderFlag1 = false;
    bool glmHeaderFlag2 = false;
    int glmFileVersion = 2;
    bool serialCorrelationCorrected = false;
    float meanAR1Before = -2.0f;
    float meanAR1After = -2.0f;
    bool meanAR1BeforeValid = false;
    bool meanAR1AfterValid = false;
    QVector<int> glmStudyNrOfTimePoints;
    short glmResolution = 0;
    int vtcBoundingBox[6] = {57, 231, 52, 172, 59, 197};
    bool glmExtraFlag = false;
    QString glmExtraText;
    int glmExtraNumber = -1;
    QString loadedGLMFile;
    // Multi-study and multi-run designs.
    int NrOfStudies = 0;
    QStringList mdmDataFiles;
    QStringList mdmDesignFiles;
    QStringList mdmPredictorNames;
    bool SeparatePredictors = false;
    bool zTransformation = false;
    int vtcResolution = 0;
    QVector<int> mdmNrOfVolumes;
    QStringList mdmStudyPrefixes;
    QVector<int> mdmVTCHeaderSizes;
    QStringList mdmDesignPredictorNames;
    QVector<int> mdmStudySubject;
    int mdmNrOfSubjects = 0;
    int mdmNrOfDesignPredictorNames = 0;
    std::vector<MultiRunCondition> multiRunConditions; // multiRunNrOfConditions records, the baseline first
    int multiRunNrOfPredictors = 0;
    int multiRunNrOfDataPoints = 0;
    std::vector<float> multiRunDesign; // predictor-major: predictor p at volume t at p * multiRunNrOfDataPoints + t
    QStringList multiRunPredictorNames;
    int multiRunNrOfConditions = 0;
    std::vector<MultiRunMsecEvent> multiRunMsecEvents; // of the run whose design is being made

    // Multi-run analysis (document/stored/QtMendrelDocMultiRun.cpp), on the first run's project: one
    // design file per run listed by the main window's multi-run settings ("<merge>_run-N.rtc") with
    // the union of the runs' conditions, the study list and its ".mdm" file. False, with a message,
    // when a run cannot be read; the main window's mergeFMRFiles are the runs' projects.
    bool createMultiRunDesign();
    bool addStudyAndDesignMatrix(const QString& dataFile, const QString& designFile);
    void saveMDMFile(const QString& fileName);
    // The combined design of the study list into designMatrix; false after a message.
    bool readMultiStudyDesign();
    // Fits the combined design to the studies' stored slice time courses and saves the GLM under
    // glmFileName; Abort (with showProgress) leaves no GLM values and writes no file.
    void computeMultiRunGLM(bool showProgress);
    // The t map of contrast currentContrast (the conjunction of all with conjunctionAnalysis) into
    // map slot `slot` of mapValues, from the fitted GLM values.
    void computeContrastMapVoxelwise(int slot);

    // Fits the whole run to the full design into glmValues, designMatrix and inverseDesign, with a
    // progress dialog; Abort leaves no GLM values and the previous design copies.
    void computeGLM();
    // t maps of the selected contrasts into mapValues (reallocated for them); no maps without a
    // fitted GLM or while a contrast's name starts with "SVM".
    void computeContrastMaps();
    // The fitted GLM as the FMR path with ".glm" and its design in the current folder as the FMR
    // name with "_WithConfounds_run-1.rtc"; nothing is written without a fitted GLM.
    void saveGLMAndDesignMatrix();
    void saveGLM(const QString& fileName);
    // False when the file was refused, with a message (none for a format it does not know): a file
    // that cannot be opened leaves the GLM held, any other refusal leaves none.
    bool loadGLM(const QString& fileName);
    void saveDesignMatrixFile(const QString& fileName);
    void saveMultiRunDesignMatrixFile(const QString& fileName);
    // Reads fmrFilePath with its protocol, stored volumes and in-plane anatomy. False, with a
    // message and the document unchanged, when the project cannot be read or its slices differ
    // from the prepared volume store; false with the reader's message also when a reloaded run's
    // stored volumes cannot be read.
    bool loadFMRProject(bool allocateStore, bool readStoredVolumes);

    // ---- Maps, overlays, slice images and slice views (document/run, views) -------------------------
    float* mapValues = nullptr; // Threshold and ClusterSizePixels: DocumentRunSettings
    float upperThreshold = 8.0f;
    int* clusterSizeImages[maxClusterSizeSlices] = {};
    int mapType = 0;
    int nrOfMapsAvailable = 0;
    int NrOfMaps = 0;
    bool mapShown[4] = {false, false, false, false};
    int mapNrOfSlices = 0;
    int mapDF1 = 0;
    int mapDF2 = 0;
    bool shownInSurfaceView = false;
    QString shownMapNames[4] = {QStringLiteral("<untitled>"), QStringLiteral("<untitled>"),
                                QStringLiteral("<untitled>"), QStringLiteral("<untitled>")};
    QVector<QImage> slicePixmaps; // slice images; only widgets make pixmaps
    QVector<QImage> inplanePixmaps;
    int displayContrast = 50;
    int displayBrightness = 50;
    float lutColorFactor[3] = {1.0f, 1.0f, 1.0f};
    int lutContrastAngle = 45;
    int lutBrightness = 0;
    unsigned char greyLUT[3][216] = {};
    unsigned char mapColorRamp[3][20] = {};
    QString mapName = QStringLiteral("<untitled>");
    QString displayName;
    float vmrHeaderValue = 0.0f;
    QtMendrelView* view = nullptr;
    // Working state of the views.
    int pickedVoxelIndex = -1;
    bool viewDisplayFlag1 = true;
    bool viewDisplayFlag2 = true;

    // Slice views: mosaic position and zoom, anatomical cursor, overlay switches.
    // ShowAMRFile marks valid slice images; NrOfColumns x NrOfRows is the mosaic's tile grid.
    int firstMosaicSlice = 0; // the slice in the first tile
    int zoomedSlice = -1;     // the slice shown alone after an Alt-click, -1 for the mosaic
    int savedNrOfColumns = 1; // the mosaic grid while a slice is zoomed
    int savedNrOfRows = 1;
    int mosaicForwardStep = 1; // slices per forward key in the zoom
    int mosaicBackStep = 1;
    bool significanceColorCoding = true; // false: the overlap colours of multi-map coding
    float cursorX = 128.0f;              // anatomical cursor in voxels
    float cursorY = 128.0f;
    float cursorZ = 128.0f;
    bool showCursor = true;
    bool showPlaneLabels = true;
    bool showTileGrooves = true;
    unsigned int cursorArmLength = 256; // voxels
    int cursorGap = 10;                 // pixels left free around the cursor
    int cursorPenWidth = 1;

    // Map overlays: selectContrastMaps chooses the shown maps (at most four, from contrastUsable
    // during a run, else contrastSelected) and their combination colours; updateMapOverlays then
    // normalises the thresholds, sets each shown map's sign mode and rebuilds clusterSizeImages. The
    // images and the labelling tables are kept from one update to the next while the slice size
    // stays; no more maps are read than mapValues holds (nrOfUsableContrasts).
    int mapDisplayMode[4] = {0, 0, 0, 0}; // per map of mapValues: 1 positive, 2 negative, 3 both signs
    long long clusterSizeImagePixels = 0; // ints in each image of clusterSizeImages
    void selectContrastMaps();
    void updateMapOverlays();
    // Grey slice images; entries are replaced, the lists keep the length their callers gave them.
    void createSlicePixmaps();
    void createVolumeSlicePixmaps(int volume);
    void createInplaneSlicePixmaps();
    // The windowed display copy of firstVolume into target, and its slice images.
    void applyContrastBrightness(int contrast, int brightness, unsigned short* target);
    struct OverlayWorkspace;
    struct OverlayWorkspaceRelease {
        static void cleanup(OverlayWorkspace* workspace);
    };
    QScopedPointer<OverlayWorkspace, OverlayWorkspaceRelease> overlayWorkspace;

    // ---- ROIs, plots, ROI files and end-of-run save (document/outputs, document/run) ----------------
    QList<TimeCoursePlotDlg*> roiPlots;
    int NrOfROIs = 0;
    TimeCoursePlotDlg* responsePlot = nullptr;
    float maxPSC[3] = {2.0f, 2.0f, 2.0f};
    unsigned short** sliceCache = nullptr;
    int sliceCacheSlice = -1;
    int sliceCacheCount = 0;
    QString sliceCacheRun;       // the project whose slice the cache holds
    QVector<int> multiRunVoxels; // triples: column, row, slice
    int multiRunNrOfVoxels = 0;
    int multiRunVoxelListSet = 0;
    float* runTimeCourse = nullptr;
    int runTimeCourseLength = 0; // values in runTimeCourse
    // Another run's ROI time course (document/outputs/QtMendrelDocRunTimeCourses.cpp): the ROI's
    // voxels on its own slice, then their mean in the run given by its project file. False, after a
    // message, when the run does not fit this document or its slice time courses cannot be read.
    void setRunROIVoxels(TimeCoursePlotDlg* roi);
    bool computeRunROITimeCourse(const QString& fmrFile);
    void freeSliceCache();
    // Event-related averaging of a ROI plot (owner) around the onsets of the protocol's conditions
    // (the multi-run conditions of every run in a multi-run analysis) into its averaging plot.
    bool prepareEventRelatedAveraging(TimeCoursePlotDlg* owner);
    bool computeEventRelatedAverages(TimeCoursePlotDlg* owner, TimeCoursePlotDlg* roi, int& largestPointCount);
    // The ROI's mean time course as stored samples, for the volumes acquired so far.
    void copyROITimeCourse(TimeCoursePlotDlg* roi, float* values);
    QString multiRunProtocolFileName;

    bool secondLevelVectorReady = false; // volumeLevels2 is filled

    // The per-volume files of volume currentTimePoint (the main window's). The ERT and BTC files
    // are created with their header by the first block of this document's run and appended to
    // afterwards, so a file left by an earlier run is never continued.
    bool ertFileStarted = false;
    bool btcFileStarted = false;
    // The ROI lists of the ERT and BTC blocks, made at the first block and kept (cleared, with their
    // capacity) for the next volume's; released with the document.
    struct RoiLogLists;
    struct RoiLogListsRelease {
        static void cleanup(RoiLogLists* lists);
    };
    QScopedPointer<RoiLogLists, RoiLogListsRelease> roiLogLists;
    void writeROITimePointFile();
    void writeERTTimePoint();
    void writeBTCTimePoint();
    // An empty name means the FMR path with ".roi" (or "Selected.roi"). Loading appends the ROIs.
    void saveROIs(const QString& fileName);
    void loadROIs(const QString& fileName);
    // The FMR path with ".ctr"; nothing is written without contrasts. Loading replaces the
    // contrasts (none are left after a refused file) and keeps the contrast values' names and colours.
    void saveContrasts();
    void loadContrasts(const QString& fileName);
    void saveAMRFile(bool inplane);
    void readAMRFile(const QString& path, bool inplane);
    // On the functional document: the ROIs into the anatomical document's functionalVolume3D.
    void create3DFunctionalVolume();
    // On the anatomical document: the main window's VOIs as ROIs of the functional document.
    void createROIsFromVOIs();
    // Stores the finished run in all its files, under a progress dialog.
    void saveAnalyzedData();

    // The response plot (third plot pane) and the motion-parameter plot (second pane with a
    // response plot, else third); created once per document by their callers.
    void createResponsePlot();
    void createMotionParametersPlot();

    // ---- Anatomical document and shared data files: FMR, STC, maps, VMR, POS, TRF, TAL (document/files) ----
    unsigned char* vmrVolume = nullptr;
    unsigned char* inplaneVMRVolume = nullptr;
    unsigned char* intraSessionVMRVolume = nullptr;
    unsigned char* acpcVMRVolume = nullptr;
    unsigned char* talairachVMRVolume = nullptr;
    int DimZ = 0;
    unsigned char* functionalVolume3D = nullptr;
    int talairachLandmarks[8][3] = {{128, 128, 128}, {151, 128, 128}, {58, 128, 128},  {230, 128, 128},
                                    {128, 54, 128},  {128, 170, 128}, {128, 128, 196}, {128, 128, 60}};
    int talairachPointsDefault[8][3] = {{128, 128, 128}, {151, 128, 128}, {58, 128, 128},  {230, 128, 128},
                                        {128, 54, 128},  {128, 170, 128}, {128, 128, 196}, {128, 128, 60}};

    // The leading part of another run's project header (the run ROI of another run of the session),
    // filled by readFMRHeader; the STC readers of that run use it.
    ReferenceFMRInfo referenceFMRInfo;
    // The anatomical document's own slab; its functional slab is the position block above.
    SlicePositionInfo vmrSlicePositions;
    int vmrPadOffset[3] = {0, 0, 0}; // where a smaller intra-session volume lies in the 256 cube
    bool vmrLeadingZeroForm = false; // the last EPI or in-plane VMR loaded had the leading-zero form
    QByteArray vmrSecondBlock;       // second block of that form when written; zeros unless it fits
    C3dMatrix registrationMatrix;    // the anatomical coregistration's result
    bool saveFMRFile();
    bool readFMRHeader(const QString& path);
    void saveSTCFile(class Progress* progress, int firstValue, int lastValue);
    // Every failure ends the process, except in a reloaded run: a critical box and false.
    bool readSTCFile();
    void readVolumeFromSTCFile(int volumeIndex, const QString& fmrPath);
    void readSliceSTCFile(int sliceNumber, const QString& fmrPath);
    void readSliceSTCFileAt(const QString& pathPrefix, int sliceNumber, int firstSlot, int count);
    void saveMapsFile(bool svmWeights);
    void saveFirstVolume();
    // False, after a critical box, when the stored image is missing or too short.
    bool loadFirstVolume();
    bool readFirstVolumeFile(const QString& path, int slices, int rows, int columns);
    void loadIntraSessionVMR();
    void loadACPCVMR();
    void loadTalairachVMR();
    void loadVMRIntoCube(const QString& path);
    void loadAnalyzeSessionVolume(const QString& path);
    bool loadVMRToBuffer(const QString& path, bool inplane);
    void saveVMRFile(const QString& path, bool inplane);
    void loadEPIAndInplaneVMRs();
    void saveEPIAndInplaneVMRs();
    void createEPIVMR(bool fromSecondVolume);
    void createInplaneVMR();
    bool readPOSFile(const QString& path);
    bool readVMRPosFile();
    bool computeCoordinateSystems();
    bool setupFMRVMRAlignment();
    bool readACPCTransformationFile();
    bool saveVMRTransformationFile();
    bool readTalairachFile();
    // aborted (when given): whether the user stopped the alignment.
    bool coregisterVMRToVMR(bool* aborted = nullptr);
    void resampleVMRWithViewMatrix();

    // ---- Run preparation and the real-time loop (document/run) --------------------------------------
    // Makes a freshly constructed functional document ready for the loop: settings, protocol source,
    // anatomy, volume store, first volume, header geometry, motion-correction target, slice images,
    // file numbering and plug-in maps. False: no run takes place (a message has been shown where due).
    bool prepareRealTimeAnalysis();
    // Processes the run's volumes as the scanner writes them, until the last volume, a stop request or
    // a time-out, and stores the run.
    void runRealTimeLoop();

Q_SIGNALS:
    void documentChanged();
};

// The document constructed last (and the one a voxel-wise refit works on).
extern QtMendrelDoc* currentDocument;
