// The program entry: application, style, per-user folders, splash screen, the main window with its
// master file, run control, skin and layout, then the event loop.
#include "app/window/Kestrion.h"
#include "app/window/KestrionApplication.h"
#include "core/QtDialogHandler.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSplashScreen>
#include <QStyleFactory>

#include <clocale>

int main(int argc, char** argv) {
    KestrionApplication application(argc, argv);
    theApplication = &application;
    std::setlocale(LC_NUMERIC, "C");
    // The folders below are named after the program, with no organisation level.
    QCoreApplication::setApplicationName(QStringLiteral("Kestrion"));
    QCoreApplication::setOrganizationName(QString());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QtDialogHandler dialogs;
    setDialogHandler(&dialogs);

    setUpProcessFolders();
    application.showSplash();
    QCoreApplication::processEvents();

    // Deleted on close; the close path ends the event loop with status 0.
    auto* window = new Kestrion;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenArea = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    if (!window->readMasterKSRFile()) {
        window->windowSizeMode = 2;
        const int x = (screenArea.left() + screenArea.right()) / 2 - window->width() / 2;
        const int y = (screenArea.top() + screenArea.bottom()) / 2 - window->height() / 2;
        window->windowPosX = x < 0 ? 0 : x;
        window->windowPosY = y < 0 ? 0 : y;
    }
    window->initVars();
    loadWindowSkin(window->windowSizeMode);
    if (windowSkin && !windowSkin->isNull()) {
        window->setFixedSize(windowSkin->size());
        window->setMask(windowSkin->mask());
    }
    window->layoutWindow();
    window->move(window->windowPosX, window->windowPosY);
    window->show();

    application.splashScreen->finish(window);
    delete application.splashScreen;
    application.splashScreen = nullptr;
    const QPointer<Kestrion> openWindow = window;
    const int status = QApplication::exec();
    // A window closed during a run is still here; one closed otherwise may be too.
    delete openWindow.data();
    setDialogHandler(nullptr);
    return status;
}
