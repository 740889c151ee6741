#pragma once
// The document of one data set: the functional run (documentType ".fmr") or the anatomy (".vmr").
// It holds the run's volumes, protocol, predictors, GLM state, maps, contrasts and ROI windows.
// Its operations are thin: they call the logic of the lower folders with these members as
// arguments. The implementation is split by concern into QtMendrelDoc*.cpp files; each section
// below names the concern whose file defines its operations.

#include "ContrastSet.h"
#include "SlicePositionInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QtMendrelView;
class TimeCoursePlotDlg;

// A plain class, not a QObject: its repetition time keeps the name tr.
class QtMendrelDoc {
public:
    QtMendrelDoc();
    ~QtMendrelDoc();
    QtMendrelDoc(const QtMendrelDoc&) = delete;
    QtMendrelDoc& operator=(const QtMendrelDoc&) = delete;

    // ---- Identity, files and folders -------------------------------------------------------------
    QString documentType = QStringLiteral(".fmr");
    QString targetFolder;     // ends in '/'
    QString fmrFileName;      // ProjectName, ".fmr" added when it has no suffix
    QString fmrFilePath;      // targetFolder + fmrFileName
    QString slicePrefix = QStringLiteral("realtime_slice-");
    QString amrFileName = QStringLiteral("<none>");
    bool showAMRFile = false;
    QString firstDataSourceFile;
    int nrOfLinkedProtocols = 0;
    bool reloadMode = false;

    // Scanner file names (filled by the settings reader).
    QString watchFolder;
    QStringList watchFolderList;
    QString dataType;
    int timeOutMs = 30000;
    QString dicomFirstFileName;
    QString dicomNameDelimiter;
    QString dicomNameExtension;
    int dicomFirstVolumeNr = 0;
    int dicomFirstImageNr = 0;
    int mosaicResolutionX = 0;
    int mosaicResolutionY = 0;
    bool siemensMosaicSequence = false;
    bool siemensFixedRunNumber = false;
    int siemensMosaicResolution = 0;
    int geSeriesNr = 0;
    int firstImageNr = 0;
    QString geStanfordPrefix;
    QString analyzePrefix;
    int imageTransformation = 0;
    QString recFileName;
    QString twoDSeqFileName;
    QString inplaneFolder;
    QString inplaneDataType;
    QString inplaneFirstFileName;
    int inplaneColumns = 0;
    int inplaneRows = 0;
    QString geMRPrefix;
    int geMRFirstNr = 0;

    // ---- Dimensions and timing -------------------------------------------------------------------
    int nrOfColumns = 0;
    int nrOfRows = 0;
    int nrOfSlices = 0;
    int nrOfVolumes = 0; // NrOfVolumes - NrOfVolumesToSkip
    int nrOfVolumesToSkip = 2;
    float tr = 2000.0f; // ms
    float interSliceTime = 0.0f;
    float te = 0.0f;
    bool timeResolutionVerified = false;
    float voxelSize[4] = {3.0f, 3.0f, 3.0f, 0.0f}; // pixel height, pixel width, slice thickness, slice gap (mm)
    float sliceDistance = 3.0f;                    // thickness + gap
    bool voxelResolutionVerified = false;
    float fovRows = 0.0f;
    float fovCols = 0.0f;
    int sliceAcquisitionOrder = 1; // 1 ascending, 2 descending, 3 interleaved, 5 interleaved (even count)
    bool sliceAcquisitionOrderVerified = false;
    bool radiologicalConvention = true;

    // ---- Volume data -----------------------------------------------------------------------------
    // nrOfVolumes pointers, each to nrOfSlices x nrOfRows x nrOfColumns samples,
    // sample (x, y, z) at (z * nrOfRows + y) * nrOfColumns + x.
    uint16_t** volumes = nullptr;
    uint16_t** referenceSliceTimeCourses = nullptr;
    int referenceSliceNr = -1;
    uint16_t** runSliceTimeCourses = nullptr;
    uint8_t* functionalVolume3D = nullptr;

    // ---- Slice geometry --------------------------------------------------------------------------
    SlicePositionInfo slicePositions;
    bool flipSliceOrder = true;
    bool overlayInplaneData = false;
    int overlayOnVMRMode = 0;
    int leftRightConventionFlag = 1;
    QtMendrelView* view = nullptr;
    int layoutNColumns = 0;
    int layoutNRows = 0;
    int layoutZoomLevel = 1;
    int enlargedSliceIndex = -1;
    int layoutNColumnsBeforeEnlarge = 0;
    int layoutNRowsBeforeEnlarge = 0;

    // ---- Protocol, predictors and design ---------------------------------------------------------
    int timeOfLastScan = 0; // ms, raised by the condition streams, never lowered
    bool showMotionCorrectionPlots = false;
    float** predictors = nullptr; // nrOfPredictors arrays of nrOfVolumes values
    int nrOfTaskPredictors = 0;
    int nrOfConfoundPredictors = 0;
    int nrOfPredictors = 0;
    std::vector<float> rtpOnsetValues;
    std::vector<int> predictorFirstOnsets;
    std::vector<int> onsetChangeList;
    int nrOfOnsetChanges = 0;
    float hrfParameters[7] = {6.0f, 16.0f, 1.0f, 1.0f, 6.0f, 0.0f, 32.0f};
    int hrfFineSampling = 1;
    std::vector<int> levelPerVolume;
    std::vector<int> secondLevelPerVolume;
    int nrOfLevelsPerCondition = 1;
    bool levelVectorReady = false;
    bool secondLevelVectorReady = false;
    ContrastSet contrasts;

    // ---- ROIs and maps ---------------------------------------------------------------------------
    QList<TimeCoursePlotDlg*> roiPlots;
    int nrOfROIs = 0;
    QString multiRunProtocolFileName;
    int runROINrOfVolumes = 0;
    float runROITR = 0.0f;
    std::vector<float> runROITimeCourse;
    std::vector<int> runROIVoxels; // triples: column, row, slice
    int nrOfRunROIVoxels = 0;
    bool runROIVoxelsSet = false;
    float* maps = nullptr; // nrOfMaps x nrOfSlices x nrOfRows x nrOfColumns
    int nrOfMaps = 0;
    int mapType = 1;
    float vmrHeaderValue = 0.0f;
    float lowerMapThreshold = 3.4f;
    float upperMapThreshold = 8.0f;
    int clusterSizeThreshold = 0;
    QString mapName = QStringLiteral("<untitled>");
    QString displayName;

    // ---- Scanner input: volume buffers, readers, motion correction, smoothing (src/scanner) --------

    // ---- Protocols: protocol tables, PRT, TDAT and real-time protocol streams (src/protocol) -------

    // ---- Shared data files: FMR, STC, maps, VMR, POS, TRF, TAL (src/core/formats) ----------------

    // ---- ROI windows and plots (src/plots) -------------------------------------------------------

    // ---- Document lifecycle, grey table, colour ramp, intensity mask (src/realtime) --------------

    // ---- Run preparation, real-time loop, GLM, contrasts, run outputs (src/realtime) -------------

    // ---- Helpers ---------------------------------------------------------------------------------
    // The path's file name alone when its folder is the current directory.
    static QString stripCurrentDirectory(const QString& path);
};

// The document constructed last (and the one a voxel-wise refit works on).
extern QtMendrelDoc* currentDocument;
