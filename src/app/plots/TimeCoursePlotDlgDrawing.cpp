#include "app/plots/TimeCoursePlotDlg.h"

#include "core/DialogHandler.h"
#include "core/ViewMenu.h"
#include "app/window/OnlineHelp.h"
#include "app/window/Kestrion.h"
#include "app/plots/Plot2DDlg.h"
#include "protocol/ProtocolCondition.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "app/plots/RenderArea.h"
#include "app/plots/RoiDocumentOperations.h"
#include "plots/RoiPlotLayout.h"
#include "core/TextHelpers.h"
#include "app/plots/TimeCoursesContainer.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

int roundHalfUp(double v) {
    return static_cast<int>(v + 0.5);
}

QColor rgb(const int* c) {
    return QColor(c[0], c[1], c[2]);
}

// Bold plot font scaled with the pixmap, 7 to 12 points.
QFont roiPlotFont(int W, int H) {
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    font.setPointSize(std::clamp(static_cast<int>(std::lround(std::max(W, H) / 400.0 * 8.0)), 7, 12));
    return font;
}

// The row of a response mark for one button character.
int buttonRow(QChar c) {
    if (c == QLatin1Char('A'))
        return 10;
    if (c >= QLatin1Char('1') && c <= QLatin1Char('5'))
        return 5 - c.digitValue();
    if (c >= QLatin1Char('6') && c <= QLatin1Char('9'))
        return c.digitValue();
    return 5;
}

const QColor motionColors[6] = {QColor(255, 50, 50), QColor(50, 255, 50), QColor(50, 50, 255),
                                QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255)};

} // namespace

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
    if (timeCourseArea->pixmap.size() == timeCourseArea->size()) {
        if (!onlyWhenResized)
            paintTimeCourse(nullptr);
    } else {
        timeCourseArea->pixmap = QPixmap(timeCourseArea->size());
        redrawNeeded = true;
        paintTimeCourse(nullptr);
    }
}

void TimeCoursePlotDlg::paintTimeCourse(RenderArea* target) {
    QtMendrelDoc* doc = document;
    QPixmap& pixmap = timeCourseArea->pixmap;
    if (!doc || pixmap.isNull())
        return;
    Kestrion* mainWindow = getMainWindow();
    const bool busy = mainWindow && mainWindow->runActive;
    const int W = pixmap.width();
    const int H = pixmap.height();
    {
        QPainter painter(&pixmap);
        const QFont font = roiPlotFont(W, H);
        painter.setFont(font);
        const QFontMetrics fm(font, &pixmap);
        const int fh = fm.height();
        const int pt = font.pointSize();
        painter.fillRect(0, 0, W, H, rgb(doc->BackgroundColor));
        [&] {
            if (nrOfTimePoints < 3 || currentTimePoint < 0)
                return;
            painter.setPen(rgb(doc->TextColor));
            const int n = nrOfTimePoints;
            int shown = n;
            if (busy)
                shown = std::min(currentTimePoint + 1, n);
            else if (mainWindow && mainWindow->interruptedRunVolumeCount >= 0)
                shown = std::min(mainWindow->interruptedRunVolumeCount, n);
            if (shown <= 1)
                shown = n;

            if (!isResponsePlot && !isMotionPlot && mainWindow) {
                const QColor colour = mainWindow->roiColorOf(timeCourseArea->roiIndex);
                const QRect square(QPoint(3, H - 10), QPoint(10, H - 3));
                if (mainWindow->averagingROIIndex == timeCourseArea->roiIndex) {
                    painter.fillRect(square, colour);
                } else {
                    painter.setPen(QPen(colour, 1));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(QRect(square.topLeft(), square.bottomRight() - QPoint(1, 1)));
                }
            }

            if (rescaleRequested) {
                redrawNeeded = true;
                rescaleRequested = 0;
            }
            fromSliceText = QString::number(fromSlice[0]);
            leftText = QString::number(left[0]);
            rightText = QString::number(right[0]);
            topText = QString::number(top[0]);
            bottomText = doc->projectType == QLatin1String(".vmr") ? QString() : QString::number(bottom[0]);
            nrOfVoxelsText = QString::number(nrOfVoxels[0]);

            const TimeAxisLayout axis = timeAxisLayout(W, n);
            xScale = axis.xScale;
            const int L = axis.left;
            const bool msec = resolutionOfTime != 1;
            const bool trUsable = trMsec >= 1;

            QPen thinPen(rgb(textColor), 1);
            painter.setPen(thinPen);
            for (const TimeTick& tick : timeAxisTicks(W, n, axis, xLabelSkip, halvedTimeAxis)) {
                painter.drawLine(tick.x, H - 20, tick.x, H - 15);
                const QString label = QString::number(tick.label);
                painter.drawText(tick.x - fm.horizontalAdvance(label) / 2, H - 15 + fh - pt / 3, label);
            }

            if (isResponsePlot || isMotionPlot) {
                painter.setPen(QPen(QColor(150, 150, 180), 1));
                const int step = n > 300 ? 20 : 10;
                for (int t = 9; t < n; t += step) {
                    const int x = static_cast<int>(t * xScale + L);
                    if (x >= W - 10)
                        break;
                    painter.drawLine(x, 8, x, H - 20);
                }
            }

            // Condition blocks, and in the response plot the subject's responses.
            auto clampX = [&](int x) { return std::clamp(x, L + 1, std::max(axis.limit, L + 1)); };
            auto responseMarks = [&](const ProtocolCondition& c, int k) {
                const int x = roundHalfUp(static_cast<double>(c.timeOfResponse[k] + c.rt[k]) / trMsec * xScale) + L;
                painter.setPen(QPen(c.accuracy[k] > 0 ? QColor(100, 255, 100) : QColor(255, 100, 100), 1));
                if (c.omission[k] > 0) {
                    painter.drawLine(x, 38, x, 42);
                    return;
                }
                for (QChar ch : c.buttons[k]) {
                    const int row = buttonRow(ch);
                    painter.drawLine(x, 5 * row + 13, x, 5 * row + 17);
                }
            };
            if (!isMotionPlot) {
                for (int c = 0; c < nrOfConditions; c++) {
                    const ProtocolCondition& condition = conditions[c];
                    const QColor colour(condition.r, condition.g, condition.b);
                    for (int k = 0; k < condition.nrOfIntervals; k++) {
                        int x1 = 0;
                        int x2 = 0;
                        int yTop = 9;
                        if (!msec) {
                            int from = condition.from[k];
                            int to = condition.to[k];
                            if (busy && from > currentTimePoint && to > currentTimePoint)
                                continue;
                            if (busy && from <= currentTimePoint && currentTimePoint < to)
                                to = currentTimePoint;
                            x1 = static_cast<int>((from - 1) * xScale + L);
                            x2 = static_cast<int>(to * xScale + L);
                        } else {
                            if (!trUsable)
                                continue;
                            const int qFrom = condition.from[k] / trMsec;
                            const int qTo = condition.to[k] / trMsec;
                            if (qFrom > currentTimePoint && qTo > currentTimePoint)
                                continue;
                            auto offset = [&](int value) {
                                return roundHalfUp(static_cast<double>(value % trMsec) / trMsec * xScale) +
                                       (value / trMsec) * xScale;
                            };
                            x1 = static_cast<int>(offset(condition.from[k]) + L);
                            x2 = static_cast<int>(offset(condition.to[k]) + L);
                            if (qFrom <= currentTimePoint && currentTimePoint < qTo)
                                x2 = static_cast<int>((currentTimePoint + 1) * xScale) + L;
                            if (isResponsePlot)
                                yTop = H - 32;
                        }
                        painter.fillRect(QRect(QPoint(clampX(x1), yTop), QPoint(clampX(x2), H - 20)), colour);
                        if (isResponsePlot && msec && condition.rt[k] >= 0)
                            responseMarks(condition, k);
                    }
                }
                if (isResponsePlot && msec && trUsable) {
                    for (int c = 0; c < nrOfResponseConditions; c++) {
                        const ProtocolCondition& condition = responseConditions[c];
                        for (int k = 0; k < condition.nrOfIntervals; k++) {
                            const bool reached = condition.from[k] / trMsec <= currentTimePoint ||
                                                 condition.to[k] / trMsec <= currentTimePoint;
                            if (reached && condition.rt[k] >= 0)
                                responseMarks(condition, k);
                        }
                    }
                }
            }

            // The y range.
            const QVector<const float*> motion = {doc->motionTranslationX, doc->motionTranslationY,
                                                  doc->motionTranslationZ, doc->motionRotationX,
                                                  doc->motionRotationY,    doc->motionRotationZ};
            const bool motionAvailable =
                std::all_of(motion.cbegin(), motion.cend(), [](const float* p) { return p != nullptr; });
            const int T = doc->NrOfPredictors;
            const float* trend =
                (T + 1 >= 0 && T + 1 < QtMendrelDoc::maxPredictors) ? doc->predictorTimeCourse[T + 1] : nullptr;
            const bool detrend = mainWindow && mainWindow->detrended && betas.size() > 2 &&
                                 doc->NrOfConfoundPredictors > 1 && fullRefitCount > 0 && trend && T + 1 < betas.size();
            auto shownValue = [&](int t) {
                float v = t < values.size() ? values[t] : 0.0f;
                if (detrend && t < doc->NrOfVolumes)
                    v -= betas[T + 1] * trend[t];
                return v;
            };
            ValueRange range;
            if (isMotionPlot) {
                const int t = std::max(currentTimePoint, 0);
                if (motionAvailable && t < doc->NrOfVolumes) {
                    float low = motion[0][t];
                    float high = motion[0][t];
                    for (const float* parameter : motion) {
                        low = std::min(low, parameter[t]);
                        high = std::max(high, parameter[t]);
                    }
                    motionRangeMin = std::min({motionRangeMin, low, -std::trunc(0.9f - low)});
                    motionRangeMax = std::max({motionRangeMax, high, std::trunc(high + 0.9f)});
                }
                range = ValueRange{motionRangeMin, motionRangeMax};
            } else if (!isResponsePlot) {
                QVector<float> shownValues;
                for (int t = 0; t < shown; t++)
                    shownValues.append(shownValue(t));
                range = roiValueRange(shownValues);
            }

            painter.setPen(thinPen);
            if (!isResponsePlot) {
                const QVector<ValueTick> ticks = timeCourseValueTicks(range, H);
                for (int k = 0; k < ticks.size(); k++) {
                    painter.drawLine(L - 5, ticks[k].y, L, ticks[k].y);
                    if (k % (std::max(yLabelSkip, 0) + 1) != 0)
                        continue;
                    const QString label = QString::number(ticks[k].label);
                    painter.drawText(L - 12 - fm.horizontalAdvance(label), ticks[k].y + fh / 2, label);
                }
            }

            if (!isResponsePlot && !isMotionPlot && !halvedTimeAxis) {
                painter.setPen(QPen(rgb(timeCourseColor), timeCourseThick));
                displayedValues.resize(2 * n);
                QPoint previous(L + 1, timeCourseY(shownValue(0), range, H));
                displayedValues[0] = shownValue(0);
                nrOfDisplayedValues = 1;
                painter.drawPoint(previous);
                for (int t = 1; t < n && t <= currentTimePoint; t++) {
                    const float v = shownValue(t);
                    displayedValues[t] = v;
                    nrOfDisplayedValues = t + 1;
                    const int x = msec ? axis.xOf(t - 1) : axis.xOf(t);
                    if (x >= W - 10)
                        continue;
                    const QPoint point(x, timeCourseY(v, range, H));
                    painter.drawLine(previous, point);
                    previous = point;
                }
                if (referenceOffset > -10000.0f) {
                    painter.setPen(QPen(QColor(0, 0, 255), 1));
                    for (int t = 0; t < n; t++) {
                        const int x = axis.xOf(t);
                        if (x >= W - 10)
                            break;
                        const float reference = std::trunc(referenceOffset + (t + 1) * referenceSlope);
                        painter.drawPoint(x, timeCourseY(reference, range, H));
                    }
                }
                redrawNeeded = false;
            }

            if (isMotionPlot && currentTimePoint > 0 && motionAvailable) {
                const int lastPoint = std::min(currentTimePoint, doc->NrOfVolumes - 1);
                for (int p = 0; p < 6; p++) {
                    painter.setPen(QPen(motionColors[p], 2));
                    QPoint previous(L + 1, timeCourseY(motion[p][0], range, H));
                    painter.drawPoint(previous);
                    for (int t = 1; t <= lastPoint; t++) {
                        const int x = static_cast<int>((msec ? t - 0.5 : t) * xScale + L);
                        if (x >= W - 10)
                            continue;
                        const QPoint point(x, timeCourseY(motion[p][t], range, H));
                        painter.drawLine(previous, point);
                        previous = point;
                    }
                }
                redrawNeeded = false;
            }

            painter.setPen(thinPen);
            painter.drawLine(L, H - 20, axis.limit, H - 20);
            painter.drawLine(L, 8, axis.limit, 8);
            painter.drawLine(L, 8, L, H - 20);
            const int xRight = std::min(axis.right + 1, W - 10);
            painter.drawLine(xRight, 8, xRight, H - 20);
        }();
    }
    if (target)
        target->pixmap = pixmap;
}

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

void TimeCoursePlotDlg::paintBetaPlot(RenderArea* target) {
    QtMendrelDoc* doc = document;
    QPixmap& pixmap = betaArea->pixmap;
    if (!doc || pixmap.isNull())
        return;
    const int W = pixmap.width();
    const int H = pixmap.height();
    {
        QPainter painter(&pixmap);
        const QFont font = roiPlotFont(W, H);
        painter.setFont(font);
        const QFontMetrics fm(font, &pixmap);
        const int fh = fm.height();
        const int pt = font.pointSize();
        painter.fillRect(0, 0, W, H, rgb(doc->BackgroundColor));
        const int T = std::min<int>(doc->NrOfPredictors, betas.size());
        if (nrOfTimePoints >= 3 && nrOfBetas >= 2 && T >= 1) {
            const BetaAxisLayout axis = betaAxisLayout(W, T, fm.horizontalAdvance(QStringLiteral("999")) + 3);
            xScale = axis.pitch;
            const int L = axis.left;
            BetaRange range = betaRange(betas, T);
            Kestrion* mainWindow = getMainWindow();
            if (mainWindow && mainWindow->timeCoursesContainer &&
                mainWindow->timeCoursesContainer->useCommonBetaRange) {
                range.low = mainWindow->timeCoursesContainer->commonBetaMin;
                range.high = mainWindow->timeCoursesContainer->commonBetaMax;
            }
            const QPen thinPen(rgb(textColor), 1);
            painter.setPen(thinPen);
            for (const BetaLabel& label : betaLabels(range, H)) {
                painter.drawLine(L - 5, label.y, L, label.y);
                painter.drawText(L - 5 - fm.horizontalAdvance(label.text), label.y + fh / 2, label.text);
            }
            if (nrOfConditions > 0 && range.low < range.high) {
                const float span = range.high - range.low;
                const int y0 = H - 20 - roundHalfUp(-range.low / span * (H - 28));
                const int half = static_cast<int>(((W - axis.spare - axis.w9) / (T + 1)) * 0.5);
                for (int p = 0; p < T; p++) {
                    const int x = axis.centreOf(p);
                    if (x >= W - 10)
                        continue;
                    painter.setPen(thinPen);
                    painter.drawLine(x, H - 20, x, H - 15);
                    if (p + 1 >= nrOfConditions)
                        continue;
                    const ProtocolCondition& condition = conditions[p + 1];
                    painter.drawText(x - fm.horizontalAdvance(condition.name) / 2, H - 15 + fh - pt / 3,
                                     condition.name);
                    const int height = static_cast<int>(betas[p] / span * (H - 28) + 0.5f);
                    const QRect bar = QRect(QPoint(x - half / 2, y0), QPoint(x - half / 2 + half - 1, y0 - height - 1));
                    painter.fillRect(bar.normalized(), QColor(condition.r, condition.g, condition.b));
                }
                painter.setPen(thinPen);
                const double Rb = axis.spare * 0.5 + axis.w9 + (T + 1) * axis.pitch;
                const int xr = std::min(roundHalfUp(Rb), W - 10);
                painter.drawLine(L, H - 20, xr, H - 20);
                painter.drawLine(L, 8, xr, 8);
                painter.drawLine(L, 8, L, H - 20);
                const int xEdge = std::min(roundHalfUp(Rb + 0.5), W - 10);
                painter.drawLine(xEdge, 8, xEdge, H - 20);
                if (range.low < 0.0f && range.high > 0.0f)
                    painter.drawLine(L, y0, std::min(static_cast<int>(std::floor(Rb + 1.0)), W - 10), y0);
            }
        }
    }
    if (target)
        target->pixmap = pixmap;
}

void TimeCoursePlotDlg::drawCloseBox() {
    QPainter painter(this);
    const int w = width() - 1;
    const QRect box(QPoint(w - 10, 2), QPoint(w + 1, 13));
    painter.fillRect(box, QColor(50, 50, 50));
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawRect(QRect(box.topLeft(), box.bottomRight() - QPoint(1, 1)));
    painter.drawLine(w - 9, 3, w, 13);
    painter.drawLine(w, 3, w - 9, 13);
}

void TimeCoursePlotDlg::createContextMenu() {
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
    drawCloseBox();
}

void TimeCoursePlotDlg::mouseReleaseEvent(QMouseEvent* event) {
    const int w = width() - 1;
    const QPoint position = event->position().toPoint();
    if (position.x() > w - 11 && position.y() < 15) {
        close();
        return;
    }
    Kestrion* mainWindow = getMainWindow();
    if (!mainWindow)
        return;
    mainWindow->averagingROIIndex = timeCourseArea->roiIndex;
    mainWindow->updateROITimeCoursePlots();
    mainWindow->refreshEventRelatedAveragingPlot();
}

void TimeCoursePlotDlg::keyPressEvent(QKeyEvent*) {}

void TimeCoursePlotDlg::keyReleaseEvent(QKeyEvent*) {}

void TimeCoursePlotDlg::focusInEvent(QFocusEvent*) {}

void TimeCoursePlotDlg::contextMenuEvent(QContextMenuEvent*) {
    Kestrion* mainWindow = getMainWindow();
    if (mainWindow && mainWindow->runActive)
        return;
    contextMenu->exec(QCursor::pos());
}

void TimeCoursePlotDlg::slotSaveAsBMP() {
    const QString fileName = chooseBitmapSaveFile(this, QStringLiteral("Save Bitmap File"));
    if (fileName.isEmpty())
        return;
    timeCourseArea->pixmap.save(fileName, "BMP");
}

void TimeCoursePlotDlg::slotShowHelpHTML() {
    showOnlineHelp(this);
}

void TimeCoursePlotDlg::updateEventRelatedAveragingPlot() {
    QtMendrelDoc* doc = document;
    Kestrion* mainWindow = getMainWindow();
    if (!doc || !mainWindow)
        return;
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
    if (!averagingPlotReady || !averagingPlot) {
        averagingPlot = new Plot2DDlg(mainWindow);
        averagingPlot->sizeSource = mainWindow->anatomicalView;
        averagingPlot->referenceCurve = 0;
        averagingPlot->plotWindowTitle = QStringLiteral("Event-Related Averaging Plot");
        averagingPlotReady = false;
    }
    if (!prepareEventRelatedAveragingOf(*doc, this)) {
        dropPlot();
        return;
    }
    // The curve arrays were made for the previous number of curves.
    const int curves = std::clamp(nrOfAveragingCurves, 0, CurvePlotData::maxCurves);
    if (averagingPlot->nrOfCurves != curves)
        averagingPlot->releaseCurveData();
    averagingPlot->nrOfCurves = curves;
    averagingPlot->init();
    averagingPlot->curveErrorBars.fill(1);
    if (averagingMode >= 2.0f && doc->NrOfROIs > 0) {
        const int index = std::clamp(mainWindow->averagingROIIndex, 0, doc->NrOfROIs - 1);
        computeEventRelatedAveragesOf(*doc, averagingPlot.data(), doc->roiPlots.value(index));
    }
    if (!averagingPlotReady) {
        averagingPlotReady = true;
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
        if (averagingPlot->segments[0].nrOfSegments >= 1)
            averagingPlot->xTickStep = std::max(averagingPlot->segments[0].segmentLength[0], 1);
    }
    averagingPlot->update();
}

void TimeCoursePlotDlg::redrawWithBetas() {
    drawTimeCourse(false);
    if (betaVisible)
        updateBetaPlot();
    if (externalTimeCourseArea) {
        externalTimeCourseArea->update();
        if (betaVisible && externalBetaArea)
            externalBetaArea->update();
    } else {
        update();
    }
}
