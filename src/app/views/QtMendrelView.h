#pragma once
// The 2-D slice view of a document: the functional mosaic or the anatomical slices, with the map
// overlays. The drawing colour tables are shared by all views.

#include "Geometry.h"

#include <QImage>
#include <QVector>
#include <QWidget>

class QtMendrelDoc;

class QtMendrelView : public QWidget {
    Q_OBJECT

public:
    explicit QtMendrelView(QtMendrelDoc* document, QWidget* parent = nullptr);

    QtMendrelDoc* document = nullptr;

    // Transforms of the anatomical view, identity when the view is made.
    C3dMatrix fmrToVMRMatrix;
    C3dMatrix vmrTransformMatrix;
    C3dMatrix secondaryTransformMatrix;
    C3dMatrix anatomyToFunctionalMatrix;

    // Copies the document's grey levels and map colours into the shared drawing tables; with maps
    // shown under multi-map colour coding the first 15 map colours come from the combination colours.
    void updateLUTs();

    // ---- Slice views, overlays and ROI drawing (src/views) ---------------------------------------
    // The picture the view renders and scales for display.
    QImage renderedImage;

    // Adds the unsigned 16-bit samples of every volume of the first n listed voxels (0-based column,
    // row, slice) into sum (NrOfVolumes floats); voxels outside the volume add nothing. Adds nothing
    // in multi-run mode. Always true.
    bool sumVoxelTimeCourses(QtMendrelDoc* document, float* sum, int n, QVector<int>& xs, QVector<int>& ys,
                             QVector<int>& zs);
    // The voxels of the rectangle rows y0..y1 and columns x0..x1 (the larger ends exclusive) over the
    // multi-slice range around slice that pass the map test (all of them when none passes), appended
    // to the lists with their time courses added into sum; their number.
    int collectROIVoxels(QtMendrelDoc* document, float* sum, int slice, int y0, int y1, int x0, int x1,
                         QVector<int>& xs, QVector<int>& ys, QVector<int>& zs);
    // A new ROI window of the functional document (or the current ROI redefined) from n voxels and
    // their summed time course; slice and corners 0-based, x1 and y1 exclusive ends.
    void createROITimeCoursePlot(int n, float* sum, QVector<int>& xs, QVector<int>& ys, QVector<int>& zs, int slice,
                                 int x0, int x1, int y0, int y1);
    // Outlines the document's ROI rectangles and the mosaic cell separators in renderedImage.
    void drawROIsOnPixmap();
    // The same drawing into image for a mosaic whose first cell shows firstMosaicSlice.
    static void drawROIsOnImage(QImage& image, const QtMendrelDoc& document, int firstMosaicSlice);
};

// The drawing tables shared by all views: 216 grey levels, 20 map colours, 15 combination colours.
struct ViewColorTables {
    unsigned char greyRed[216] = {}, greyGreen[216] = {}, greyBlue[216] = {};
    unsigned char mapRed[20] = {}, mapGreen[20] = {}, mapBlue[20] = {};
    unsigned char combinationRed[15] = {}, combinationGreen[15] = {}, combinationBlue[15] = {};
};
extern ViewColorTables viewColorTables;
