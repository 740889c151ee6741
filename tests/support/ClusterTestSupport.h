#pragma once
// Fixtures of the tests that drive the document and the main window.

#include "app/window/Kestrion.h"
#include "core/MainWindowAccess.h"

#include <QDir>
#include <QString>

// The program's main window for the duration of a test; getMainWindow() returns it meanwhile.
struct ScopedMainWindow {
    Kestrion window;
    ~ScopedMainWindow() { registerMainWindow(nullptr, nullptr); }
};

// The current folder for the duration of a test.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder) : previous(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~CurrentFolder() { QDir::setCurrent(previous); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString previous;
};
