/*
 * Keeps a plot in a pixmap, so that a repaint is a copy plus the overlay and the focus frame.
 * Resizing and successful zoom steps call refreshPixmap, which a derived class implements and for
 * which beginPixmap prepares a fresh canvas. The zoom stack holds the ranges, and the two buttons
 * follow its state.
 */
#include "app/plots/ZoomPlotWidget.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>

#include <algorithm>

namespace {

QToolButton* zoomButton(QWidget* parent, const char* name, bool zoomIn) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QPixmap::fromImage(zoomIconImage(zoomIn))));
    button->adjustSize();
    button->hide();
    return button;
}

} // namespace

QFont plotLabelFont(int pointSize) {
    QFont font(QStringLiteral("Verdana"), pointSize, QFont::Bold);
    // Combining the two flags yields an integer, which has to be cast back to the enum.
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::PreferQuality | QFont::PreferAntialias));
    return font;
}

ZoomPlotWidget::ZoomPlotWidget(QWidget* parent) : QWidget(parent), pixmap(size()) {
    QPalette palette;
    palette.setColor(QPalette::Shadow, QColor(50, 50, 50));
    setPalette(palette);
    setBackgroundRole(QPalette::Shadow);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    zoomInTool = zoomButton(this, "zoomInTool", true);
    zoomOutTool = zoomButton(this, "zoomOutTool", false);
    connect(zoomInTool, &QToolButton::clicked, this, &ZoomPlotWidget::zoomIn);
    connect(zoomOutTool, &QToolButton::clicked, this, &ZoomPlotWidget::zoomOut);
    // The stack starts with a default range. refreshPixmap is pure virtual here, so the first
    // drawing has to wait until the derived object exists.
    zoomStack.reset(PlotRange());
}

ZoomPlotWidget::~ZoomPlotWidget() = default;

QSize ZoomPlotWidget::sizeHint() const {
    // The default margins 40 and 30 give 600 by 300; margins below 5 count as 5, so the hint never
    // falls under 75 by 50.
    return QSize(15 * std::max(marginLeft, 5), 10 * std::max(marginBottom, 5));
}

QSize ZoomPlotWidget::minimumSizeHint() const {
    return QSize(6 * std::max(marginLeft, 5), 4 * std::max(marginBottom, 5));
}

void ZoomPlotWidget::zoomIn() {
    if (!zoomStack.stepIn())
        return;
    // A step in makes a step out possible, so only this button has to ask the stack.
    zoomInTool->setEnabled(zoomStack.canZoomIn());
    zoomOutTool->setEnabled(true);
    zoomOutTool->show();
    refreshPixmap();
}

void ZoomPlotWidget::zoomOut() {
    if (!zoomStack.stepOut())
        return;
    zoomOutTool->setEnabled(zoomStack.canZoomOut());
    zoomInTool->setEnabled(true);
    zoomInTool->show();
    refreshPixmap();
}

void ZoomPlotWidget::beginPixmap(QPainter& painter) {
    pixmap = QPixmap(size());
    pixmap.fill(palette().color(QPalette::Shadow));
    // begin() resets the painter's state, so pen, background and font are set after it.
    painter.begin(&pixmap);
    painter.setPen(palette().color(QPalette::Light));
    painter.setBackground(palette().brush(QPalette::Shadow));
    painter.setFont(font());
}

void ZoomPlotWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap);
    paintOverlay(painter);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(QPalette::Dark);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void ZoomPlotWidget::resizeEvent(QResizeEvent*) {
    // Right-aligned with gaps of 5: a width of 300 and buttons 20 wide give x = 250 and 275,
    // ending at 295.
    const int x = width() - (zoomInTool->width() + zoomOutTool->width() + 10);
    zoomInTool->move(x, 5);
    zoomOutTool->move(x + zoomInTool->width() + 5, 5);
    refreshPixmap();
}
