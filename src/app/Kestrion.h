#pragma once
// The main window: one object for the program's whole lifetime, reached through getMainWindow().
// It holds the run settings, the documents and views of the current run, the tool windows and
// the ROI display state. The implementation is split by concern into Kestrion*.cpp files.

#include "MainWindowAccess.h"

#include <QColor>
#include <QMainWindow>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QString>

class QtMendrelDoc;
class QtMendrelView;
class QtCOpenGLView;
class QTimer;
class RenderArea;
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

    // ---- Scanner input: DICOM header record (src/scanner) ----------------------------------------

    // ---- Volumes of interest (src/core/formats) --------------------------------------------------

    // ---- ROI windows and plots (src/plots) -------------------------------------------------------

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
