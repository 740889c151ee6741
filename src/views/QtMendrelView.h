#pragma once
// The 2-D slice view of a document: the functional mosaic or the anatomical slices, with the map
// overlays. The drawing colour tables are shared by all views.

#include "Geometry.h"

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
};

// The drawing tables shared by all views: 216 grey levels, 20 map colours, 15 combination colours.
struct ViewColorTables {
    unsigned char greyRed[216] = {}, greyGreen[216] = {}, greyBlue[216] = {};
    unsigned char mapRed[20] = {}, mapGreen[20] = {}, mapBlue[20] = {};
    unsigned char combinationRed[15] = {}, combinationGreen[15] = {}, combinationBlue[15] = {};
};
extern ViewColorTables viewColorTables;
