#pragma once
// Where the main window's widgets sit in each window-size mode (1: 1024 x 768, 2: 1280 x 1024), and
// which screen zones of the skin act as the window's minimise, size and close buttons.

#include <QPoint>
#include <QRect>
#include <QSize>

struct WindowLayoutInput {
    int windowSizeMode = 2;
    int betaPlotMode = 3;              // beta panes shown beside the ROI panes when 2 or more
    int betaPlotWidths[2] = {80, 100}; // per mode
    bool hasResponsePlot = false;      // the functional document's special plots take the lower panes
    bool hasMotionParametersPlot = false;
    QRect previousBetaPlotRects[3]; // kept when no beta pane is shown
};

struct WindowLayoutRects {
    bool valid = false; // false for a mode other than 1 or 2: nothing is moved
    QRect viewRect;
    QRect contrastFrameRect;
    QRect plotAreaRects[3];
    QRect betaPlotRects[3];
    QRect infoPaneRect;
    // The run selectors of a multi-run project: each ROI pane's run name just above it, across the
    // pane and its beta pane, and its scroll bar just right of them.
    QRect runNameRects[3];
    QRect runScrollBarRects[3];
    QRect menuBarFrameRect;
    QPoint runButtonPositions[3];   // ToBeginBtn, RecordBtn, ToEndBtn (their size is kept)
    QRect optionButtonRects[3];     // ReloadDataBtn, AutoAdvanceRunBtn, AutoStartRunBtn
    QRect viewSwitchButtonRects[5]; // EPISlicesBtn, EPISlices3DBtn, VMRBtn, LeftHemiBtn, RightHemiBtn
    QSize viewSwitchIconSize;
    bool multiSliceControlsShown = false;
    int thresholdLabelMinimumWidth = 0;
    int clusterSizeLabelMinimumWidth = 0;
    QRect inputPanelRect;
    bool inputPanelSunken = false; // WinPanel/Sunken in mode 1, NoFrame in mode 2
};

WindowLayoutRects computeWindowLayout(const WindowLayoutInput& input);

enum class WindowSymbol { None, Minimise, Size, Close };

// The skin's window symbol under (x, y) in window coordinates; all bounds exclusive.
WindowSymbol windowSymbolAt(int windowSizeMode, int x, int y);

// The window's top left corner while it is dragged: the pointer's global position minus the press
// position inside the window minus the offset of the window's frame.
QPoint draggedWindowPosition(QPoint globalPointer, QPoint pressPosition, QPoint frameOffset);
