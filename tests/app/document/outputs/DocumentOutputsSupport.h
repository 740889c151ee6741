#pragma once
// Fixtures of the document's output tests: ROI windows made the way the functional view makes them
// and buffers the document frees.

#include "app/window/Kestrion.h"
#include "support/ClusterTestSupport.h"
#include "support/OutputsTestSupport.h"
#include "app/document/QtMendrelDoc.h"
#include "support/RecordingDialogHandler.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QString>
#include <QVector>

#include <cstdlib>

// A ROI window holding the voxels (column, row, slice triples) drawn from one rectangle (1-based
// FromSlice, Left, Right, Top, Bottom), with curve 0 equal to means, appended to the document.
inline TimeCoursePlotDlg* addRoi(QtMendrelDoc& doc, Kestrion& window, const QVector<int>& voxels,
                                 const QVector<int>& rectangle, const QVector<float>& means) {
    auto* roi = new TimeCoursePlotDlg(&window);
    for (int i = 0; i + 2 < voxels.size(); i += 3) {
        roi->voxelX.append(voxels[i]);
        roi->voxelY.append(voxels[i + 1]);
        roi->voxelZ.append(voxels[i + 2]);
    }
    roi->nrOfVoxels[0] = static_cast<int>(roi->voxelX.size());
    roi->nrOfTCs = 1;
    roi->fromSlice[0] = rectangle.value(0);
    roi->left[0] = rectangle.value(1);
    roi->right[0] = rectangle.value(2);
    roi->top[0] = rectangle.value(3);
    roi->bottom[0] = rectangle.value(4);
    roi->nrOfTimePoints = static_cast<int>(means.size());
    roi->values = means;
    roi->document = &doc;
    doc.roiPlots.append(roi);
    doc.NrOfROIs++;
    return roi;
}

// A buffer the document frees with free().
template <class T> T* documentBuffer(std::size_t count) {
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}
