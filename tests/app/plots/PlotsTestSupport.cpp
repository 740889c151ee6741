/*
 * Assembles by hand the part of the application that the plot tests need and takes it apart again.
 * The sample and predictor values live in vectors of the fixture, while the document only holds
 * raw pointers into them. Calls build on each other: makeRun() sets the volume count that
 * makeDesign() and createRoiWindow() read, and setProtocol() comes before createRoiWindow()
 * because the window copies the protocol when it is created. The free functions at the end help to
 * compare pixels and to write conditions briefly.
 */
#include "app/plots/PlotsTestSupport.h"

#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/plots/TimeCoursesContainer.h"

#include <algorithm>

void PlotsFixture::SetUp() {
    mainWindow = new Kestrion;
    mainWindow->setObjectName(QStringLiteral("Kestrion"));
    const char* timeCourseNames[3] = {"TimeCourse1", "TimeCourse2", "TimeCourse3"};
    const char* betaNames[3] = {"BetaPlot1", "BetaPlot2", "BetaPlot3"};
    for (int i = 0; i < 3; i++) {
        // The panes get the main window as parent and are not deleted in TearDown(), unlike the
        // container and the document, which are created without one.
        mainWindow->timeCourseAreas[i] = new RenderArea(mainWindow);
        mainWindow->timeCourseAreas[i]->setObjectName(QString::fromLatin1(timeCourseNames[i]));
        mainWindow->timeCourseAreas[i]->resize(300, 100);
        mainWindow->betaPlotAreas[i] = new RenderArea(mainWindow);
        mainWindow->betaPlotAreas[i]->setObjectName(QString::fromLatin1(betaNames[i]));
        mainWindow->betaPlotAreas[i]->resize(120, 100);
    }
    mainWindow->timeCoursesContainer = new TimeCoursesContainer;
    doc = new QtMendrelDoc;
    doc->projectType = QStringLiteral(".fmr");
    mainWindow->functionalDoc = doc;
}

void PlotsFixture::TearDown() {
    // The loop runs over a copy of the list, so it stays valid even if deleting a window changes
    // doc->roiPlots.
    const QList<TimeCoursePlotDlg*> rois = doc->roiPlots;
    for (TimeCoursePlotDlg* roi : rois)
        delete roi;
    delete doc->responsePlot;
    delete doc->motionParametersPlot;
    // What the test owns is not the document's to release.
    doc->volumeData = nullptr;
    // These pointers lead into the vectors of the fixture, which free their memory themselves; a
    // release by the document would free it twice.
    std::fill(std::begin(doc->predictorTimeCourse), std::end(doc->predictorTimeCourse), nullptr);
    // Cleared before the document goes, so that the main window does not hold a dangling pointer
    // while it is destroyed.
    mainWindow->functionalDoc = nullptr;
    delete doc;
    delete mainWindow->timeCoursesContainer;
    delete mainWindow;
}

// Makes one buffer per volume: 4 x 4 x 1 with 10 volumes gives ten buffers of 16 samples. A second
// call replaces the buffers and the pointers to them, so addresses kept from the first run become
// invalid.
void PlotsFixture::makeRun(int columns, int rows, int slices, int volumeCount, unsigned short baseValue) {
    doc->ResolutionX = columns;
    doc->ResolutionY = rows;
    doc->NrOfSlices = slices;
    doc->NrOfVolumes = volumeCount;
    volumes.assign(volumeCount, std::vector<unsigned short>(static_cast<size_t>(columns) * rows * slices, baseValue));
    volumePointers.clear();
    for (auto& v : volumes)
        volumePointers.push_back(v.data());
    doc->volumeData = volumePointers.data();
}

void PlotsFixture::setSample(int volume, const RoiVoxel& voxel, unsigned short value) {
    // Samples lie slice by slice, then row by row, with 0-based coordinates: in 4 x 4 slices voxel
    // (2, 1, 0) is at (0 * 4 + 1) * 4 + 2 = 6. Nothing checks the range, so the voxel and volume
    // must lie inside the run.
    volumes[volume][(static_cast<size_t>(voxel.z) * doc->ResolutionY + voxel.y) * doc->ResolutionX + voxel.x] = value;
}

// Needs makeRun() first, with at least two volumes because the trend divides by n - 1. The task
// predictors come first: with two of them, index 2 is the constant, index 3 the trend, and the
// full count is 4.
void PlotsFixture::makeDesign(const std::vector<std::vector<float>>& taskPredictors) {
    const int n = doc->NrOfVolumes;
    predictors = taskPredictors;
    predictors.emplace_back(n, 1.0f);
    std::vector<float> trend(n);
    // Rises evenly from -1 to 1; five volumes give -1, -0.5, 0, 0.5, 1.
    for (int t = 0; t < n; t++)
        trend[t] = 2.0f * t / (n - 1) - 1.0f;
    predictors.push_back(trend);
    for (size_t j = 0; j < predictors.size(); j++)
        doc->predictorTimeCourse[j] = predictors[j].data();
    doc->NrOfPredictors = static_cast<int>(taskPredictors.size());
    doc->NrOfConfoundPredictors = 2;
    doc->fullNrOfPredictors = doc->NrOfPredictors + 2;
}

void PlotsFixture::setProtocol(std::vector<ProtocolCondition> conditions, int resolutionOfTime) {
    doc->conditions = std::move(conditions);
    doc->NrOfConditions = static_cast<int>(doc->conditions.size());
    doc->ResolutionOfTime = resolutionOfTime;
}

TimeCoursePlotDlg* PlotsFixture::createRoiWindow(const QVector<RoiVoxel>& voxels) {
    auto* roi = new TimeCoursePlotDlg(mainWindow);
    // The count before this window is added serves as its 0-based index. The first three windows
    // draw into panes of the main window; later ones have none and are shifted by 20 pixels per
    // index, the fourth by 60.
    const int k = doc->NrOfROIs;
    if (k < 3) {
        roi->externalTimeCourseArea = mainWindow->timeCourseAreas[k];
        roi->externalBetaArea = mainWindow->betaPlotAreas[k];
        if (mainWindow->betaPlotMode >= 2)
            roi->showBetaPlot();
    } else {
        roi->move(roi->pos() + QPoint(20 * k, 20 * k));
    }
    roi->timeCourseArea->roiIndex = k;
    for (const RoiVoxel& v : voxels) {
        roi->voxelX.append(v.x);
        roi->voxelY.append(v.y);
        roi->voxelZ.append(v.z);
    }
    if (!voxels.isEmpty()) {
        const auto [xMin, xMax] = std::minmax_element(roi->voxelX.cbegin(), roi->voxelX.cend());
        const auto [yMin, yMax] = std::minmax_element(roi->voxelY.cbegin(), roi->voxelY.cend());
        roi->nrOfTCs = 1;
        // The rectangle fields are 1-based while voxels are 0-based, and they span the bounding
        // box of the list: voxel (1, 1, 0) alone gives slice 1 and 2 for all four sides. The slice
        // is taken from the first voxel only.
        roi->fromSlice[0] = voxels.first().z + 1;
        roi->left[0] = *xMin + 1;
        roi->right[0] = *xMax + 1;
        roi->top[0] = *yMin + 1;
        roi->bottom[0] = *yMax + 1;
    }
    roi->nrOfVoxels[0] = static_cast<int>(voxels.size());
    roi->nrOfTimePoints = doc->NrOfVolumes;
    roi->trMsec = static_cast<int>(doc->TR);
    roi->resolutionOfTime = doc->ResolutionOfTime;
    roi->values.fill(0.0f, roi->nrOfTimePoints);
    roi->document = doc;
    // Comes after the voxel lists, the number of time points and the document have been set, since
    // the time course is computed from them.
    roi->computeTimeCourseFromVolumes();
    roi->refitRequested = true;
    doc->roiPlots.append(roi);
    doc->NrOfROIs++;
    roi->copyProtocol();
    // Outside a run the window stands at the last volume, index 9 of 10.
    roi->setCurrentTimePoint(mainWindow->runActive ? mainWindow->currentTimePoint : doc->NrOfVolumes - 1);
    roi->drawTimeCourse(false);
    roi->updateBetaPlot();
    mainWindow->timeCoursesContainer->relayout();
    return roi;
}

QImage imageOf(const QPixmap& pixmap) {
    // In this format pixel() returns opaque values, which compare directly with qRgb().
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

bool hasColour(const QImage& image, QRgb colour, const QRect& area) {
    // Clipping keeps pixel() within the image; an area wholly outside leaves an empty rectangle
    // and the result is false.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y++)
        for (int x = r.left(); x <= r.right(); x++)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

// Each interval is a point whose x is the first and y the last value; nrOfIntervals is both the
// write index and the final count. The response fields of each interval are set to -1.
ProtocolCondition condition(const char* name, QVector<QPoint> intervals, QColor colour) {
    ProtocolCondition c;
    c.name = QString::fromLatin1(name);
    for (const QPoint& interval : intervals) {
        c.from[c.nrOfIntervals] = interval.x();
        c.to[c.nrOfIntervals] = interval.y();
        c.timeOfResponse[c.nrOfIntervals] = c.rt[c.nrOfIntervals] = -1;
        c.accuracy[c.nrOfIntervals] = c.omission[c.nrOfIntervals] = -1;
        c.nrOfIntervals++;
    }
    c.r = colour.red();
    c.g = colour.green();
    c.b = colour.blue();
    return c;
}
