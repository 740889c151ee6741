/*
 * Turns pane sizes and data values into pixel positions, tick rows and axis ranges; nothing here
 * draws or keeps state. A time-course plot first gets its horizontal layout, which tick placement
 * then reads. Its value range feeds both the curve's y and the value labels, so both must get the
 * same range to line up. The beta plot likewise goes from layout and range to bar centres and
 * label rows.
 */
#include "plots/RoiPlotLayout.h"

#include <algorithm>
#include <cmath>

int plotRoundHalfUp(double v) {
    return static_cast<int>(v + 0.5);
}

int TimeAxisLayout::xOf(int t) const {
    return plotRoundHalfUp(t * xScale) + left;
}

TimeAxisLayout timeAxisLayout(int W, int n, int labelRoom) {
    TimeAxisLayout layout;
    n = std::max(n, 1);
    // With W 400, n 100 and labelRoom 36 the scale is 3.49, spare 10, left 41 and right 390.
    layout.xScale = static_cast<float>(W - labelRoom - 15) / n;
    layout.spare = std::max(W - labelRoom - 5 - plotRoundHalfUp(n * layout.xScale), 10);
    layout.left = labelRoom + layout.spare / 2;
    layout.right = plotRoundHalfUp(labelRoom + layout.spare * 0.5 + n * layout.xScale);
    layout.limit = std::min(layout.right, W - 10);
    return layout;
}

QVector<TimeTick> timeAxisTicks(int W, int n, const TimeAxisLayout& layout, int labelSkip, bool halvedTimeAxis) {
    QVector<TimeTick> ticks;
    const int step = n > 300 ? 20 : 10;
    int candidate = 0;
    for (int t = 9; t < n; t += step, candidate++) {
        // Skipped candidates still advance the counter, so labelSkip 1 keeps time points 9, 29,
        // 49. Raising a negative skip to 0 keeps the divisor at least 1.
        if (candidate % (std::max(labelSkip, 0) + 1) != 0)
            continue;
        const int x = static_cast<int>(t * layout.xScale + layout.left);
        if (x >= W - 10)
            continue;
        ticks.append(TimeTick{t, x, halvedTimeAxis ? (t + 1) / 2 : t + 1});
    }
    return ticks;
}

ValueRange roiValueRange(const QVector<float>& shownValues) {
    float low = 10000.0f;
    float high = 0.0f;
    for (float v : shownValues) {
        if (v <= 0.0f)
            continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // A flat range is widened too: a lone 5 becomes 0..10. 512..748 becomes 510..750.
    if (!(high > low && high < 10.0f)) {
        low -= static_cast<float>(plotRoundHalfUp(low) % 10);
        const int c = plotRoundHalfUp(high) % 10;
        if (c != 0)
            high += static_cast<float>(10 - c);
    }
    // Without a positive value, low is still 10000 and high 0 here.
    if (low > high)
        return ValueRange{0.0f, 10.0f};
    return ValueRange{low, high};
}

int timeCourseY(float v, const ValueRange& range, int H) {
    int offset = 0;
    if (range.high != range.low)
        offset = static_cast<int>((v - range.low) / (range.high - range.low) * (H - 28));
    // std::clamp needs ordered bounds, so the upper one stays at 8 or more even when H is under
    // 28.
    return std::clamp(H - 20 - offset, 8, std::max(H - 20, 8));
}

QVector<ValueTick> timeCourseValueTicks(const ValueRange& range, int H) {
    QVector<ValueTick> ticks;
    for (int k = 0; k <= 4; k++)
        ticks.append(ValueTick{k * (H - 28) / 4 + 8, static_cast<int>(range.high - (range.high - range.low) * k / 4)});
    return ticks;
}

int BetaAxisLayout::centreOf(int p) const {
    return plotRoundHalfUp((p + 0.5) * pitch + spare * 0.5 + w9);
}

BetaAxisLayout betaAxisLayout(int W, int T, int w9) {
    BetaAxisLayout layout;
    T = std::max(T, 1);
    layout.w9 = w9;
    layout.pitch = static_cast<float>(W - 5 - w9 - 10) / T;
    layout.spare = std::max(W - plotRoundHalfUp(T * layout.pitch) - 5 - w9, 10);
    layout.left = layout.spare / 2 + w9;
    return layout;
}

BetaRange betaRange(const QVector<float>& betas, int T) {
    const int count = std::min<int>(T, betas.size());
    if (count < 1)
        return BetaRange{};
    float low = betas[0];
    float high = betas[0];
    for (int i = 1; i < count; i++) {
        low = std::min(low, betas[i]);
        high = std::max(high, betas[i]);
    }
    // Whole numbers still move outward by one: -2 gives -3 and, below, 2 gives 3.
    low = low < 0.0f ? -std::floor(1.0f - low) : std::trunc(low);
    high = high >= 0.0f ? std::floor(high + 1.0f) : -std::trunc(-high);
    return BetaRange{std::min(low, 0.0f), std::max(high, 0.0f)};
}

QVector<BetaLabel> betaLabels(const BetaRange& range, int H) {
    QVector<BetaLabel> labels;
    const int m = plotRoundHalfUp(range.high - range.low + 1.0f);
    // A single row would divide by m - 1 = 0. For -1..2 and H 228 the four rows lie at 8, 75, 141
    // and 208.
    if (m < 2)
        return labels;
    for (int k = 0; k < m; k++) {
        const int y = plotRoundHalfUp(static_cast<double>(k) * (H - 28) / (m - 1) + 8);
        const double value = range.high - static_cast<double>(k) * (range.high - range.low) / (m - 1);
        labels.append(BetaLabel{y, QStringLiteral("%1%2").arg(QString::number(value, 'g', 6), QStringLiteral("%"))});
    }
    return labels;
}
