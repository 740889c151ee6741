#pragma once
// The document of one data set: the functional run (projectType ".fmr") or the anatomy (".vmr").
// It has no accessors: every part of the program reads and writes its members directly, and the
// names of the members that plug-ins read are part of the plug-in contract. Its operations are
// thin: they call the logic of the lower folders with these members as arguments. The
// implementation is split by concern into QtMendrelDoc*.cpp files, each in the folder of its
// concern; each section below names it.

#include "SvdLeastSquares.h"

#include <QFile>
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

class QtMendrelDoc : public QObject, public ReducedDesignMatrices {
    Q_OBJECT

public:
    QtMendrelDoc();
    ~QtMendrelDoc() override;
    QtMendrelDoc(const QtMendrelDoc&) = delete;
    QtMendrelDoc& operator=(const QtMendrelDoc&) = delete;

    static constexpr int maxPredictors = 50;
    static constexpr int maxClusterSizeSlices = 256;

    // ---- Project and files -----------------------------------------------------------------------
    QString projectType; // ".fmr" or ".vmr"
    QString fmrFilePath = QStringLiteral("realtime.fmr");
    QString fmrFileName;
    QString TargetFolder; // ends in '/'
    QString Prefix = QStringLiteral("realtime_slice-");
    QString LoadAMRFile = QStringLiteral("<none>");
    bool ShowAMRFile = false;
    QString FirstDataSourceFile;
    int fmrFileVersion = 0;
    QString glmFileName = QStringLiteral("ksr.glm");
    bool reloadingStoredRun = false;

    // ---- Dimensions and timing -------------------------------------------------------------------
    int ResolutionX = 0; // columns of a slice
    int ResolutionY = 0; // rows of a slice
    int NrOfSlices = 16;
    int NrOfVolumes = 1;        // volumes of the run held in the document
    int scannerNrOfVolumes = 2; // volumes the scanner delivers, skipped ones included
    int NrOfSkippedVolumes = 2;
    int nrOfSliceImages = 0;
    float TR = 3000.0f; // ms
    float InterSliceTime = 100.0f;
    float TE = 0.0f;
    bool TimeResolutionVerified = true;
    int SliceAcquisitionOrder = 0;
    bool SliceAcquisitionOrderVerified = false;
    int timeOutMs = 0;
    int currentVolume = 0;
    int volumeStepForward = 1;
    int volumeStepBackward = 1;
    int NrOfColumns = 1; // mosaic view layout
    int NrOfRows = 1;
    int LayoutZoomLevel = 0;
    QTime runClock;

    // ---- Geometry --------------------------------------------------------------------------------
    float InplaneResolutionX = 3.0f;
    float InplaneResolutionY = 3.0f;
    float SliceThickness = 3.0f;
    float SliceGap = 0.0f;
    float sliceDistance = 3.0f;
    bool VoxelResolutionVerified = true;
    float defaultFoVRows = 64.0f;
    float defaultFoVCols = 64.0f;
    float slice1Center[3] = {0, 0, 0};
    float sliceNCenter[3] = {0, 0, 0};
    float rowDirection[3] = {0, 0, 0};
    float columnDirection[3] = {0, 0, 0};
    // The FMR position block.
    int PosInfosVerified = 0;
    int CoordinateSystem = 0;
    float Slice1Center[3] = {0, 0, 0};
    float SliceNCenter[3] = {0, 0, 0};
    float RowDir[3] = {0, 0, 0};
    float ColDir[3] = {0, 0, 0};
    int NRows = 0;
    int NCols = 0;
    float FoVRows = 0.0f;
    float FoVCols = 0.0f;
    float posSliceThickness = 0.0f;
    float GapThickness = 0.0f;
    int positionsFromHeader = 0;
    bool radiologicalConvention = true;
    int FlipSliceOrderInVolumeView = 1;

    // ---- Scanner input, copied from the run settings ---------------------------------------------
    QString DataType;
    QString WatchFolder;
    QString currentWatchFolder;
    QString runWatchFolder;
    int nrOfWatchFolders = 0;
    QStringList watchFolders;
    bool SiemensMosaicSequence = false;
    bool SiemensFixedRunNumber = false;
    int SiemensMosaicResolution = 0;
    int MosaicResolutionX = 0;
    int MosaicResolutionY = 0;
    int mosaicFilesPerVolume = 1;
    int mosaicImagesPerFile = 16;
    int filePatientNr = 0;
    int fileRunNr = 0;
    int GEFirstImageNr = 0;
    int GESeriesNr = 0;
    int hdxtSeriesNr = 0;
    QString hdxtFirstSliceFile;
    QString hdxtLastSliceFile;
    QStringList expectedGEIFiles;
    QString PFileHeader;
    QString pFilePath;
    int SliceTimeLooping = 0;
    QString philipsRECFile;
    QString analyzeFirstFileName;
    QString analyzeFilePrefix;
    QString philipsAnalyzeFirstFileName;
    int ImageTransformation = 1;
    QString dicomFirstFileName;
    QString DicomNameDelimiter;
    QString DicomNameExtension;
    int DicomFirstVolumeNr = 0;
    int DicomFirstImageNr = 0;
    QString seq2dseqFile;
    bool OverlayInplaneData = false;
    QString OverlayInplaneFolder;
    QString OverlayInplaneDataType;
    QString OverlayInplaneFirstFileName;
    int OverlayInplaneMatrixSizeX = 0;
    int OverlayInplaneMatrixSizeY = 0;
    QString inplaneGEMRPrefix;
    int inplaneGEMRFirstNumber = 0;
    int OverlayOnVMRMode = 0;
    bool MotionCorrection = false;
    bool SpatialGaussianSmoothing = false;
    float SpatialSmoothingFWHM = 4.0f;
    bool MergeAverageTimeCourse = true;
    bool MergeSeparatePredictors = true;

    // ---- Volumes and buffers (each sample (x, y, z) at (z * ResolutionY + y) * ResolutionX + x) ---
    unsigned short** volumeData = nullptr; // NrOfVolumes volumes
    unsigned short* firstVolume = nullptr;
    unsigned short* secondVolume = nullptr;
    unsigned short* motionCorrectionTarget = nullptr;
    short** sliceTimeCourse = nullptr;
    unsigned char* intensityMask = nullptr;
    unsigned short intensityThreshold = 100;
    unsigned short volumeMin = 0;
    unsigned short volumeMax = 0;
    float volumeMean = 0.0f;
    int intensityMin = 0;
    int intensityMax = 0;
    float* pluginMaps = nullptr;
    int nrOfPluginMaps = 0;

    // ---- Motion correction -----------------------------------------------------------------------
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

    // ---- Protocol and condition stream -----------------------------------------------------------
    QString ProtocolFile;
    QString TDatFile;
    QString RealTimeProtocol;
    int NrOfLinkedProtocols = 1;
    int NrOfConditions = 0;
    int ResolutionOfTime = 1; // 1 volumes, else milliseconds
    ProtocolCondition* conditions = nullptr;
    int NrOfResponseConditions = 0;
    ProtocolCondition* responseConditions = nullptr;
    bool hasResponseConditions = false;
    int analysisNrOfConditions = 0;
    ProtocolCondition* analysisConditions = nullptr;
    QString Experiment = QStringLiteral("<untitled>");
    int TimeCourseThick = 3;
    int TimeCourseColor[3] = {255, 255, 255};
    int ReferenceFuncThick = 3;
    int ReferenceFuncColor[3] = {0, 0, 80};
    int BackgroundColor[3] = {0, 0, 0};
    int TextColor[3] = {255, 255, 255};
    FILE* tdatFile = nullptr;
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
    bool showMotionCorrectionPlots = false;
    // Working state of the event-file reader.
    bool tdatFirstEvent = true;
    int tdatTimeOrigin = 0;
    int tdatOpenCondition = -1;

    // ---- Predictors and design -------------------------------------------------------------------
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

    // ---- GLM state -------------------------------------------------------------------------------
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
    ProtocolCondition* multiRunConditions = nullptr;
    int multiRunNrOfPredictors = 0;
    int multiRunNrOfDataPoints = 0;
    float** multiRunDesign = nullptr;
    QStringList multiRunPredictorNames;
    int multiRunNrOfConditions = 0;

    // ---- Contrasts -------------------------------------------------------------------------------
    int NrOfContrasts = 0;
    QStringList ContrastNames;
    QVector<int> contrastValues; // NrOfContrasts x NrOfValues, contrast after contrast
    QVector<int> contrastWeights;
    int NrOfValues = 0;
    QStringList contrastValueNames;
    QVector<int> valueColorR, valueColorG, valueColorB;
    QVector<int> contrastSelected; // 0 not shown, 1 positive, 2 negative, 3 both
    QVector<int> contrastUsable;
    int nrOfUsableContrasts = 0;
    QVector<int> contrastColorR, contrastColorG, contrastColorB;
    bool conjunctionAnalysis = false;
    bool contrastsChangedDuringRun = false;
    int currentContrast = -1;
    QVector<int> contrastMapSlot;

    // ---- Maps and display ------------------------------------------------------------------------
    float* mapValues = nullptr;
    float Threshold = 3.4f;
    float upperThreshold = 8.0f;
    int ClusterSizePixels = 6;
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
    bool showMaps = true;
    QVector<QPixmap> slicePixmaps;
    QVector<QPixmap> inplanePixmaps;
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
    // Working state of the views.
    int pickedVoxelIndex = -1;
    bool viewDisplayFlag1 = true;
    bool viewDisplayFlag2 = true;

    // ---- ROIs and plots --------------------------------------------------------------------------
    QList<TimeCoursePlotDlg*> roiPlots;
    int NrOfROIs = 0;
    TimeCoursePlotDlg* responsePlot = nullptr;
    float maxPSC[3] = {2.0f, 2.0f, 2.0f};
    QtMendrelView* view = nullptr;
    // The run ROI of another run of the session.
    int headerNrOfVolumes = 0;
    int headerNrOfSlices = 0;
    int headerResolutionX = 0;
    int headerResolutionY = 0;
    float headerTR = 0.0f;
    QString headerFMRFile;
    QString headerPrefix;
    QString headerProtocolFile;
    unsigned short** sliceCache = nullptr;
    int sliceCacheSlice = -1;
    int sliceCacheCount = 0;
    int sliceCacheRun = 0;
    QVector<int> multiRunVoxels; // triples: column, row, slice
    int multiRunNrOfVoxels = 0;
    int multiRunVoxelListSet = 0;
    float* runTimeCourse = nullptr;
    QString multiRunProtocolFileName;

    // ---- Anatomical document ---------------------------------------------------------------------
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

    // ---- Slice scan-time correction and temporal filtering ---------------------------------------
    bool ascendingSliceSampling = false;
    bool interleavedSliceSampling = true;
    bool descendingSliceSampling = false;
    bool interleavedFromSecondSlice = false;
    bool sincInterpolation = false;
    bool cubicSplineInterpolation = false;
    int highPassCycles = 2;
    float highPassCyclesValue = 0.0f;

    // ---- Scanner input: volume buffers, readers, motion correction, smoothing (src/scanner) --------

    // ---- Protocols: PRT, TDAT and real-time protocol streams (src/protocol) ------------------------

    // ---- Shared data files: FMR, STC, maps, VMR, POS, TRF, TAL (src/core/formats) ----------------

    // ---- ROI windows and plots (src/plots) -------------------------------------------------------

    // ---- Document lifecycle: look-up tables, volume store, intensity mask (src/realtime) ---------

    // ---- Run preparation, real-time loop, GLM, contrasts, run outputs (src/realtime) -------------

    // ---- Helpers ---------------------------------------------------------------------------------
    // The path's file name alone when its folder is the current directory.
    static QString stripCurrentDirectory(const QString& path);

Q_SIGNALS:
    void documentChanged();
};

// The document constructed last (and the one a voxel-wise refit works on).
extern QtMendrelDoc* currentDocument;
