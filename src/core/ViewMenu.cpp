/*
 * Builds the view menu on its own copy of the palette. The menu gets no parent, so the caller must
 * delete it; the actions are children of owner and outlive the menu.
 */
#include "core/ViewMenu.h"

#include <QAction>
#include <QMenu>

HelpAndBitmapMenu createHelpAndBitmapMenu(QObject* owner, QPalette base) {
    HelpAndBitmapMenu result;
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
