/*
 * Draws the time course and the betas in two stages: the window's state is collected into an
 * input, a figure is computed from it only when that input differs from the cached one, and the
 * figure is then painted into a pixmap. Each plot has one working pixmap, used first for the
 * main-window pane if there is one and then for the window's own pane, with a separate cached
 * figure for each. The rest handles the close box, mouse, menu and bitmap saving, and builds the
 * event-related averaging plot, which has its own window.
 */
#include "app/plots/TimeCoursePlotDlg.h"

#include "app/document/QtMendrelDoc.h"
#include "app/plots/Plot2DDlg.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursesContainer.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "app/window/OnlineHelp.h"
#include "core/DialogHandler.h"
#include "core/TextHelpers.h"
#include "core/ViewMenu.h"
#include "plots/RoiPlotFigure.h"
#include "protocol/ProtocolCondition.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <iterator>

namespace {

QColor rgb(const int* c) {
    return QColor(c[0], c[1], c[2]);
}

// Bold plot font scaled with the pixmap.
QFont roiPlotFont(int W, int H) {
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    // Measuring and painting both get their font here from the pixmap's size, which keeps the
    // computed label positions in step with the drawn text.
    font.setPointSize(roiPlotFontPointSize(W, H));
    return font;
}

// A polyline as the plots draw it: the first point, then one line to each following point.
void drawPlotCurve(QPainter& painter, const PlotCurve& curve) {
    if (curve.points.isEmpty())
        return;
    painter.setPen(QPen(curve.colour, curve.width));
    // This makes a curve with a single point visible, as the loop below draws nothing for it.
    painter.drawPoint(curve.points[0]);
    for (int i = 1; i < curve.points.size(); i++)
        painter.drawLine(curve.points[i - 1], curve.points[i]);
}

// Draws with the pen the caller has set, so callers must set the axis pen first.
void drawPlotTicks(QPainter& painter, const QVector<PlotTick>& ticks) {
    for (const PlotTick& tick : ticks) {
        painter.drawLine(tick.line);
        if (tick.labelled)
            painter.drawText(tick.labelAt, tick.label);
    }
}

// Leaves the pen at the last mark's colour, so the caller has to set its own pen again afterwards.
void drawMarks(QPainter& painter, const QVector<PlotLine>& marks) {
    for (const PlotLine& mark : marks) {
        painter.setPen(QPen(mark.colour, 1));
        painter.drawLine(mark.line);
    }
}

} // namespace

// The working pixmap serves both panes in turn. With an external pane of 200 x 150 and an own pane
// of 400 x 300, it is made 200 x 150, painted and copied out, then replaced by one of 400 x 300
// and painted again. With onlyWhenResized set, an external pane that already matches ends the call
// before the own pane is looked at.
void TimeCoursePlotDlg::drawTimeCourse(bool onlyWhenResized) {
    if (externalTimeCourseArea) {
        const QSize paneSize = externalTimeCourseArea->size();
        const bool sameSize = timeCourseArea->pixmap.size() == paneSize;
        if (sameSize && onlyWhenResized)
            return;
        if (!sameSize) {
            timeCourseArea->pixmap = QPixmap(paneSize);
            redrawNeeded = true;
        }
        paintTimeCourse(externalTimeCourseArea);
    }
    // This comparison must follow the external pane's turn, which may have just changed the
    // pixmap's size.
    if (timeCourseArea->pixmap.size() == timeCourseArea->size()) {
        if (!onlyWhenResized)
            paintTimeCourse(nullptr);
    } else {
        timeCourseArea->pixmap = QPixmap(timeCourseArea->size());
        redrawNeeded = true;
        paintTimeCourse(nullptr);
    }
}

// Reads the document without a check, so callers must have made sure that it exists. The
// background colour comes from the document and the text colour from the window.
RoiPlotCanvas TimeCoursePlotDlg::plotCanvas(const QPixmap& pixmap) const {
    const QFont font = roiPlotFont(pixmap.width(), pixmap.height());
    const QFontMetrics fm(font, &pixmap);
    return RoiPlotCanvas{pixmap.width(), pixmap.height(), fm.height(), font.pointSize(), rgb(document->BackgroundColor),
                         rgb(textColor), fm.ascent()};
}

// The figure is recomputed only when this input changes. Anything new that the figure is to depend
// on must therefore be added here, or the plot will keep showing the old state. The document must
// exist.
RoiTimeCourseInput TimeCoursePlotDlg::timeCourseInput(const RoiPlotCanvas& canvas) const {
    const QtMendrelDoc* doc = document;
    const Kestrion* mainWindow = getMainWindow();
    RoiTimeCourseInput in;
    in.canvas = canvas;
    in.nrOfTimePoints = nrOfTimePoints;
    in.currentTimePoint = currentTimePoint;
    in.runActive = mainWindow && mainWindow->runActive;
    in.interruptedRunVolumeCount = mainWindow ? mainWindow->interruptedRunVolumeCount : -1;
    in.isResponsePlot = isResponsePlot;
    in.isMotionPlot = isMotionPlot;
    // The response and motion plots do not stand for a region, so they get no region colour or
    // selection state.
    if (mainWindow && !isResponsePlot && !isMotionPlot) {
        in.roiSquareShown = true;
        in.roiColour = mainWindow->roiColorOf(timeCourseArea->roiIndex);
        in.roiSelected = mainWindow->currentROI == timeCourseArea->roiIndex;
    }
    in.fromSlice = fromSlice[0];
    in.left = left[0];
    in.right = right[0];
    in.top = top[0];
    in.bottom = bottom[0];
    in.nrOfVoxels = nrOfVoxels[0];
    in.anatomicalProject = doc->projectType == QLatin1String(".vmr");
    in.xLabelSkip = xLabelSkip;
    in.yLabelSkip = yLabelSkip;
    in.halvedTimeAxis = halvedTimeAxis;
    in.resolutionOfTime = resolutionOfTime;
    in.trMsec = trMsec;
    in.conditions = roiPlotConditions(conditions, nrOfConditions);
    in.responseConditions = roiPlotConditions(responseConditions, nrOfResponseConditions);
    // Curve 0 only: with 200 time points these are elements 0 to 199, and curve 1 would start at
    // 200.
    in.values = values.mid(0, std::max(nrOfTimePoints, 0));
    in.curveColour = rgb(timeCourseColor);
    in.curveWidth = timeCourseThick;
    in.referenceOffset = referenceOffset;
    in.referenceSlope = referenceSlope;

    in.detrendRequested = mainWindow && mainWindow->detrended;
    in.betas = betas;
    in.fullRefitCount = fullRefitCount;
    const float* trend = nullptr;
    if (runDesignActive()) {
        // The trend of the run's own design, which the betas were fitted to.
        const RunOwnDesign& design = runOwnDesign();
        const int T = design.nrOfTaskPredictors;
        in.nrOfTaskPredictors = T;
        in.nrOfConfoundPredictors = design.nrOfConfoundPredictors;
        in.nrOfVolumes = design.nrOfVolumes;
        // The trend sits two places after the last task predictor: with 3 task predictors it is
        // column 4. A design with too few columns has no trend.
        if (T + 1 < static_cast<int>(design.predictors.size()))
            trend = design.predictors[static_cast<std::size_t>(T) + 1].data();
    } else {
        const int T = doc->NrOfPredictors;
        in.nrOfTaskPredictors = T;
        in.nrOfConfoundPredictors = doc->NrOfConfoundPredictors;
        in.nrOfVolumes = doc->NrOfVolumes;
        // The document's counts are used unclamped here, so the index is checked at both ends
        // before the table is read.
        trend = (T + 1 >= 0 && T + 1 < QtMendrelDoc::maxPredictors) ? doc->predictorTimeCourse[T + 1] : nullptr;
    }
    // Availability is recorded even when detrending is off, but the values are copied only on
    // request, so a changing trend does not cause needless recomputing. The copy lets the
    // comparison notice new values behind an unchanged pointer.
    in.trendAvailable = trend != nullptr;
    if (trend && in.detrendRequested)
        in.trend = QVector<float>(trend, trend + std::max(std::min(in.nrOfVolumes, nrOfTimePoints), 0));

    const float* motion[6] = {doc->motionTranslationX, doc->motionTranslationY, doc->motionTranslationZ,
                              doc->motionRotationX,    doc->motionRotationY,    doc->motionRotationZ};
    // One missing parameter array rules out the motion plot, as the loop below reads all six.
    in.motionAvailable = std::all_of(std::begin(motion), std::end(motion), [](const float* p) { return p != nullptr; });
    if (isMotionPlot && in.motionAvailable) {
        // The plot reads the parameters up to the current time point only.
        const int count = std::clamp(std::max(currentTimePoint, 0) + 1, 0, std::max(doc->NrOfVolumes, 0));
        for (int p = 0; p < 6; p++)
            in.motion[p] = QVector<float>(motion[p], motion[p] + count);
    }
    // The range comes back from the figure: updateTimeCourseFigure stores the figure's range in
    // these members, and the next input starts from it.
    in.motionRange = ValueRange{motionRangeMin, motionRangeMax};
    return in;
}

void TimeCoursePlotDlg::updateTimeCourseFigure(RoiTimeCourseFigure& figure) {
    const QPixmap& pixmap = timeCourseArea->pixmap;
    if (!document || pixmap.isNull()) {
        figure = RoiTimeCourseFigure{};
        return;
    }
    // The same font as in plotCanvas, so text widths and the canvas's font height belong together.
    // The lambda below borrows this object only for the duration of the call.
    const QFontMetrics fm(roiPlotFont(pixmap.width(), pixmap.height()), &pixmap);
    const RoiTimeCourseInput input = timeCourseInput(plotCanvas(pixmap));
    if (!figure.valid || !(figure.input == input))
        figure = roiTimeCourseFigure(input, [&fm](const QString& text) { return fm.horizontalAdvance(text); });
    if (!figure.plotted)
        return;
    if (rescaleRequested) {
        redrawNeeded = true;
        rescaleRequested = 0;
    }
    // These copies are made for a reused figure too, because the external and the own figure share
    // the members. When both are painted, the own pane comes last and its values remain.
    fromSliceText = figure.texts.fromSlice;
    leftText = figure.texts.left;
    rightText = figure.texts.right;
    topText = figure.texts.top;
    bottomText = figure.texts.bottom;
    nrOfVoxelsText = figure.texts.nrOfVoxels;
    xScale = figure.xScale;
    motionRangeMin = figure.motionRange.low;
    motionRangeMax = figure.motionRange.high;
    if (figure.curveShown) {
        // Neurofeedback reads the shown curve from here; the entries behind it stay as they were.
        displayedValues.resize(2 * nrOfTimePoints);
        // The target has room for two values per time point, and nrOfDisplayedValues tells how
        // many are current. With 100 time points and 40 shown values, 40 of the 200 elements are
        // written.
        std::copy(figure.displayedValues.cbegin(), figure.displayedValues.cend(), displayedValues.begin());
        nrOfDisplayedValues = static_cast<int>(figure.displayedValues.size());
    }
    // This comes last because a resize or a rescale request may have set the flag before. It stays
    // set as long as no curve is drawn.
    if (figure.curveDrawn)
        redrawNeeded = false;
}

void TimeCoursePlotDlg::paintTimeCourse(RenderArea* target) {
    // With a single cache, panes of different sizes would replace each other's figure and force a
    // new computation at every paint.
    RoiTimeCourseFigure& figure = target ? externalTimeCourseFigure : timeCourseFigure;
    updateTimeCourseFigure(figure);
    if (!figure.valid)
        return;
    paintTimeCourseFigure(figure, timeCourseArea->pixmap);
    // The target gets its own copy because the working pixmap is about to be reused for the
    // window's own pane.
    if (target)
        target->pixmap = timeCourseArea->pixmap;
}

// Paints from back to front: condition blocks cover the grid, curves lie over the blocks, and the
// frame comes last so that nothing covers it.
void TimeCoursePlotDlg::paintTimeCourseFigure(const RoiTimeCourseFigure& figure, QPixmap& pixmap) const {
    const RoiTimeCourseInput& in = figure.input;
    QPainter painter(&pixmap);
    painter.setFont(roiPlotFont(in.canvas.width, in.canvas.height));
    // The whole pixmap is filled first, since a new one has undefined content and a reused one
    // still holds the last plot. A figure that is not plotted ends as plain background.
    painter.fillRect(0, 0, in.canvas.width, in.canvas.height, in.canvas.background);
    if (!figure.plotted)
        return;
    if (figure.squareShown) {
        if (figure.squareFilled) {
            painter.fillRect(figure.square, figure.squareColour);
        } else {
            painter.setPen(QPen(figure.squareColour, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(figure.square);
        }
    }
    const QPen thinPen(in.canvas.axisColour, 1);
    painter.setPen(thinPen);
    drawPlotTicks(painter, figure.timeTicks);
    painter.setPen(QPen(figure.gridColour, 1));
    for (const QLine& line : figure.gridLines)
        painter.drawLine(line);
    for (const ConditionBlock& block : figure.blocks) {
        painter.fillRect(block.rect, block.colour);
        // Marks belonging to a block are drawn right after it, because filling the block would
        // hide them. The remaining marks follow once all blocks are down.
        drawMarks(painter, block.responseMarks);
    }
    drawMarks(painter, figure.responseMarks);
    // The grid and the marks have changed the pen, and drawPlotTicks relies on the current one.
    painter.setPen(thinPen);
    drawPlotTicks(painter, figure.valueTicks);
    drawPlotCurve(painter, figure.curve);
    painter.setPen(QPen(figure.referenceColour, 1));
    for (const QPoint& point : figure.referencePoints)
        painter.drawPoint(point);
    for (const PlotCurve& curve : figure.motionCurves)
        drawPlotCurve(painter, curve);
    painter.setPen(thinPen);
    for (const QLine& line : figure.frame)
        painter.drawLine(line);
}

// Works like drawTimeCourse: the external pane is served first and the own pane last, so the beta
// pixmap ends at the window's own size.
void TimeCoursePlotDlg::redrawBetaPlot() {
    auto sizeTo = [this](const QSize& size) {
        if (betaArea->pixmap.size() != size)
            betaArea->pixmap = QPixmap(size);
    };
    if (externalBetaArea) {
        sizeTo(externalBetaArea->size());
        paintBetaPlot(externalBetaArea);
    }
    sizeTo(betaArea->size());
    paintBetaPlot(nullptr);
}

void TimeCoursePlotDlg::updateBetaFigure(RoiBetaFigure& figure) {
    const QtMendrelDoc* doc = document;
    const QPixmap& pixmap = betaArea->pixmap;
    if (!doc || pixmap.isNull()) {
        figure = RoiBetaFigure{};
        return;
    }
    const QFontMetrics fm(roiPlotFont(pixmap.width(), pixmap.height()), &pixmap);
    RoiBetaInput in;
    in.canvas = plotCanvas(pixmap);
    in.nrOfTimePoints = nrOfTimePoints;
    in.nrOfBetas = nrOfBetas;
    // This count must come from the same design as the betas, or bars and predictors would not
    // match.
    in.nrOfTaskPredictors = runDesignActive() ? runOwnDesign().nrOfTaskPredictors : doc->NrOfPredictors;
    in.betas = betas;
    const Kestrion* mainWindow = getMainWindow();
    // With a common range, the container's limits replace a scale based on this window's betas
    // alone, which makes bar heights comparable between windows.
    if (const TimeCoursesContainer* container = mainWindow ? mainWindow->timeCoursesContainer : nullptr;
        container && container->useCommonBetaRange) {
        in.commonRange = true;
        in.commonLow = container->commonBetaMin;
        in.commonHigh = container->commonBetaMax;
    }
    in.conditions = betaBarConditions();
    // An ordinary repaint finds an equal input and reuses the figure.
    if (!figure.valid || !(figure.input == in))
        figure = roiBetaFigure(in, [&fm](const QString& text) { return fm.horizontalAdvance(text); });
}

void TimeCoursePlotDlg::paintBetaPlot(RenderArea* target) {
    RoiBetaFigure& figure = target ? externalBetaFigure : betaFigure;
    updateBetaFigure(figure);
    if (!figure.valid)
        return;
    paintBetaFigure(figure, betaArea->pixmap);
    if (target)
        target->pixmap = betaArea->pixmap;
}

void TimeCoursePlotDlg::paintBetaFigure(const RoiBetaFigure& figure, QPixmap& pixmap) const {
    const RoiBetaInput& in = figure.input;
    QPainter painter(&pixmap);
    painter.setFont(roiPlotFont(in.canvas.width, in.canvas.height));
    painter.fillRect(0, 0, in.canvas.width, in.canvas.height, in.canvas.background);
    if (!figure.plotted)
        return;
    const QPen thinPen(in.canvas.axisColour, 1);
    painter.setPen(thinPen);
    drawPlotTicks(painter, figure.labels);
    for (const BetaBar& bar : figure.bars) {
        painter.setPen(thinPen);
        painter.drawLine(bar.tick);
        // A bar without a condition gets its tick but neither name nor fill.
        if (!bar.hasCondition)
            continue;
        painter.drawText(bar.nameAt, bar.name);
        painter.fillRect(bar.bar, bar.colour);
    }
    painter.setPen(thinPen);
    for (const QLine& line : figure.frame)
        painter.drawLine(line);
}

// Paints on the dialog itself, so it may only be called from within paintEvent. At a width of 300,
// w is 299 and the box covers columns 289 to 300, the last of which is clipped, and rows 2 to 13.
void TimeCoursePlotDlg::drawCloseBox() {
    QPainter painter(this);
    const int w = width() - 1;
    const QRect box(QPoint(w - 10, 2), QPoint(w + 1, 13));
    painter.fillRect(box, QColor(50, 50, 50));
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A one-pixel outline reaches one pixel beyond its rectangle at the right and bottom, so the
    // rectangle is made smaller to keep the outline on the box's edge.
    painter.drawRect(QRect(box.topLeft(), box.bottomRight() - QPoint(1, 1)));
    painter.drawLine(w - 9, 3, w, 13);
    painter.drawLine(w, 3, w - 9, 13);
}

// Must run before the first context menu request, since contextMenuEvent uses the menu directly.
void TimeCoursePlotDlg::createContextMenu() {
    // Starting from a menu's own palette keeps its other colours, and only the text turns white.
    QPalette palette = QMenu().palette();
    palette.setColor(QPalette::Text, QColor(255, 255, 255));
    palette.setColor(QPalette::ButtonText, QColor(255, 255, 255));
    const HelpAndBitmapMenu menu = createHelpAndBitmapMenu(this, palette);
    contextMenu = menu.menu;
    helpAction = menu.help;
    saveAsBMPAction = menu.saveAsBMP;
    connect(helpAction, &QAction::triggered, this, &TimeCoursePlotDlg::slotShowHelpHTML);
    connect(saveAsBMPAction, &QAction::triggered, this, &TimeCoursePlotDlg::slotSaveAsBMP);
}

void TimeCoursePlotDlg::paintEvent(QPaintEvent*) {
    if (timeCourseVisible)
        drawTimeCourse(false);
    // The betas were fitted when their data changed; a repaint only redraws them.
    if (betaVisible)
        redrawBetaPlot();
    // Drawn last so that it stays on top of what this event has painted before.
    drawCloseBox();
}

void TimeCoursePlotDlg::mouseReleaseEvent(QMouseEvent* event) {
    const int w = width() - 1;
    const QPoint position = event->position().toPoint();
    // The clickable area is slightly larger than the drawn box: at a width of 300 it takes x from
    // 289 and y up to 14. Returning at once keeps a closing click from also selecting the region.
    if (position.x() > w - 11 && position.y() < 15) {
        close();
        return;
    }
    Kestrion* mainWindow = getMainWindow();
    if (!mainWindow)
        return;
    // The selection is set before the refresh calls because the plots read currentROI to mark the
    // selected region and to choose the one to average.
    mainWindow->currentROI = timeCourseArea->roiIndex;
    mainWindow->updateROITimeCoursePlots();
    mainWindow->refreshEventRelatedAveragingPlot();
}

// The empty handler replaces the dialog's default one, so Escape does not close the window and
// Enter does not press a default button.
void TimeCoursePlotDlg::keyPressEvent(QKeyEvent*) {}

void TimeCoursePlotDlg::keyReleaseEvent(QKeyEvent*) {}

void TimeCoursePlotDlg::focusInEvent(QFocusEvent*) {}

void TimeCoursePlotDlg::contextMenuEvent(QContextMenuEvent*) {
    Kestrion* mainWindow = getMainWindow();
    // The menu runs its own event loop until it is closed, and it is not offered while a run is
    // active.
    if (mainWindow && mainWindow->runActive)
        return;
    contextMenu->exec(QCursor::pos());
}

void TimeCoursePlotDlg::slotSaveAsBMP() {
    const QString fileName = chooseBitmapSaveFile(this, QStringLiteral("Save Bitmap File"));
    if (fileName.isEmpty())
        return;
    // Saves the working pixmap as last painted, at its current size. It holds the time course
    // only, without the betas.
    timeCourseArea->pixmap.save(fileName, "BMP");
}

void TimeCoursePlotDlg::slotShowHelpHTML() {
    showOnlineHelp(this);
}

// Creates, refills or removes the averaging plot according to the request flags. The document
// prepares the curves first, because the number of curves, the mode and the time unit used below
// come from that step.
void TimeCoursePlotDlg::updateEventRelatedAveragingPlot() {
    QtMendrelDoc* doc = document;
    Kestrion* mainWindow = getMainWindow();
    if (!doc || !mainWindow)
        return;
    // A reset only forgets the plot window, whereas dropPlot below also deletes it.
    if (averagingPlotReset) {
        averagingPlot = nullptr;
        averagingPlotReady = false;
        averagingPlotReset = false;
    }
    auto dropPlot = [this]() {
        delete averagingPlot.data();
        averagingPlot = nullptr;
        averagingPlotReady = false;
        averagingRecompute = false;
        averagingPlotReset = false;
    };
    if (!averagingRequested) {
        dropPlot();
        return;
    }
    // The guarded pointer is null when the plot window was deleted elsewhere, so a new one is made
    // even if the ready flag is still set. Clearing the flag makes the title block below run for
    // the new window.
    if (!averagingPlotReady || !averagingPlot) {
        averagingPlot = new Plot2DDlg(mainWindow);
        averagingPlot->sizeSource = mainWindow->anatomicalView;
        averagingPlot->referenceCurve = 0;
        averagingPlot->plotWindowTitle = QStringLiteral("Event-Related Averaging Plot");
        averagingPlotReady = false;
    }
    if (!doc->prepareEventRelatedAveraging(this)) {
        dropPlot();
        return;
    }
    // The curve arrays were made for the previous number of curves.
    const int curves = std::clamp(nrOfAveragingCurves, 0, CurvePlotData::maxCurves);
    // The release comes before the new count is stored, so it still sees the old one.
    if (averagingPlot->nrOfCurves != curves)
        averagingPlot->releaseCurveData();
    averagingPlot->nrOfCurves = curves;
    averagingPlot->init();
    averagingPlot->curveErrorBars.fill(1);
    if (averagingMode >= 2.0f && doc->NrOfROIs > 0) {
        // The averaged region is the selected one, which need not be this window's, while the
        // averaging settings come from this window. With 4 regions, a selection of -1 becomes 0
        // and one of 7 becomes 3.
        const int index = std::clamp(mainWindow->currentROI, 0, doc->NrOfROIs - 1);
        int largestPointCount = 0;
        doc->computeEventRelatedAverages(this, doc->roiPlots.value(index), largestPointCount);
    }
    // Titles and tick step are set once per plot window, so later refreshes leave them alone.
    if (!averagingPlotReady) {
        averagingPlotReady = true;
        // Modes below 3.0 count in scans. At 3.0 the time unit decides: -1 gives scans, -2
        // seconds, and 500 gives "Time (500 msec)".
        if (averagingMode < 3.0f || (averagingMode == 3.0f && averagingTimeUnit == -1))
            averagingPlot->xAxisTitle = QStringLiteral("Time (scans)");
        else if (averagingMode == 3.0f && averagingTimeUnit == -2)
            averagingPlot->xAxisTitle = QStringLiteral("Time (sec)");
        else if (averagingMode == 3.0f)
            averagingPlot->xAxisTitle = QString::asprintf("Time (%i msec)", averagingTimeUnit);
        averagingPlot->yAxisTitle = averagingPercentMode > 0 ? QStringLiteral("fMRI response (% BOLD signal)")
                                                             : QStringLiteral("fMRI response (arbitrary units)");
        averagingPlot->showXAxisTitle = false;
        averagingPlot->showYAxisTitle = false;
        // The tick step follows the length of the first segment, so this has to come after the
        // averages are computed. The lower bound of 1 rules out a step of zero.
        if (averagingPlot->segments[0].nrOfSegments >= 1)
            averagingPlot->xTickStep = std::max(averagingPlot->segments[0].segmentLength[0], 1);
    }
    averagingPlot->update();
}

void TimeCoursePlotDlg::redrawWithBetas() {
    drawTimeCourse(false);
    if (betaVisible)
        updateBetaPlot();
    // External panes have already received their pixmaps and only need a repaint. Without them,
    // the update leads to paintEvent, which draws the window's own panes.
    if (externalTimeCourseArea) {
        externalTimeCourseArea->update();
        if (betaVisible && externalBetaArea)
            externalBetaArea->update();
    } else {
        update();
    }
}
