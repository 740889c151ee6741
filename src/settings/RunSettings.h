#pragma once
// The values of a run settings file (".ksr") and of a multi-run settings file (".mksr"): the one
// record of a run's settings. The main window derives from it, so each field is also the window's
// member of that name; most are named after their key. The defaults are the window's construction
// values.

#include "scanner/ScannerDataTypes.h"

#include <QDir>
#include <QString>
#include <QStringList>

struct RunSettings {
    // General block.
    int FileVersion = 1;
    bool multiRun = false; // MergeType 1 or more
    QString title;
    QString ParadigmHelpFile;
    QString IFISfMRIAnalysisTests = QStringLiteral("tdat");
    QString IFISfMRIAnalysisOptions = QStringLiteral("tdat");

    // Multi-run settings file.
    QString mergeTargetFolder;
    QString multiRunProjectName;
    QString multiRunGLMBase; // mergeTargetFolder + multiRunProjectName
    QStringList mergeFiles;
    int nrOfMergeFiles = 0;

    // Scanner input.
    int dataByteOrder = 1; // 1 little-endian, 2 big-endian (RawDataBigEndian: 2 when the file says 1)
    bool ShowGODlgAfterPreparation = false;
    QString WatchFolder;
    QString TargetFolder;
    QString DataType = QStringLiteral("GE_I");
    int SiemensPatientID = 1;
    int SiemensFirstStudyNr = 1;
    int firstImageNr = 1; // SiemensFirstImageNr or GEFirstImageNr
    int GESeriesNr = 1;
    QString PFileHeader;
    int SliceTimeLooping = 1;
    // FirstFileName and DicomNameDelimiter of each data type's block (a type without the key keeps
    // an empty text); each type keeps its own, so that switching the type in the editor loses nothing.
    ScannerDataTypeTexts firstFileNames{&ScannerDataTypeRow::firstFileName};
    ScannerDataTypeTexts nameDelimiters{&ScannerDataTypeRow::nameDelimiter};
    QString DicomNameExtension = QStringLiteral("dcm");
    int DicomFirstVolumeNr = 1;
    int DicomFirstImageNr = 1;
    int InplaneFoVX = 220;
    int InplaneFoVY = 220;
    float SliceThickness = 4.0f;
    float GapThickness = 1.0f;
    int ImageTransformation = 2;
    int timeOutMs = 10000; // TimeOutSeconds x 1000
    int MatrixSizeX = 64;
    int MatrixSizeY = 64;
    int MosaicResolutionX = 384;
    int MosaicResolutionY = 384;
    bool SiemensMosaicSequence = false;
    int SiemensMosaicResolution = 384;
    bool SiemensFixedRunNumber = false;

    // Run.
    int NrOfVolumes = 100; // acquired, skipped ones included
    int NrOfVolumesToSkip = 2;
    int NrOfSlices = 25;
    QString SlicePrefix = QStringLiteral("untitled-");
    QString ProjectName = QStringLiteral("untitled");
    float TR = 2000.0f;
    float InterSliceTime = 80.0f;
    QString ROIColorsFile;
    int MultiSliceROISelection = 1;
    float Threshold = 3.0f;
    int ClusterSizePixels = 4;
    int NrOfColumns = 5;
    int NrOfRows = 5;
    bool forceTRDelay = false;

    // Protocol and analysis.
    QString TDatFile;
    QString StimulationProtocol = QStringLiteral("untitled.prt");
    QString RealTimeProtocol;
    QString ContrastFile;
    int AutoContrastGenerationLevel = 2;
    int DriftConfoundPredictors = 1;
    bool MotionCorrection = true;
    bool SpatialGaussianSmoothing = false;
    float SpatialSmoothingFWHM = 4.0f;

    // Overlays.
    bool OverlayInplaneData = false;
    QString OverlayInplaneFolder = QDir::homePath() + QLatin1Char('/');
    QString OverlayInplaneDataType = QStringLiteral("GE_I");
    QString OverlayInplaneFirstFileName = QStringLiteral("I.001");
    int OverlayInplaneMatrixSizeX = 256;
    int OverlayInplaneMatrixSizeY = 256;
    int FlipSliceOrderInVolumeView = 1;
    bool intraSessionMotionCorrection = false;
    QString IntraSessionMotionCorrectionFile;
    int OverlayOnVMRMode = 0;
    QString FMRVMRAlignVMRPosFile;
    QString IntraSessionVMRFile;
    QString FMRVMRAlignFMRPosFile;
    QString ACPCTransformationFile;
    QString ACPCVMRFile;
    QString TalairachCerebrumBorderFile;
    QString TalairachVMRFile;
    int OverlayOnSRFMode = 0;
    QString SRFFile; // SRFFileLH in mode 2
    QString SRFFileRH;
    QString FeedbackTargetFolder;

    // Derived by the reader.
    QString projectBaseName;   // ProjectName without folder and extension
    QString analyzeFilePrefix; // the two ANALYZE types: FirstFileName without its last 9 characters
    QString pFilePath;         // GE_STANFORD: the P-file
    QString dicomNamePrefix;   // DICOM types: FirstFileName without extension and number fields
    int dicomNumberWidth = -1; // zero-padded width of the image number, -1 when not padded
    QString inplaneGEMRPrefix;
    int inplaneGEMRFirstNumber = 0;
    // In-plane overlay: -1 no in-plane anatomy, 0 maps over functional data, 1 over in-plane anatomy
    // (the View menu switches it).
    int overlayTarget = -1;
    // VMR overlay: -1 only the EPI volume, 0 the EPI volume shown, 1 the anatomical VMR.
    int anatomicalViewContent = -1;
    int srfOverlayDisplay = -1;

    bool operator==(const RunSettings&) const = default;
};
