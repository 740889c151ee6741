#pragma once
// The application object, the splash screen, the per-user folders and the window skin of the
// current window-size mode.

#include <QApplication>

class QPixmap;
class QSplashScreen;

class KestrionApplication : public QApplication {
public:
    KestrionApplication(int& argc, char** argv);
    ~KestrionApplication() override;

    QSplashScreen* splashScreen = nullptr; // while a splash screen is shown
    void showSplash();
    // Shows the splash screen for five seconds unless one is already up.
    void showSplashForAWhile();
};

extern KestrionApplication* theApplication; // null in programs that make their own application

// The skin of the current window-size mode, with its mask; null before the first load.
extern QPixmap* windowSkin;
// Mode 1: ":/images/KSR_Skin_1024x768.png", mode 2: ":/images/KSR_Skin_1280x1024.png"; any other
// mode gives a null pixmap. The mask is the image without the colour of its corner pixel.
void loadWindowSkin(int windowSizeMode);

// applicationFolder, extensionsFolder, pluginFolder, dataFolder and masterFileFolder from the
// user's standard folders; each folder is made when it does not exist.
void setUpProcessFolders();
