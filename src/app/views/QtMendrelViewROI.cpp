// The slice view's ROI operations: collecting and summing the voxels of a region, making or
// redefining its ROI window, and outlining the ROI rectangles on the rendered image.

#include "app/views/QtMendrelView.h"

#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/plots/TimeCoursesContainer.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "feedback/FeedbackDisplays.h"
#include "viewlogic/MosaicRender.h"

#include <QFileInfo>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// Without a main window this is false, so the single-run path is taken.
bool multiRunMode() {
    const Kestrion* window = getMainWindow();
    return window && window->multiRun;
}

// Without a main window the selection falls back to 1; callers pass the result straight to
// multiSliceRange.
int multiSliceSelection() {
    const Kestrion* window = getMainWindow();
    return window ? window->MultiSliceROISelection : 1;
}

// Adds the voxel's sample of every volume (as unsigned 16-bit) into sum.
void addVoxelTimeCourse(const QtMendrelDoc& doc, long long index, float* sum) {
    // A volume that is not loaded is skipped and its sum stays as it was. The array needs room for
    // NrOfVolumes values, and index is not checked here.
    for (int v = 0; v < doc.NrOfVolumes; v++)
        if (doc.volumeData[v])
            sum[v] += static_cast<float>(doc.volumeData[v][index]);
}

// x runs fastest, then y, then z. In a 64 by 64 slice, voxel (3, 2, 1) is at (1 * 64 + 2) * 64 + 3
// = 4227. The cast comes first so that the products are computed in 64 bits. Coordinates must
// already be inside the volume: a negative x would silently land in the row before.
long long voxelIndex(const QtMendrelDoc& doc, int x, int y, int z) {
    return (static_cast<long long>(z) * doc.ResolutionY + y) * doc.ResolutionX + x;
}

bool insideVolume(const QtMendrelDoc& doc, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < doc.ResolutionX && y < doc.ResolutionY && z < doc.NrOfSlices;
}

// Whether the voxel passes the map test of the ROI selection: a shown plug-in map reaching the
// threshold in magnitude, or, with contrast maps selected, a large enough suprathreshold cluster.
bool passesMapTest(const QtMendrelDoc& doc, bool pluginMapsShown, int x, int y, int z) {
    // The same index serves every map, because plug-in maps are stored as whole volumes one after
    // another.
    const long long index = voxelIndex(doc, x, y, z);
    if (pluginMapsShown && doc.nrOfPluginMaps > 0 && doc.pluginMaps) {
        const long long voxels = static_cast<long long>(doc.ResolutionX) * doc.ResolutionY * doc.NrOfSlices;
        // One map reaching the threshold is enough, and negative values count by their size: with
        // a threshold of 3, a value of -3.5 passes.
        for (int map = 0; map < doc.nrOfPluginMaps; map++)
            if (std::abs(doc.pluginMaps[map * voxels + index]) >= doc.Threshold)
                return true;
        // With plug-in maps shown they alone decide; the contrast maps are not consulted as a
        // second chance.
        return false;
    }
    // Without contrast maps there is nothing to filter by, so every voxel passes.
    if (!doc.mapValues || doc.NrOfMaps < 1)
        return true;
    // The cluster images are kept per slice in a table of limited length. A slice beyond it, or
    // one without an image, fails the test instead of being read.
    if (z >= QtMendrelDoc::maxClusterSizeSlices || !doc.clusterSizeImages[z])
        return false;
    return doc.clusterSizeImages[z][static_cast<long long>(y) * doc.ResolutionX + x] >= doc.ClusterSizePixels;
}

// ROI plot panes of the main window that the response and motion-parameter plots leave free.
QString intText(int value) {
    return QString::asprintf("%i", value);
}

} // namespace

// Adds the listed voxels' time courses to sum, without clearing it first and without dividing.
// createROITimeCoursePlot turns such a sum into a mean, so the caller has to start from zeros. The
// result is true on every path, including those that add nothing.
bool QtMendrelView::sumVoxelTimeCourses(QtMendrelDoc* doc, float* sum, int n, QVector<int>& xs, QVector<int>& ys,
                                        QVector<int>& zs) {
    if (multiRunMode() || !doc || !sum || !doc->volumeData)
        return true;
    // The shortest list limits the loop, and a negative n makes it run zero times.
    const int count = static_cast<int>(std::min<qsizetype>({n, xs.size(), ys.size(), zs.size()}));
    for (int i = 0; i < count; i++) {
        // A voxel outside the run's volume has no samples.
        if (insideVolume(*doc, xs[i], ys[i], zs[i]))
            addVoxelTimeCourse(*doc, voxelIndex(*doc, xs[i], ys[i], zs[i]), sum);
    }
    return true;
}

// Appends the region's voxels to the three lists, adds their samples to sum and returns how many
// were added. Neither the lists nor sum are cleared here, so the caller supplies them empty and
// zeroed. The corners may come in any order. Slices include both ends of the range, whereas rows
// and columns leave out the larger edge.
int QtMendrelView::collectROIVoxels(QtMendrelDoc* doc, float* sum, int slice, int y0, int y1, int x0, int x1,
                                    QVector<int>& xs, QVector<int>& ys, QVector<int>& zs) {
    if (!doc || !sum)
        return 0;
    const SliceRange range = multiSliceRange(slice, multiSliceSelection());
    const int firstSlice = std::max(range.first, 0);
    const int lastSlice = std::min(range.last, doc->NrOfSlices - 1);
    const int firstRow = std::max(std::min(y0, y1), 0);
    // The end is exclusive: y0 = 14 and y1 = 10 give rows 10 to 13, and equal values give an empty
    // region and a result of 0.
    const int endRow = std::min(std::max(y0, y1), doc->ResolutionY);
    const int firstColumn = std::max(std::min(x0, x1), 0);
    const int endColumn = std::min(std::max(x0, x1), doc->ResolutionX);
    const Kestrion* window = getMainWindow();
    const bool pluginMapsShown = window && window->showPluginMaps;
    const bool multiRun = multiRunMode();

    auto collect = [&](bool mapTest) {
        int count = 0;
        for (int z = firstSlice; z <= lastSlice; z++)
            for (int y = firstRow; y < endRow; y++)
                for (int x = firstColumn; x < endColumn; x++) {
                    if (mapTest && !passesMapTest(*doc, pluginMapsShown, x, y, z))
                        continue;
                    xs.append(x);
                    ys.append(y);
                    zs.append(z);
                    // In a multi-run project sum stays untouched, because the plot loads its time
                    // course from the run itself.
                    if (!multiRun && doc->volumeData)
                        addVoxelTimeCourse(*doc, voxelIndex(*doc, x, y, z), sum);
                    count++;
                }
        return count;
    };
    // A pass that finds nothing has not changed the lists or sum, so the second pass without the
    // map test can start on them directly. The region therefore yields its plain voxels when no
    // voxel passes the maps.
    const int passed = collect(true);
    return passed > 0 ? passed : collect(false);
}

// Turns collected voxels and their summed time course into an ROI plot, either a new one or the
// current one redefined. The order matters: checks and the run file come first, then the plot's
// data, then its entry in the document's list, and the drawing last, since the drawing calls work
// on what was stored before.
void QtMendrelView::createROITimeCoursePlot(int n, float* sum, QVector<int>& xs, QVector<int>& ys, QVector<int>& zs,
                                            int slice, int x0, int x1, int y0, int y1) {
    Kestrion* window = getMainWindow();
    if (!window || !window->functionalDoc || !sum)
        return;
    QtMendrelDoc& doc = *window->functionalDoc;
    // n is cut to the shortest list, and must be at least 1 because the sum is divided by it
    // below.
    n = static_cast<int>(std::min<qsizetype>({n, xs.size(), ys.size(), zs.size()}));
    if (n < 1)
        return;

    const bool functionalView = document && document->projectType == QLatin1String(".fmr");
    // A key counts if it is held now or was held when the mouse button was released.
    const bool shift = inputState.shiftHeld || inputState.shiftHeldAtRelease;
    const bool control = inputState.controlHeld || inputState.controlHeldAtRelease;
    // The first ROI is always a new one. After that a functional view needs Shift to add another,
    // and other views need Shift and Control together; otherwise the current ROI is redefined.
    const bool makeNew = doc.roiPlots.isEmpty() || (functionalView ? shift : shift && control);
    const int freePanes = window->getNrOfROIPlotAreas();
    const bool betaPanesShown = window->betaPlotMode >= 2;

    // The run of a multi-run project is resolved before anything changes, so that a run that cannot
    // be read leaves the ROIs as they are.
    QString runFile;
    if (window->multiRun) {
        if (makeNew) {
            const QString settingsFile = window->mergeFiles.value(window->selectedMultiRun);
            // A new ROI takes the run selected in the window, while a redefined one keeps the run
            // it was made with.
            runFile = window->readProjectPathFromKSRFile(settingsFile);
            if (runFile.isEmpty()) {
                informationMessageBox(
                    QStringLiteral(" ERROR: Can not read ksr file \"%1\" for multi-run time course analysis.")
                        .arg(settingsFile));
                return;
            }
            // A path without a suffix gets the functional one, so "run1" becomes "run1.fmr".
            if (QFileInfo(runFile).suffix().isEmpty())
                runFile += QStringLiteral(".fmr");
        } else {
            runFile =
                doc.roiPlots[std::clamp(window->currentROI, 0, static_cast<int>(doc.roiPlots.size()) - 1)]->runFileName;
        }
        // Leaving here is still harmless to the ROI list: no plot has been created and currentROI
        // has not moved.
        if (!doc.readFMRHeader(runFile))
            return;
    }

    TimeCoursePlotDlg* plot = nullptr;
    if (makeNew) {
        // The count before appending is the index that the new plot will have in the list.
        const int k = static_cast<int>(doc.roiPlots.size());
        plot = new TimeCoursePlotDlg(window);
        // The first freePanes ROIs are embedded in the main window's panes; the test keeps k
        // inside that range. Later ones become windows of their own.
        RenderArea* pane = k < freePanes ? window->timeCourseAreas[k] : nullptr;
        if (pane) {
            plot->externalTimeCourseArea = pane;
            plot->externalBetaArea = window->betaPlotAreas[k];
            pane->show();
            if (betaPanesShown)
                plot->showBetaPlot();
        } else {
            if (betaPanesShown)
                plot->showBetaPlot();
            // Separate windows are staggered by 20 pixels per index so that they do not hide each
            // other; index 3 is moved by 60.
            plot->move(plot->pos() + QPoint(20 * k, 20 * k));
        }
        plot->timeCourseArea->roiIndex = k;
        window->currentROI = k;
        if (window->multiRun) {
            plot->runFileName = runFile;
            window->showRunSelector(k, runFile);
        }
    } else {
        // The stored index may be out of date, so it is brought into the list's range; the list
        // cannot be empty here, since that case makes a new plot.
        window->currentROI = std::clamp(window->currentROI, 0, static_cast<int>(doc.roiPlots.size()) - 1);
        plot = doc.roiPlots[window->currentROI];
        // The ranking holds indices into the old voxel lists and would point at the wrong voxels
        // after the lists are replaced below.
        plot->sortedVoxelList.clear();
        plot->topVoxelSelectionMode = -1;
    }

    // All three lists are cut to n entries, which keeps them equally long and in step with
    // nrOfVoxels.
    plot->voxelX = xs.mid(0, n);
    plot->voxelY = ys.mid(0, n);
    plot->voxelZ = zs.mid(0, n);
    plot->refitRequested = true;
    plot->document = &doc;

    if (window->multiRun) {
        plot->nrOfTimePoints = std::max(doc.referenceFMRInfo.NrOfVolumes, 0);
        plot->trMsec = static_cast<int>(doc.referenceFMRInfo.TR);
        // The zeros hold the right length until loadRunTimeCourse is called further down, once the
        // voxels and the rectangle are in place.
        plot->values.fill(0.0f, plot->nrOfTimePoints);
    } else {
        plot->nrOfTimePoints = std::max(doc.NrOfVolumes, 0);
        plot->trMsec = static_cast<int>(doc.TR);
        plot->runFileName = doc.fmrFilePath;
        plot->values.resize(plot->nrOfTimePoints);
        // The mean over the voxels: a sum of 24000 over 20 voxels gives 1200 at that time point.
        for (int t = 0; t < plot->nrOfTimePoints; t++)
            plot->setValue(0, t, sum[t] / static_cast<float>(n));
    }
    // A drawn region is a single rectangle, so the fields below are filled at index 0 only.
    plot->nrOfTCs = 1;
    plot->resolutionOfTime = doc.ResolutionOfTime;

    plot->nrOfVoxels[0] = n;
    // The incoming slice and edges are zero-based and are stored one-based; the drawing code
    // subtracts the one again. The text members repeat these numbers and have to change along with
    // them.
    plot->fromSlice[0] = slice + 1;
    plot->left[0] = x0 + 1;
    plot->right[0] = x1 + 1;
    plot->top[0] = y0 + 1;
    plot->bottom[0] = y1 + 1;
    plot->nrOfVoxelsText = intText(plot->nrOfVoxels[0]);
    plot->fromSliceText = intText(plot->fromSlice[0]);
    plot->leftText = intText(plot->left[0]);
    plot->rightText = intText(plot->right[0]);
    plot->topText = intText(plot->top[0]);
    plot->bottomText = intText(plot->bottom[0]);
    plot->runNames = QStringList{plot->runFileName};
    if (window->multiRun)
        plot->loadRunTimeCourse();

    if (makeNew) {
        // The plot joins the list only when its data is complete. The list and NrOfROIs grow
        // together, and the relayout follows so that it can take the new ROI into account.
        doc.roiPlots.append(plot);
        doc.NrOfROIs++;
        if (window->timeCoursesContainer)
            window->timeCoursesContainer->relayout();
        plot->copyProtocol();
        plot->setCurrentTimePoint(window->runActive ? window->currentTimePoint - 1 : window->currentTimePoint);
        // With no more ROIs than panes the plot is already visible inside the main window and
        // needs no window of its own.
        if (doc.NrOfROIs > freePanes)
            plot->show();
    } else {
        plot->copyProtocol();
        if (doc.NrOfROIs > freePanes)
            plot->update();
    }
    plot->drawTimeCourse(false);
    if (plot->betaVisible)
        plot->updateBetaPlot();
    plot->updatePlotPanes();
    // Only a new ROI brings the container to the front; redefining one leaves the window order
    // alone.
    if (makeNew && doc.NrOfROIs > freePanes && window->timeCoursesContainer) {
        window->timeCoursesContainer->show();
        window->timeCoursesContainer->raise();
    }

    if (window->timeCoursesContainer)
        window->timeCoursesContainer->update();
    // A drawn ROI asks for the averages: they live with the first ROI.
    TimeCoursePlotDlg* first = doc.roiPlots.value(0);
    // value(0) gives null on an empty list, where plain indexing would not be allowed.
    if (first) {
        first->averagingRequested = true;
        first->averagingRecompute = true;
        first->updateEventRelatedAveragingPlot();
        if (first->averagingPlot)
            first->averagingPlot->drawPlot();
    }
    if (window->neurofeedbackDlg)
        window->neurofeedbackDlg->repaintDisplay();
}

// Draws into the rendered image itself, so the outlines stay in it until the image is rendered
// again.
void QtMendrelView::drawROIsOnPixmap() {
    if (!document)
        return;
    drawROIsOnImage(renderedImage, *document, document->firstMosaicSlice);
}

// Outlines the ROI rectangles on a mosaic image and then draws the grooves over them. The outlines
// need the main window for colours and slice selection; the grooves are drawn without it too.
void QtMendrelView::drawROIsOnImage(QImage& image, const QtMendrelDoc& doc, int firstMosaicSlice) {
    const int columns = doc.ResolutionX;
    const int rows = doc.ResolutionY;
    const int mosaicColumns = doc.NrOfColumns;
    const int mosaicRows = doc.NrOfRows;
    if (columns <= 0 || rows <= 0 || mosaicColumns <= 0 || mosaicRows <= 0 || doc.NrOfSlices <= 0 || image.isNull())
        return;
    const Kestrion* window = getMainWindow();
    QPainter painter(&image);

    if (window) {
        float fx = 1.0f;
        float fy = 1.0f;
        int penWidth = 2;
        // With this target the coordinates are stretched by the ratio of the in-plane images to
        // the slice images: widths of 256 and 64 give a factor of 4. If either image is missing,
        // the factors stay at 1.
        if (window->overlayTarget == 1) {
            penWidth = 3;
            const QImage* slices = doc.slicePixmaps.isEmpty() ? nullptr : &doc.slicePixmaps.first();
            const QImage* inplanes = doc.inplanePixmaps.isEmpty() ? nullptr : &doc.inplanePixmaps.first();
            if (slices && inplanes && slices->width() > 0 && slices->height() > 0) {
                fx = static_cast<float>(inplanes->width()) / static_cast<float>(slices->width());
                fy = static_cast<float>(inplanes->height()) / static_cast<float>(slices->height());
            }
        }
        // Adding 0.5 before the cut to int rounds to the nearest pixel, which holds for values
        // that are not negative.
        auto pixel = [](float value, float scale) { return static_cast<int>(value * scale + 0.5f); };
        for (int i = 0; i < doc.roiPlots.size(); i++) {
            const TimeCoursePlotDlg* roi = doc.roiPlots[i];
            painter.setPen(QPen(window->roiColorOf(i), penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            const int entries = std::clamp(roi->nrOfTCs, 0, TimeCoursePlotDlg::maxRectangles);
            for (int j = 0; j < entries; j++) {
                const SliceRange range = multiSliceRange(roi->fromSlice[j] - 1, window->MultiSliceROISelection);
                for (int s = std::max(range.first, 0); s <= std::min(range.last, doc.NrOfSlices - 1); s++) {
                    // The remainder of a negative number is negative in C++, so the slice count is
                    // added and the remainder taken again. With 25 slices, a mosaic starting at
                    // slice 3 shows slice 1 in cell (-2 + 25) % 25 = 23.
                    const int cell = ((s - firstMosaicSlice) % doc.NrOfSlices + doc.NrOfSlices) % doc.NrOfSlices;
                    const int c = cell % mosaicColumns;
                    const int r = cell / mosaicColumns;
                    // Cells beyond the last mosaic row are not visible, so their slices get no
                    // outline.
                    if (r >= mosaicRows)
                        continue;
                    const int xa = pixel(static_cast<float>(c * columns + roi->left[j] - 1), fx);
                    const int ya = pixel(static_cast<float>(r * rows + roi->top[j] - 1), fy);
                    const int xb = pixel(static_cast<float>(c * columns + roi->right[j] - 1), fx);
                    const int yb = pixel(static_cast<float>(r * rows + roi->bottom[j] - 1), fy);
                    // The first corner is repeated at the end to close the outline.
                    const QPoint outline[5] = {{xa, ya}, {xb, ya}, {xb, yb}, {xa, yb}, {xa, ya}};
                    painter.drawPolyline(outline, 5);
                }
            }
        }
    }

    // Bevelled grooves between the mosaic cells: two light lines and a dark one.
    const QColor light(192, 192, 192);
    const QColor dark(128, 128, 128);
    const int width = image.width();
    const int height = image.height();
    const int cellHeight = height / mosaicRows;
    const int cellWidth = width / mosaicColumns;
    auto pen = [](const QColor& colour) { return QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); };
    for (int k = 1; k < mosaicRows; k++) {
        const int y = k * cellHeight;
        painter.setPen(pen(light));
        painter.drawLine(0, y, width - 1, y);
        painter.drawLine(0, y + 1, width - 1, y + 1);
        painter.setPen(pen(dark));
        painter.drawLine(0, y + 2, width - 1, y + 2);
    }
    for (int k = 1; k < mosaicColumns; k++) {
        const int x = k * cellWidth;
        painter.setPen(pen(light));
        painter.drawLine(x, 0, x, height - 1);
        painter.drawLine(x + 1, 0, x + 1, height - 1);
        painter.setPen(pen(dark));
        painter.drawLine(x + 2, 0, x + 2, height - 1);
    }
    // At a crossing the vertical groove was drawn last; the horizontal groove's dark edge continues
    // through it so that both grooves read as sunk.
    painter.setPen(pen(dark));
    for (int row = 1; row < mosaicRows; row++)
        for (int column = 1; column < mosaicColumns; column++) {
            const int x = column * cellWidth;
            const int y = row * cellHeight;
            // Two points are enough, because the pixel at x + 2 is already dark from the vertical
            // groove.
            painter.drawPoint(x, y + 2);
            painter.drawPoint(x + 1, y + 2);
        }
    painter.end();
}
