/*
 * Paints the subject's display with QPainter. The box sizes come from the canvas height once,
 * through thermometerGeometry, and drawThermometer then places every box, fill and line from that
 * geometry and the thermometer's own x, so several columns can share one geometry. The background
 * has to be painted before the thermometers and texts, because it fills the whole canvas. The
 * placeholder opens its own painter on the image; the other drawing functions use the caller's and
 * leave their pen set on it.
 */
#include "feedback/NeurofeedbackPicture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

constexpr int boxes = 10;
constexpr int firstBoxTop = 11;

QPen outlinePen() {
    return QPen(QColor(255, 255, 255), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The callers pass a y three pixels below the box's top, which keeps the grey fill inside the
// outline already drawn there.
void fillBox(QPainter& painter, int x, int y, int w, int h) {
    // Both corners included.
    painter.fillRect(QRect(QPoint(x + 2, y), QPoint(x + w - 4, y + h - 6)), QColor(200, 200, 200));
    painter.drawRoundedRect(QRect(x, y - 2, w, h), 25, 25, Qt::RelativeSize);
}

} // namespace

ThermometerGeometry thermometerGeometry(int width, int height, int baselineDisplayLevel) {
    (void)width;
    ThermometerGeometry g;
    // Integer division drops the remainder: a height of 460 gives boxes 40 high and 52 wide, and
    // with a baseline level of 3 the line lies at 7 * 40 + 11 = 291, the top of the third box from
    // the bottom.
    g.boxHeight = (height - 60) / boxes;
    g.boxWidth = (height - 40) / 8;
    g.baselineDisplayLevel = std::clamp(baselineDisplayLevel, 0, boxes);
    g.baselineY = (boxes - g.baselineDisplayLevel) * g.boxHeight + firstBoxTop;
    return g;
}

void drawPlaceholder(QImage& picture) {
    picture.fill(QColor(0, 0, 50));
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(255, 255, 255), 0));
    // The text's top 5 pixels below the picture's, whatever the size of the program's font.
    painter.drawText(textMargin, textMargin + QFontMetrics(painter.font()).ascent(),
                     QStringLiteral("Neurofeedback display"));
}

void drawThermometerBackground(QPainter& painter, int width, int height) {
    painter.fillRect(QRect(0, 0, width, height), QColor(0, 0, 0));
    painter.setPen(outlinePen());
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(0, 0), QPoint(width - 1, height - 1)));
}

void drawThermometer(QPainter& painter, const ThermometerGeometry& g, const Thermometer& t) {
    const int h = g.boxHeight, w = g.boxWidth, b = g.baselineDisplayLevel;
    painter.setPen(outlinePen());
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < boxes; i++)
        painter.drawRoundedRect(QRect(t.x, firstBoxTop + i * h, w, h), 25, 25, Qt::RelativeSize);
    if (t.showFills) {
        // The fills stop at the ends of the column: with b = 3, a level of 9 fills the 7 boxes
        // above the line and -5 the 3 below. A level of 0 fills none.
        for (int k = 1; k <= std::min(t.level, boxes - b); k++)
            fillBox(painter, t.x, g.baselineY - k * h + 3, w, h);
        for (int k = 1; k <= std::min(-t.level, b); k++)
            fillBox(painter, t.x, g.baselineY + 3 + (k - 1) * h, w, h);
    }
    if (b > 0) {
        painter.setPen(QPen(QColor(200, 200, 0), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(t.x - 5, g.baselineY, t.x + 5 + w, g.baselineY);
        painter.setPen(outlinePen());
    }
    if (t.showTarget && t.target > 0) {
        painter.setPen(QPen(QColor(255, 0, 0), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        // The target counts from the bottom of the column, not from the baseline as the level
        // does: 1 is the lowest box, 10 the top one.
        painter.drawRoundedRect(QRect(t.x, (boxes - t.target) * h + firstBoxTop, w, h), 25, 25, Qt::RelativeSize);
        painter.setPen(outlinePen());
    }
}

void drawInstruction(QPainter& painter, int width, int height, const QString& text, const QString& fontFamily) {
    QFont font(fontFamily, 14, QFont::Bold);
    painter.setFont(font);
    painter.setPen(QPen(QColor(200, 200, 200), 3.0));
    const QFontMetrics metrics(font);
    painter.drawText(width / 2 - metrics.horizontalAdvance(text) / 2, height - metrics.height() + 5, text);
}

void drawDiagnostics(QPainter& painter, const QStringList& lines) {
    const QFontMetrics metrics(painter.font());
    for (qsizetype i = 0; i < lines.size() && i < 5; i++)
        painter.drawText(textMargin, textMargin + metrics.ascent() + static_cast<int>(i) * metrics.lineSpacing(),
                         lines[i]);
}
