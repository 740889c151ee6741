/*
 * Runs the main window's plug-in menu, launch and unload code against real shared libraries copied
 * into a private folder. A test fills that folder, reads the menu through menuTexts(), then
 * triggers a menu action or calls launchPlugin(). The outcome is read from the window's fields,
 * its info pane, the recorded dialogs and the control block that lives inside the loaded library.
 * The global pluginFolder ties the window to the test's folder, so SetUp() sets it before the
 * first menu request and TearDown() empties it again.
 */
#include "app/plugins/PluginDlg.h"
#include "app/plugins/PluginTestSupport.h"
#include "pluginapi/KestrionPluginApi.h"
#include "support/ClusterTestSupport.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QMenu>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

class PluginHost : public ::testing::Test {
protected:
    void SetUp() override {
        pluginFolder = folder.path();
        main.window.pluginsMenu = new QMenu(&main.window);
    }
    void TearDown() override {
        pluginFolder.clear();
        // A test that stops at a failed ASSERT can leave its plug-in loaded. TearDown() runs
        // before the fixture's members are destroyed, so the window and the library file still
        // exist here.
        if (!main.window.currentPluginPath.isEmpty())
            main.window.unloadPlugin();
    }

    QStringList menuTexts() {
        // The menu is not popped up in these tests, so its slot is called directly. A test has to
        // call this before it uses the menu's actions and again after it changes the folder.
        main.window.onPluginsMenuAboutToShow();
        QStringList texts;
        for (QAction* action : main.window.pluginsMenu->actions())
            if (!action->isSeparator())
                texts << action->text();
        return texts;
    }

    // Members are destroyed from the last to the first, so the library files outlive the window
    // that may have loaded them.
    PluginFolder folder;
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;
};

TEST_F(PluginHost, TheMenuListsNamedLibrariesOfThePluginFolderOnly) {
    EXPECT_TRUE(menuTexts().isEmpty());

    folder.add("test_plugin", "test");
    folder.add("long_name_plugin", "long");
    folder.add("nameless_plugin", "nameless");
    folder.add("no_factory_plugin", "nofactory");
    ASSERT_TRUE(writeBytes(folder.path() + "/junk.so", "no ELF library"));
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.so"));
    ASSERT_TRUE(QFile::link(folder.path() + "/test.so", folder.path() + "/link.so"));
    // add() sets mode 0700, so the group write bit has to be given after it.
    const QString shared = folder.add("test_plugin", "shared");
    ::chmod(QFile::encodeName(shared + ".so").constData(), 0775);

    // The entries come in the order of their names, not of adding: "test" was copied first and
    // stands last. The library without a factory is listed too, since its missing createPlugin()
    // only matters at launch.
    EXPECT_EQ(menuTexts(), (QStringList{QString(511, 'L') + "...", "No Factory...", "Test Plugin..."}));
    EXPECT_EQ(main.window.pluginNames.value(folder.path() + "/test"), "Test Plugin");
    EXPECT_EQ(main.window.pluginAuthors.value(folder.path() + "/test"), "Kestrion tests");
    // A library directly in the plug-in folder keeps its links.
    EXPECT_EQ(main.window.pluginDescriptions.value(folder.path() + "/test"),
              "A plug-in of the tests; <a href=\"help.html\">help</a> and <a href=\"more.html\">more</a>");
    // add() returns the path without an extension, while the message names the file with it.
    EXPECT_TRUE(main.window.infoPane->toPlainText().contains(
        QStringLiteral("The plug-in \"%1.so\" is writable by other users: it is not loaded.").arg(shared)))
        << main.window.infoPane->toPlainText().toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('|').toStdString();
}

TEST_F(PluginHost, AFolderWritableByOthersIsNotUsed) {
    // The folder holds a library that would be listed otherwise, so the empty menu below comes
    // from the folder's mode alone.
    folder.add("test_plugin", "test");
    ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    EXPECT_TRUE(menuTexts().isEmpty());
    EXPECT_TRUE(
        main.window.infoPane->toPlainText().contains("is writable by other users: no plug-in is loaded from it."));
    ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
}

TEST_F(PluginHost, DescriptionLinksOfLibrariesElsewhereNameTheirFolder) {
    const QString description = "see <a href=\"help.html\">help</a> and <a href=\"more.html\">more</a>";
    EXPECT_EQ(main.window.adjustPluginDescriptionLinks(description, folder.path() + "/test"), description);
    // The prefix is the last folder of the library's path, and the first link alone gets it:
    // help.html becomes MyTool/help.html and more.html stays.
    EXPECT_EQ(main.window.adjustPluginDescriptionLinks(description, "/opt/extra/MyTool/test"),
              "see <a href=\"MyTool/help.html\">help</a> and <a href=\"more.html\">more</a>");
    EXPECT_EQ(main.window.adjustPluginDescriptionLinks("no links", "/opt/extra/MyTool/test"), "no links");
}

TEST_F(PluginHost, LaunchingRegistersTheObjectAndClosingTheLogWindowUnloadsIt) {
    const QString path = folder.add("test_plugin", "test");
    ASSERT_EQ(menuTexts(), QStringList{"Test Plugin..."});
    // controlOf() loads the same library file as the window does, so both see one control block.
    // It does not unload it, which keeps the pointer readable after the window has let the plug-in
    // go.
    TestPluginControl* control = controlOf(path);
    ASSERT_NE(control, nullptr);

    main.window.pluginsMenu->actions().last()->trigger();
    EXPECT_EQ(main.window.currentPluginPath, path);
    ASSERT_NE(main.window.currentPlugin(), nullptr);
    EXPECT_EQ(control->objectsAlive, 1);
    EXPECT_EQ(control->log, (std::vector<std::string>{"initialize", "activate"}));
    ASSERT_FALSE(main.window.pluginDlg.isNull());
    EXPECT_EQ(main.window.pluginDlg->windowTitle(), "Test Plugin");
    EXPECT_EQ(main.window.pluginDlg->size(), QSize(600, 400));
    // The text is what LoggingPlugin::activate() passes to tLogText().
    EXPECT_EQ(main.window.pluginDlg->textView->toPlainText(), "activated");
    EXPECT_TRUE(menuTexts().isEmpty()); // one plug-in at a time

    main.window.pluginDlg->close();
    // Deletions requested with deleteLater() wait for an event loop, and the test runs none here,
    // so they are delivered by hand before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.window.pluginDlg.isNull());
    EXPECT_TRUE(main.window.currentPluginPath.isEmpty());
    EXPECT_TRUE(main.window.plugins.isEmpty());
    EXPECT_EQ(control->objectsAlive, 0);
    EXPECT_EQ(menuTexts(), QStringList{"Test Plugin..."});
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(PluginHost, FailuresAtLaunchLeaveNoPlugin) {
    const QString path = folder.add("test_plugin", "test");
    const QString noFactory = folder.add("no_factory_plugin", "nofactory");
    TestPluginControl* control = controlOf(path);
    ASSERT_NE(control, nullptr);

    // launchPlugin() takes the library path without its extension, as add() returns it, and needs
    // no menu built before.
    main.window.launchPlugin(noFactory);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Could not launch plugin \"%1\".").arg(noFactory)});
    dialogs.clear();
    main.window.launchPlugin(folder.path() + "/missing");
    EXPECT_EQ(dialogs.texts().size(), 1);
    dialogs.clear();

    // The flag is read when initialize() runs, so it has to be set before the launch. The object
    // was created by then, and the count of 0 shows that it was deleted again.
    control->initializeResult = false;
    main.window.launchPlugin(path);
    EXPECT_EQ(control->objectsAlive, 0);
    EXPECT_TRUE(main.window.plugins.isEmpty());
    EXPECT_TRUE(main.window.pluginDlg.isNull());

    control->initializeResult = true;
    control->activateResult = false;
    main.window.launchPlugin(path);
    EXPECT_EQ(control->objectsAlive, 0);
    EXPECT_TRUE(main.window.plugins.isEmpty());
    EXPECT_TRUE(main.window.currentPluginPath.isEmpty());
    // After a failed activate() the window is checked once pending deletions are delivered, unlike
    // after the failed initialize() above, where it is null at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.window.pluginDlg.isNull());
    EXPECT_EQ(menuTexts().size(), 2);
    EXPECT_TRUE(dialogs.messages.isEmpty()); // no message, as for a plug-in that declines to start
}

} // namespace

namespace {

// The user's guide's example plug-in, built from its page's source: listed under its name, started
// from the menu, and logging every volume and the run's end into its window.
TEST_F(PluginHost, TheGuidesExamplePluginLogsEachVolume) {
    folder.add("guide_example_plugin", "RoiMeanLogger");
    // The menu shows the name that the library reports, not the file name RoiMeanLogger.
    ASSERT_EQ(menuTexts(), QStringList{"ROI Mean Logger..."});
    main.window.pluginsMenu->actions().last()->trigger();
    ASSERT_NE(main.window.currentPlugin(), nullptr);
    ASSERT_FALSE(main.window.pluginDlg.isNull());
    EXPECT_EQ(main.window.pluginDlg->windowTitle(), "ROI Mean Logger");
    // The callbacks are called by hand, without a run. This one call is the "1 volumes" of the
    // last line.
    main.window.currentPlugin()->afterVolumeProcessing();
    main.window.currentPlugin()->afterRun();
    // Before any run there is no document: no time point (-1) and no ROI.
    EXPECT_EQ(main.window.pluginDlg->textView->toPlainText(),
              "ROI Mean Logger ready\nvolume -1: no ROI\nrun ended after 1 volumes");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

} // namespace
