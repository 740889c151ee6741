#pragma once
// The document's operations on another run's ROI time course and on the event-related averages,
// as the ROI window calls them. They belong to the real-time analysis core; until the document
// offers them, a run's time course counts as not loaded and the averages as not prepared, which
// the window handles as the failures they report.

#include <QString>

class Plot2DDlg;
class TimeCoursePlotDlg;

template <class Document>
bool computeRunROITimeCourseOf(Document& document, TimeCoursePlotDlg* roi, const QString& runFileName) {
    if constexpr (requires { document.computeRunROITimeCourse(runFileName); }) {
        document.setRunROIVoxels(roi);
        return document.computeRunROITimeCourse(runFileName);
    } else {
        return false;
    }
}

template <class Document> bool prepareEventRelatedAveragingOf(Document& document, TimeCoursePlotDlg* owner) {
    if constexpr (requires { document.prepareEventRelatedAveraging(owner); })
        return document.prepareEventRelatedAveraging(owner);
    else
        return false;
}

template <class Document>
bool computeEventRelatedAveragesOf(Document& document, TimeCoursePlotDlg* owner, TimeCoursePlotDlg* roi) {
    int largestPointCount = 0;
    if constexpr (requires { document.computeEventRelatedAverages(owner, roi, largestPointCount); })
        return document.computeEventRelatedAverages(owner, roi, largestPointCount);
    else
        return false;
}
