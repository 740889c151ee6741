#pragma once
// The display window shown to the subject: feedback images drawn into a backing image that the
// paint event shows, or the Pong game laid out inside it. Q closes it 200 ms later.

#include <QColor>
#include <QImage>
#include <QWidget>

class Dravelle;

class FeedbackDisplayWidget : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackDisplayWidget(Dravelle* owner);

    Dravelle* owner;

    void setBackgroundColour(const QColor& colour);
    // Draws the image at (x, y) over what the window shows; the window is not cleared between
    // images.
    void drawImage(const QImage& image, QPoint at);
    // What the window shows of its images (null before the first image).
    const QImage& backingImage() const { return backing; }

    static constexpr int closeDelayMsec = 200;

public slots:
    virtual void closeAndDestroyWindow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitBacking();

    QColor background = Qt::black;
    QImage backing;
    bool closing = false;
};
