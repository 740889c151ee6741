#include "Kestrion.h"

#include <QTextEdit>
#include <QTimer>

InputState inputState;
bool stopRequest = false;
QString applicationFolder;

Kestrion::Kestrion(QWidget* parent) : QMainWindow(parent), stateTimer(new QTimer(this)) {
    stateTimer->setInterval(1000);
    infoPane = new QTextEdit(this);
    infoPane->setObjectName(QStringLiteral("LogInfos"));
    infoPane->setReadOnly(true);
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

void Kestrion::setRecordButtonState(int state) {
    recordButtonState = state;
}
