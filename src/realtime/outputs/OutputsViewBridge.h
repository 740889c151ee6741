#pragma once
// The functional view's ROI operations and the main window's best-voxel switch as the ROI file
// reader and the VOI conversion call them. The view makes every ROI window (it places the window,
// fills its value curve and draws it); until the view offers these operations no ROI window is
// made. The best-voxel switch counts as off until the main window has it.

#include "Kestrion.h"

#include <QVector>

template <class View, class Document>
bool sumVoxelTimeCoursesThroughView(View* view, Document* document, float* sum, int n, QVector<int>& columns,
                                    QVector<int>& rows, QVector<int>& slices) {
    if constexpr (requires { view->sumVoxelTimeCourses(document, sum, n, columns, rows, slices); })
        return view && view->sumVoxelTimeCourses(document, sum, n, columns, rows, slices);
    else
        return false;
}

// The voxels of the rectangle (0-based slice, rows top..bottom, columns left..right) that the view
// selects, appended to the lists with their time courses added into sum; their number.
template <class View, class Document>
int collectROIVoxelsThroughView(View* view, Document* document, float* sum, int slice, int top, int bottom, int left,
                                int right, QVector<int>& columns, QVector<int>& rows, QVector<int>& slices) {
    if constexpr (requires {
                      view->collectROIVoxels(document, sum, slice, top, bottom, left, right, columns, rows, slices);
                  })
        return view ? view->collectROIVoxels(document, sum, slice, top, bottom, left, right, columns, rows, slices) : 0;
    else
        return 0;
}

// A new ROI window from n voxels and their summed time course; true when the view made one. The
// view makes a new window (rather than redefining the current ROI) while Shift counts as held, so
// the request is raised for the duration of the call.
template <class View>
bool createROIPlotThroughView(View* view, int n, float* sum, QVector<int>& columns, QVector<int>& rows,
                              QVector<int>& slices, int slice, int left, int right, int top, int bottom) {
    if constexpr (requires {
                      view->createROITimeCoursePlot(n, sum, columns, rows, slices, slice, left, right, top, bottom);
                  }) {
        if (!view)
            return false;
        const bool shiftWasHeld = inputState.shiftHeld;
        inputState.shiftHeld = true;
        view->createROITimeCoursePlot(n, sum, columns, rows, slices, slice, left, right, top, bottom);
        inputState.shiftHeld = shiftWasHeld;
        return true;
    } else {
        return false;
    }
}

template <class Window> bool bestVoxelSelectionOf(const Window* window) {
    if constexpr (requires { window->bestVoxelSelection; })
        return window && window->bestVoxelSelection;
    else
        return false;
}
