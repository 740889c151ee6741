/*
 * Computes the geometry of two ROI plots, the time course (also as response or motion plot) and
 * the beta bars, as lines, rectangles, points and placed texts; nothing is painted here. Both
 * builders work in the same order: value range, value labels, axis layout, then everything that
 * needs an x position. The labels have to come before the layout because their width decides where
 * the plot starts. The plot area runs from y = 8 to y = H - 20, and points from x = W - 10 on are
 * left out.
 */
#include "plots/RoiPlotFigure.h"

#include <algorithm>
#include <cmath>

namespace {

// The row of a response mark for one button character: 'A' low, 1..5 from the top, 6..9 below.
int responseButtonRow(QChar c) {
    // Rows count downwards in steps of 5 pixels: '5' gives row 0, '1' row 4, '6' row 6 and 'A' row
    // 10. Any other character shares the middle row 5.
    if (c == QLatin1Char('A'))
        return 10;
    if (c >= QLatin1Char('1') && c <= QLatin1Char('5'))
        return 5 - c.digitValue();
    if (c >= QLatin1Char('6') && c <= QLatin1Char('9'))
        return c.digitValue();
    return 5;
}

const QColor motionParameterColours[6] = {QColor(255, 50, 50), QColor(50, 255, 50), QColor(50, 50, 255),
                                          QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255)};

// The marks of one response event at its time (response onset plus reaction time): a short line
// per button in the button's row, or one line in the middle for an omission.
QVector<PlotLine> responseMarksOf(const RoiPlotInterval& interval, int trMsec, float xScale, int L) {
    // Needs trMsec of at least 1, which addConditionBlocks checks before both calls. The cast to
    // double keeps the fraction of a volume: 4000 + 500 ms at a TR of 2000 and 4 pixels per volume
    // is 2.25 volumes, so 9 pixels right of L.
    const int x = plotRoundHalfUp(static_cast<double>(interval.timeOfResponse + interval.rt) / trMsec * xScale) + L;
    const QColor colour = interval.accuracy > 0 ? QColor(100, 255, 100) : QColor(255, 100, 100);
    // An omission takes precedence over recorded buttons; its line covers the same pixels as row
    // 5.
    if (interval.omission > 0)
        return {PlotLine{QLine(x, 38, x, 42), colour}};
    QVector<PlotLine> marks;
    for (QChar ch : interval.buttons) {
        const int row = responseButtonRow(ch);
        marks.append(PlotLine{QLine(x, 5 * row + 13, x, 5 * row + 17), colour});
    }
    return marks;
}

// The curve value shown at time point t: curve 0, less the fitted linear trend when detrended.
class ShownValues {
public:
    explicit ShownValues(const RoiTimeCourseInput& in) : in(in) {
        const int T = in.nrOfTaskPredictors;
        // The trend is the second confound, so its beta follows the constant's at T: with two task
        // predictors the constant is betas[2] and the trend betas[3]. Every condition must hold
        // before that index is read. The constant's beta is not subtracted, so the detrended curve
        // stays at the level of the signal.
        detrend = in.detrendRequested && in.betas.size() > 2 && in.nrOfConfoundPredictors > 1 &&
                  in.fullRefitCount > 0 && in.trendAvailable && T + 1 < in.betas.size();
        if (detrend)
            trendBeta = in.betas[T + 1];
    }
    float operator()(int t) const {
        // A time point past the recorded values reads as 0, so callers may run t up to the planned
        // length of the run.
        float v = t < in.values.size() ? in.values[t] : 0.0f;
        if (detrend && t < in.nrOfVolumes)
            v -= trendBeta * in.trend.value(t);
        return v;
    }

private:
    // Held by reference, so the input must outlive this object.
    const RoiTimeCourseInput& in;
    bool detrend = false;
    float trendBeta = 0.0f;
};

void addConditionBlocks(RoiTimeCourseFigure& f, const RoiTimeCourseInput& in, const TimeAxisLayout& axis) {
    const int H = in.canvas.height;
    const int L = axis.left;
    const int now = in.currentTimePoint;
    const int tr = in.trMsec;
    const float xScale = axis.xScale;
    const bool msec = in.resolutionOfTime != 1;
    const bool trUsable = tr >= 1;
    // Keeps block edges off the left frame line and within the axis. The inner max keeps clamp's
    // bounds in order on a canvas too narrow for any plot width.
    auto clampX = [&](int x) { return std::clamp(x, L + 1, std::max(axis.limit, L + 1)); };
    for (const RoiPlotCondition& condition : in.conditions) {
        for (const RoiPlotInterval& interval : condition.intervals) {
            int x1 = 0;
            int x2 = 0;
            int yTop = 9;
            if (!msec) {
                const int from = interval.from;
                int to = interval.to;
                // During a run a block is drawn up to the current time point.
                if (in.runActive && from > now && to > now)
                    continue;
                if (in.runActive && from <= now && now < to)
                    to = now;
                // Volumes are 1-based and inclusive, so a block starts at the left edge of its
                // first volume and ends at the right edge of its last: 11 to 20 at 4 pixels per
                // volume covers L + 40 to L + 80.
                x1 = static_cast<int>((from - 1) * xScale + L);
                x2 = static_cast<int>(to * xScale + L);
            } else {
                if (!trUsable)
                    continue;
                const int qFrom = interval.from / tr;
                const int qTo = interval.to / tr;
                if (qFrom > now && qTo > now)
                    continue;
                // The part within a volume is rounded to a pixel while whole volumes keep their
                // fraction. At a TR of 2000 and 4 pixels per volume, 5000 ms gives 2 + 8 = 10.
                auto offset = [&](int value) {
                    return plotRoundHalfUp(static_cast<double>(value % tr) / tr * xScale) + (value / tr) * xScale;
                };
                x1 = static_cast<int>(offset(interval.from) + L);
                x2 = static_cast<int>(offset(interval.to) + L);
                // A block still going on at the current volume ends at that volume's right edge,
                // not at its planned end.
                if (qFrom <= now && now < qTo)
                    x2 = static_cast<int>((now + 1) * xScale) + L;
                // Response plots draw the blocks as a low strip at the bottom, which leaves the
                // area above to the rows of response marks.
                if (in.isResponsePlot)
                    yTop = H - 32;
            }
            ConditionBlock block{QRect(QPoint(clampX(x1), yTop), QPoint(clampX(x2), H - 20)), condition.colour, {}};
            if (in.isResponsePlot && msec && interval.rt >= 0)
                block.responseMarks = responseMarksOf(interval, tr, xScale, L);
            f.blocks.append(block);
        }
    }
    // Also guards the divisions by tr below, which would otherwise meet a TR of 0.
    if (!in.isResponsePlot || !msec || !trUsable)
        return;
    for (const RoiPlotCondition& condition : in.responseConditions) {
        for (const RoiPlotInterval& interval : condition.intervals) {
            const bool reached = interval.from / tr <= now || interval.to / tr <= now;
            if (reached && interval.rt >= 0)
                f.responseMarks.append(responseMarksOf(interval, tr, xScale, L));
        }
    }
}

PlotFontBox plotFontBox(const RoiPlotCanvas& canvas) {
    // Without a known ascent, four fifths of the height stand in for it: a height of 15 gives 12.
    return PlotFontBox{canvas.fontHeight, canvas.fontAscent > 0 ? canvas.fontAscent : canvas.fontHeight * 4 / 5};
}

} // namespace

int roiPlotFontPointSize(int W, int H) {
    // Eight points per 400 pixels of the longer side, held to 7..12: 400 pixels give 8, 300 give 6
    // and so 7, 800 give 16 and so 12.
    return std::clamp(static_cast<int>(std::lround(std::max(W, H) / 400.0 * 8.0)), 7, 12);
}

QVector<RoiPlotCondition> roiPlotConditions(const std::vector<ProtocolCondition>& conditions, int count) {
    QVector<RoiPlotCondition> result;
    // The count comes separately from the vector, so it is limited to the vector's size; a
    // negative count gives an empty result.
    const int n = std::clamp(count, 0, static_cast<int>(conditions.size()));
    for (int c = 0; c < n; c++) {
        const ProtocolCondition& source = conditions[c];
        RoiPlotCondition condition{source.name, QColor(source.r, source.g, source.b), {}};
        const int intervals = std::clamp(source.nrOfIntervals, 0, ProtocolCondition::maxIntervals);
        for (int k = 0; k < intervals; k++)
            condition.intervals.append(RoiPlotInterval{source.from[k], source.to[k], source.timeOfResponse[k],
                                                       source.rt[k], source.accuracy[k], source.omission[k],
                                                       source.buttons[k]});
        result.append(condition);
    }
    return result;
}

RoiTimeCourseFigure roiTimeCourseFigure(const RoiTimeCourseInput& in, const PlotTextWidth& textWidth) {
    RoiTimeCourseFigure f;
    f.valid = true;
    // Input and motion range are stored before the early return, so a figure with too few time
    // points is still valid and carries them on, with plotted left at its default.
    f.input = in;
    f.motionRange = in.motionRange;
    const int n = in.nrOfTimePoints;
    const int now = in.currentTimePoint;
    if (n < 3 || now < 0)
        return f;
    f.plotted = true;
    const int W = in.canvas.width;
    const int H = in.canvas.height;

    // The values counted for the range: those recorded so far during a run, those of an
    // interrupted run, else all.
    int shown = n;
    if (in.runActive)
        shown = std::min(now + 1, n);
    else if (in.interruptedRunVolumeCount >= 0)
        shown = std::min(in.interruptedRunVolumeCount, n);
    // A single value makes no usable range, so the whole series is taken instead. This also gives
    // a run interrupted after 0 or 1 volumes the full axis below.
    if (shown <= 1)
        shown = n;
    // A run that ended early is plotted over the volumes it recorded, not over the planned run.
    const int axisPoints = !in.runActive && in.interruptedRunVolumeCount >= 0 ? shown : n;

    if (in.roiSquareShown && !in.isResponsePlot && !in.isMotionPlot) {
        f.squareShown = true;
        f.squareFilled = in.roiSelected;
        f.squareColour = in.roiColour;
        const QRect square(QPoint(3, H - 10), QPoint(10, H - 3));
        // An outline drawn with a one-pixel pen extends one pixel past the rectangle at the right
        // and bottom, so it is made smaller to match the filled square.
        f.square = f.squareFilled ? square : QRect(square.topLeft(), square.bottomRight() - QPoint(1, 1));
    }

    f.texts = RoiRectangleTexts{QString::number(in.fromSlice),
                                QString::number(in.left),
                                QString::number(in.right),
                                QString::number(in.top),
                                in.anatomicalProject ? QString() : QString::number(in.bottom),
                                QString::number(in.nrOfVoxels)};

    const ShownValues shownValue(in);
    if (in.isMotionPlot) {
        const int t = std::max(now, 0);
        if (in.motionAvailable && t < in.nrOfVolumes) {
            float low = in.motion[0].value(t);
            float high = low;
            // Only the current volume is examined. Earlier extremes survive solely through
            // in.motionRange, so the caller has to hand the previous figure's motionRange back in.
            for (const QVector<float>& parameter : in.motion) {
                low = std::min(low, parameter.value(t));
                high = std::max(high, parameter.value(t));
            }
            // The range only grows, to whole units with a margin.
            f.motionRange.low = std::min({f.motionRange.low, low, -std::trunc(0.9f - low)});
            f.motionRange.high = std::max({f.motionRange.high, high, std::trunc(high + 0.9f)});
        }
        f.range = f.motionRange;
    } else if (!in.isResponsePlot) {
        QVector<float> shownValues;
        // The range is taken from the values as drawn, after detrending, so that curve and axis
        // agree.
        for (int t = 0; t < shown; t++)
            shownValues.append(shownValue(t));
        f.range = roiValueRange(shownValues);
    }

    // The value labels first: the widest of them sets the room left of the plot.
    const PlotFontBox font = plotFontBox(in.canvas);
    QVector<ValueTick> valueTicks;
    QVector<LabelRequest> valueLabels;
    QVector<int> valueLabelTick; // the tick of each value label
    if (!in.isResponsePlot) {
        valueTicks = timeCourseValueTicks(f.range, H);
        // A skip of 1 labels every second tick, and a negative skip counts as 0. Since labels and
        // ticks then no longer share an index, valueLabelTick keeps the way back.
        for (int k = 0; k < valueTicks.size(); k++)
            if (k % (std::max(in.yLabelSkip, 0) + 1) == 0) {
                valueLabels.append(LabelRequest{valueTicks[k].y, QString::number(valueTicks[k].label)});
                valueLabelTick.append(k);
            }
    }
    // A label ends 13 pixels left of the plot, which starts at least 5 pixels of spare right of the room.
    const TimeAxisLayout axis =
        timeAxisLayout(W, axisPoints, std::max(36, yAxisLabelRoom(valueLabels, textWidth) + 13 - 5));
    f.xScale = axis.xScale;
    const int L = axis.left;
    const bool msec = in.resolutionOfTime != 1;

    const QVector<TimeTick> timeTicks = timeAxisTicks(W, axisPoints, axis, in.xLabelSkip, in.halvedTimeAxis);
    QVector<LabelRequest> timeLabels;
    for (const TimeTick& tick : timeTicks)
        timeLabels.append(LabelRequest{tick.x, QString::number(tick.label)});
    // The labels sit just below the ticks, but high enough for a full line of text to fit on the
    // canvas. With H = 200, height 18, ascent 14 and 9 points, 186 is lowered to 182.
    const int timeLabelTop =
        std::min(H - 15 + font.height - in.canvas.fontPointSize / 3 - font.ascent, H - font.height);
    const QVector<PlacedLabel> placedTimeLabels = placeXAxisLabels(timeLabels, timeLabelTop, W, font, textWidth);
    // Each tick first gets its line alone; text is added only for labels the placement returned.
    // Every time tick made a request, so label.index is the tick's own index here.
    for (int k = 0; k < timeTicks.size(); k++)
        f.timeTicks.append(PlotTick{QLine(timeTicks[k].x, H - 20, timeTicks[k].x, H - 15), false, QPoint(), QString()});
    for (const PlacedLabel& label : placedTimeLabels)
        f.timeTicks[label.index] = PlotTick{f.timeTicks[label.index].line, true, label.baseline, label.text};
    f.placedLabels += placedTimeLabels;

    if (in.isResponsePlot || in.isMotionPlot) {
        // Vertical lines mark every tenth volume, starting with the tenth (t = 9), or every
        // twentieth from there when the axis holds more than 300.
        const int step = axisPoints > 300 ? 20 : 10;
        for (int t = 9; t < axisPoints; t += step) {
            const int x = static_cast<int>(t * axis.xScale + L);
            if (x >= W - 10)
                break;
            f.gridLines.append(QLine(x, 8, x, H - 20));
        }
    }

    if (!in.isMotionPlot)
        addConditionBlocks(f, in, axis);

    if (!in.isResponsePlot) {
        const QVector<PlacedLabel> placedValueLabels = placeYAxisLabels(valueLabels, L - 13, H, font, textWidth);
        for (const ValueTick& tick : valueTicks)
            f.valueTicks.append(PlotTick{QLine(L - 5, tick.y, L, tick.y), false, QPoint(), QString()});
        for (const PlacedLabel& label : placedValueLabels) {
            const int tick = valueLabelTick[label.index];
            f.valueTicks[tick] = PlotTick{f.valueTicks[tick].line, true, label.baseline, label.text};
        }
        f.placedLabels += placedValueLabels;
    }

    if (!in.isResponsePlot && !in.isMotionPlot && !in.halvedTimeAxis) {
        f.curveShown = true;
        f.curveDrawn = true;
        f.curve.colour = in.curveColour;
        f.curve.width = in.curveWidth;
        // The first point is set one pixel inside the frame, whatever the protocol's time unit.
        f.displayedValues.append(shownValue(0));
        f.curve.points.append(QPoint(L + 1, timeCourseY(shownValue(0), f.range, H)));
        for (int t = 1; t < axisPoints && t <= now; t++) {
            const float v = shownValue(t);
            f.displayedValues.append(v);
            // Millisecond protocols put a volume's value at its start.
            const int x = msec ? axis.xOf(t - 1) : axis.xOf(t);
            // Skipping instead of leaving the loop lets displayedValues receive every value up to
            // the current one, so it can be longer than the list of points.
            if (x >= W - 10)
                continue;
            f.curve.points.append(QPoint(x, timeCourseY(v, f.range, H)));
        }
        // An offset of -10000 or less switches the reference line off. Otherwise it spans the
        // whole axis, also beyond the current volume, in whole values: offset 100 and slope 0.3
        // give 101 at t = 4.
        if (in.referenceOffset > -10000.0f) {
            for (int t = 0; t < axisPoints; t++) {
                const int x = axis.xOf(t);
                if (x >= W - 10)
                    break;
                const float reference = std::trunc(in.referenceOffset + (t + 1) * in.referenceSlope);
                f.referencePoints.append(QPoint(x, timeCourseY(reference, f.range, H)));
            }
        }
    }

    if (in.isMotionPlot && now > 0 && in.motionAvailable) {
        // The motion arrays are read no further than the volumes of the run, even if the current
        // time point lies beyond them.
        const int lastPoint = std::min(now, in.nrOfVolumes - 1);
        for (int p = 0; p < 6; p++) {
            PlotCurve curve{motionParameterColours[p], 2, {}};
            curve.points.append(QPoint(L + 1, timeCourseY(in.motion[p].value(0), f.range, H)));
            for (int t = 1; t <= lastPoint; t++) {
                // With millisecond protocols a motion value is drawn half a volume earlier.
                const int x = static_cast<int>((msec ? t - 0.5 : t) * axis.xScale + L);
                if (x >= W - 10)
                    continue;
                curve.points.append(QPoint(x, timeCourseY(in.motion[p].value(t), f.range, H)));
            }
            f.motionCurves.append(curve);
        }
        f.curveDrawn = true;
    }

    // The right frame line stops at the same margin that cuts off the points.
    const int xRight = std::min(axis.right + 1, W - 10);
    f.frame = {QLine(L, H - 20, axis.limit, H - 20), QLine(L, 8, axis.limit, 8), QLine(L, 8, L, H - 20),
               QLine(xRight, 8, xRight, H - 20)};
    return f;
}

RoiBetaFigure roiBetaFigure(const RoiBetaInput& in, const PlotTextWidth& textWidth) {
    RoiBetaFigure f;
    f.valid = true;
    f.input = in;
    // Limits T to the betas present, so that the bars never read past the vector. Before a usable
    // fit the figure stays valid but unplotted.
    const int T = std::min<int>(in.nrOfTaskPredictors, in.betas.size());
    if (in.nrOfTimePoints < 3 || in.nrOfBetas < 2 || T < 1)
        return f;
    f.plotted = true;
    const int W = in.canvas.width;
    const int H = in.canvas.height;
    const int fh = in.canvas.fontHeight;
    f.range = betaRange(in.betas, T);
    // A common range from the caller replaces the range of this ROI's own betas, for the labels as
    // well as the bars.
    if (in.commonRange)
        f.range = BetaRange{in.commonLow, in.commonHigh};
    const BetaRange& range = f.range;
    const PlotFontBox font = plotFontBox(in.canvas);
    const QVector<BetaLabel> rows = betaLabels(range, H);
    // A row per whole percent: over a wide range far more rows than lines of text fit, so only every
    // stride-th row is measured and offered for placement.
    const int stride = std::max<int>(1, static_cast<int>(rows.size()) * std::max(fh, 1) / std::max(H, 1));
    QVector<LabelRequest> rowLabels;
    QVector<int> rowOfLabel;
    for (int k = 0; k < rows.size(); k += stride) {
        rowLabels.append(LabelRequest{rows[k].y, rows[k].text});
        rowOfLabel.append(k);
    }
    // The labels' column is as wide as "999" or the widest label.
    f.axis = betaAxisLayout(W, T, std::max(textWidth(QStringLiteral("999")) + 3, yAxisLabelRoom(rowLabels, textWidth)));
    const BetaAxisLayout& axis = f.axis;
    const int L = axis.left;

    for (const BetaLabel& label : rows)
        f.labels.append(PlotTick{QLine(L - 5, label.y, L, label.y), false, QPoint(), QString()});
    f.placedLabels = placeYAxisLabels(rowLabels, L - 6, H, font, textWidth);
    for (const PlacedLabel& label : f.placedLabels) {
        PlotTick& tick = f.labels[rowOfLabel[label.index]];
        tick = PlotTick{tick.line, true, label.baseline, label.text};
    }

    const int nrOfConditions = static_cast<int>(in.conditions.size());
    // The bars divide by the span, so an empty range ends here with axis and labels but no bars or
    // frame. Written as a negation, the test also catches NaN.
    if (nrOfConditions < 1 || !(range.low < range.high))
        return f;
    const float span = range.high - range.low;
    // The y of beta 0. For a range of -2 to 6 and H = 228 the area is 200 pixels high, so zero
    // lies 50 pixels above the bottom line, at 158.
    const int y0 = H - 20 - plotRoundHalfUp(-range.low / span * (H - 28));
    const int half = static_cast<int>(((W - axis.spare - axis.w9) / (T + 1)) * 0.5);
    QVector<LabelRequest> names;
    QVector<int> nameBar;
    for (int p = 0; p < T; p++) {
        const int x = axis.centreOf(p);
        if (x >= W - 10)
            continue;
        BetaBar bar;
        bar.tick = QLine(x, H - 20, x, H - 15);
        // Predictor p belongs to condition p + 1 (condition 0 is the baseline).
        if (p + 1 < nrOfConditions) {
            const RoiPlotCondition& condition = in.conditions[p + 1];
            bar.hasCondition = true;
            names.append(LabelRequest{x, condition.name});
            // Bars outside the margin are skipped and some bars have no name, so the index this
            // bar is about to get is noted for matching names later.
            nameBar.append(static_cast<int>(f.bars.size()));
            const int height = static_cast<int>(in.betas[p] / span * (H - 28) + 0.5f);
            // A positive beta puts the second corner above y0 and a negative one below it;
            // normalized() sorts the corners so that both give a proper rectangle.
            bar.bar = QRect(QPoint(x - half / 2, y0), QPoint(x - half / 2 + half - 1, y0 - height - 1)).normalized();
            bar.colour = condition.colour;
        }
        f.bars.append(bar);
    }
    const int nameTop = std::min(H - 15 + fh - in.canvas.fontPointSize / 3 - font.ascent, H - font.height);
    const QVector<PlacedLabel> placedNames =
        placeNameRow(names, static_cast<int>(axis.pitch), nameTop, W, font, textWidth);
    for (const PlacedLabel& name : placedNames) {
        BetaBar& bar = f.bars[nameBar[name.index]];
        bar.name = name.text;
        bar.nameAt = name.baseline;
    }
    f.placedLabels += placedNames;
    const double Rb = axis.spare * 0.5 + axis.w9 + (T + 1) * axis.pitch;
    const int xr = std::min(plotRoundHalfUp(Rb), W - 10);
    const int xEdge = std::min(plotRoundHalfUp(Rb + 0.5), W - 10);
    f.frame = {QLine(L, H - 20, xr, H - 20), QLine(L, 8, xr, 8), QLine(L, 8, L, H - 20),
               QLine(xEdge, 8, xEdge, H - 20)};
    // The zero line is added only when 0 lies strictly inside the range; at either end it would
    // fall on the frame.
    if (range.low < 0.0f && range.high > 0.0f)
        f.frame.append(QLine(L, y0, std::min(static_cast<int>(std::floor(Rb + 1.0)), W - 10), y0));
    return f;
}
