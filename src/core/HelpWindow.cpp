/*
 * Builds the shared context menu and opens the help page in a window of its own.
 */
#include "HelpWindow.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QTextBrowser>
#include <QVBoxLayout>

HelpAndBitmapMenu createHelpAndBitmapMenu(QObject* owner, QPalette base) {
    HelpAndBitmapMenu result;
    // The menu gets no parent, whereas the actions are children of owner, so deleting the menu
    // leaves the actions alive.
    result.menu = new QMenu;
    base.setBrush(QPalette::All, QPalette::Window, QColor(160, 160, 160));
    base.setBrush(QPalette::All, QPalette::WindowText, QColor(255, 255, 255));
    result.menu->setPalette(base);
    result.help = new QAction(QStringLiteral("Help topics"), owner);
    result.menu->addAction(result.help);
    result.menu->addSeparator();
    result.saveAsBMP = new QAction(QStringLiteral("Save as BMP..."), owner);
    result.menu->addAction(result.saveAsBMP);
    return result;
}

void showOnlineHelp(QWidget* parent, const QString& applicationFolder) {
    auto* help = new QDialog(parent);
    // The caller receives no pointer, so the dialog deletes itself on closing and takes its child
    // browser and layout with it.
    help->setAttribute(Qt::WA_DeleteOnClose);
    auto* browser = new QTextBrowser(help);
    auto* layout = new QVBoxLayout(help);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    QFile page(applicationFolder + QStringLiteral("/KestrionOnlineHelp.html"));
    // The page is read whole and decoded as UTF-8, so the file is no longer needed once the window
    // is shown.
    if (page.open(QIODevice::ReadOnly))
        browser->setHtml(QString::fromUtf8(page.readAll()));
    browser->zoomIn(2);
    browser->setReadOnly(true);
    help->resize(730, 600);
    help->show();
    help->setWindowTitle(QStringLiteral("Kestrion Help"));
}
