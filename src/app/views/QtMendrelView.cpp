// The slice view's life: construction, the shared colour tables, painting, keyboard stepping,
// the context menu's help and bitmap actions.

#include "app/views/QtMendrelView.h"

#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/Kestrion.h"
#include "app/window/OnlineHelp.h"
#include "core/DialogHandler.h"
#include "core/ViewMenu.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRubberBand>

#include <algorithm>

// Turns the document's state into painted pixels and key presses into new slice or cursor
// positions. A key step changes fields of the document and then calls slotDocumentChanged, which
// renders afresh, while paintEvent just scales a copy of the last render and adds the overlays.
// The colour tables defined here are one instance for all views, so the view that last ran
// updateLUTs decides the colours that the next rendering reads.
ViewColorTables viewColorTables;

QtMendrelView::QtMendrelView(QtMendrelDoc* viewedDocument, QWidget* parent)
    : QWidget(parent), document(viewedDocument) {
    setFocusPolicy(Qt::StrongFocus);
    lastSliceReached = false;
    updateLUTs();
    // A view may be built without a document. It then has no signal to follow, and painting and
    // key handling return early.
    if (document)
        connect(document, &QtMendrelDoc::documentChanged, this, &QtMendrelView::slotDocumentChanged);
    drawColor = QColor(255, 255, 255);
    setAutoFillBackground(true);
    // paintEvent draws from the top left corner and may leave a strip free on the right or at the
    // bottom; this dark grey fills it.
    QPalette background = palette();
    background.setBrush(QPalette::All, backgroundRole(), QColor(50, 50, 50));
    setPalette(background);
    createContextMenu();
}

QtMendrelView::~QtMendrelView() {
    delete contextMenu;
    // The band is created without a parent, so Qt does not free it with the view. It is null until
    // the first band press, which delete accepts.
    delete rubberBand;
}

// Without a document the tables keep what an earlier call put there.
void QtMendrelView::updateLUTs() {
    if (!document)
        return;
    for (int level = 0; level < viewGreyLevelCount; level++) {
        viewColorTables.greyRed[level] = document->greyLUT[0][level];
        viewColorTables.greyGreen[level] = document->greyLUT[1][level];
        viewColorTables.greyBlue[level] = document->greyLUT[2][level];
    }
    // Either kind of map is enough for multi-map colouring, but significance colour coding
    // overrules both and selects the ramp below.
    const bool multiMapColouring =
        (document->NrOfMaps >= 1 || document->nrOfPluginMaps >= 1) && !document->significanceColorCoding;
    if (multiMapColouring) {
        for (int i = 0; i < viewOverlapColourCount; i++) {
            viewColorTables.mapRed[i] = viewColorTables.combinationRed[i];
            viewColorTables.mapGreen[i] = viewColorTables.combinationGreen[i];
            viewColorTables.mapBlue[i] = viewColorTables.combinationBlue[i];
        }
        // Leaving here keeps the ramp from overwriting the combination colours. Entries from
        // viewOverlapColourCount on keep their earlier values.
        return;
    }
    for (int i = 0; i < viewMapColourCount; i++) {
        viewColorTables.mapRed[i] = document->mapColorRamp[0][i];
        viewColorTables.mapGreen[i] = document->mapColorRamp[1][i];
        viewColorTables.mapBlue[i] = document->mapColorRamp[2][i];
    }
}

void QtMendrelView::paintEvent(QPaintEvent*) {
    // Nothing is drawn before the first render, and the divisions below never see a zero size.
    if (renderedImage.isNull() || renderedImage.width() == 0 || renderedImage.height() == 0)
        return;
    QPainter painter(this);
    painter.setClipping(false);
    const float sx = static_cast<float>(width()) / static_cast<float>(renderedImage.width());
    const float sy = static_cast<float>(height()) / static_cast<float>(renderedImage.height());
    // Overlays go onto a copy in both cases, so that repaints never pile them up in the rendered
    // picture (which "Save as BMP" writes).
    if (sx == 1.0f && sy == 1.0f) {
        displayImage = renderedImage.copy();
    } else {
        // The smaller factor fits the whole picture in and keeps its proportions: a 200 x 100
        // picture in a 400 x 400 widget has factors 2 and 4 and becomes 400 x 200. Both sides are
        // already scaled alike, so the aspect mode need not correct them.
        const float s = std::min(sx, sy);
        displayImage = renderedImage.scaled(static_cast<int>(static_cast<float>(renderedImage.width()) * s),
                                            static_cast<int>(static_cast<float>(renderedImage.height()) * s),
                                            Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const Kestrion* window = getMainWindow();
        const QtMendrelDoc* functional = window ? window->functionalDoc : nullptr;
        if (window && window->anatomicalView && window->anatomicalView->isVisible() && functional &&
            functional->NrOfROIs >= 1 && !functional->roiPlots.isEmpty() && functional->roiPlots[0]->averagingPlot) {
            // This painter ends with its block, so it has let go of displayImage before
            // drawOverlays receives it. The corner is in pixels of the scaled picture.
            QPainter plotPainter(&displayImage);
            const QPoint corner = window->windowSizeMode == 1 ? QPoint(2, 288) : QPoint(2, 402);
            plotPainter.drawPixmap(corner, functional->roiPlots[0]->averagingPlot->canvas->pixmap);
        }
    }
    if (displayImage.isNull())
        return;
    drawOverlays(displayImage);
    painter.drawImage(0, 0, displayImage);
}

void QtMendrelView::keyPressEvent(QKeyEvent* event) {
    if (!document) {
        // An ignored key event goes on to the parent widget, so keys without a meaning here can
        // still be handled there.
        event->ignore();
        return;
    }
    QtMendrelDoc& d = *document;
    const int key = event->key();
    const bool forward = key == Qt::Key_PageDown || key == Qt::Key_Plus || key == Qt::Key_Right;
    const bool back = key == Qt::Key_PageUp || key == Qt::Key_Minus || key == Qt::Key_Left;
    if (d.projectType == QLatin1String(".fmr")) {
        // The functional mosaic steps just while one slice is zoomed; otherwise the keys are
        // passed on.
        if (d.zoomedSlice < 0 || !(forward || back)) {
            event->ignore();
            return;
        }
        if (forward) {
            // With 20 slices, position 18 and a step of 5, the sum 23 stops at 19 when the AMR
            // file is shown. Without it, and with 20 slice images, stepping wraps to 0.
            d.firstMosaicSlice += d.mosaicForwardStep;
            if (d.ShowAMRFile && d.firstMosaicSlice >= d.NrOfSlices) {
                d.firstMosaicSlice = d.NrOfSlices - 1;
                lastSliceReached = true;
            } else if (!d.ShowAMRFile && d.firstMosaicSlice >= d.nrOfSliceImages) {
                d.firstMosaicSlice = 0;
            }
        } else {
            // Going below 0 wraps to the last slice image, unless the AMR file is shown or forward
            // stepping has set lastSliceReached; then it stops at 0.
            d.firstMosaicSlice -= d.mosaicBackStep;
            if (d.firstMosaicSlice < 0)
                d.firstMosaicSlice = lastSliceReached || d.ShowAMRFile ? 0 : std::max(d.nrOfSliceImages - 1, 0);
        }
        slotDocumentChanged();
        return;
    }
    if (d.projectType != QLatin1String(".vmr")) {
        event->ignore();
        return;
    }
    // Keeps the cursor within 0..size - 1, so 255 stays 255 on an axis of 256. The inner max stops
    // the upper bound from falling below the lower one, which std::clamp does not allow.
    auto step = [](float& value, float delta, int size) {
        value = std::clamp(value + delta, 0.0f, static_cast<float>(std::max(size - 1, 0)));
    };
    Kestrion* window = getMainWindow();
    // Up and Down serve two axes: Y normally and X with Shift. The other keys, Left and Right
    // included, are passed on while Shift is held.
    if (inputState.shiftHeld) {
        if (key == Qt::Key_Up)
            step(d.cursorX, -1.0f, d.ResolutionX);
        else if (key == Qt::Key_Down)
            step(d.cursorX, 1.0f, d.ResolutionX);
        else {
            event->ignore();
            return;
        }
    } else if (key == Qt::Key_Up) {
        step(d.cursorY, -1.0f, d.ResolutionY);
    } else if (key == Qt::Key_Down) {
        step(d.cursorY, 1.0f, d.ResolutionY);
    } else if (key == Qt::Key_Left) {
        step(d.cursorZ, -1.0f, d.DimZ);
    } else if (key == Qt::Key_Right) {
        step(d.cursorZ, 1.0f, d.DimZ);
    } else if (key == Qt::Key_F8 && window && window->vmrCoregistrationMode) {
        window->coregistrationShowsACPC = !window->coregistrationShowsACPC;
    } else {
        event->ignore();
        return;
    }
    slotDocumentChanged();
}

void QtMendrelView::keyReleaseEvent(QKeyEvent*) {}

// No work is needed on a resize, because each paint derives its scale from the current widget
// size.
void QtMendrelView::resizeEvent(QResizeEvent*) {}

// The view opens no menu of its own; a right click does not reach the main window either.
void QtMendrelView::contextMenuEvent(QContextMenuEvent*) {}

void QtMendrelView::slotClearArea() {}

void QtMendrelView::createContextMenu() {
    const Kestrion* window = getMainWindow();
    // The view can exist before a main window does; its own palette then stands in.
    const HelpAndBitmapMenu menu = createHelpAndBitmapMenu(this, window ? window->mainPalette : palette());
    contextMenu = menu.menu;
    helpAction = menu.help;
    saveAsBMPAction = menu.saveAsBMP;
    connect(helpAction, &QAction::triggered, this, &QtMendrelView::slotShowHelpHTML);
    connect(saveAsBMPAction, &QAction::triggered, this, &QtMendrelView::slotSaveAsBMP);
}

void QtMendrelView::slotShowHelpHTML() {
    showOnlineHelp(this);
}

void QtMendrelView::slotSaveAsBMP() {
    const QString fileName = chooseBitmapSaveFile(this, QStringLiteral("Save Bitmap File"));
    if (fileName.isEmpty())
        return;
    // A failed save is not reported.
    renderedImage.save(fileName, "BMP");
}
