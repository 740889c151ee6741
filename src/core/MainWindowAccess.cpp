/*
 * Holds two global pointers without owning them; both getters return null until registerMainWindow
 * has run.
 */
#include "core/MainWindowAccess.h"

namespace {
Kestrion* registeredWindow = nullptr;
MainWindowServices* registeredServices = nullptr;
} // namespace

void registerMainWindow(Kestrion* window, MainWindowServices* services) {
    registeredWindow = window;
    registeredServices = services;
}

Kestrion* getMainWindow() {
    return registeredWindow;
}

MainWindowServices* getMainWindowServices() {
    return registeredServices;
}
