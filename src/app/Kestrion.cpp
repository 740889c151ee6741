/*
 * Registers the main window on construction and withdraws it on destruction, unless another has
 * taken its place. The state timer is set to one second but not started here. The process-wide
 * globals are defined here too.
 */
#include "Kestrion.h"

#include <QTimer>

InputState inputState;
bool stopRequest = false;
QString applicationFolder;

Kestrion::Kestrion(QWidget* parent) : QMainWindow(parent), stateTimer(new QTimer(this)) {
    stateTimer->setInterval(1000);
    registerMainWindow(this, this);
}

Kestrion::~Kestrion() {
    if (getMainWindow() == this)
        registerMainWindow(nullptr, nullptr);
}

void Kestrion::stopStateTimerIfActive() {
    if (stateTimer && stateTimer->isActive())
        stateTimer->stop();
}

int Kestrion::roiDisplayModeOf(int roiIndex) const {
    if (roiIndex < 0 || roiIndex >= roiDisplayModeTableSize)
        return defaultROIDisplayMode;
    return roiDisplayModes[roiIndex];
}
