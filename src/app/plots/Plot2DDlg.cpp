/*
 * Shows the curves held in the dialog's own CurvePlotData on a canvas placed first in its layout.
 * Each paint event of the dialog runs drawPlot(), which fits the canvas's pixmap to the size
 * source or to the canvas and then paints the curves into it. Without a main window, or while its
 * current time point is negative, the pixmap stays as it was.
 */
#include "app/plots/Plot2DDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "app/plots/RenderArea.h"
#include "app/window/Kestrion.h"

#include <QVBoxLayout>

#include <algorithm>

void Ui::Plot2DDlg::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("Plot2DDlg"));
    dialog->resize(250, 220);
    dialog->setSizeGripEnabled(true);
    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(9, 9, 9, 9);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    dialog->setWindowTitle(QStringLiteral("2D Plot"));
    QMetaObject::connectSlotsByName(dialog);
}

Plot2DDlg::Plot2DDlg(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    canvas = new RenderArea;
    vboxLayout->insertWidget(0, canvas);
    setAttribute(Qt::WA_DeleteOnClose);
}

Plot2DDlg::~Plot2DDlg() {
    releaseCurveData();
}

void Plot2DDlg::init() {
    setWindowTitle(plotWindowTitle);
    resetCurveSettings();
}

void Plot2DDlg::drawPlot() {
    Kestrion* mainWindow = getMainWindow();
    if (!mainWindow || mainWindow->currentTimePoint < 0)
        return;
    if (sizeSource) {
        // Half the shorter side less 8 pixels: a 400 x 300 source gives 300 / 2 - 8 = 142. Below
        // 16 pixels this turns negative, so the size is clamped to 0 and the null pixmap ends the
        // drawing below.
        const int s = std::min(sizeSource->width(), sizeSource->height()) / 2 - 8;
        if (canvas->pixmap.size() != QSize(s, s))
            canvas->pixmap = QPixmap(std::max(s, 0), std::max(s, 0));
    } else if (canvas->pixmap.size() != canvas->size()) {
        canvas->pixmap = QPixmap(canvas->size());
    }
    if (canvas->pixmap.isNull())
        return;

    int selected = mainWindow->currentROI;
    const int nrOfROIs = mainWindow->functionalDoc ? mainWindow->functionalDoc->NrOfROIs : 0;
    // The inner min gives -1 when there are no ROIs, so the outer max has to come last to keep the
    // index at 0 or above.
    selected = std::max(std::min(selected, nrOfROIs - 1), 0);
    CurvePlotContext context;
    context.currentTimePoint = mainWindow->currentTimePoint;
    context.roiSquareColor = mainWindow->roiColorOf(selected);
    paintCurvePlot(canvas->pixmap, *this, context);
}

void Plot2DDlg::mousePressEvent(QMouseEvent*) {}

void Plot2DDlg::paintEvent(QPaintEvent*) {
    drawPlot();
}

void Plot2DDlg::resizeEvent(QResizeEvent*) {}
