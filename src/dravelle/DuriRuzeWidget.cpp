/*
 * Shows the Pong game in a graphics scene and turns key presses and mouse drags into changes of
 * the game's state. The game object holds positions and speeds; a timer advances it and the scene
 * items are then moved to match, so an item's own position is never read back. Picking up the ball
 * or a bat stops that timer, dragging writes into the game, and letting go sets a speed from
 * recently sampled pointer positions and restarts the timer.
 */
#include "dravelle/DuriRuzeWidget.h"

#include "dravelle/Dravelle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace dravelle;

namespace {

const char* const ballFileName = "earth2.png";

QFont gameFont(int pointSize) {
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    font.setBold(true);
    return font;
}

} // namespace

// Tries the current directory first, then the program's own. The ARGB32 format gives the picture
// the alpha channel that mousePressEvent tests.
QImage DuriRuzeWidget::loadBallImage() {
    for (const QString& folder : {QDir::currentPath(), QCoreApplication::applicationDirPath()}) {
        QImage image;
        if (image.load(QDir(folder).filePath(QString::fromLatin1(ballFileName)), "PNG"))
            return image.convertToFormat(QImage::Format_ARGB32);
    }
    // Without the picture the game still needs a ball of the usual size with an opaque body.
    QImage disc(30, 30, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; clearing them keeps the corners outside the disc
    // transparent, so a press there does not grab the ball.
    disc.fill(Qt::transparent);
    QPainter painter(&disc);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 120, 220));
    painter.drawEllipse(QRectF(0.5, 0.5, 29, 29));
    return disc;
}

// Members are initialised in declaration order, so ballImage must stay declared ahead of game,
// which takes its size.
DuriRuzeWidget::DuriRuzeWidget(Dravelle* ownerWindow, QWidget* parent, const QString& name)
    : QWidget(parent), owner(ownerWindow), ballImage(loadBallImage()),
      game(ownerWindow->match, ballImage.width(), ballImage.height()) {
    setObjectName(name);
    canvas = new QGraphicsScene(0, 0, gameWidth, gameHeight, this);
    canvas->setObjectName(QStringLiteral("Canvas"));
    canvas->setBackgroundBrush(Qt::black);
    // The moving items change position on every tick, so keeping a spatial index current would
    // cost more than searching these few items.
    canvas->setItemIndexMethod(QGraphicsScene::NoIndex);

    view = new DuriRuzeCanvasView(canvas, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view);

    ballItem = canvas->addPixmap(QPixmap::fromImage(ballImage));
    // Puts the item's origin at the picture's middle, because the game's ball position is its
    // centre: a 30 pixel wide picture is drawn from x - 15.
    ballItem->setOffset(-ballImage.width() / 2, -ballImage.height() / 2);
    ballItem->setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    ballItem->setZValue(1);

    const auto makeBat = [&](QColor colour) {
        QGraphicsRectItem* bat = canvas->addRect(0, 0, batWidth, batHeight, QPen(colour), QBrush(colour));
        bat->setZValue(2);
        return bat;
    };
    bat1Item = makeBat(QColor(50, 255, 50));
    bat2Item = makeBat(QColor(50, 50, 255));

    QPen linePen(QColor(255, 255, 255, 255), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    trajectoryLine1 = canvas->addLine(QLineF(), linePen);
    trajectoryLine2 = canvas->addLine(QLineF(), linePen);
    trajectoryLine1->hide();
    trajectoryLine2->hide();

    scoreText = canvas->addSimpleText(QStringLiteral("0:0"), gameFont(20));
    scoreText->setBrush(QColor(220, 220, 220));
    centreText(scoreText, 2);
    statusText = canvas->addSimpleText(QStringLiteral("Replay"), gameFont(14));
    statusText->setBrush(QColor(255, 100, 100));
    centreText(statusText, gameHeight - 22);

    // The callback goes through the owner, which therefore has to outlive this widget.
    game.trajectoryChanged = [this] { owner->drawPredictedTrajectory(); };
    syncItems();

    connect(&advanceTimer, &QTimer::timeout, this, &DuriRuzeWidget::advanceCanvas);
    advanceTimer.start(advancePeriodMsec);
    // Filtering at the application lets the game keys work whichever of its widgets has the focus.
    qApp->installEventFilter(this);
}

DuriRuzeWidget::~DuriRuzeWidget() {
    qApp->removeEventFilter(this);
}

// The position depends on the width of the current string, so this must run again after each
// change of text. A text 40 wide starts 20 left of the middle.
void DuriRuzeWidget::centreText(QGraphicsSimpleTextItem* text, double top) {
    text->setPos(gameWidth / 2.0 - text->boundingRect().width() / 2.0, top);
}

// A negative period stops the game's motion; zero is a valid period and fires whenever the event
// loop is idle.
void DuriRuzeWidget::setAdvancePeriod(int msec) {
    if (msec < 0)
        advanceTimer.stop();
    else
        advanceTimer.start(msec);
}

// Gives -1 while stopped, a value that setAdvancePeriod accepts back with the same meaning.
int DuriRuzeWidget::advancePeriod() const {
    return advanceTimer.isActive() ? advanceTimer.interval() : -1;
}

void DuriRuzeWidget::advanceCanvas() {
    game.advance();
    syncItems();
}

void DuriRuzeWidget::syncItems() {
    ballItem->setPos(game.ball.x, game.ball.y);
    bat1Item->setPos(game.bat1.x, game.bat1.y);
    bat2Item->setPos(game.bat2.x, game.bat2.y);
}

void DuriRuzeWidget::setScoreText(const QString& text) {
    scoreText->setText(text);
    centreText(scoreText, 2);
}

void DuriRuzeWidget::setScoreColour(const QColor& colour) {
    scoreText->setBrush(colour);
}

void DuriRuzeWidget::setStatusText(const QString& text) {
    statusText->setText(text);
    centreText(statusText, gameHeight - 22);
}

// One line shows the first item and hides the second, an empty list hides both, and lines after
// the second are ignored.
void DuriRuzeWidget::showTrajectory(const std::vector<QLine>& lines) {
    QGraphicsLineItem* const items[] = {trajectoryLine1, trajectoryLine2};
    for (std::size_t i = 0; i < 2; ++i) {
        if (i < lines.size()) {
            items[i]->setLine(QLineF(lines[i]));
            items[i]->show();
        } else {
            items[i]->hide();
        }
    }
}

QImage DuriRuzeWidget::renderCanvas() const {
    QImage image(gameWidth, gameHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    canvas->render(&painter, QRectF(0, 0, gameWidth, gameHeight), QRectF(0, 0, gameWidth, gameHeight));
    return image;
}

// Each press adds to the bat's speed, so three presses of N raise vy by 0.3. Returning true
// consumes the key, and the focused widget does not receive it.
bool DuriRuzeWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_M:
        game.bat2.vy -= 0.1;
        return true;
    case Qt::Key_N:
        game.bat2.vy += 0.1;
        return true;
    case Qt::Key_X:
        game.bat1.vy -= 0.1;
        return true;
    // The same physical key gives Y or Z depending on the keyboard layout, so both are accepted.
    case Qt::Key_Y:
    case Qt::Key_Z:
        game.bat1.vy += 0.1;
        return true;
    case Qt::Key_P:
        game.match.go1 = game.match.go2 = 0;
        return true;
    case Qt::Key_G:
        game.match.go1 = game.match.go2 = 1;
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

DuriRuzeCanvasView::DuriRuzeCanvasView(QGraphicsScene* scene, DuriRuzeWidget* game)
    : QGraphicsView(scene, game), gameWidget(game) {
    setObjectName(QStringLiteral("CanvasView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSceneRect(0, 0, gameWidth, gameHeight);
    // With no frame or scroll bars and the size of the scene, one view pixel is one scene unit.
    setFixedSize(gameWidth, gameHeight);
    sampleTimer.setObjectName(QStringLiteral("Timer"));
    connect(&sampleTimer, &QTimer::timeout, this, &DuriRuzeCanvasView::timeout);
}

// Keeps the ten newest positions, about the last 100 ms at the 10 ms period. Sampling by timer
// also records a pointer that is being held still.
void DuriRuzeCanvasView::timeout() {
    samples.push_back(lastPos);
    if (samples.size() > 10)
        samples.erase(samples.begin());
}

void DuriRuzeCanvasView::mousePressEvent(QMouseEvent* event) {
    if (gameWidget->game.match.replayMode)
        return;
    const QPoint pointer = mapToScene(event->position().toPoint()).toPoint();
    // Bounding rectangles are enough here because the ball gets its own pixel test below; the
    // descending order puts the topmost item first.
    const QList<QGraphicsItem*> hits =
        scene()->items(QPointF(pointer), Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
    if (hits.isEmpty())
        return;
    QGraphicsItem* top = hits.first();
    if (top == gameWidget->ballItem) {
        const Ball& ball = gameWidget->game.ball;
        // Converts the scene position to a pixel of the picture: with the ball at x 100 and 30
        // wide, its left edge is 85, so a pointer at 90 tests column 5.
        const QPoint inImage = pointer - QPoint(truncateToInt(ball.x - ball.w / 2), truncateToInt(ball.y - ball.h / 2));
        const QImage& image = gameWidget->ballImage;
        if (!image.rect().contains(inImage) || qAlpha(image.pixel(inImage)) == 0)
            return;
    } else if (top != gameWidget->bat1Item && top != gameWidget->bat2Item) {
        return;
    }
    movingItem = top;
    // The whole game stands still while an item is held, so advance() cannot move it away from the
    // pointer.
    gameWidget->setAdvancePeriod(-1);
    lastPos = pointer;
    top->setZValue(4);
    sampleTimer.start(10);
}

// Changes the game's position rather than the item's, since syncItems would overwrite a change
// made only to the item.
void DuriRuzeCanvasView::moveHeldItem(QPoint delta) {
    PongGame& game = gameWidget->game;
    if (movingItem == gameWidget->ballItem) {
        game.ball.x += delta.x();
        game.ball.y += delta.y();
    } else {
        Bat& bat = movingItem == gameWidget->bat1Item ? game.bat1 : game.bat2;
        bat.x += delta.x();
        bat.y += delta.y();
    }
    gameWidget->syncItems();
}

// Replaces the old speed instead of adding to it, so nothing of the motion before the grab
// remains.
void DuriRuzeCanvasView::throwHeldItem(QPoint velocity) {
    PongGame& game = gameWidget->game;
    if (movingItem == gameWidget->ballItem) {
        game.ball.vx = velocity.x();
        game.ball.vy = velocity.y();
    } else {
        Bat& bat = movingItem == gameWidget->bat1Item ? game.bat1 : game.bat2;
        bat.vx = velocity.x();
        bat.vy = velocity.y();
    }
}

void DuriRuzeCanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (!movingItem)
        return;
    const QPoint pointer = mapToScene(event->position().toPoint()).toPoint();
    // Moving by the difference keeps the grabbed spot under the pointer: from 90 to 97 the item
    // shifts by 7, wherever it was gripped.
    moveHeldItem(pointer - lastPos);
    lastPos = pointer;
}

void DuriRuzeCanvasView::mouseReleaseEvent(QMouseEvent*) {
    if (!movingItem)
        return;
    sampleTimer.stop();
    // Needs movingItem and the samples, so both are cleared only afterwards. A release before the
    // first sampling tick passes an empty list.
    throwHeldItem(throwVelocity(samples));
    samples.clear();
    movingItem->setZValue(1);
    gameWidget->setAdvancePeriod(DuriRuzeWidget::advancePeriodMsec);
    movingItem = nullptr;
}
