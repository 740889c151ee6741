// The main window's frame: its palette, the application-wide event filter with the input state and
// the stop request, the window's own keys and mouse presses, the skin and title painting, closing.
#include "app/window/ContrastList.h"
#include "app/window/Kestrion.h"
#include "app/window/KestrionApplication.h"
#include "app/views/QtCOpenGLView.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "windowrules/RunControlRules.h"
#include "app/plots/TimeCoursesContainer.h"
#include "windowrules/WindowLayout.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

// Only switches flags on. A modifier absent from the event leaves its flag as it was; clearing is
// the job of releaseHeldModifiers.
void setHeldModifiers(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ShiftModifier)
        inputState.shiftHeld = true;
    if (modifiers & Qt::ControlModifier)
        inputState.controlHeld = true;
    if (modifiers & Qt::AltModifier)
        inputState.altHeld = true;
}

// Copies the held state before clearing it, so that code handling the release can still tell which
// modifiers went with it. With Shift held, a release leaves shiftHeld false and shiftHeldAtRelease
// true. The order of the two halves matters: clearing first would lose the state.
void releaseHeldModifiers() {
    inputState.shiftHeldAtRelease = inputState.shiftHeld;
    inputState.controlHeldAtRelease = inputState.controlHeld;
    inputState.altHeldAtRelease = inputState.altHeld;
    inputState.shiftHeld = false;
    inputState.controlHeld = false;
    inputState.altHeld = false;
}

// Called on each new press, so the at-release flags describe the latest release only until the
// next key or button goes down.
void clearAtReleaseFlags() {
    inputState.shiftHeldAtRelease = false;
    inputState.controlHeldAtRelease = false;
    inputState.altHeldAtRelease = false;
}

// Maps a button to its flag in the shared input state. Other buttons, such as side buttons, give
// null, so callers must test the pointer; they still count towards buttonHeld.
bool* buttonFlag(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return &inputState.leftButtonHeld;
    case Qt::RightButton:
        return &inputState.rightButtonHeld;
    case Qt::MiddleButton:
        return &inputState.midButtonHeld;
    default:
        return nullptr;
    }
}

// A key or mouse event that a widget ignores travels on to its parent and passes the application's
// filter again; the input state must change once per event.
struct SeenInputEvent {
    // Used only for comparing addresses and never dereferenced, since the event may be gone by the
    // next call.
    const QEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    // A QPointer turns null when its object is destroyed, so a widget deleted while handling the
    // event is not touched afterwards.
    QPointer<QObject> receiver;

    // Tells whether this delivery is the previous event climbing to a parent. Address and type
    // must match, and the watched widget must be an ancestor of the last receiver. The address
    // alone would not do, because a new event can reuse it: a second press at the same address on
    // the same widget has watched equal to receiver and counts as new.
    bool alreadySeen(QObject* watched, const QEvent* e) {
        const bool propagated = e == event && e->type() == type && receiver && watched != receiver.data() &&
                                watched->isWidgetType() && receiver->isWidgetType() &&
                                static_cast<QWidget*>(watched)->isAncestorOf(static_cast<QWidget*>(receiver.data()));
        // The record is updated for propagated events as well. On the way from child to parent to
        // grandparent, each step is then compared with the one before it.
        event = e;
        type = e->type();
        receiver = watched;
        return propagated;
    }
};
SeenInputEvent seenInputEvent;

// Sets one role to a grey for each of the three widget states; each number serves as red, green
// and blue alike.
void setPaletteColours(QPalette& palette, QPalette::ColorRole role, int active, int inactive, int disabled) {
    palette.setBrush(QPalette::Active, role, QBrush(QColor(active, active, active)));
    palette.setBrush(QPalette::Inactive, role, QBrush(QColor(inactive, inactive, inactive)));
    palette.setBrush(QPalette::Disabled, role, QBrush(QColor(disabled, disabled, disabled)));
}

} // namespace

// Starts from the application's palette, so roles not listed keep their values there. The main
// window and the dialogs receive equal copies, which can be changed separately later.
void Kestrion::initDefaultPalettes() {
    QPalette palette = QApplication::palette();
    // Text on windows and buttons is black, and mid-grey 128 when disabled, so a disabled control
    // can be recognised by its text.
    setPaletteColours(palette, QPalette::WindowText, 0, 0, 128);
    setPaletteColours(palette, QPalette::Button, 192, 192, 192);
    setPaletteColours(palette, QPalette::Light, 255, 255, 255);
    setPaletteColours(palette, QPalette::Midlight, 223, 220, 220);
    setPaletteColours(palette, QPalette::Dark, 96, 96, 96);
    setPaletteColours(palette, QPalette::Mid, 128, 128, 128);
    setPaletteColours(palette, QPalette::Text, 0, 0, 0);
    setPaletteColours(palette, QPalette::BrightText, 255, 255, 255);
    setPaletteColours(palette, QPalette::ButtonText, 0, 0, 128);
    setPaletteColours(palette, QPalette::Base, 160, 160, 160);
    setPaletteColours(palette, QPalette::Window, 160, 160, 160);
    setPaletteColours(palette, QPalette::Shadow, 0, 0, 0);
    setPaletteColours(palette, QPalette::Highlight, 70, 70, 70);
    setPaletteColours(palette, QPalette::HighlightedText, 255, 255, 255);
    setPaletteColours(palette, QPalette::Link, 0, 0, 0);
    setPaletteColours(palette, QPalette::LinkVisited, 0, 0, 0);
    setPaletteColours(palette, QPalette::AlternateBase, 232, 232, 232);
    mainPalette = palette;
    dialogPalette = palette;
}

// Keeps the shared input state up to date before the receiving widget handles the event, so
// handlers can read the flags instead of the event. Returning false lets the event go on to its
// widget; true consumes it, as for the threshold and ROI shortcuts.
bool Kestrion::eventFilter(QObject* watched, QEvent* event) {
    // The toolkit's window objects pass input on to their widgets, where it is seen.
    const bool inputEvent = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
                            event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress ||
                            event->type() == QEvent::KeyRelease;
    if (inputEvent && !watched->isWidgetType())
        return false;
    switch (event->type()) {
    // Qt delivers the second press of a double click as MouseButtonDblClick, so both types must
    // mark the button as held.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (seenInputEvent.alreadySeen(watched, event))
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        clearAtReleaseFlags();
        inputState.buttonHeld = true;
        if (bool* flag = buttonFlag(mouse->button()))
            *flag = true;
        setHeldModifiers(mouse->modifiers());
        return false;
    }
    case QEvent::MouseButtonRelease: {
        if (seenInputEvent.alreadySeen(watched, event))
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (bool* flag = buttonFlag(mouse->button()))
            *flag = false;
        // buttons() lists what is still down. With left and right pressed, releasing left clears
        // leftButtonHeld but leaves buttonHeld true until right is released too.
        if (mouse->buttons() == Qt::NoButton)
            inputState.buttonHeld = false;
        releaseHeldModifiers();
        return false;
    }
    case QEvent::KeyPress: {
        if (seenInputEvent.alreadySeen(watched, event))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        clearAtReleaseFlags();
        setHeldModifiers(key->modifiers());
        // The request made by Escape lasts until a key release, which resets it below.
        if (key->key() == Qt::Key_Escape)
            stopRequest = true;
        const bool upOrDown = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        const bool up = key->key() == Qt::Key_Up;
        // Shift is tested before Control, so Shift+Control+Up changes the pacing and not the
        // thresholds. The event is not consumed here and still reaches the focused widget.
        if (upOrDown && inputState.shiftHeld && functionalDoc && functionalView) {
            pacingShift += up ? 1 : -1;
            return false;
        }
        if (upOrDown && inputState.controlHeld && functionalDoc && functionalView) {
            // Both thresholds are stepped together according to the map type, and the pair is
            // stored before anything is redrawn.
            const MapThresholds next = steppedMapThresholds(
                functionalDoc->mapType, {functionalDoc->Threshold, functionalDoc->upperThreshold}, up);
            functionalDoc->Threshold = next.lower;
            functionalDoc->upperThreshold = next.upper;
            // During a run the overlays are not recomputed here; mapsChanged is set in either
            // case.
            if (!runActive)
                functionalDoc->updateMapOverlays();
            mapsChanged = true;
            updateViews();
            if (thresholdControls)
                thresholdControls->updateThresholdInfo();
            // Consumed, so that the arrow key does not also move something in the focused widget.
            return true;
        }
        if (key->key() == Qt::Key_R && inputState.controlHeld) {
            // Steps through three modes and wraps around: from 2, (2 + 1) % 3 = 0 selects the
            // rectangles again.
            const int mode = (defaultROIDisplayMode + 1) % 3;
            if (mode == 0)
                onShowROIsAsRectangles();
            else if (mode == 1)
                onShowROIsAsRectanglesAndMarkedVoxels();
            else
                onShowROIsAsMarkedVoxels();
            // Consuming Control+R keeps it from reaching keyPressEvent, where R toggles
            // forceTRDelay.
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease:
        if (seenInputEvent.alreadySeen(watched, event))
            return false;
        stopRequest = false;
        releaseHeldModifiers();
        return false;
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

// Handles keys that reach the window itself. It relies on the event filter having updated
// inputState for this same event. Most letters act only without Shift and Control, and a shortcut
// whose views or documents are missing does nothing.
void Kestrion::keyPressEvent(QKeyEvent* event) {
    const bool plain = !inputState.shiftHeld && !inputState.controlHeld;
    const bool control = inputState.controlHeld;
    const bool functionalViewVisible = functionalView && functionalView->isVisible();
    const bool bothSliceViews = functionalView && anatomicalView;
    switch (event->key()) {
    case Qt::Key_R:
        forceTRDelay = !forceTRDelay;
        return;
    case Qt::Key_I:
        // An overlayTarget of -1 disables the switch; otherwise the key alternates between the EPI
        // and in-plane displays.
        if (plain && functionalViewVisible && overlayTarget != -1) {
            if (overlayTarget == 1)
                slotShowOnEPIs();
            else
                slotShowOnInplanes();
        }
        return;
    case Qt::Key_C:
        if (plain && functionalViewVisible) {
            if (functionalBackground == 1)
                slotShowOnEPIs();
            else
                slotShowOnCurrentEPIs();
        }
        return;
    case Qt::Key_F:
        if (plain && bothSliceViews)
            slotSwitchToFMRView();
        return;
    case Qt::Key_V:
        if (plain && bothSliceViews)
            slotSwitchToEPI3DView();
        return;
    case Qt::Key_A:
        if (plain && bothSliceViews)
            slotSwitchToVMRView();
        return;
    case Qt::Key_S:
        if (plain && bothSliceViews && surfaceView)
            slotSwitchToSurfaceView();
        return;
    case Qt::Key_T:
        if (plain && timeCoursesContainer) {
            if (timeCoursesContainer->isVisible())
                timeCoursesContainer->hide();
            else
                timeCoursesContainer->show();
        }
        return;
    case Qt::Key_P:
        if (plain && functionalView && functionalDoc) {
            if (functionalDoc->significanceColorCoding)
                slotSwitchToMultiMapColorCoding();
            else
                slotSwitchToSignificanceColorCoding();
        }
        return;
    case Qt::Key_D:
        if (plain)
            onToggleROITimeCoursesDetrended();
        return;
    case Qt::Key_B:
        if (control && functionalView && functionalDoc)
            slotUpdateShowROIGLMBetaPlots();
        return;
    case Qt::Key_N:
    case Qt::Key_M:
        if (control) {
            // The beta plot width is kept separately for two window sizes: size mode 1 uses entry
            // 0 with a maximum of 200, any other mode entry 1 with a maximum of 250.
            const int mode = windowSizeMode == 1 ? 0 : 1;
            const int widest = windowSizeMode == 1 ? 200 : 250;
            // A reference, so the stored width itself changes. N widens and M narrows by one pixel
            // per press, down to 70. At a limit the width stays, but the layout and plots are
            // still refreshed.
            int& width = betaPlotWidths[mode];
            if (event->key() == Qt::Key_N && width < widest)
                width++;
            else if (event->key() == Qt::Key_M && width > 70)
                width--;
            layoutWindow();
            updateROITimeCoursePlots();
        }
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        // The casts give the list a single element type. Views that do not exist or are hidden are
        // passed over.
        for (QWidget* view : {static_cast<QWidget*>(functionalView), static_cast<QWidget*>(anatomicalView),
                              static_cast<QWidget*>(surfaceView)})
            if (view && view->isVisible())
                QCoreApplication::sendEvent(view, event);
        return;
    default:
        QMainWindow::keyPressEvent(event);
    }
}

// The press point is stored before anything else because the symbol test uses it here and
// mouseMoveEvent uses it for dragging. A press on a title symbol ends the handling, so it never
// changes the current ROI.
void Kestrion::mousePressEvent(QMouseEvent* event) {
    lastMousePos = event->position().toPoint();
    switch (windowSymbolAt(windowSizeMode, lastMousePos.x(), lastMousePos.y())) {
    case WindowSymbol::Close:
        // During a run the close symbol has no effect. A close request arriving another way is
        // handled in closeEvent.
        if (!runActive)
            close();
        return;
    case WindowSymbol::Size:
        slotSwitchWindowSize();
        return;
    case WindowSymbol::Minimise:
        showMinimized();
        return;
    case WindowSymbol::None:
        break;
    }
    if (functionalDoc)
        setCurrentROI(getROIPlotAtMousePosition());
}

void Kestrion::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Qt reports how far the client area lies inside the frame; a frameless window has none.
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    // lastMousePos remains the point of the press and is not updated while dragging, so each move
    // is worked out from the same grip point and rounding cannot add up.
    move(draggedWindowPosition(event->globalPosition().toPoint(), lastMousePos, frameOffset));
}

void Kestrion::paintEvent(QPaintEvent* event) {
    {
        // The inner block destroys the painter before the base class handles the event, since two
        // painters must not be active on one widget. The skin is drawn first so that the title
        // lies on top.
        QPainter painter(this);
        if (windowSkin && !windowSkin->isNull())
            painter.drawPixmap(0, 0, *windowSkin);
        paintTitle(painter);
    }
    QMainWindow::paintEvent(event);
}

void Kestrion::resizeEvent(QResizeEvent*) {}

// A title set explicitly wins; otherwise the settings file name is shown in brackets after the
// program name.
QString Kestrion::skinTitle() const {
    return title.isEmpty() ? QStringLiteral("Kestrion [") + settingsFileName + QLatin1Char(']') : title;
}

void Kestrion::paintTitle(QPainter& painter) {
    QFont font(QStringLiteral("Arial"), 9);
    font.setBold(true);
    painter.setFont(font);
    const QString text = skinTitle();
    const int width = QFontMetrics(font).horizontalAdvance(text);
    // In size mode 1 the text starts at x 64. Otherwise it is centred on x 640: a text 200 pixels
    // wide starts at 640 - 100 = 540.
    const int x = windowSizeMode == 1 ? 64 : 640 - width / 2;
    // The logo is placed relative to the text, ending 8 pixels to its left with its lower edge at
    // y 26, so it follows the title as its width changes.
    if (!logoPixmap.isNull())
        painter.drawPixmap(x - logoPixmap.width() - 8, 26 - logoPixmap.height(), logoPixmap);
    // The black copy, one pixel right and down, acts as a shadow. It must be drawn first or it
    // would cover the white text.
    painter.setPen(Qt::black);
    painter.drawText(x + 1, 23, text);
    painter.setPen(Qt::white);
    painter.drawText(x, 22, text);
}

// Accepts the close in all cases, but ends the program here only when no run is active.
void Kestrion::closeEvent(QCloseEvent* event) {
    // A failed write has shown its warning; the window closes anyway.
    writeMasterKSRFile();
    event->accept();
    if (runActive) {
        // The run loop works on the documents: it stops after the volume it reads, stores the run,
        // and the Record slot ends the program when it returns. Until then the window must live.
        stopRequest = true;
        forceTRDelay = false;
        exitAfterRun = true;
        // With this attribute set, Qt would delete the window after the accepted close while the
        // run loop is still using its members.
        setAttribute(Qt::WA_DeleteOnClose, false);
        return;
    }
    // With no run active the documents can be closed at once. The exit call makes the event loop
    // return; it does not stop the process at this line.
    closeAnalysis();
    QCoreApplication::exit(0);
}
