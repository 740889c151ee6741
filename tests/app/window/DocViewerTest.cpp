// The documentation viewer over the user's guide built with the program.
#include "app/window/FinishedRunWindow.h"
#include "app/window/DocViewerMW.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QFile>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// Runs the event loop in steps of 20 ms until the condition holds or the time is up. The condition
// is asked once more at the end, so a result that arrives in the last step still counts.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(20);
    return condition();
}

// Adds a private copy of the guide to the finished-run window. Since applicationFolder is shared
// by the whole process, the old value is kept and restored after each test.
class DocViewer : public FinishedRunWindow {
protected:
    void SetUp() override {
        FinishedRunWindow::SetUp();
        // The engine writes beside its collection: work on a copy in the application folder.
        previousApplicationFolder = applicationFolder;
        applicationFolder = dir.filePath("app");
        ASSERT_TRUE(QDir().mkpath(applicationFolder + "/UsersGuide"));
        const QString built = QStringLiteral(KESTRION_USERS_GUIDE);
        // Both files are needed: the .qhc collection is what the engine opens, and the .qch holds
        // the pages it refers to. The built guide's path serves only to find their folder.
        for (const QString& name : {QStringLiteral("KSRUsersGuide.qhc"), QStringLiteral("KSRUsersGuide.qch")})
            ASSERT_TRUE(QFile::copy(QFileInfo(built).dir().filePath(name), applicationFolder + "/UsersGuide/" + name));
    }
    void TearDown() override {
        applicationFolder = previousApplicationFolder;
        FinishedRunWindow::TearDown();
    }
    // Opens the viewer from the context menu's entry and waits for its first page.
    DocViewerMW* openGuide() {
        window->usersGuideAction->trigger();
        // The viewer is looked up among the window's children. An empty list means that none was
        // opened, and the caller receives a null pointer to check.
        const QList<DocViewerMW*> viewers = window->findChildren<DocViewerMW*>();
        if (viewers.isEmpty())
            return nullptr;
        DocViewerMW* viewer = viewers.last();
        // The first page is chosen only after the engine has loaded its contents through the event
        // loop, so homeUrl is still empty right after the trigger.
        waitFor([viewer] { return !viewer->browser->homeUrl.isEmpty(); });
        return viewer;
    }
    QString previousApplicationFolder;
};

TEST_F(DocViewer, UsersGuideOpensTheFirstContentsEntry) {
    DocViewerMW* viewer = openGuide();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->size(), QSize(1000, 750));
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Kestrion User's Guide"));
    EXPECT_EQ(viewer->browser->homeUrl, QStringLiteral("qthelp://org.kestrion.usersguide/doc/index.html"));
    EXPECT_TRUE(viewer->browser->toPlainText().contains(QStringLiteral("Kestrion analyses functional MRI data")));
    // The first page must be the start of the history, with nothing to go back to.
    EXPECT_FALSE(viewer->backAction->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A link inside the page, then Back, Forward and Home.
    viewer->browser->setSource(QUrl(QStringLiteral("qthelp://org.kestrion.usersguide/doc/after-a-run.html")));
    EXPECT_TRUE(viewer->browser->toPlainText().contains(QStringLiteral("Post-processing")));
    EXPECT_TRUE(viewer->backAction->isEnabled());
    viewer->backAction->trigger();
    EXPECT_EQ(viewer->browser->source().fileName(), QStringLiteral("index.html"));
    EXPECT_TRUE(viewer->forwardAction->isEnabled());
    viewer->forwardAction->trigger();
    EXPECT_EQ(viewer->browser->source().fileName(), QStringLiteral("after-a-run.html"));
    // The table of contents follows the page.
    viewer->syncTocAction->trigger();
    // The contents tree marks its entry as the current index, so the title read there shows which
    // page it was synchronised to.
    const QModelIndex current = viewer->helpEngine->contentWidget()->currentIndex();
    EXPECT_EQ(current.data().toString(), QStringLiteral("After a run"));
    viewer->homeAction->trigger();
    EXPECT_EQ(viewer->browser->source().fileName(), QStringLiteral("index.html"));
    saveShot(*viewer, QStringLiteral("documentation-viewer.png"));
}

TEST_F(DocViewer, UnknownPageShowsNotFound) {
    DocViewerMW* viewer = openGuide();
    ASSERT_NE(viewer, nullptr);
    // The address is well formed and in the guide's own namespace, but has no such page. The
    // browser must answer with a text that names the address, not with an empty page.
    viewer->browser->setSource(QUrl(QStringLiteral("qthelp://org.kestrion.usersguide/doc/missing.html")));
    const QString text = viewer->browser->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("The page could not be found"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("'qthelp://org.kestrion.usersguide/doc/missing.html'")));
}

TEST_F(DocViewer, ZoomOutStopsAtHalfAndZoomInGoesOn) {
    DocViewerMW* viewer = openGuide();
    ASSERT_NE(viewer, nullptr);
    const double startSize = viewer->browser->font().pointSizeF();
    // Each step changes the factor by 0.1, so five steps lead from 1.0 to the lower limit of 0.5
    // and a sixth has no effect. Fifteen steps up then give 0.5 + 1.5 = 2.0. The comparisons allow
    // a tiny difference because repeated steps of 0.1 are not exact in floating point.
    for (int i = 0; i < 5; ++i)
        viewer->zoomOutAction->trigger();
    EXPECT_NEAR(viewer->browser->textSizeFactor(), 0.5, 1e-9);
    viewer->zoomOutAction->trigger();
    EXPECT_NEAR(viewer->browser->textSizeFactor(), 0.5, 1e-9);
    EXPECT_NEAR(viewer->browser->font().pointSizeF(), startSize * 0.5, 0.01);
    for (int i = 0; i < 15; ++i)
        viewer->zoomInAction->trigger();
    EXPECT_NEAR(viewer->browser->textSizeFactor(), 2.0, 1e-9);
}

TEST_F(DocViewer, SearchFindsAWordOfTheGuide) {
    DocViewerMW* viewer = openGuide();
    ASSERT_NE(viewer, nullptr);
    viewer->searchAction->trigger();
    ASSERT_NE(viewer->searchDock, nullptr);
    // Indexing runs on the engine's own thread and reports through the event loop.
    QSignalSpy indexed(viewer->searchEngine, &QHelpSearchEngine::indexingFinished);
    EXPECT_EQ(viewer->searchDock->objectName(), QStringLiteral("FullTextSearchDkWdg"));
    EXPECT_EQ(viewer->searchDock->windowTitle(), QStringLiteral("Full Text Search"));
    // A search before the index is complete could miss pages, so the query waits for this signal.
    ASSERT_TRUE(waitFor([&indexed] { return indexed.count() > 0; }));
    // Stays at -1 until the search reports. Zero hits also end the wait, and then fail the check
    // below instead of running into the time limit.
    int hits = -1;
    QObject::connect(viewer->searchEngine, &QHelpSearchEngine::searchingFinished, [&hits](int count) { hits = count; });
    viewer->queryWidget->setSearchInput(QStringLiteral("autocorrelation"));
    // Called directly in place of pressing the search button in the query widget. It also hands
    // the words to the browser as its searchWords.
    viewer->searchQueryWidgetLaunched();
    ASSERT_TRUE(waitFor([&hits] { return hits >= 0; }));
    EXPECT_GE(hits, 1);
    EXPECT_EQ(viewer->browser->searchWords, QStringList{QStringLiteral("autocorrelation")});
    const QVector<QHelpSearchResult> results = viewer->searchEngine->searchResults(0, hits);
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results[0].url().fileName(), QStringLiteral("after-a-run.html"));

    // A second request shows the same dock again.
    QDockWidget* dock = viewer->searchDock;
    dock->hide();
    viewer->searchAction->trigger();
    EXPECT_EQ(viewer->searchDock, dock);
    EXPECT_TRUE(dock->isVisible());
    saveShot(*viewer, QStringLiteral("documentation-search.png"));
}

TEST_F(DocViewer, MissingCollectionCannotBeRegistered) {
    // Removed before the viewer is first opened, so the failure is met while the documentation is
    // being registered. The user must get one message that names the full path of the collection.
    QFile::remove(applicationFolder + "/UsersGuide/KSRUsersGuide.qhc");
    QFile::remove(applicationFolder + "/UsersGuide/KSRUsersGuide.qch");
    window->usersGuideAction->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Documentation Viewer"));
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Can not register documentation\nFile: %1")
                                            .arg(applicationFolder + "/UsersGuide/KSRUsersGuide.qhc"));
}

} // namespace
