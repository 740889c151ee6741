#pragma once
// The main window: one object for the program's whole lifetime, reached through getMainWindow().
// It holds the run settings, the documents and views of the current analysis, the tool windows
// and the ROI display state. The implementation is split by concern into Kestrion*.cpp files.

#include "MainWindowAccess.h"

#include <QColor>
#include <QMainWindow>
#include <QPalette>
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

    // ---- Documents and views ---------------------------------------------------------------------
    QtMendrelDoc* functionalDocument = nullptr;
    QtMendrelDoc* anatomicalDocument = nullptr;
    QtMendrelView* anatomicalView = nullptr;
    QtCOpenGLView* openGLView = nullptr;
    TimeCoursesContainer* timeCoursesContainer = nullptr;

    // ---- Scanner data and settings ---------------------------------------------------------------
    int dataByteOrder = 1;    // 1 little-endian, 2 big-endian
    int machineByteOrder = 1; // of this computer, set at start-up
    QString dicomNamePrefix;
    int dicomNumberWidth = -1;
    bool intraSessionMotionCorrection = false;
    QString settingsFilePath;
    QTimer* stateTimer = nullptr; // the 1000 ms state timer
    QPalette dialogPalette;
    int tdatFileVersion = -1;
    int baselinePosInProtocol = 1;
    QString vmrTransformationFileName = QStringLiteral("IntraSession-To-ACPC.trf");
    QString vmrAlignmentSourceFile;
    QString vmrAlignmentTargetFile;
    int anatomicalViewMode = -1;

    // ---- Run state -------------------------------------------------------------------------------
    int currentTimePoint = -1;
    bool busy = false;
    int interruptedRunVolumeCount = -1;
    bool multiRunMode = false;

    // ---- ROI display -----------------------------------------------------------------------------
    RenderArea* timeCoursePanes[3] = {nullptr, nullptr, nullptr};
    RenderArea* betaPanes[3] = {nullptr, nullptr, nullptr};
    QWidget* timeCourseAreas[3] = {nullptr, nullptr, nullptr};
    QWidget* betaAreas[3] = {nullptr, nullptr, nullptr};
    QColor roiColors[6] = {QColor(255, 40, 50),  QColor(80, 255, 80),  QColor(40, 30, 255),
                           QColor(255, 40, 255), QColor(80, 255, 255), QColor(255, 255, 30)};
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
    // The ROI colour of ROI i (entry i mod 6).
    QColor roiColorOf(int roiIndex) const { return roiColors[((roiIndex % 6) + 6) % 6]; }
};

// Modifier states kept by the application's event filter.
extern bool shiftKeyHeld;
extern bool controlKeyHeld;
// The folder of the program file.
extern QString applicationFolder;
