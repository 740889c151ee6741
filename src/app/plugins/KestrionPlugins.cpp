// The plug-in host of the main window: the plug-ins menu, launching and unloading, the log window,
// and the guarded calls of the run loop into the running plug-in.
#include "app/window/Kestrion.h"

#include "app/window/ContrastList.h"
#include "pluginapi/KestrionPluginApi.h"
#include "core/MessageBoxes.h"
#include "app/plugins/PluginDlg.h"
#include "app/plugins/PluginLibraries.h"
#include "app/document/QtMendrelDoc.h"
#include "core/TextHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLibrary>
#include <QMenu>
#include <QScreen>
#include <QTextEdit>

#include <exception>

namespace {

// Upper limits for the texts a plug-in reports about itself, handed to pluginInfoText.
constexpr int maxNameCharacters = 511;
constexpr int maxDescriptionCharacters = 4095;
constexpr int maxAuthorCharacters = 511;
constexpr int maxHelpFileCharacters = 1023;
constexpr int logWindowWidth = 600;
constexpr int logWindowHeight = 400;

// Loads the library of the plug-in folder by its absolute path (the loader adds ".so"); the library
// stays loaded for the rest of the program.
QFunctionPointer resolveExport(const QString& libraryPath, const char* name) {
    // Destroying the QLibrary object does not unload the library, so the returned pointer stays
    // usable after this function ends. It is null if the library cannot be loaded or lacks the
    // symbol.
    QLibrary library(libraryPath);
    return library.resolve(name);
}

// Sets present to tell a missing export from one that returns an empty text; both give an empty
// string. The pointer present must not be null.
QString informationOf(const QString& libraryPath, const char* name, int maxCharacters, bool* present) {
    const auto get = reinterpret_cast<PluginInfoFunction>(resolveExport(libraryPath, name));
    *present = get != nullptr;
    return get ? pluginInfoText(get(), maxCharacters) : QString();
}

QCheckBox* pluginMapsToggle(const Kestrion& window) {
    return window.findChild<QCheckBox*>(QStringLiteral("TogglePluginMapsOp"));
}

void appendInfoLine(Kestrion& window, const QString& line) {
    // The line is escaped because the pane reads it as HTML; a "<" in a file name would otherwise
    // be taken for markup.
    if (window.infoPane)
        window.infoPane->append(QStringLiteral("<span>%1</span>").arg(line.toHtmlEscaped()));
}

} // namespace

// Rebuilds the menu from the plug-in folder each time it opens. While a plug-in is running the
// menu stays empty, so a second one cannot be started from it.
void Kestrion::onPluginsMenuAboutToShow() {
    pluginActions.clear();
    if (pluginsMenu)
        pluginsMenu->clear();
    if (!currentPluginPath.isEmpty())
        return;
    // Cleared after the check above, because the name of a running plug-in is still needed for its
    // window title and for failure messages.
    pluginNames.clear();
    pluginDescriptions.clear();
    pluginAuthors.clear();
    pluginHelpFiles.clear();
    pluginPathOfAction.clear();

    const PluginFolderListing listing = listPluginLibraries(::pluginFolder);
    for (const QString& line : listing.skipped)
        appendInfoLine(*this, line);
    for (qsizetype i = 0; i < listing.libraries.size(); i++) {
        // The path without its extension is the key under which names, descriptions, actions and
        // running plug-ins are stored, so it must be formed the same way throughout.
        const QString libraryPath = removeFileExtension(listing.libraries[i]);
        const QString name = readPluginInfo(libraryPath);
        // A library that reports no name is left out of the menu.
        if (name.isEmpty())
            continue;
        auto* action = new QAction(name.endsWith(QLatin1String("...")) ? name : name + QStringLiteral("..."), this);
        pluginActions.append(action);
        if (pluginsMenu) {
            if (i == 0)
                pluginsMenu->addSeparator();
            pluginsMenu->addAction(action);
        }
        // onCallPlugin looks up the path by the action that was triggered, so the entry must exist
        // for each connected action.
        pluginPathOfAction.insert(action, libraryPath);
        connect(action, &QAction::triggered, this, &Kestrion::onCallPlugin);
    }
}

// Stores those texts the library exports and returns the name, which is empty if getPluginName is
// missing.
QString Kestrion::readPluginInfo(const QString& libraryPath) {
    bool present = false;
    const QString name = informationOf(libraryPath, "getPluginName", maxNameCharacters, &present);
    if (present)
        pluginNames.insert(libraryPath, name);
    const QString description = informationOf(libraryPath, "getPluginDescription", maxDescriptionCharacters, &present);
    if (present)
        pluginDescriptions.insert(libraryPath, adjustPluginDescriptionLinks(description, libraryPath));
    const QString author = informationOf(libraryPath, "getAuthor", maxAuthorCharacters, &present);
    if (present)
        pluginAuthors.insert(libraryPath, author);
    const QString helpFile = informationOf(libraryPath, "getHelpFile", maxHelpFileCharacters, &present);
    if (present)
        pluginHelpFiles.insert(libraryPath, helpFile);
    return name;
}

QString Kestrion::adjustPluginDescriptionLinks(const QString& description, const QString& libraryPath) {
    const QString folder = getDirectory(libraryPath);
    if (folder == ::pluginFolder)
        return description;
    const qsizetype p = description.indexOf(QLatin1String("<a href"));
    if (p < 0)
        return description;
    // The 9 skips the 7 characters searched for plus the equals sign and the opening quote.
    return description.left(p) + QStringLiteral("<a href=\"%1/").arg(getFileName(folder)) + description.mid(p + 9);
}

// sender() is set just while a signal is being delivered, so a direct call finds no action and
// does nothing.
void Kestrion::onCallPlugin() {
    auto* action = qobject_cast<QAction*>(sender());
    if (action && pluginPathOfAction.contains(action))
        launchPlugin(pluginPathOfAction.value(action));
}

// Runs create, initialize and activate in that order. Until the object is entered in plugins, a
// failure deletes it here; afterwards unloadPlugin has to do so, because it also resets the shared
// state.
void Kestrion::launchPlugin(const QString& libraryPath) {
    const auto create = reinterpret_cast<CreatePluginFunction>(resolveExport(libraryPath, "createPlugin"));
    if (!create) {
        warningMessageBox(QStringLiteral("Could not launch plugin \"%1\".").arg(libraryPath), QString(), this);
        return;
    }
    RealTimePlugin* object = nullptr;
    try {
        object = create();
        if (!object)
            return;
        // A plug-in that declines to initialize is dropped without a message.
        if (!object->initialize()) {
            delete object;
            return;
        }
    } catch (const std::exception& e) {
        // If create() itself threw, object is still null and the delete does nothing.
        delete object;
        warningMessageBox(QStringLiteral("The plugin \"%1\" failed while starting: %2").arg(libraryPath, e.what()),
                          QString(), this);
        return;
    } catch (...) {
        delete object;
        warningMessageBox(QStringLiteral("The plugin \"%1\" failed while starting.").arg(libraryPath), QString(), this);
        return;
    }
    // Registered before the window is shown and before activate(): the window takes its title from
    // currentPluginPath, and activate() may already log text into that window.
    plugins.insert(libraryPath, object);
    currentPluginPath = libraryPath;
    showPluginDlg();
    bool active = false;
    try {
        active = object->activate();
    } catch (...) {
        warningMessageBox(QStringLiteral("The plugin \"%1\" failed while starting.").arg(libraryPath), QString(), this);
    }
    // Reached both when activate() returned false and when it threw. Deleting the window sends no
    // close event, so the plug-in is unloaded explicitly first.
    if (!active) {
        unloadPlugin();
        delete pluginDlg.data();
    }
}

void Kestrion::showPluginDlg() {
    if (pluginDlg)
        return;
    pluginDlg = new PluginDlg(this);
    pluginDlg->setWindowTitle(pluginNames.value(currentPluginPath));
    pluginDlg->resize(logWindowWidth, logWindowHeight);
    const QScreen* screen = pluginDlg->screen() ? pluginDlg->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(logWindowWidth, logWindowHeight);
    // Placed right of the main window, or moved left to fit: on a screen 1920 wide, a right edge
    // at 1700 would end at 2300, so x becomes 1320.
    int x = this->x() + width();
    if (x + logWindowWidth > screenSize.width())
        x = screenSize.width() - logWindowWidth;
    // The bottom edges are aligned, and the second step lifts the window by what hangs below the
    // screen. A bottom edge at 1200 on a height of 1080 gives 800 - 120 = 680.
    int y = this->y() + height() - logWindowHeight;
    if (this->y() + height() > screenSize.height())
        y -= this->y() + height() - screenSize.height();
    pluginDlg->move(x, y);
    pluginDlg->show();
}

// Deletes the current plug-in and returns the map settings to their starting state, so the next
// one inherits nothing. With no plug-in running just the reset takes place, so a repeated call
// does no harm.
void Kestrion::unloadPlugin() {
    if (RealTimePlugin* object = plugins.value(currentPluginPath, nullptr)) {
        try {
            delete object;
        } catch (...) {
            // A destructor that throws ends nothing but itself.
        }
    }
    plugins.remove(currentPluginPath);
    currentPluginPath.clear();
    pluginMapNames.clear();
    showPluginMaps = false;
    pluginMapDisplayStatus.clear();
    pluginMapsThreshold = 2.5f;
    pluginMapCount = 0;
    // The list is refreshed after the map names and count are cleared, so it no longer finds the
    // plug-in's maps.
    if (contrastListControl)
        contrastListControl->updateMapList();
    if (QCheckBox* toggle = pluginMapsToggle(*this)) {
        toggle->hide();
        toggle->setChecked(false);
    }
}

void Kestrion::onToggleShowPluginMaps() {
    if (const QCheckBox* toggle = pluginMapsToggle(*this))
        showPluginMaps = toggle->isChecked();
    if (contrastListControl)
        contrastListControl->updateMapList();
    if (functionalDoc)
        updateViews();
}

RealTimePlugin* Kestrion::currentPlugin() const {
    return currentPluginPath.isEmpty() ? nullptr : plugins.value(currentPluginPath, nullptr);
}

// Returns true only if the call ran to its end. The pointer must still be that of the current
// plug-in, which turns away a caller holding one that has since been unloaded.
bool Kestrion::callPlugin(RealTimePlugin* plugin, PluginCall call) {
    if (!plugin || currentPlugin() != plugin)
        return false;
    QString failure;
    try {
        switch (call) {
        case PluginCall::BeforeVolumeProcessing:
            plugin->beforeVolumeProcessing();
            break;
        case PluginCall::AfterVolumeProcessing:
            plugin->afterVolumeProcessing();
            break;
        case PluginCall::AfterRun:
            plugin->afterRun();
            break;
        }
        return true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Read before unloadPlugin clears currentPluginPath; the path stands in if no name is stored.
    const QString name = pluginNames.value(currentPluginPath, currentPluginPath);
    unloadPlugin();
    delete pluginDlg.data();
    // The message comes last, so whatever runs while it is shown can no longer get the failed
    // object from currentPlugin().
    warningMessageBox(QStringLiteral("WARNING: The plugin \"%1\" failed and was unloaded (%2).").arg(name, failure),
                      QString(), this);
    return false;
}
