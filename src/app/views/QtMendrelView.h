#pragma once
// The 2-D slice view of a document: the functional mosaic or the anatomical three-plane picture,
// with the map overlays, the paint-time overlays (ROIs, cursor, labels, grooves) and the mouse
// gestures that define ROIs. The drawing colour tables are shared by all views.

#include "core/Geometry.h"
#include "viewlogic/MapColour.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QVector>
#include <QWidget>

class QAction;
class QMenu;
class QRubberBand;
class QtMendrelDoc;
struct AnatomicalInput;
struct FunctionalSampling;
struct ShownMapVolumes;

class QtMendrelView : public QWidget {
    Q_OBJECT

public:
    explicit QtMendrelView(QtMendrelDoc* document, QWidget* parent = nullptr);
    ~QtMendrelView() override;

    QtMendrelDoc* document = nullptr;

    // ---- Alignment, written by the document's FMR-to-VMR alignment ------------------------------
    C3dMatrix fmrToVMRMatrix;
    C3dMatrix vmrTransformMatrix;
    C3dMatrix secondaryTransformMatrix;
    // The view's vmrToFmrMatrix: a VMR voxel, centred on 127.5, to functional voxel offsets from the
    // functional centre; the anatomical planes sample the maps through it.
    C3dMatrix anatomyToFunctionalMatrix;

    // ---- Rendering (src/app/views) ---------------------------------------------------------------
    // The picture of the last render; painting scales it to the widget.
    QImage renderedImage;
    // renderedImage scaled to the widget with the overlays, made by each paint.
    QImage displayImage;
    QColor drawColor = QColor(255, 255, 255);
    // EPI-view sampling parameters, stored at each anatomical render.
    C3dMatrix anatomyToFunctional;
    float inverseVoxelSize[3] = {1.0f, 1.0f, 1.0f};
    float anatomicalCentre[3] = {127.5f, 127.5f, 127.5f};
    float functionalCentre[3] = {31.5f, 5.0f, 31.5f};
    // Set when the display contrast of the functional slices changed since the EPI volume was built.
    bool epiContrastChanged = false;
    bool lastSliceReached = false; // forward stepping went past the last slice of the zoom

    // Copies the document's grey levels and map colours into the shared drawing tables; with maps
    // shown under multi-map colour coding the first 15 map colours come from the combination colours.
    void updateLUTs();
    // The mosaic of a functional (".fmr") or in-plane (".amr") document with its maps.
    void renderMosaic();
    void renderPluginMapMosaic(int tileCount, int pixelsPerVoxel);
    // The three planes through the cursor of an anatomical document with the maps sampled onto them.
    void renderSlices();
    // The map colour entry of anatomical voxel (x, y, z) (0..19, or the overlap entry), -1 for none.
    int mapColorAtVoxel(int x, int y, int z);
    int pluginMapColorAtVoxel(int x, int y, int z);

    // ---- Paint-time overlays ---------------------------------------------------------------------
    void drawOverlays(QImage& picture);
    void drawMosaicROIs(QImage& picture);
    void drawPlaneCursors(QImage& picture);
    void drawPlaneLabels(QImage& picture);
    void drawFunctionalROIBoxes(QImage& picture);
    void drawTileGrooves(QImage& picture);

    // ---- Mouse positions and ROI gestures --------------------------------------------------------
    QRubberBand* rubberBand = nullptr;
    QPoint bandOrigin;   // global position of the band's press point
    QPoint dragPosition; // widget position of the last contrast-drag step
    QPoint bandStart;
    QPoint bandEnd;
    bool bandActive = false;
    bool contrastDragActive = false;
    QPoint lastMousePosition;
    QPoint releasePosition;
    // Half-width in millimetres of the ROI block an anatomical Control-click makes.
    int anatomicalROIHalfWidth = 6;
    // lastMousePosition on the mosaic: voxel and tile; true inside a tile's matrix.
    bool mosaicPositionToVoxel(int& x, int& y, int& tileColumn, int& tileRow);
    // lastMousePosition on the three-plane picture: anatomical voxel and panel; true inside the volume.
    bool slicePositionToVoxel(int& x, int& y, int& z, int& panelColumn, int& panelRow);
    // A ROI of functional voxels around anatomical voxel (x, y, z) (0..255 per axis): the
    // (2h + 1)^2 block centred on the functional voxel under it, at least that voxel.
    void createROIAroundVoxel(int x, int y, int z, bool viaTransformation);

    // ---- ROI operations --------------------------------------------------------------------------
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

public Q_SLOTS:
    // Renders the document's current state and repaints at once: the view's one refresh entry.
    void slotDocumentChanged();
    // Saves renderedImage as a BMP file the user chooses.
    void slotSaveAsBMP();
    void slotShowHelpHTML();
    void slotClearArea();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void createContextMenu();
    QMenu* contextMenu = nullptr;
    QAction* helpAction = nullptr;
    QAction* saveAsBMPAction = nullptr;

public:
    // The shown maps of the main window's functional document, contrast or plug-in maps (the 3-D
    // view colours its meshes from the same ones).
    static bool shownContrastMaps(const QtMendrelDoc* functional, ShownMapVolumes& maps);
    static bool shownPluginMaps(const QtMendrelDoc* functional, ShownMapVolumes& maps);

private:
    // The sampling of anatomical voxels into the functional grid for the current view content.
    bool functionalSampling(FunctionalSampling& sampling) const;
    // The anatomical volume to show, or null.
    const unsigned char* shownAnatomy() const;

    void releaseBand();
    void toggleZoomedVoxel();
};

extern ViewColorTables viewColorTables;
