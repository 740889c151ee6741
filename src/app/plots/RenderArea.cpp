/*
 * Copies a pixmap painted by others to the screen and turns mouse events on an ROI's canvas into
 * calls on the main window. The setters store their value and request a repaint, but paintEvent()
 * uses the pixmap alone. Both mouse handlers do nothing when there is no main window.
 */
#include "app/plots/RenderArea.h"

#include "app/window/Kestrion.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QPainter>

RenderArea::RenderArea(QWidget* parent) : QWidget(parent), pixmap(width(), height()) {
    setBackgroundRole(QPalette::Base);
    roiIndex = -1;
}

RenderArea::~RenderArea() = default;

void RenderArea::setShape(RenderArea::Shape newShape) {
    shape = newShape;
    update();
}

void RenderArea::setPen(const QPen& newPen) {
    pen = newPen;
    update();
}

void RenderArea::setBrush(const QBrush& newBrush) {
    brush = newBrush;
    update();
}

void RenderArea::setAntialiased(bool value) {
    antialiased = value;
    update();
}

void RenderArea::setTransformed(bool value) {
    transformed = value;
    update();
}

void RenderArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap);
}

void RenderArea::mouseReleaseEvent(QMouseEvent*) {
    Kestrion* mainWindow = getMainWindow();
    // A canvas that belongs to no ROI has index -1 and must not change the selection.
    if (!mainWindow || !mainWindow->functionalDoc || roiIndex < 0)
        return;
    // Set before the two refreshes, so that they run with the new selection in place.
    mainWindow->currentROI = roiIndex;
    mainWindow->updateROITimeCoursePlots();
    mainWindow->refreshEventRelatedAveragingPlot();
}

QString roiDisplayModeText(int displayMode) {
    switch (displayMode) {
    case 0:
        return QStringLiteral("ROI Display Mode: Rectangle");
    case 2:
        return QStringLiteral("ROI Display Mode: Marked Voxels");
    // Covers mode 1 and also any unknown value.
    default:
        return QStringLiteral("ROI Display Mode: Rectangle and Voxels");
    }
}

void RenderArea::contextMenuEvent(QContextMenuEvent*) {
    Kestrion* mainWindow = getMainWindow();
    if (!mainWindow || mainWindow->runActive)
        return;
    // A canvas placed directly in the main window may show different ROIs over time, so the main
    // window finds the ROI from the mouse position. A canvas in an ROI window uses its own index.
    const bool mainWindowPane = parentWidget() && parentWidget()->objectName() == QLatin1String("Kestrion");
    const int index = mainWindowPane ? mainWindow->getROIPlotAtMousePosition() : roiIndex;
    // Stored, and the entry's text set, before exec(), because exec() blocks until the menu closes
    // and its actions run in the meantime.
    mainWindow->roiUnderPointer = index;
    if (index >= 0 && mainWindow->roiDisplayModeAction)
        mainWindow->roiDisplayModeAction->setText(roiDisplayModeText(mainWindow->roiDisplayModeOf(index)));
    if (mainWindow->roiContextMenu)
        mainWindow->roiContextMenu->exec(QCursor::pos());
}

RenderArea2::RenderArea2(QWidget* parent) : QWidget(parent), pixmap(width(), height()) {
    setBackgroundRole(QPalette::Base);
}

RenderArea2::~RenderArea2() = default;

void RenderArea2::setShape(RenderArea::Shape newShape) {
    shape = newShape;
    update();
}

void RenderArea2::setPen(const QPen& newPen) {
    pen = newPen;
    update();
}

void RenderArea2::setBrush(const QBrush& newBrush) {
    brush = newBrush;
    update();
}

void RenderArea2::setAntialiased(bool value) {
    antialiased = value;
    update();
}

void RenderArea2::setTransformed(bool value) {
    transformed = value;
    update();
}

void RenderArea2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap);
}
