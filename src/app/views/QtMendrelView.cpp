#include "QtMendrelView.h"

#include "QtMendrelDoc.h"

ViewColorTables viewColorTables;

QtMendrelView::QtMendrelView(QtMendrelDoc* viewedDocument, QWidget* parent)
    : QWidget(parent), document(viewedDocument) {}

void QtMendrelView::updateLUTs() {
    if (!document)
        return;
    for (int level = 0; level < 216; level++) {
        viewColorTables.greyRed[level] = document->greyLUT[0][level];
        viewColorTables.greyGreen[level] = document->greyLUT[1][level];
        viewColorTables.greyBlue[level] = document->greyLUT[2][level];
    }
    const bool multiMapColouring = (document->NrOfMaps >= 1 || document->nrOfPluginMaps >= 1) && !document->showMaps;
    if (multiMapColouring) {
        for (int i = 0; i < 15; i++) {
            viewColorTables.mapRed[i] = viewColorTables.combinationRed[i];
            viewColorTables.mapGreen[i] = viewColorTables.combinationGreen[i];
            viewColorTables.mapBlue[i] = viewColorTables.combinationBlue[i];
        }
        return;
    }
    for (int i = 0; i < 20; i++) {
        viewColorTables.mapRed[i] = document->mapColorRamp[0][i];
        viewColorTables.mapGreen[i] = document->mapColorRamp[1][i];
        viewColorTables.mapBlue[i] = document->mapColorRamp[2][i];
    }
}
