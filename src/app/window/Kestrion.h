#pragma once
// The main window: one object for the program's whole lifetime, reached through getMainWindow().
// It is the run settings record (RunSettings, a base: Kestrion::TR is the setting itself) and holds
// the documents and views of the current run, the tool windows and the ROI display state. The
// header is ordered by concern; each concern's operations live in a Kestrion<Concern>.cpp file of
// the folder named in its section title.

#include "app/neurofeedback/NeurofeedbackChoices.h"
#include "app/window/KestrionForm.h"
#include "core/MainWindowAccess.h"
#include "core/formats/VoiFile.h"
#include "settings/RunSettings.h"

#include <QColor>
#include <QMainWindow>
#include <QMap>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

class QtMendrelDoc;
class QtMendrelView;
class QtCOpenGLView;
class QAction;
class QMenu;
class QMenuBar;
class QPainter;
class QPushButton;
class QStyle;
class QTimer;
class QTextEdit;
class RenderArea;
class RealTimePlugin;
class PluginDlg;
class MultiVoxelPatternClassificationDlg;
class QAction;
class QMenu;
class NeurofeedbackDisplay;
class LetterDecoderDisplay;
class RealTimeClassifierControl;
class TimeCoursesContainer;

class Kestrion : public QMainWindow, public Ui_Kestrion, public MainWindowServices, public RunSettings {
    Q_OBJECT

public:
    // ---- Construction and the core's access to the window (src/app/window) ----------------------
    // Builds the form, registers the window for getMainWindow(), deletes it on close and filters the
    // events of the whole application.
    explicit Kestrion(QWidget* parent = nullptr);
    ~Kestrion() override;
    QWidget* mainWidget() override { return this; }
    QString currentSettingsFilePath() const override { return settingsFilePath; }
    void stopStateTimerIfActive() override;
    const QPalette& dialogsPalette() const override { return dialogPalette; }

    // ---- Window frame: skin, title, palettes, keys and mouse (src/app/window) -------------------
    QPalette mainPalette;   // the grey palette of the window's widgets and every tool window
    QPalette dialogPalette; // the palette dialogs copy
    QPixmap logoPixmap;     // drawn left of the title
    QPoint lastMousePos;    // window coordinates of the last mouse press or context-menu event
    // The application-wide filter: input state, Escape's stop request, Shift/Control + Up/Down and
    // Control + R.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The skin's title: title, or "Kestrion [<settings file>]" when it is empty.
    void paintTitle(QPainter& painter);
    QString skinTitle() const;
public Q_SLOTS:
    void initDefaultPalettes();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Writes "MasterKSR" and accepts; the program then ends with status 0, after the run when one
    // is active (exitAfterRun).
    void closeEvent(QCloseEvent* event) override;

public:
    bool exitAfterRun = false;

public:
    // ---- Window layout (src/app/window) ---------------------------------------------------------
    // The rectangles of the current window-size mode (windowSizeMode, a master-file member below).
    QRect viewRect;
    QRect plotAreaRects[3];
    QRect contrastFrameRect;
    QRect betaPlotRects[3];
    QRect infoPaneRect;
    int betaPlotWidths[2] = {80, 100}; // beta-pane width in mode 1 and mode 2
    // Places every widget for windowSizeMode.
    void layoutWindow();
    // Puts the views into viewRect and redraws the ROI plots and the special plots.
    void placeViews();
    // Column widths of the contrast list.
    void layoutContrastListColumns();
public Q_SLOTS:
    // The skin of windowSizeMode fixes the window's size and outline; then layout and redraw.
    void slotUpdateWindowSize();
    void slotSwitchWindowSize();

public:
    // ---- Menus, actions and view switching (src/app/window) -------------------------------------
    QMenuBar* menuBar = nullptr; // inside MenuBarFrm
    QMenu* fileMenu = nullptr;
    QMenu* analysisMenu = nullptr;
    QMenu* pluginsMenu = nullptr;
    QMenu* bciMenu = nullptr;
    QMenu* viewMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QMenu* mainContextMenu = nullptr;
    QMenu* roiContextMenu = nullptr; // the ROI menu of the plot canvases
    QAction* roiDisplayModeAction = nullptr;
    // File menu.
    QAction* setKSRFileAction = nullptr;
    QAction* editKSRFileAction = nullptr;
    QAction* editMasterKSRFileAction = nullptr;
    QAction* renameDICOMFilesAction = nullptr;
    QAction* coregistrationAction = nullptr;
    QAction* closeAction = nullptr;
    QAction* exitAction = nullptr;
    // Analysis menu (the log and definition-file entries are shared with the context menu).
    QAction* significanceColorsAction = nullptr;
    QAction* multiMapColorsAction = nullptr;
    QAction* logROITimePointFilesAction = nullptr;
    QAction* logROIVoxelTimeCoursesAction = nullptr;
    QAction* logROIBetasAction = nullptr;
    QAction* loadVOIsAction = nullptr;
    QAction* saveVOIsAction = nullptr;
    QAction* loadROIsAction = nullptr;
    QAction* saveROIsAction = nullptr;
    QAction* epochAveragingAction = nullptr;
    QAction* stimulationProtocolAction = nullptr;
    QAction* svmTrainingAction = nullptr;
    QAction* rfeTrainingAction = nullptr;
    QAction* realTimeSVMAction = nullptr;
    QAction* postProcessingAction = nullptr;
    // BCI, View and "?" menus, context and ROI menus.
    QAction* neurofeedbackAction = nullptr;
    QAction* boldDecoderAction = nullptr;
    QAction* multiSliceViewAction = nullptr;
    QAction* volumeViewAction = nullptr;
    QAction* anatomicalViewAction = nullptr;
    QAction* surfaceViewAction = nullptr;
    QAction* overlayOnFirstVolumeAction = nullptr;
    QAction* overlayOnCurrentVolumeAction = nullptr;
    QAction* overlayOnInplanesAction = nullptr;
    QAction* roiRectanglesAction = nullptr;
    QAction* roiHighlightedVoxelsAction = nullptr;
    QAction* roiRectanglesAndVoxelsAction = nullptr;
    QAction* showTimeCoursesContainerAction = nullptr;
    QAction* removeROIPlotsAction = nullptr;
    QAction* detrendedTimeCoursesAction = nullptr;
    QAction* usersGuideAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* saveAsBitmapAction = nullptr;
    QAction* roiGLMAction = nullptr;
    // Entries whose windows are not part of the program yet: shown, never enabled.
    QList<QAction*> unavailableActions;
    int functionalBackground = 0;          // maps drawn over the first (0) or the current (1) functional volume
    bool backToFirstVolume = false;        // the first-volume slice images must be rebuilt; the loop clears it
    bool functionalVolumeOutdated = false; // the 3-D functional volume must be rebuilt before it is drawn
    bool logROITimePointFiles = false;
    bool logROIVoxelTimeCourses = false;
    bool logROIBetas = false;
    int averagingType = 1; // 1, or 3 for epoch-based event-related averaging
    // Builds the context menu, the menu bar with its menus and the ROI menu, and the view buttons.
    void buildMenus();
    void setupViewSwitchButtons();
    // Repaints the visible slice and 3-D views.
    void updateViews();
    // Enabled and checked states of the five view-switch buttons.
    void updateViewSwitchActions();
    // Reloads the functional view's colour tables and redraws the visible slice views.
    void refreshColorCoding();
    void rerenderVisibleSliceViews();
    // A menu entry connected to slot; without a slot the entry is listed in unavailableActions.
    QAction* addMenuAction(QMenu* menu, const QString& text, bool checkable, void (Kestrion::*slot)());
    // Enables the entry unless its window is not part of the program.
    void setActionAvailable(QAction* action, bool enabled);
public Q_SLOTS:
    void slotFileMenuAboutToShow();
    void slotAnalysisMenuAboutToShow();
    void slotViewMenuAboutToShow();
    void slotSwitchToFMRView();
    void slotSwitchToEPI3DView();
    void slotSwitchToVMRView();
    void slotSwitchToSurfaceView();
    void slotSwitchToSurfaceViewLeftMesh();
    void slotSwitchToSurfaceViewRightMesh();
    void slotSwitchToSignificanceColorCoding();
    void slotSwitchToMultiMapColorCoding();
    void slotShowOnInplanes();
    void slotShowOnEPIs();
    void slotShowOnCurrentEPIs();
    void slotSaveRTPsOption();
    void slotSaveROITimeCourses();
    void slotSaveROIBetaTimeCourses();
    void slotSwitchAveragingType();
    void onShowTimeCoursesContainer();
    void slotShowAboutDlg();
    void slotExitKSR();
    void slotClose();

public:
    // ---- Documents, views and windows (owned; deleted when a run starts, on reload and on close) ---
    QtMendrelDoc* functionalDoc = nullptr;
    QtMendrelDoc* anatomicalDoc = nullptr;
    QtMendrelView* functionalView = nullptr;
    QtMendrelView* anatomicalView = nullptr;
    QtCOpenGLView* surfaceView = nullptr;
    RenderArea* timeCourseAreas[3] = {nullptr, nullptr, nullptr};    // "TimeCourse1".."TimeCourse3"
    RenderArea* betaPlotAreas[3] = {nullptr, nullptr, nullptr};      // "BetaPlot1".."BetaPlot3"
    TimeCoursesContainer* timeCoursesContainer = nullptr;            // the window that arranges all ROI plots
    std::unique_ptr<TimeCoursesContainer> ownedTimeCoursesContainer; // the one the constructor made
    // Tool windows the run loop serves each volume; null while closed.
    NeurofeedbackDisplay* neurofeedbackDlg = nullptr;
    // The last neurofeedback window's choices, taken back by the next run's window.
    std::optional<NeurofeedbackChoices> neurofeedbackChoices;
    LetterDecoderDisplay* boldDecoder = nullptr;
    RealTimeClassifierControl* realTimeSVMDlg = nullptr;
    // "Real-Time SVM Classification...": creates the classification window once (src/app/classify),
    // later gives it the functional document, reads its training files again and shows it.
    void onRealTimeSVMClassification();
    // At a run's start the open classification window takes the run's document and training files.
    void attachRealTimeSVMDlgToRun();
    // "Neurofeedback...": creates the neurofeedback window once (src/app/neurofeedback), later gives
    // it the functional document and shows it again.
    void slotShowNeurofeedbackDlg();
    // "BOLD Decoder... ": a new letter decoder window (src/app/decoder) in place of the one held,
    // shown at (0, 0) with its settings dialog.
    void slotShowBOLDDecoder();
    // Deletes functionalView, functionalDoc, anatomicalView, anatomicalDoc and surfaceView (in this
    // order, pointers null) and hides the six plot areas.
    void deleteRunDocumentsAndViews();
    // New functional and anatomical documents, each with its slice view (the window is the parent).
    void createRunDocumentsAndViews();

    // ---- Multi-run analysis (src/app/window/KestrionMultiRun.cpp) --------------------------------
    QStringList mergeFMRFiles;     // the stored project of each run of mergeFiles, in the same order
    QMenu* multiRunMenu = nullptr; // File > "Multi-Run Settings": the settings folder's ".mksr" files
    // Record on a multi-run settings file: the first run's project, the common design, the GLM of all
    // runs (read back when "<merge>.glm" exists) and one contrast per condition against the first.
    void runMultiRunAnalysis();
    // Fills multiRunMenu; choosing an entry makes that file the current settings file
    // (chooseMultiRunSettingsFile).
    void fillMultiRunMenu();
    // Makes path the current settings file, names it in the info pane and checks it at once; the
    // state timer follows it again when it is sound.
    void chooseMultiRunSettingsFile(const QString& path);
    // The current multi-run settings file as it stands: its keys, its run list (every name in double
    // quotes) and every run (its settings file, its stored project, the size of its volumes, the
    // same as the first run's). False after a message that names the run and its line.
    bool checkMultiRunSettingsFile();
    // ROI plot k (0 .. 2) shows runFile, and its run selector counts the runs from selectedMultiRun.
    void showRunSelector(int roiIndex, const QString& runFile);
    // Shows run value of the selector of ROI roiNumber (1 .. 3) in its plot; the value wraps around.
    void selectRunInTimeCourse(int roiNumber, int value);
    void slotRunSelectedInTC1(int value);
    void slotRunSelectedInTC2(int value);
    void slotRunSelectedInTC3(int value);

    // ---- Run control (src/app/window) -----------------------------------------------------------
    bool runActive = false; // a run, a multi-run analysis or a reload is in progress
    bool multiRunAnalyzed = false;
    bool runProcessed = false;     // the run of the current settings file was processed or reloaded
    bool autoStartPending = false; // start the current settings file at the next tick
    int highestRunNumber = -1;     // auto-advance high-water mark, -1 = not yet known
    int currentTimePoint = -1;
    int stopTimePoint = -1;
    int interruptedRunVolumeCount = -1; // volumes of a run that ended early, -1 when complete
    QTimer* stateTimer = nullptr;
    int stateTimerInterval = 1000;
    int infoFontSize = 9;          // point size of every info-pane text
    QTextEdit* infoPane = nullptr; // "LogInfos", the rich-text info pane
    QString thresholdLine;         // the threshold description of a processed run (threshold controls)
    static constexpr int wordSize = 64;
    // The states last applied to the run buttons (-1 = none yet) and to the two pre-load buttons.
    int recordButtonState = -1; // 0 no settings file, 1 ready, 2 processed
    int nextButtonState = -1;   // 0 no settings file of that run number, 1 present
    int previousButtonState = -1;
    int shownAutoAdvanceState = -1;
    int shownAutoStartState = -1;
    // Texts, buttons, menus and the started 1000 ms state timer; once, after the master file is read.
    void initVars();
    void setRecordButtonState(int state);
    void setNextRunButtonState(int state);
    void setPreviousRunButtonState(int state);
    void setRecordButtonRecordingLook();
    // A run or a reload begins: runActive, the state timer stopped, the recording look, both
    // neighbour buttons in state 0.
    void enterRunningState();
    // "ReloadDataBtn" and the two pre-load buttons, disabled during a run.
    void setRunOptionButtonsEnabled(bool enabled);
    // Shows the image of recordButtonState again after the recording look.
    void restoreRecordButtonLook();
    // A run button's look: not flat, grey background, the image as an 85 x 40 icon; with restyle the
    // button also takes the run buttons' own style object.
    void applyRunButtonImage(QPushButton* button, const QString& image, bool restyle);
    std::unique_ptr<QStyle> runButtonStyle;
    void setReloadButtonEnabled(bool enabled);
    void setAutoAdvanceRunState(int value);
    void setAutoStartRunState(int value);
    void setPreLoadROIToolTip();
    void setPreLoadVOIToolTip();
    void updateReloadButton();
    // Makes a settings file current, closing the analysis first; an empty name asks for one. False,
    // with nothing changed, when the user cancels the choice.
    bool selectKSRFile(QString name);
    // Hides the plot areas, deletes the tool windows, the contrasts, the documents and the views
    // (the window owns them all; the pointers become null).
    void closeAnalysis();
    // The info pane's text and an immediate repaint.
    void showInfoText(const QString& html);
    // The end report of a long job (coregistration, post-processing): shown now and kept above the
    // state texts of the timer's ticks until a run starts or the analysis is closed.
    void showJobReport(const QString& html);
    // A state text of the timer, below the kept job report.
    void showStateText(const QString& html);
    QString jobReport;
public Q_SLOTS:
    // One tick: settings folder, neighbouring runs, title, Record state, auto-start, auto-advance.
    void timerCheckState(bool calledDirectly = false);
    // Record. During a run it only requests the stop. Otherwise, unless Record is in state 0, it
    // makes new documents and views, prepares the run, runs the real-time loop, fits the standard
    // GLM over the whole run and computes the contrast maps. Multi-run projects are refused.
    void slotRealTimeAnalysis();
    void slotUpdateAutoAdvance();
    void slotUpdateAutoStart();

public:
    // ---- Run navigation (src/app/window/KestrionRunNavigation.cpp) ------------------------------
    // Nothing happens while a run is active.
public Q_SLOTS:
    // The previous or next run of a numbered settings file "<basename>-<nr>.ksr" becomes current.
    void slotToPreviousRecording();
    void slotToNextRecording();
    // Shows the stored result of the current settings file again, without a scanner: maps,
    // contrasts, ROIs and the standard GLM (fitted anew when its file is missing).
    void slotReloadData();

public:
    // ---- Real-time run: pacing, per-volume outputs (src/app/document/run) -----------------------
    int pacingShift = 0;                    // seconds subtracted from each volume's scheduled time (Shift+Up/Down)
    bool prepareAlignment = true;           // the run preparation sets up the FMR-VMR alignment itself
    bool mapsChanged = false;               // maps or thresholds changed since the views were last rebuilt
    bool surfaceLabelsOutdated = false;     // the ROI label volume changed since the 3-D view last coloured by it
    bool overlayAfterPreprocessing = false; // current-volume images taken after motion correction/smoothing
    bool bestVoxelSelection = false;        // ROI values from the best-ranked voxels only
    bool vmrCoregistrationMode = false;     // the anatomical document holds a VMR-VMR coregistration result
    QString preLoadedROIFile;               // ROI file loaded when the next run has its first volume
    bool voisPending = false;               // the VOIs become ROIs of the next run at its first volume

    // ---- Slice views, contrast list and threshold controls (src/app/views, src/app/window) --------
    bool coregistrationShowsACPC = false; // of the two coregistered volumes the AC-PC one (F8 switches)
    // The contrast list and the threshold spin boxes of the form (ContrastList.h), made by initVars.
    class ContrastListControl* contrastListControl = nullptr;
    class ThresholdControls* thresholdControls = nullptr;

    // ---- Run settings (src/app/window/KestrionSettings*.cpp) ------------------------------------
    // The settings themselves are the RunSettings base, which the readers fill and the writer
    // formats in place; the view-switching members overlayTarget and anatomicalViewContent and the
    // run-control members forceTRDelay and multiRun are among them. Reading the master file also
    // resets title, multiRun, multiRunAnalyzed, runProcessed and highestRunNumber.
    // Check mode without a document, preparation mode with the run's functional document.
    bool readKSRFile(QtMendrelDoc* document);
    bool writeKSRFile();
    bool readMasterKSRFile();
    bool writeMasterKSRFile();
    // The stored project of a listed run, or empty when its settings file cannot be read.
    QString readProjectPathFromKSRFile(const QString& settingsFile);
    static QString homeFolderWithSlash();
    QString settingsDirectory; // ends in '/'
    QString settingsFileName;
    QString settingsFilePath;
    // Master file "MasterKSR". windowSizeMode: 1 = 1024 x 768, 2 = 1280 x 1024.
    bool autoAdvanceRun = false;
    bool autoStartRun = false;
    int windowSizeMode = 2;
    bool centerHorizontally = true;
    bool centerVertically = true;
    int windowPosX = 0;
    int windowPosY = 0;
    // Index into mergeFiles of the run the ROI menu's multi-run entries refer to.
    int selectedMultiRun = 0;
    // The settings file and text whose value errors check mode showed last: shown once per change.
    QString shownSettingsValueErrors;
    // A settings dialog is open: the state timer starts no run meanwhile.
    bool settingsDialogOpen = false;
public Q_SLOTS:
    // "Edit KSR File...": re-reads the current settings file and edits it; "&Save" writes it.
    // Nothing while a run is active or for a multi-run settings file.
    void slotEditKSRSettingsFile();
    // "Set New KSR File...": another settings file becomes current, then the editor opens.
    void slotSetKSRSettingsFile();
    // "Edit MasterKSR File...": edits, writes and re-reads "MasterKSR" and applies the window's
    // position and size.
    void slotEditMasterKSRFileSettings();

public:
    // ---- Scanner data (src/app/window/KestrionScanner.cpp) --------------------------------------
    int machineByteOrder = 1; // of this computer
    int tdatFileVersion = -1;
    int baselinePosInProtocol = 1;
    QString vmrTransformationFileName = QStringLiteral("IntraSession-To-ACPC.trf");
    QString vmrAlignmentSourceFile;
    QString vmrAlignmentTargetFile;
    int anatomicalViewMode = -1;
    // The one DICOM header record (DicomHeader.h), made with its reset values when the window is
    // constructed; held through a pointer so that this header needs no scanner include.
    std::shared_ptr<struct DicomHeaderInfo> dicomHeaderInfo = newDicomHeaderInfo();
    static std::shared_ptr<struct DicomHeaderInfo> newDicomHeaderInfo();

    // ---- Plug-ins (src/app/plugins) ---------------------------------------------------------------
    // Libraries of the per-user plug-in folder, listed in the "&Plugins" menu under the names they
    // report, keyed by their absolute paths without extension. At most one plug-in runs at a time
    // (currentPluginPath, empty when none); closing its log window unloads it.
    QVector<QAction*> pluginActions;
    QMap<QAction*, QString> pluginPathOfAction;
    QMap<QString, QString> pluginNames;
    QMap<QString, QString> pluginDescriptions;
    QMap<QString, QString> pluginAuthors;
    QMap<QString, QString> pluginHelpFiles;
    QMap<QString, RealTimePlugin*> plugins;
    QString currentPluginPath;
    QPointer<PluginDlg> pluginDlg;
    QPointer<MultiVoxelPatternClassificationDlg> mvpcDialog; // the offline classification window, kept
    int pluginMapCount = 0;
    QStringList pluginMapNames;
    bool showPluginMaps = false;
    QVector<int> pluginMapDisplayStatus;
    float pluginMapsThreshold = 2.5f; // taken by QtMendrelDoc::applyPluginMapsThreshold
public Q_SLOTS:
    void onPluginsMenuAboutToShow();
    void onCallPlugin();
    void onToggleShowPluginMaps();

public:
    QString readPluginInfo(const QString& libraryPath);
    QString adjustPluginDescriptionLinks(const QString& description, const QString& libraryPath);
    void launchPlugin(const QString& libraryPath);
    void showPluginDlg();
    void unloadPlugin();
    // The running plug-in, or null.
    RealTimePlugin* currentPlugin() const;
    enum class PluginCall { BeforeVolumeProcessing, AfterVolumeProcessing, AfterRun };
    // Calls the plug-in when it is still the running one; an exception that leaves it unloads it
    // with a warning. False when the plug-in did not run or ended.
    bool callPlugin(RealTimePlugin* plugin, PluginCall call);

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

    // ---- VMR-VMR coregistration (src/app/window/KestrionCoregistration.cpp) ----------------------
public Q_SLOTS:
    // "VMR-VMR Coregistration...": the alignment dialog, a new anatomical document with both volumes,
    // the registration, the resampled source, the transformation file beside the AC-PC VMR and the
    // three file names in the run settings. Nothing while a run is in progress.
    void slotVMR2VMRCoregistration();

public:
    // ---- Tool windows (src/app/window/KestrionToolSlots.cpp) ------------------------------------
public Q_SLOTS:
    // The stimulation protocol editor, modal; nothing while a run is in progress.
    void slotStimulationProtocol();
    // "SVM Training..." and "RFE Training...": without a functional document they say that the
    // window needs one; with one "SVM Training..." shows the one offline classification window
    // on it and "RFE Training..." runs the RFE window modally.
    void onOfflineSVMDlg();
    void onRFEDlg();
    // "Save As Bitmap...": the ROI plots of the plot area at lastMousePos, the shown slice view, or
    // the whole window.
    void slotSaveAsBMP();

    // Without a functional document nothing; else its contrasts and the contrast list are emptied.
    void slotDeleteAllContrasts();

public:
    // Overwrites the first roiColors from the ROIColorsFile; silent on any failure.
    void readROIColorsFile();
    void showContrastList();

protected:
    // The ROI menu over plot areas 1 and 2, elsewhere the main context menu.
    void contextMenuEvent(QContextMenuEvent* event) override;

public:
    // ---- ROI and VOI files (src/app/window/KestrionROIs.cpp) ------------------------------------
    // File choosers go through the dialog handler; Cancel changes nothing but the pre-load buttons,
    // which then forget their file. Without the documents and views a loaded file is only remembered
    // (preLoadedROIFile, voisPending) for the next run's first volume. The anatomical document's
    // functionalVolume3D is the ROI label volume of the VOIs.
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

    // ---- Volumes of interest (src/app/window/KestrionVOI.cpp) -----------------------------------
    VOISet voiSet; // in anatomical coordinates
    // Shows its own messages; true also for a file without VOIs (the set then stays as it was).
    bool readVOIFile(const QString& fileName);
    void writeVOIFile(const QString& fileName);
    // Appends one VOI made of the voxels of the document's 3-D functional volume that carry label.
    void addVOIFromROI(QtMendrelDoc* document, const QString& name, int label);
    void resetVOIColors();

    // ---- ROI windows and plots (src/app/plots; display options in src/app/window/KestrionROIs.cpp) ---
    // Redraws the ROI time-course plots and the panes they draw into.
    void updateROITimeCoursePlots();
    // With ROIs and an anatomical view: builds the event-related averages of the current ROI (in the
    // first ROI's averaging plot, made when there is none yet), redraws them and the Volume View.
    void refreshEventRelatedAveragingPlot();
    // The plot area 0-2 under lastMousePos (exclusive bounds) that shows an ROI, else -1.
    int getROIPlotAtMousePosition() const;

    // The display mode of ROI i; ROIs beyond the table get the default mode.
    int roiDisplayModeOf(int roiIndex) const;
    // ROI display state: colours (the ROI colours file overwrites up to 20), display modes, plots.
    static constexpr int maxROIColors = 21;
    QColor roiColors[maxROIColors] = {QColor(255, 40, 50),  QColor(80, 255, 80),  QColor(40, 30, 255),
                                      QColor(255, 40, 255), QColor(80, 255, 255), QColor(255, 255, 30)};
    int currentROI = 0; // also the ROI whose event-related averages are shown
    float topVoxelRatio = 1.0f;
    int roiUnderPointer = -1; // ROI whose pane was last right-clicked, -1 none
    static constexpr int roiDisplayModeTableSize = 20;
    int roiDisplayModes[roiDisplayModeTableSize] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int defaultROIDisplayMode = 1; // the slice views' ROI display mode that the View menu sets for all
    int betaPlotMode = 3;          // 1 beta panes hidden; 2 or more shown (the container's 2 shows betas only)
    bool detrended = true;         // the ROI windows draw their time courses detrended
    int roiPaneCount = 3;          // ROI plot panes of the main window
    // roiPaneCount less the panes of the response and motion-parameter plots; 0 without a document.
    int getNrOfROIPlotAreas() const;
public Q_SLOTS:
    // The slice views draw every ROI as rectangles (0), rectangles and marked voxels (1), marked voxels (2).
    void onShowROIsAsRectangles();
    void onShowROIsAsRectanglesAndMarkedVoxels();
    void onShowROIsAsMarkedVoxels();
    // "ROI Display Mode": the right-clicked ROI's own mode steps 0, 1, 2, 0.
    void slotShowROIVoxels();
    // The beta panes beside the ROI panes on (betaPlotMode 3) or off (1); the window is laid out again.
    void slotUpdateShowROIGLMBetaPlots();
    void onToggleROITimeCoursesDetrended();

    // ---- After a run: post-processing, conjunction, ROI GLM, documentation (KestrionPostprocessing.cpp)
public:
    // Slice scan-time correction and high-pass filtering of the functional document into a new
    // project named after the steps, then the GLM again; nothing during a run.
    void slotPostProcessData();
    // The conjunction of the selected contrast maps on or off, from ConjunctionOfContrastsOp.
    void slotConjunctionAnalysis();
    // The GLM report of the right-clicked ROI, once 30 time points are there.
    void slotROIGLM();
    void slotShowIFISHelpHTML();
    // The user's guide in a new documentation viewer.
    void slotShowHelpHTML();
    QString helpCollectionFile;

public:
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
// Process-wide folders, set by main; all with '/' separators.
extern QString applicationFolder;
extern QString extensionsFolder; // Documents + "KSRExtensions"
extern QString pluginFolder;     // extensionsFolder + "Plugins_64"
extern QString dataFolder;       // Documents + "KSRData", the default settings folder
extern QString masterFileFolder; // the per-user application-data folder + "KSR"
