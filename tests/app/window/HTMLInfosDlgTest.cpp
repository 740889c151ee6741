/*
 * Checks the HTML dialog and its embedded browser against real files in a temporary folder:
 * loading, saving, resizing and zooming. The recording handler stands in for the file choosers and
 * message boxes. A test queues a path in fileAnswers before it calls a load or save slot, then
 * reads the recorded captions and messages. With nothing queued, the chooser counts as cancelled.
 */
#include "support/FileTestSupport.h"
#include "app/window/HTMLInfosDlg.h"
#include "support/RecordingDialogHandler.h"

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(HTMLInfosDlg, LoadingSetsTheContentAndTheTitle) {
    QTemporaryDir dir;
    const QString titled = dir.filePath("titled.html");
    const QString plain = dir.filePath("plain.html");
    ASSERT_TRUE(writeBytes(titled, "<html><head><title>ROI GLM report</title></head><body><p>beta 1.5</p></body></html>"));
    ASSERT_TRUE(writeBytes(plain, "<html><body><p>no title here</p></body></html>"));
    RecordingDialogHandler dialogs;
    HTMLInfosDlg dialog;
    EXPECT_EQ(dialog.objectName(), "HTMLInfosDlg");
    EXPECT_EQ(dialog.windowTitle(), "Information Dialog [HTML]");

    dialog.infoBrowser->loadHTMLFile(titled);
    EXPECT_EQ(dialog.windowTitle(), "ROI GLM report");
    EXPECT_TRUE(dialog.infoBrowser->toPlainText().contains("beta 1.5"));

    // A page without a title replaces the text but leaves the window title of the page before, so
    // the titled page has to be loaded first.
    dialog.infoBrowser->loadHTMLFile(plain);
    EXPECT_EQ(dialog.windowTitle(), "ROI GLM report");
    EXPECT_TRUE(dialog.infoBrowser->toPlainText().contains("no title here"));

    // A failed load keeps the text on show; the check for no messages further down covers this
    // call too.
    dialog.infoBrowser->loadHTMLFile(dir.filePath("missing.html"));
    EXPECT_TRUE(dialog.infoBrowser->toPlainText().contains("no title here"));

    // The plain page is showing here, so "beta 1.5" can only come back through the chooser's
    // answer.
    dialogs.fileAnswers << titled;
    dialog.infoBrowser->slotLoadContent();
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Open HTML File"});
    EXPECT_TRUE(dialog.infoBrowser->toPlainText().contains("beta 1.5"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST(HTMLInfosDlg, SavingAddsTheExtensionAndReportsAFailedWrite) {
    QTemporaryDir dir;
    RecordingDialogHandler dialogs;
    HTMLInfosDlg dialog;
    dialog.infoBrowser->setHtml("<p>saved text</p>");

    struct Case {
        const char* answer;
        const char* written;
    };
    // "report" gains ".html", while "upper.HTML" stays as it is: the extension is matched without
    // regard to case.
    for (const Case& c : {Case{"report", "report.html"}, Case{"upper.HTML", "upper.HTML"}}) {
        dialogs.fileAnswers << dir.filePath(c.answer);
        dialog.infoBrowser->slotSaveContent();
        const QByteArray bytes = readBytes(dir.filePath(c.written));
        EXPECT_TRUE(bytes.contains("saved text")) << c.answer;
        EXPECT_TRUE(bytes.contains("<html")) << c.answer;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("upper.HTML.html")));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    dialog.infoBrowser->slotSaveContent(); // cancelled
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Opening a file for writing does not create its parent folder, so this write fails.
    dialogs.fileAnswers << dir.filePath("no-such-folder/report.html");
    dialog.infoBrowser->slotSaveContent();
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: Could not write to HTML file."});
}

TEST(HTMLInfosDlg, TheBrowserFillsTheWindowAndZooms) {
    HTMLInfosDlg dialog;
    EXPECT_EQ(dialog.size(), QSize(529, 343));
    // Qt holds back resize events while a widget is hidden, so the window is shown before it is
    // resized.
    dialog.show();
    dialog.resize(300, 200);
    EXPECT_EQ(dialog.infoBrowser->geometry(), QRect(0, 0, 300, 200));
    const qreal before = dialog.infoBrowser->font().pointSizeF();
    dialog.infoBrowser->zoomInAction->trigger();
    EXPECT_GT(dialog.infoBrowser->font().pointSizeF(), before);
    dialog.infoBrowser->zoomOutAction->trigger();
    EXPECT_EQ(dialog.infoBrowser->font().pointSizeF(), before);
    const QList<QAction*> actions = dialog.infoBrowser->contentMenu->actions();
    // Stops the test before the list is indexed if the count differs.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Load...");
    EXPECT_EQ(actions[1]->text(), "Save...");
}

} // namespace
