/*
 * Images accumulate in a backing image, and painting only copies that image to the window, so
 * earlier pictures survive repaints and resizes. Drawing and resizing both go through fitBacking,
 * which keeps the backing as large as the window. The Q key and the window's own close event both
 * end in closeAndDestroyWindow, which tells the owner, hides the window and leaves the deletion to
 * the event loop.
 */
#include "dravelle/FeedbackDisplayWidget.h"

#include "dravelle/Dravelle.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

FeedbackDisplayWidget::FeedbackDisplayWidget(Dravelle* ownerWindow) : QWidget(nullptr), owner(ownerWindow) {
    setWindowTitle(QStringLiteral(" Feedback Display"));
    setFocusPolicy(Qt::StrongFocus);
    resize(minimumSizeHint().expandedTo(QSize(600, 480)));
}

void FeedbackDisplayWidget::setBackgroundColour(const QColor& colour) {
    background = colour;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
    update();
}

void FeedbackDisplayWidget::fitBacking() {
    if (!backing.isNull() && backing.size() == size())
        return;
    // The background fill shows wherever the old picture does not reach after growing; shrinking
    // crops the picture for good.
    QImage fitted(size(), QImage::Format_RGB32);
    fitted.fill(background);
    if (!backing.isNull()) {
        QPainter painter(&fitted);
        painter.drawImage(0, 0, backing);
    }
    backing = fitted;
}

void FeedbackDisplayWidget::drawImage(const QImage& image, QPoint at) {
    if (image.isNull())
        return;
    fitBacking();
    QPainter painter(&backing);
    painter.drawImage(at, image);
    painter.end();
    update();
}

void FeedbackDisplayWidget::paintEvent(QPaintEvent*) {
    if (backing.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, backing);
}

void FeedbackDisplayWidget::resizeEvent(QResizeEvent* event) {
    // The backing image follows the window (a full-screen switch arrives as a resize) and keeps
    // what was drawn.
    if (!backing.isNull())
        fitBacking();
    QWidget::resizeEvent(event);
}

void FeedbackDisplayWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Q) {
        // With this as the context object, the pending call is dropped if the window is destroyed
        // first.
        QTimer::singleShot(closeDelayMsec, Qt::PreciseTimer, this, &FeedbackDisplayWidget::closeAndDestroyWindow);
        event->accept();
        return;
    }
    event->ignore();
}

void FeedbackDisplayWidget::closeEvent(QCloseEvent* event) {
    closeAndDestroyWindow();
    event->accept();
}

void FeedbackDisplayWidget::closeAndDestroyWindow() {
    // A second Q within the delay, or a close event before the timer fires, must not notify the
    // owner twice.
    if (closing)
        return;
    closing = true;
    if (owner)
        owner->displayWindowClosing(this);
    hide();
    // Deletion is deferred because this can run inside the window's own event handler.
    deleteLater();
}
