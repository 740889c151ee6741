#pragma once
// The ROI object: one tool window per region of interest, holding its rectangles, voxels, value
// curves (curve 0 is the ROI mean), top-voxel selection, betas and a private copy of the protocol.
// The same class shows the response-window plot and the motion-parameter plot (no voxels, no betas).
// Its members are public: the document, the views and the main window read and write them directly.
// Implementation: TimeCoursePlotDlg.cpp (object, protocol copy), TimeCoursePlotDlgBetas.cpp
// (condition vectors, betas), TimeCoursePlotDlgDrawing.cpp (drawing, events, averaging plot).

#include "plots/RoiBetaFit.h"
#include "plots/RoiPlotFigure.h"
#include "protocol/ProtocolCondition.h"
#include "realtime/stored/MultiRunDesign.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class QAction;
class QHBoxLayout;
class QMenu;
class QPixmap;
class Plot2DDlg;
class QtMendrelDoc;
class RenderArea;

namespace Ui {
class TimeCoursePlotDlg {
public:
    QHBoxLayout* hBoxLayout = nullptr;
    void setupUi(QDialog* dialog);
};
} // namespace Ui

class TimeCoursePlotDlg : public QDialog, public Ui::TimeCoursePlotDlg, public RoiFitState {
    Q_OBJECT

public:
    static constexpr int maxRectangles = 20;
    static constexpr int maxAveragingCurves = 20;
    static constexpr int maxAveragingTrials = 300;

    explicit TimeCoursePlotDlg(QWidget* parent = nullptr);
    ~TimeCoursePlotDlg() override;

    QMenu* contextMenu = nullptr;
    QAction* helpAction = nullptr;
    QAction* saveAsBMPAction = nullptr;
    RenderArea* timeCourseArea = nullptr;
    bool timeCourseVisible = true;
    bool betaVisible = false;
    RenderArea* betaArea = nullptr;
    int nrOfBetas = 0;
    QVector<float> betas; // task betas in percent of the constant's beta after updateBetaPlot
    int topVoxelSelectionMode = -1;
    float topVoxelRatio = 1.0f;
    QList<int> sortedVoxelList;
    bool initialized = true;
    bool redrawNeeded = true;
    QPointer<QtMendrelDoc> document;
    int nrOfTimePoints = 0;
    QString runFileName;
    RenderArea* externalTimeCourseArea = nullptr;
    RenderArea* externalBetaArea = nullptr;
    QVector<float> values; // curve c, time point t at c * nrOfTimePoints + t
    QVector<float> displayedValues;
    float xScale = 1.0f;
    int nrOfDisplayedValues = 0;
    QString fromSliceText, leftText, rightText, topText, bottomText, nrOfVoxelsText;
    float referenceSlope = 0.0f;
    float referenceOffset = -10000.0f; // the reference line is off at -10000 or below
    int nrOfTCs = 0;
    int rescaleRequested = 0;
    bool halvedTimeAxis = false;
    int xLabelSkip = 1;
    int yLabelSkip = 1;
    QString protocolFileName;
    int nrOfConditions = 0;
    int nrOfResponseConditions = 0;
    std::vector<ProtocolCondition> conditions; // the window's own protocol copy
    std::vector<ProtocolCondition> responseConditions;
    int timeCourseThick = 2;
    int timeCourseColor[3] = {200, 30, 30};
    int referenceFuncThick = 2;
    int referenceFuncColor[3] = {30, 200, 30};
    int backgroundColor[3] = {255, 255, 255};
    int textColor[3] = {0, 0, 0};
    int trMsec = 3000;
    int resolutionOfTime = 1;
    int responseEventsPresent = 0;
    int nrOfVoxels[maxRectangles] = {}; // element 0: the number of voxels in voxelX, voxelY, voxelZ
    int fromSlice[maxRectangles] = {};  // 1-based
    QStringList runNames;
    int left[maxRectangles] = {};
    int right[maxRectangles] = {};
    int top[maxRectangles] = {};
    int bottom[maxRectangles] = {};
    QVector<int> voxelX, voxelY, voxelZ; // 0-based column, row, slice
    bool isResponsePlot = false;
    bool isMotionPlot = false;
    float motionRangeMin = -1.0f;
    float motionRangeMax = 1.0f;

    // Event-related averaging, filled by the document's averaging.
    bool averagingRequested = false;
    float averagingMode = 0.0f;  // 3.0 once prepared; averages are computed from 2.0
    int averagingResolution = 1; // the protocol's time resolution
    int averagingTimeUnit = -1;  // -1 scans, -2 seconds, else a step in milliseconds
    int nrOfAveragingCurves = 0;
    QStringList averagingCurveNames;
    int averagingTrialCount[maxAveragingCurves] = {};
    int averagingPointCount[maxAveragingCurves] = {};
    QVector<int> averagingTrialOnsets[maxAveragingCurves];
    QStringList averagingRunFiles[maxAveragingCurves];
    QVector<int> averagingRunFirstTrial[maxAveragingCurves];
    int averagingType = 1; // baseline per run (1) or per trial (3)
    int averagingBaselineFrom = 0;
    int averagingBaselineTo = 0;
    bool averagingStandardError = true;
    bool averagingPlotReady = false;
    bool averagingRecompute = false;
    bool averagingPlotReset = false;
    int averagingPercentMode = 1;
    QPointer<Plot2DDlg> averagingPlot; // null as soon as the plot window is deleted elsewhere

    int currentTimePoint = -1;

    float getValue(int curve, int timePoint) const { return values[curve * nrOfTimePoints + timePoint]; }
    void setValue(int curve, int timePoint, float value) { values[curve * nrOfTimePoints + timePoint] = value; }
    void setCurrentTimePoint(int timePoint) { currentTimePoint = timePoint; }
    void showTimeCoursePlot();
    void hideTimeCoursePlot();
    void showBetaPlot();
    void hideBetaPlot();
    void updatePlotPanes();

    void copyProtocol();
    void readProtocolFile();
    void computeTimeCourseFromVolumes();
    void loadRunTimeCourse();

    // In multi-run mode the betas of the run whose time course curve 0 holds are fitted to that
    // run's own design (its protocol copy at its TR, with the document's confounds) and drawn with
    // its columns' names and colours; otherwise to the document's design.
    void useRunDesign();
    void useDocumentDesign();
    bool runDesignActive() const { return hasRunDesign; }
    const RunOwnDesign& runOwnDesign() const { return runDesign; }

    void setDocumentConditionsPerVolume();
    bool computeROIBetas();
    bool updateROIBetasIncrementally();
    void updateBetaPlot();

    // Sizes the pixmap to the pane it draws into (and to the window's own pane) and paints the time course.
    void drawTimeCourse(bool onlyWhenResized);
    // Draws the time course, refits the betas when they are shown, and repaints the window or the
    // main-window panes it draws into.
    void redrawWithBetas();
    // Brings the figure for the pixmap's size up to date (computed anew only when its input
    // changed), paints it into the pixmap and hands a copy to the target pane.
    void paintTimeCourse(RenderArea* target);
    void paintBetaPlot(RenderArea* target);
    // Sizes the beta pixmaps to their panes and paints the current betas, without a refit.
    void redrawBetaPlot();
    void drawCloseBox();
    void createContextMenu();
    void updateEventRelatedAveragingPlot();

public Q_SLOTS:
    void clearPlot();
    void showProtocol();
    void showGrid();
    void slotToggleOptions();
    void init();
    void cleanUp();
    void slotSaveAsBMP();
    void slotShowHelpHTML();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The figures as last computed: for the window's own panes and for the panes it draws into.
    RoiTimeCourseFigure timeCourseFigure;
    RoiTimeCourseFigure externalTimeCourseFigure;
    RoiBetaFigure betaFigure;
    RoiBetaFigure externalBetaFigure;

    // The pixmap, the plot font and the colours the figures are drawn with.
    RoiPlotCanvas plotCanvas(const QPixmap& pixmap) const;
    // What the time-course figure depends on, for a pixmap of the given size and font.
    RoiTimeCourseInput timeCourseInput(const RoiPlotCanvas& canvas) const;
    // A new figure when its input changed; then the window's copies of the figure's values (the
    // shown curve, the scale, the motion range, the rectangle texts).
    void updateTimeCourseFigure(RoiTimeCourseFigure& figure);
    void updateBetaFigure(RoiBetaFigure& figure);
    // Painting draws a figure and nothing else.
    void paintTimeCourseFigure(const RoiTimeCourseFigure& figure, QPixmap& pixmap) const;
    void paintBetaFigure(const RoiBetaFigure& figure, QPixmap& pixmap) const;

    void releaseProtocolCopy();
    bool hasRunDesign = false;
    RunOwnDesign runDesign;
    std::vector<const float*> runDesignColumns; // into runDesign.predictors

    // The document's design as the beta fit reads it.
    RoiDesign documentDesign() const;
    // The design the betas are fitted to: the run's own in multi-run mode, else the document's.
    RoiDesign fitDesign() const;
    // The names and colours of the task predictors' bars, the baseline first.
    QVector<RoiPlotCondition> betaBarConditions() const;
    RoiSeries fitSeries() const;
};
