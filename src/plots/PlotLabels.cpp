#include "plots/PlotLabels.h"

#include <algorithm>

namespace {

// Every stride-th label of the laid-out boxes, from the first.
QVector<PlacedLabel> everyNth(const QVector<PlacedLabel>& all, int stride) {
    QVector<PlacedLabel> kept;
    for (int i = 0; i < all.size(); i += stride)
        kept.append(all[i]);
    return kept;
}

// The smallest stride at which at least gap blank pixels part consecutive kept boxes along the axis.
QVector<PlacedLabel> thinned(const QVector<PlacedLabel>& all, int gap, bool horizontal) {
    for (int stride = 1; stride <= std::max<int>(all.size(), 1); stride++) {
        const QVector<PlacedLabel> kept = everyNth(all, stride);
        bool apart = true;
        for (int i = 1; i < kept.size() && apart; i++) {
            const QRect& a = kept[i - 1].box;
            const QRect& b = kept[i].box;
            apart = horizontal ? b.left() - a.right() - 1 >= gap : b.top() - a.bottom() - 1 >= gap;
        }
        if (apart)
            return kept;
    }
    return {};
}

PlacedLabel placed(int index, const QRect& box, int ascent, const QString& text) {
    return PlacedLabel{index, box, QPoint(box.left(), box.top() + ascent), text};
}

} // namespace

QVector<PlacedLabel> placeXAxisLabels(const QVector<LabelRequest>& requests, int top, int canvasWidth,
                                      const PlotFontBox& font, const PlotTextWidth& textWidth, int gap) {
    QVector<PlacedLabel> all;
    for (int i = 0; i < requests.size(); i++) {
        const int w = textWidth(requests[i].text);
        const int x = std::clamp(requests[i].anchor - w / 2, 0, std::max(canvasWidth - w, 0));
        all.append(placed(i, QRect(x, top, w, font.height), font.ascent, requests[i].text));
    }
    // Sorted along the axis so that neighbours in the list are neighbours on the canvas.
    std::stable_sort(all.begin(), all.end(),
                     [](const PlacedLabel& a, const PlacedLabel& b) { return a.box.left() < b.box.left(); });
    return thinned(all, gap, true);
}

QVector<PlacedLabel> placeYAxisLabels(const QVector<LabelRequest>& requests, int right, int canvasHeight,
                                      const PlotFontBox& font, const PlotTextWidth& textWidth, int gap) {
    QVector<PlacedLabel> all;
    for (int i = 0; i < requests.size(); i++) {
        const int w = textWidth(requests[i].text);
        // The baseline half a line below the anchor, as the plots have always set their y labels.
        const int y =
            std::clamp(requests[i].anchor + font.height / 2 - font.ascent, 0, std::max(canvasHeight - font.height, 0));
        all.append(placed(i, QRect(right - w + 1, y, w, font.height), font.ascent, requests[i].text));
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const PlacedLabel& a, const PlacedLabel& b) { return a.box.top() < b.box.top(); });
    return thinned(all, gap, false);
}

int yAxisLabelRoom(const QVector<LabelRequest>& requests, const PlotTextWidth& textWidth) {
    int room = 0;
    for (const LabelRequest& request : requests)
        room = std::max(room, textWidth(request.text));
    return room;
}

QString abbreviatedToWidth(const QString& text, int width, const PlotTextWidth& textWidth) {
    if (textWidth(text) <= width)
        return text;
    for (qsizetype length = text.size() - 1; length >= 1; length--) {
        const QString shortened = text.left(length).trimmed() + QLatin1Char('.');
        if (textWidth(shortened) <= width)
            return shortened;
    }
    return {};
}

namespace {

// The beginning of text that fits width with a "." and its last endLength characters ("TaskB" ->
// "Ta.B"); empty when not even one letter, the dot and the end fit.
QString abbreviatedKeepingEnd(const QString& text, qsizetype endLength, int width, const PlotTextWidth& textWidth) {
    const QString end = text.right(endLength).trimmed();
    for (qsizetype length = text.size() - endLength - 1; length >= 1; length--) {
        const QString shortened = text.left(length).trimmed() + QLatin1Char('.') + end;
        if (textWidth(shortened) <= width)
            return shortened;
    }
    return {};
}

// Each text shortened to width; names that would be shortened alike ("TaskA" and "TaskB" both to
// "Tas.") keep the end that tells them apart instead, where it fits.
QStringList distinctAbbreviations(const QVector<LabelRequest>& requests, int width, const PlotTextWidth& textWidth) {
    QStringList shown;
    for (const LabelRequest& request : requests)
        shown.append(abbreviatedToWidth(request.text, width, textWidth));
    // The end each name needs to differ from every other name shortened alike.
    QVector<qsizetype> endLengths(requests.size(), 0);
    for (qsizetype i = 0; i < requests.size(); i++) {
        const QString& text = requests[i].text;
        for (qsizetype j = 0; j < requests.size(); j++) {
            const QString& other = requests[j].text;
            if (shown[i].isEmpty() || shown[j] != shown[i] || other == text)
                continue;
            qsizetype length = 1;
            while (length < text.size() && text.right(length) == other.right(length))
                length++;
            endLengths[i] = std::max(endLengths[i], length);
        }
    }
    QStringList distinct = shown;
    for (qsizetype i = 0; i < requests.size(); i++) {
        const QString& text = requests[i].text;
        // One end length for all names shortened alike, and a number is kept whole.
        qsizetype endLength = 0;
        for (qsizetype j = 0; j < requests.size(); j++)
            if (shown[j] == shown[i])
                endLength = std::max(endLength, endLengths[j]);
        while (endLength > 0 && endLength < text.size() && text[text.size() - endLength].isDigit() &&
               text[text.size() - endLength - 1].isDigit())
            endLength++;
        if (endLength == 0 || endLength >= text.size())
            continue;
        if (const QString kept = abbreviatedKeepingEnd(text, endLength, width, textWidth); !kept.isEmpty())
            distinct[i] = kept;
    }
    return distinct;
}

} // namespace

QVector<PlacedLabel> placeNameRow(const QVector<LabelRequest>& requests, int pitch, int top, int canvasWidth,
                                  const PlotFontBox& font, const PlotTextWidth& textWidth, int gap) {
    QVector<PlacedLabel> row;
    const int room = std::min(pitch - gap, canvasWidth);
    const QStringList texts = distinctAbbreviations(requests, room, textWidth);
    for (int i = 0; i < requests.size(); i++) {
        const QString& text = texts[i];
        if (text.isEmpty())
            continue;
        const int w = textWidth(text);
        const int x = std::clamp(requests[i].anchor - w / 2, 0, std::max(canvasWidth - w, 0));
        row.append(placed(i, QRect(x, top, w, font.height), font.ascent, text));
    }
    // Names moved in at the canvas edges may now meet their neighbours: thin as an axis would.
    std::stable_sort(row.begin(), row.end(),
                     [](const PlacedLabel& a, const PlacedLabel& b) { return a.box.left() < b.box.left(); });
    return thinned(row, 0, true);
}

QString labelLayoutProblem(const QVector<PlacedLabel>& labels, const QSize& canvas) {
    const QRect area(QPoint(0, 0), canvas);
    for (int i = 0; i < labels.size(); i++) {
        if (!area.contains(labels[i].box))
            return QStringLiteral("\"%1\" leaves the %2 x %3 canvas")
                .arg(labels[i].text)
                .arg(canvas.width())
                .arg(canvas.height());
        for (int j = i + 1; j < labels.size(); j++)
            if (labels[i].box.intersects(labels[j].box))
                return QStringLiteral("\"%1\" runs into \"%2\"").arg(labels[i].text, labels[j].text);
    }
    return {};
}
