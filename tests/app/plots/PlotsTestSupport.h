#pragma once
// A main window with its six ROI plot panes and a functional document whose volumes, predictors
// and protocol belong to the test, and the creation of an ROI window from a voxel list in the
// order the slice view uses.

#include "protocol/ProtocolCondition.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QVector>

#include <vector>

class Kestrion;
class QtMendrelDoc;
class TimeCoursePlotDlg;

struct RoiVoxel {
    int x;
    int y;
    int z;
};

class PlotsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A run of the given size; every sample is baseValue.
    void makeRun(int columns, int rows, int slices, int volumes, unsigned short baseValue);
    void setSample(int volume, const RoiVoxel& voxel, unsigned short value);
    // Task predictors (values per volume) followed by a constant and a linear trend.
    void makeDesign(const std::vector<std::vector<float>>& taskPredictors);
    // The document's protocol.
    void setProtocol(std::vector<ProtocolCondition> conditions, int resolutionOfTime);

    // The slice view's creation of an ROI window (see the report of this folder).
    TimeCoursePlotDlg* createRoiWindow(const QVector<RoiVoxel>& voxels);

    Kestrion* mainWindow = nullptr;
    QtMendrelDoc* doc = nullptr;
    std::vector<std::vector<unsigned short>> volumes;
    std::vector<unsigned short*> volumePointers;
    std::vector<std::vector<float>> predictors;
};

// The canvas or widget as an image in 32-bit RGB.
QImage imageOf(const QPixmap& pixmap);
bool hasColour(const QImage& image, QRgb colour, const QRect& area);
ProtocolCondition condition(const char* name, QVector<QPoint> intervals, QColor colour);
