#pragma once
// Access to the one main window without the core depending on the application layer:
// the main window registers itself together with the small set of services that the core
// helpers need of it.

class Kestrion;
class QWidget;
class QPalette;
class QString;

class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;
    virtual QWidget* mainWidget() = 0;
    virtual QString currentSettingsFilePath() const = 0;
    // Stops the 1000 ms state timer when it is running.
    virtual void stopStateTimerIfActive() = 0;
    virtual const QPalette& dialogsPalette() const = 0;
};

// Called once by the main window's constructor; never cleared.
void registerMainWindow(Kestrion* window, MainWindowServices* services);
Kestrion* getMainWindow();
MainWindowServices* getMainWindowServices();
