// Every text of Kestrion's windows fits its room. After a recorded run (so that the run's panes,
// plots and dialogs have something to show), at both window sizes, the test opens every window and
// dialog the menus of the main window reach, as a person would by choosing each entry, and checks
// the main window, each window that opens and each modal dialog while it is open: no label, button,
// check box, group title, box text or menu title wider than its room, no window larger than the
// screen it is made for.
#include "app/window/Kestrion.h"
#include "app/window/UsersGuideSupport.h"
#include "support/MainWindowFixture.h"
#include "support/TextRoom.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <functional>

namespace everywindow {

// A picture of each window opened at the large size, for the user's guide, when KESTRION_SHOTS_DIR
// names a folder: "window-" and the entry's words ("Edit KSR File..." gives window-edit-ksr-file.png).
void saveWindowShot(QWidget& shown, const QString& entry) {
    const QString folder = qEnvironmentVariable("KESTRION_SHOTS_DIR");
    if (folder.isEmpty())
        return;
    QString name = entry.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    name = QStringLiteral("window-") + name.remove(QRegularExpression(QStringLiteral("^-+|-+$"))) + ".png";
    shown.grab().save(QDir(folder).filePath(name));
}

class EveryWindow : public MainWindowFixture {
protected:
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window && top->isVisible())
                top->close();
        applicationFolder = previousApplicationFolder;
        MainWindowFixture::TearDown();
    }

    // An entry that closed the run's analysis (choosing a settings file does) leaves the next
    // entries nothing to show: the run is loaded again as Reload Data does.
    void keepTheRunLoaded() {
        if (window->functionalDoc)
            return;
        window->timerCheckState();
        window->slotReloadData();
        ASSERT_NE(window->functionalDoc, nullptr) << dialogs.texts().join('\n').toStdString();
    }

    // Every entry of the menu and its submenus that does something when chosen.
    static void collectEntries(QMenu* menu, QList<QAction*>& entries) {
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (action->menu())
                collectEntries(action->menu(), entries);
            else
                entries << action;
        }
    }

    static QSet<QWidget*> visibleWindows() {
        QSet<QWidget*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && !qobject_cast<QMenu*>(top))
                shown.insert(top);
        return shown;
    }

    // Chooses the entry; a modal dialog it opens is checked while it is open and then closed, and a
    // window it opens is checked and closed after it.
    void choose(QAction* entry, const QSize& screen, QStringList& problems, bool pictures) {
        const QString where = textroom::shownText(entry->text()).trimmed();
        const QSet<QWidget*> before = visibleWindows();
        // While the entry runs, a modal dialog it opens is checked and closed from the event loop
        // the dialog runs.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                titles << modal->windowTitle();
                problems += textroom::textRoomProblems(modal, screen, where + " > " + modal->windowTitle());
                if (pictures)
                    saveWindowShot(*modal, where);
                modal->close();
            }
        });
        poll.start();
        entry->trigger();
        poll.stop();
        QApplication::processEvents();
        for (QWidget* shown : visibleWindows() - before) {
            titles << shown->windowTitle();
            problems += textroom::textRoomProblems(shown, screen, where + " > " + shown->windowTitle());
            if (pictures)
                saveWindowShot(*shown, where);
            if (shown != window)
                shown->close();
        }
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainWindowFixture::SetUp());
        // The user's guide where the program looks for it, as a copy (its engine writes beside it).
        previousApplicationFolder = applicationFolder;
        applicationFolder = dir.filePath("app");
        ASSERT_TRUE(QDir().mkpath(applicationFolder + "/UsersGuide"));
        const QFileInfo built(QStringLiteral(KESTRION_USERS_GUIDE));
        for (const QString& name : {QStringLiteral("KSRUsersGuide.qhc"), QStringLiteral("KSRUsersGuide.qch")})
            ASSERT_TRUE(QFile::copy(built.dir().filePath(name), applicationFolder + "/UsersGuide/" + name));
    }

    // A recorded run, so that the windows have something to show.
    void recordRun() {
        writeSettingsFile("run-1.ksr");
        makeCurrent("run-1.ksr");
        writeRun();
        window->slotRealTimeAnalysis();
        ASSERT_NE(window->functionalDoc, nullptr);
        ASSERT_TRUE(window->runProcessed) << dialogs.texts().join('\n').toStdString();
    }

    // Every entry of the main window's menus, its context menu and the ROI panes' menu.
    QList<QAction*> menuEntries() const {
        QList<QAction*> entries;
        for (QMenu* menu : {window->fileMenu, window->analysisMenu, window->pluginsMenu, window->bciMenu,
                            window->viewMenu, window->helpMenu, window->mainContextMenu, window->roiContextMenu})
            collectEntries(menu, entries);
        return entries;
    }

    // Entries that end the program or the run's session, and those that only switch a display mode.
    static bool chosen(const QAction* entry) {
        const QString text = textroom::shownText(entry->text()).trimmed();
        return text != "Exit" && text != "Close" && !entry->isCheckable() && entry->isEnabled();
    }

    QStringList titles; // of every window and dialog opened
    QString previousApplicationFolder;
};

TEST_F(EveryWindow, TextsFitTheirRoomInEveryWindowAndDialogAtBothSizes) {
    ASSERT_NO_FATAL_FAILURE(recordRun());
    const QList<QAction*> entries = menuEntries();
    ASSERT_GT(entries.size(), 30);

    struct Size {
        int mode;
        QSize screen;
    };
    for (const Size& size : {Size{1, QSize(1024, 768)}, Size{2, QSize(1280, 1024)}}) {
        SCOPED_TRACE(size.mode);
        window->windowSizeMode = size.mode;
        window->slotUpdateWindowSize();
        window->show();
        QApplication::processEvents();
        QStringList problems = textroom::textRoomProblems(
            window, size.screen,
            QStringLiteral("Kestrion at %1 x %2").arg(size.screen.width()).arg(size.screen.height()));
        int opened = 0;
        for (QAction* entry : entries) {
            if (!chosen(entry))
                continue;
            ASSERT_NO_FATAL_FAILURE(keepTheRunLoaded());
            choose(entry, size.screen, problems, size.mode == 2);
            opened++;
        }
        EXPECT_GT(opened, 20);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    }
}

// A window's title as the guide names it: without a trailing " - file" or " [file]" part that names
// the file it shows ("KSR Settings - run-1.ksr" is the "KSR Settings" window).
QStringList namesOfTitle(const QString& title) {
    QStringList names{title.trimmed()};
    for (const QString& separator : {QStringLiteral(" - "), QStringLiteral(" [")})
        if (const qsizetype at = title.indexOf(separator); at > 0)
            names << title.left(at).trimmed();
    return names;
}

TEST(EveryWindowNames, TitlesLoseOnlyTheFileTheyShow) {
    EXPECT_EQ(namesOfTitle(" KSR Settings - run-1.ksr"), (QStringList{"KSR Settings - run-1.ksr", "KSR Settings"}));
    EXPECT_EQ(namesOfTitle("Kestrion [run-1.ksr]"), (QStringList{"Kestrion [run-1.ksr]", "Kestrion"}));
    EXPECT_EQ(namesOfTitle(" FMR Post-Processing"), (QStringList{"FMR Post-Processing"}));
}

// Every window title and menu entry a person meets is named in the guide, and the help viewer's
// keyword index finds it. Windows and entries added later fail here only until the guide names them.
TEST_F(EveryWindow, IsNamedInTheUsersGuideAndFoundByItsIndex) {
    const usersguide::BuiltGuide guide;
    ASSERT_TRUE(guide.isReady()) << KESTRION_USERS_GUIDE;
    const QString text = usersguide::guideText();
    ASSERT_NO_FATAL_FAILURE(recordRun());
    window->show();
    QStringList problems, ignored;
    QStringList named; // every menu title and entry, then every window's title
    for (QMenu* menu : window->menuBar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        named << textroom::shownText(menu->title()).trimmed();
    for (QAction* entry : menuEntries()) {
        // The plug-ins and multi-run files of the settings folder name themselves.
        if (entry->parent() == window->pluginsMenu || entry->parent() == window->multiRunMenu)
            continue;
        named << textroom::shownText(entry->text()).trimmed();
    }
    for (QAction* entry : menuEntries())
        if (chosen(entry)) {
            ASSERT_NO_FATAL_FAILURE(keepTheRunLoaded());
            choose(entry, QSize(1280, 1024), ignored, false);
        }
    titles << window->windowTitle();
    for (const QString& title : titles) {
        // A window titled with a file's path (the ROI GLM report) names no window of its own.
        if (title.contains(QLatin1Char('/')) || title.trimmed().isEmpty())
            continue;
        bool found = false;
        for (const QString& name : namesOfTitle(title))
            found = found || (text.contains(name) && !guide.keyword(name).isEmpty());
        if (!found)
            problems << QStringLiteral("window \"%1\"").arg(title.trimmed());
    }
    EXPECT_GE(titles.size(), 12) << "the menus open the program's windows and dialogs";
    for (const QString& name : named) {
        if (!text.contains(name))
            problems << QStringLiteral("menu \"%1\" is not in the guide").arg(name);
        else if (guide.keyword(name).isEmpty())
            problems << QStringLiteral("menu \"%1\" is not in the guide's index").arg(name);
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

} // namespace everywindow
