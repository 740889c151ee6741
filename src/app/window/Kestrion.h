#pragma once
// The main window: one object for the program's whole lifetime, reached through getMainWindow().
// It holds the run settings, the documents and views of the current run, the tool windows and
// the ROI display state. The implementation is split by concern into Kestrion*.cpp files.

#include "MainWindowAccess.h"
#include "VoiFile.h"

#include <QColor>
#include <QMainWindow>
#include <QMap>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QString>

class QtMendrelDoc;
class QtMendrelView;
class QtCOpenGLView;
class QTimer;
class QTextEdit;
class RenderArea;
class RealTimePlugin;
class NeurofeedbackDisplay;
class LetterDecoderDisplay;
class RealTimeClassifierControl;
class TimeCoursesContainer;

class Kestrion : public QMainWindow, public MainWindowServices {
    Q_OBJECT

public:
    explicit Kestrion(QWidget* parent = nullptr);
    ~Kestrion() override;

    // MainWindowServices
    QWidget* mainWidget() override { return this; }
    QString currentSettingsFilePath() const override { return settingsFilePath; }
    void stopStateTimerIfActive() override;
    const QPalette& dialogsPalette() const override { return dialogPalette; }

    // ---- Documents, views and windows ------------------------------------------------------------
    QtMendrelDoc* functionalDoc = nullptr;
    QtMendrelDoc* anatomicalDoc = nullptr;
    QtMendrelView* functionalView = nullptr;
    QtMendrelView* anatomicalView = nullptr;
    QtCOpenGLView* surfaceView = nullptr;
    RenderArea* timeCourseAreas[3] = {nullptr, nullptr, nullptr}; // "TimeCourse1".."TimeCourse3"
    RenderArea* betaPlotAreas[3] = {nullptr, nullptr, nullptr};   // "BetaPlot1".."BetaPlot3"
    TimeCoursesContainer* timeCoursesContainer = nullptr;

    // ---- Run state -------------------------------------------------------------------------------
    bool runActive = false; // a run, a multi-run analysis or a reload is in progress
    bool forceTRDelay = false;
    bool multiRun = false;
    int currentTimePoint = -1;
    int stopTimePoint = -1;
    int interruptedRunVolumeCount = -1; // volumes of a run that ended early, -1 when complete
    QTimer* stateTimer = nullptr;
    int stateTimerInterval = 1000;

    // ---- Real-time run: pacing, overlay background, per-volume outputs (src/realtime/run) --------
    int pacingShift = 0;                    // seconds subtracted from each volume's scheduled time (Shift+Up/Down)
    bool prepareAlignment = true;           // the run preparation sets up the FMR-VMR alignment itself
    bool mapsChanged = false;               // maps or thresholds changed since the views were last rebuilt
    int infoFontSize = 9;                   // point size of every info-pane text
    QTextEdit* infoPane = nullptr;          // "LogInfos", the rich-text info pane
    int functionalBackground = 0;           // maps drawn over the first (0) or the current (1) functional volume
    bool backToFirstVolume = false;         // the first-volume slice images must be rebuilt; the loop clears it
    bool overlayAfterPreprocessing = false; // current-volume images taken after motion correction/smoothing
    bool logROITimePointFiles = false;
    bool logROIVoxelTimeCourses = false;
    bool logROIBetas = false;
    bool bestVoxelSelection = false; // ROI values from the best-ranked voxels only
    int averagingType = 1;           // 1, or 3 for epoch-based event-related averaging
    QString preLoadedROIFile;        // ROI file loaded when the next run has its first volume
    bool voisPending = false;        // the VOIs become ROIs of the next run at its first volume
    int currentROI = 0;
    int recordButtonState = -1;
    // Records the state (0, 1, 2) of the Record button; 2 at the end of a run.
    void setRecordButtonState(int state);
    // Plug-ins: the created plug-in objects by library path, and the one that runs (empty: none).
    QMap<QString, RealTimePlugin*> plugins;
    QString currentPluginPath;
    int pluginMapCount = 0;
    bool showPluginMaps = false;
    // Tool windows the run loop serves each volume; null while closed.
    NeurofeedbackDisplay* neurofeedbackDlg = nullptr;
    LetterDecoderDisplay* boldDecoder = nullptr;
    RealTimeClassifierControl* realTimeSVMDlg = nullptr;
public Q_SLOTS:
    // Creates the neurofeedback window once (src/app/neurofeedback), later gives it the functional
    // document and shows it again.
    void slotShowNeurofeedbackDlg();

public:
    // ---- Run control (src/app) -------------------------------------------------------------------
    // The neighbouring-run buttons: 0 outline (no settings file of that run number), 1 filled.
    int nextButtonState = -1;
    int previousButtonState = -1;
    void setNextRunButtonState(int state);
    void setPreviousRunButtonState(int state);
    // Hides the plot areas, deletes the tool windows, the contrasts, the documents and the views
    // (the window owns them all; the pointers become null).
    void closeAnalysis();
    // Deletes functionalView, functionalDoc, anatomicalView, anatomicalDoc and surfaceView (in this
    // order, pointers null) and hides the six plot areas.
    void deleteRunDocumentsAndViews();
public Q_SLOTS:
    // Record. During a run it only requests the stop. Otherwise, unless Record is in state 0, it
    // makes new documents and views, prepares the run, runs the real-time loop, fits the standard
    // GLM over the whole run and computes the contrast maps. Multi-run projects are refused.
    void slotRealTimeAnalysis();

public:
    // ---- Settings and master file ----------------------------------------------------------------
    QString settingsDirectory;
    QString settingsFileName;
    QString settingsFilePath;

    // ---- Scanner data ----------------------------------------------------------------------------
    int dataByteOrder = 1;    // 1 little-endian, 2 big-endian
    int machineByteOrder = 1; // of this computer
    QString dicomNamePrefix;
    int dicomNumberWidth = -1;
    bool intraSessionMotionCorrection = false;
    int tdatFileVersion = -1;
    int baselinePosInProtocol = 1;
    QString vmrTransformationFileName = QStringLiteral("IntraSession-To-ACPC.trf");
    QString vmrAlignmentSourceFile;
    QString vmrAlignmentTargetFile;
    int anatomicalViewMode = -1;

    // ---- Window and ROI display ------------------------------------------------------------------
    QPalette mainPalette;
    QPalette dialogPalette;
    static constexpr int maxROIColors = 21;
    QColor roiColors[maxROIColors] = {QColor(255, 40, 50),  QColor(80, 255, 80),  QColor(40, 30, 255),
                                      QColor(255, 40, 255), QColor(80, 255, 255), QColor(255, 255, 30)};
    QRect viewRect;
    QRect plotAreaRects[3];
    QPoint lastMousePos;
    float topVoxelRatio = 1.0f;
    int averagingROIIndex = 0;
    int contextMenuROIIndex = -1;
    static constexpr int roiDisplayModeTableSize = 20;
    int roiDisplayModes[roiDisplayModeTableSize] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int defaultROIDisplayMode = 1;
    int roiDisplayMode = 3; // 1 time courses, 2 betas, 3 both
    bool showDetrendedTimeCourses = false;
    bool roiChanged = false;

    // ---- Run settings (src/settings) -------------------------------------------------------------
    // Read and written by KestrionSettings*.cpp. The members of the run settings file are named after
    // its keys (RunSettings.h gives their meaning); forceTRDelay, multiRun, settingsDirectory,
    // settingsFileName, settingsFilePath, dataByteOrder, dicomNamePrefix, dicomNumberWidth and
    // intraSessionMotionCorrection above are filled by the same readers.
    // Check mode without a document, preparation mode with the run's functional document.
    bool readKSRFile(QtMendrelDoc* document);
    bool writeKSRFile();
    bool readMasterKSRFile();
    bool writeMasterKSRFile();
    // The stored project of a listed run, or empty when its settings file cannot be read.
    QString readProjectPathFromKSRFile(const QString& settingsFile);
    static QString homeFolderWithSlash();
    // Master file "MasterKSR".
    bool autoAdvanceRun = false;
    bool autoStartRun = false;
    int windowSizeMode = 2;
    bool centerHorizontally = true;
    bool centerVertically = true;
    int windowPosX = 0;
    int windowPosY = 0;
    // Run state that reading the master file resets.
    bool runProcessed = false;
    bool multiRunAnalyzed = false;
    int highestRunNumber = -1;
    // Run settings file.
    int FileVersion = 1;
    QString title;
    QString ParadigmHelpFile;
    QString IFISfMRIAnalysisTests = QStringLiteral("tdat");
    QString IFISfMRIAnalysisOptions = QStringLiteral("tdat");
    bool ShowGODlgAfterPreparation = false;
    QString WatchFolder;
    QString TargetFolder;
    QString DataType = QStringLiteral("GE_I");
    int SiemensPatientID = 1;
    int SiemensFirstStudyNr = 1;
    int firstImageNr = 1;
    int GESeriesNr = 1;
    QString PFileHeader;
    int SliceTimeLooping = 1;
    QString philipsRECFirstFileName = QStringLiteral("untitled.rec");
    QString philipsAnalyzeFirstFileName = QStringLiteral("untitled.img");
    QString analyzeNWFirstFileName = QStringLiteral("untitled.img");
    QString dicomFirstFileName;
    QString mosaicFirstFileName = QStringLiteral("001_000004_000001.dcm");
    QString seq2dseqFirstFileName;
    QString DicomNameDelimiter = QStringLiteral("-");
    QString mosaicNameDelimiter = QStringLiteral("_");
    QString DicomNameExtension = QStringLiteral("dcm");
    int DicomFirstVolumeNr = 1;
    int DicomFirstImageNr = 1;
    int InplaneFoVX = 220;
    int InplaneFoVY = 220;
    float SliceThickness = 4.0f;
    float GapThickness = 1.0f;
    int ImageTransformation = 2;
    int timeOutMs = 10000;
    int MatrixSizeX = 64;
    int MatrixSizeY = 64;
    int MosaicResolutionX = 384;
    int MosaicResolutionY = 384;
    bool SiemensMosaicSequence = false;
    int SiemensMosaicResolution = 384;
    bool SiemensFixedRunNumber = false;
    int NrOfVolumes = 100;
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
    QString TDatFile;
    QString StimulationProtocol = QStringLiteral("untitled.prt");
    QString RealTimeProtocol;
    QString ContrastFile;
    int AutoContrastGenerationLevel = 2;
    int DriftConfoundPredictors = 1;
    bool MotionCorrection = true;
    bool SpatialGaussianSmoothing = false;
    float SpatialSmoothingFWHM = 4.0f;
    bool OverlayInplaneData = false;
    QString OverlayInplaneFolder = homeFolderWithSlash();
    QString OverlayInplaneDataType = QStringLiteral("GE_I");
    QString OverlayInplaneFirstFileName = QStringLiteral("I.001");
    int OverlayInplaneMatrixSizeX = 256;
    int OverlayInplaneMatrixSizeY = 256;
    int FlipSliceOrderInVolumeView = 1;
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
    QString SRFFile;
    QString SRFFileRH;
    QString FeedbackTargetFolder;
    // Multi-run settings file.
    QString mergeTargetFolder;
    QString multiRunProjectName;
    QString multiRunGLMBase;
    QStringList mergeFiles;
    int nrOfMergeFiles = 0;
    int selectedMultiRun = 0;
    // Derived by the reader.
    QString projectBaseName;
    QString analyzeFilePrefix;
    QString pFilePath;
    QString inplaneGEMRPrefix;
    int inplaneGEMRFirstNumber = 0;
    int overlayTarget = -1;
    int anatomicalViewContent = -1;
    int srfOverlayDisplay = -1;
    // The plug-ins' map threshold, taken by QtMendrelDoc::applyPluginMapsThreshold.
    float pluginMapsThreshold = 2.5f;
    // The settings file and text whose value errors check mode showed last: shown once per change.
    QString shownSettingsValueErrors;

    // ---- Scanner input: DICOM header record (src/scanner) ----------------------------------------
    // The one DICOM header record (DicomHeader.h), made with its reset values when the window is
    // constructed; held through a pointer so that this header needs no scanner include.
    std::shared_ptr<struct DicomHeaderInfo> dicomHeaderInfo = newDicomHeaderInfo();
    static std::shared_ptr<struct DicomHeaderInfo> newDicomHeaderInfo();

    // ---- DICOM renaming (src/app/window/KestrionDicomRenaming.cpp) ------------------------------
    // "Rename DICOM Files...": the folder dialog, then renameDICOMFiles with its folder.
public Q_SLOTS:
    void slotRenameDICOMFiles();

public:
    // Makes the folder current and renames its DICOM files after their headers; an empty folder
    // gets "INFO: Could not find files in selected directory!".
    void renameDICOMFiles(const QString& folder);
    bool readDicomInfoForRenaming(const QString& fileName, int& seriesNumber, int& acquisitionNumber,
                                  int& instanceNumber, QString& patientName);

    // ---- ROI and VOI files (src/app) ------------------------------------------------------------
    // File choosers go through the dialog handler; Cancel changes nothing. Without the documents and
    // views a loaded file is only remembered (preLoadedROIFile, voisPending) for the next run's first
    // volume. The anatomical document's functionalVolume3D is the ROI label volume of the VOIs.
public Q_SLOTS:
    void slotLoadROIs();
    void slotSaveROIs();
    void onPreLoadROI();
    void slotLoadVOIs();
    void onPreLoadVOI();
    void slotSaveVOIs();
    // Deletes every ROI window of the functional document and clears the VOIs.
    void slotRemoveROITimeCoursePlots();

public:
    // currentROI := roiIndex limited to the ROIs (0 without ROIs); nothing for an index below 0.
    void setCurrentROI(int roiIndex);
    // Empties the VOI set; with the flag also frees the anatomical document's label volume.
    void clearVOIs(bool freeLabelVolume);
    // The VOI set made anew from the ROI labels: "VOI 1" from label 1, "VOI 2" from label 2, ...
    void createVOIsFromROIs();

    // ---- Volumes of interest (src/core/formats) --------------------------------------------------
    VOISet voiSet; // in anatomical coordinates
    // Shows its own messages; true also for a file without VOIs (the set then stays as it was).
    bool readVOIFile(const QString& fileName);
    void writeVOIFile(const QString& fileName);
    // Appends one VOI made of the voxels of the document's 3-D functional volume that carry label.
    void addVOIFromROI(QtMendrelDoc* document, const QString& name, int label);
    void resetVOIColors();

    // ---- ROI windows and plots (src/plots) -------------------------------------------------------
    // The ROI menu of the plot canvases and its display-mode entry; built with the main window's menus.
    class QMenu* roiContextMenu = nullptr;
    class QAction* roiDisplayModeAction = nullptr;
    // Redraws the ROI time-course plots and the panes they draw into.
    void updateROITimeCoursePlots();
    // With ROIs, an anatomical view and an averaging plot of the first ROI: recomputes and redraws it.
    void refreshEventRelatedAveragingPlot();
    // The plot area 0-2 under lastMousePos (exclusive bounds) that shows an ROI, else -1.
    int getROIPlotAtMousePosition() const;
    // Repaints the visible slice and 3-D views.
    void updateViews();
    void onToggleROITimeCoursesDetrended();

    // The display mode of ROI i; ROIs beyond the table get the default mode.
    int roiDisplayModeOf(int roiIndex) const;
    // The colour of ROI i: entry i mod 6 of the six standard colours.
    QColor roiColorOf(int roiIndex) const { return roiColors[((roiIndex % 6) + 6) % 6]; }
};

// The process-wide input state, written by the application's event filter.
struct InputState {
    bool shiftHeld = false;
    bool controlHeld = false;
    bool altHeld = false;
    bool shiftHeldAtRelease = false;
    bool controlHeldAtRelease = false;
    bool altHeldAtRelease = false;
    bool buttonHeld = false;
    bool leftButtonHeld = false;
    bool rightButtonHeld = false;
    bool midButtonHeld = false;
};
extern InputState inputState;
// The request to stop the running real-time run; checked once per volume.
extern bool stopRequest;
// The folder of the program file.
extern QString applicationFolder;
