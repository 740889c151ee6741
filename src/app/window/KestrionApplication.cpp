/*
 * Keeps the splash screen, the current window skin and the per-user folder paths in globals and
 * one public member. The application object owns the splash screen and, on destruction, also frees
 * the global skin that loadWindowSkin() allocates. setUpProcessFolders() needs an application
 * object to exist, because it asks Qt for the executable's directory.
 */
#include "app/window/KestrionApplication.h"

#include "core/FileWaiting.h"
#include "app/window/Kestrion.h"
#include "settings/MasterFile.h"
#include "core/TextHelpers.h"

#include <QBitmap>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSplashScreen>
#include <QStandardPaths>

KestrionApplication* theApplication = nullptr;
QPixmap* windowSkin = nullptr;

KestrionApplication::KestrionApplication(int& argc, char** argv) : QApplication(argc, argv) {}

KestrionApplication::~KestrionApplication() {
    // This body runs before ~QApplication, so the widget and the pixmap are gone before the GUI
    // they depend on shuts down.
    delete splashScreen;
    delete windowSkin;
    windowSkin = nullptr;
}

void KestrionApplication::showSplash() {
    const QImage image(QStringLiteral(":/images/KSR_Splash_v32.png"));
    splashScreen = new QSplashScreen(QPixmap::fromImage(image));
    splashScreen->show();
}

void KestrionApplication::showSplashForAWhile() {
    if (splashScreen)
        return;
    showSplash();
    waitMsec(5000);
    // Deleting takes the splash off the screen; the null lets a later call show it again and keeps
    // the destructor from deleting it twice.
    delete splashScreen;
    splashScreen = nullptr;
}

void loadWindowSkin(int windowSizeMode) {
    QImage image;
    if (windowSizeMode == 1)
        image.load(QStringLiteral(":/images/KSR_Skin_1024x768.png"));
    else if (windowSizeMode == 2)
        image.load(QStringLiteral(":/images/KSR_Skin_1280x1024.png"));
    auto* skin = new QPixmap(QPixmap::fromImage(image));
    // Mode 0, for example, loads nothing and skips the mask, yet windowSkin still ends up pointing
    // to an (empty) pixmap.
    if (!image.isNull())
        skin->setMask(QBitmap::fromImage(image.createHeuristicMask(true)));
    // Pointers to the previous skin dangle from here on, so read windowSkin afresh after each
    // load.
    delete windowSkin;
    windowSkin = skin;
}

namespace {

QString standardFolder(QStandardPaths::StandardLocation location) {
    QString folder = QStandardPaths::writableLocation(location);
    backslashesToSlashes(folder);
    return folder;
}

// A fresh account often has no Documents folder yet: the parents are made too. A failure is not
// reported here; the readers and writers of files in the folder report their own.
void makeFolder(const QString& folder) {
    QDir().mkpath(folder);
}

} // namespace

void setUpProcessFolders() {
    applicationFolder = QCoreApplication::applicationDirPath();
    QCoreApplication::addLibraryPath(applicationFolder + QStringLiteral("/plugins"));
    const QString documents = standardFolder(QStandardPaths::DocumentsLocation);
    // Set before pluginFolder, which is built on this path.
    extensionsFolder = joinPath(documents, QStringLiteral("KSRExtensions"));
    makeFolder(extensionsFolder);
    pluginFolder = joinPath(extensionsFolder, QStringLiteral("Plugins_64"));
    makeFolder(pluginFolder);
    dataFolder = dataFolderPath();
    makeFolder(dataFolder);
    masterFileFolder = masterFileFolderPath();
    makeFolder(masterFileFolder);
}
