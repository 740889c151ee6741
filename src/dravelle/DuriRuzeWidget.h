#pragma once
// The scene of the game "DORA Varoz Uvov": a fixed 700 x 300 black field with the ball, the two
// bats, the score and status texts and the two lines of the predicted path, advanced every 10 ms.
// The positions live in PongGame; the graphics items show them. Through the view the experimenter
// can grab the ball or a bat with the mouse and throw it.

#include "dravelle/PongGame.h"

#include <QGraphicsView>
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <vector>

class Dravelle;
class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class DuriRuzeWidget;

class DuriRuzeCanvasView : public QGraphicsView {
    Q_OBJECT
public:
    DuriRuzeCanvasView(QGraphicsScene* scene, DuriRuzeWidget* game);

    QGraphicsItem* movingItem = nullptr;
    QPoint lastPos;
    QTimer sampleTimer;
    std::vector<QPoint> samples;

public slots:
    void timeout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The model position and velocity of a grabbed item (the ball or a bat).
    void moveHeldItem(QPoint delta);
    void throwHeldItem(QPoint velocity);

    DuriRuzeWidget* gameWidget;
};

class DuriRuzeWidget : public QWidget {
    Q_OBJECT
public:
    DuriRuzeWidget(Dravelle* owner, QWidget* parent, const QString& name);
    ~DuriRuzeWidget() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    static constexpr int advancePeriodMsec = 10;
    // The ball picture "earth2.png" from the working folder, else from beside the program, else a
    // drawn disc of the same size.
    static QImage loadBallImage();

    // A period of -1 stops the advance (the game stands still while an item is held).
    void setAdvancePeriod(int msec);
    int advancePeriod() const;
    // Moves the items to the game's positions.
    void syncItems();
    void setScoreText(const QString& text);
    void setScoreColour(const QColor& colour);
    void setStatusText(const QString& text);
    // Shows the given lines (at most two) of the predicted path and hides the others.
    void showTrajectory(const std::vector<QLine>& lines);
    // The scene as it is drawn now.
    QImage renderCanvas() const;

    Dravelle* owner;
    QImage ballImage;
    dravelle::PongGame game;
    QGraphicsScene* canvas = nullptr;
    DuriRuzeCanvasView* view = nullptr;
    QGraphicsPixmapItem* ballItem = nullptr;
    QGraphicsRectItem* bat1Item = nullptr;
    QGraphicsRectItem* bat2Item = nullptr;
    QGraphicsLineItem* trajectoryLine1 = nullptr;
    QGraphicsLineItem* trajectoryLine2 = nullptr;
    QGraphicsSimpleTextItem* scoreText = nullptr;
    QGraphicsSimpleTextItem* statusText = nullptr;

private slots:
    void advanceCanvas();

private:
    void centreText(QGraphicsSimpleTextItem* text, double top);

    QTimer advanceTimer;
};
